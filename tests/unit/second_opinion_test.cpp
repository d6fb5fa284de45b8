// One server cannot set a time it made up: the build-day floor, the size
// limit on one server's change, and whole runs that ask the list's other
// server for a large change.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "sync/plausibility.h"
#include "sync/run_state.h"
#include "sync/second_opinion.h"
#include "sync/sync_run.h"
#include "test_world.h"
#include "ui/tray_notice.h"

namespace zv {
namespace {

using Lines = std::vector<std::string>;

// Before any test moves it.
const DateTime kFloorAtStart = EarliestServerDay;

std::int64_t Ms(const DateTime& t, int ms = 0) { return ToSerialSeconds(t) * 1000 + ms; }

// A healthy NIST line for `utc` with its day number and an advance of
// `advance` (five characters, as "812.3" or " 50.0").
std::string LineFor(const DateTime& utc, const char* advance = " 50.0", char health = '0') {
  const std::int64_t mjd =
      (ToSerialSeconds({utc.year, utc.month, utc.day, 0, 0, 0}) - ToSerialSeconds({1858, 11, 17, 0, 0, 0})) /
      86400;
  char line[96];
  std::snprintf(line, sizeof line, "\n%05d %02d-%02d-%02d %02d:%02d:%02d 00 0 %c %s UTC(NIST) * \n",
                static_cast<int>(mjd), utc.year % 100, utc.month, utc.day, utc.hour, utc.minute, utc.second,
                health, advance);
  return line;
}

TEST(Plausibility, TheFloorStartsAtTheBuildDay) {
  EXPECT_EQ(kFloorAtStart, kBuildDay);
  EXPECT_TRUE(IsValid(kBuildDay));
  // The build day comes from the last commit, or the fixed day the build
  // falls back on, which is this code's own; never an earlier one.
  EXPECT_GE(ToSerialSeconds(kBuildDay), ToSerialSeconds({2026, 12, 18, 0, 0, 0}));
  EXPECT_EQ(kBuildDay.hour + kBuildDay.minute + kBuildDay.second, 0);
}

TEST(Plausibility, ATimeBeforeTheEarliestDayIsRefused) {
  const DateTime saved = EarliestServerDay;
  EarliestServerDay = {2026, 12, 18, 0, 0, 0};
  struct Case {
    std::int64_t utcMs;
    bool before;
  };
  const Case cases[] = {
      {Ms({2026, 12, 17, 23, 59, 59}, 999), true},
      {Ms({2026, 12, 18, 0, 0, 0}), false},
      {Ms({2026, 12, 18, 23, 59, 59}), false},
      {Ms({2031, 5, 1, 12, 0, 0}), false},  // no upper limit
      {Ms({1999, 12, 31, 12, 0, 0}), true},
      {Ms({2025, 12, 18, 0, 0, 0}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utcMs);
    EXPECT_EQ(BeforeEarliestDay(c.utcMs), c.before);
  }
  EarliestServerDay = saved;
}

TEST(Plausibility, LargeIsBeyondTwoSecondsPlusAMillisecondPerSecondSinceTheLastSetUpToTheCap) {
  struct Case {
    std::int64_t changeMs;
    std::int64_t sinceSetMs;
    bool large;
  };
  const Case cases[] = {
      {0, kNoSetYet, false},
      {2000, kNoSetYet, false},
      {2001, kNoSetYet, true},
      {-2000, kNoSetYet, false},
      {-2001, kNoSetYet, true},
      {400LL * 86400000, kNoSetYet, true},  // years off: no upper limit, just large
      {2001, 0, true},
      {2001, 999, true},                    // whole seconds only
      {2001, 1000, false},
      {3000, 1000000, false},               // 1000 s: 3 s allowed
      {3001, 1000000, true},
      {-3001, 1000000, true},
      {60000, 58000000, false},             // 58,000 s: 60 s, the cap
      {-60000, 58000000, false},
      {60001, 58000000, true},
      {60001, 86400000, true},              // a day: still the cap
      {-60001, 30LL * 86400000, true},      // however long ago
      {60000, 9000000000000000000LL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.changeMs) + " ms, " + std::to_string(c.sinceSetMs) + " ms since");
    EXPECT_EQ(IsLargeChange(c.changeMs, c.sinceSetMs), c.large);
  }
}

TEST(Plausibility, ServersAreComparedAsOfOneMoment) {
  const std::int64_t t = Ms({2026, 12, 18, 10, 0, 0});
  struct Case {
    ServerTime a, b;
    bool agree;
  };
  const Case cases[] = {
      {{t, 1000}, {t, 1000}, true},
      {{t, 1000}, {t + 2000, 1000}, true},
      {{t, 1000}, {t - 2001, 1000}, false},
      // b was asked 3 s later: its time 3 s on is the same time.
      {{t, 1000}, {t + 3000, 4000}, true},
      {{t, 1000}, {t, 4000}, false},
      {{t, 1000}, {t + 5000, 4000}, true},
      {{t, 1000}, {t + 5001, 4000}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.b.utcMs - t) + " ms at " + std::to_string(c.b.atMonotonicMs));
    EXPECT_EQ(ServersAgree(c.a, c.b), c.agree);
    EXPECT_EQ(ServersAgree(c.b, c.a), c.agree);
  }
}

// Runs against a PC clock at 2026-12-18 10:00:00 UTC (the sim's start).
class SecondServer : public ::testing::Test {
 protected:
  static constexpr DateTime kNow = {2026, 12, 18, 10, 0, 0};
  static constexpr DateTime kFiveMinutesOn = {2026, 12, 18, 10, 5, 0};
  void SetUp() override {
    test::ResetWorld();
    FormReady = true;
    EarliestServerDay = {2026, 12, 1, 0, 0, 0};
    sim::Control(Ctl::Combo1).listIndex = 0;
    sim::SetServer(kServerHosts[0], {LineFor(kFiveMinutesOn)});
  }
  static std::string First() { return std::string(kServerHosts[0]) + ":13"; }
  static std::string Second() { return std::string(kServerHosts[1]) + ":13"; }
  static std::string Text(Ctl c) { return sim::Control(c).text; }
  static int LampsLit() {
    int n = 0;
    for (Ctl lamp : {Ctl::Shape1, Ctl::Shape2, Ctl::Shape3, Ctl::Shape4, Ctl::Shape5, Ctl::Shape6, Ctl::Shape7})
      n += sim::Control(lamp).fill == plat::SysColor::Highlight;
    return n;
  }
  static void ExpectEndedIdle() {
    EXPECT_FALSE(Syncing);
    EXPECT_TRUE(sim::Control(Ctl::Command1).enabled);
    EXPECT_FALSE(sim::Control(Ctl::Command2).enabled);
    EXPECT_EQ(LampsLit(), 0);
    EXPECT_EQ(sim::OpenNetHandles(), 0);
    // Disagreeing servers need the user: the warning then.
    EXPECT_EQ(TrayData.hIcon, plat::PictureIcon(NeedsUser(Text(Ctl::Label1)) ? Ctl::Image4 : Ctl::Image2));
  }
  // The PC clock at `line`'s time less its 50 ms advance, less `changeMs`:
  // a run then changes the clock by `changeMs`.
  static void ClockOff(const DateTime& line, int changeMs) {
    const std::int64_t ms = Ms(line) - 50 - changeMs;
    const DateTime t = FromSerialSeconds(ms / 1000);
    sim::SetLocalNow({static_cast<std::uint16_t>(t.year), static_cast<std::uint16_t>(t.month), 0,
                      static_cast<std::uint16_t>(t.day), static_cast<std::uint16_t>(t.hour),
                      static_cast<std::uint16_t>(t.minute), static_cast<std::uint16_t>(t.second),
                      static_cast<std::uint16_t>(ms % 1000)});
  }
};

TEST_F(SecondServer, ALargeChangeIsMadeOnlyWhenTheOtherServerAgrees) {
  struct Case {
    const char* name;
    sim::Server second;
    bool known;
    std::string message;
  };
  const Case cases[] = {
      {"same time", {LineFor(kFiveMinutesOn)}, true, "Successful synchronization!"},
      {"2 s later", {LineFor({2026, 12, 18, 10, 5, 2})}, true, "Successful synchronization!"},
      {"1.05 s later, another advance", {LineFor({2026, 12, 18, 10, 5, 1}, "  0.0")}, true,
       "Successful synchronization!"},
      {"3 s later", {LineFor({2026, 12, 18, 10, 5, 3})}, true, "The servers disagree: clock not changed!"},
      {"the PC's own time", {LineFor(kNow)}, true, "The servers disagree: clock not changed!"},
      {"not found", {}, false, "Cannot confirm the time with a second server!"},
      {"no accept", {LineFor(kFiveMinutesOn), false, sim::kNever}, true,
       "Cannot confirm the time with a second server!"},
      {"silent", {LineFor(kFiveMinutesOn), false, 0, sim::kNever}, true,
       "Cannot confirm the time with a second server!"},
      {"reset", {LineFor(kFiveMinutesOn), true}, true, "Cannot confirm the time with a second server!"},
      {"unhealthy", {LineFor(kFiveMinutesOn, " 50.0", '1')}, true,
       "Cannot confirm the time with a second server!"},
      {"garbage", {"no time here"}, true, "Cannot confirm the time with a second server!"},
      {"before the floor", {LineFor({2026, 11, 30, 10, 5, 0})}, true,
       "Cannot confirm the time with a second server!"},
  };
  int casesWaited = 0;
  for (const Case& c : cases) {
    SetUp();
    if (c.known) sim::SetServer(kServerHosts[1], c.second);
    int lampsDuringSecond = -1;
    std::string statusDuringSecond;
    sim::OnEveryNetWait([&](int) {
      if (sim::ConnectedHosts().size() < 2) return;
      lampsDuringSecond = LampsLit();
      statusDuringSecond = Text(Ctl::Label1);
    });
    SyncNow();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sim::ConnectedHosts(), (Lines{First(), Second()}));
    EXPECT_EQ(sim::LogWith("SetText Label1 "),
              (Lines{"SetText Label1 Synchronizing; please wait...", "SetText Label1 " + c.message}));
    const bool set = c.message == "Successful synchronization!";
    // The first server's time, as the set moves it on; its advance, not the other's.
    EXPECT_EQ(sim::LogWith("SetSystemTime"), set ? Lines{"SetSystemTime 2026,12,0,18,10,4,59,950 -> ok"} : Lines{});
    EXPECT_EQ(AdvanceTenths, 500);
    EXPECT_EQ(TimeError, 0);
    EXPECT_EQ(Text(Ctl::Label4).empty(), !set);
    EXPECT_EQ(sim::YieldCount(), set ? 15 : 13);
    if (lampsDuringSecond >= 0) {  // the waits for the other server keep the first's stages shown
      ++casesWaited;
      EXPECT_EQ(lampsDuringSecond, 6);
      EXPECT_EQ(statusDuringSecond, "Synchronizing; please wait...");
    }
    ExpectEndedIdle();
  }
  EXPECT_EQ(casesWaited, 2);  // the unanswered and the silent server
}

// The anchor reaches the store once the outcome shows and before the run's
// last lamp lets any other handler in: one server's word moves the shift,
// two servers' word moves the set time too.
TEST_F(SecondServer, TheAnchorIsStoredAfterTheOutcomeShowsBeforeTheLastYields) {
  struct Case {
    const char* name;
    int changeMs;
    Lines stored;  // the anchor's keys written, in order
  };
  const Case cases[] = {
      {"one server's word", 1500, {"UnconfirmedShift 1500"}},
      {"two servers' word", 300000, {"ConfirmedSetTime", "UnconfirmedShift 0"}},
  };
  for (const Case& c : cases) {
    SetUp();
    sim::SetServer(kServerHosts[1], {LineFor(kFiveMinutesOn)});
    ClockOff(kFiveMinutesOn, c.changeMs);
    SyncNow();
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Text(Ctl::Label1), "Successful synchronization!");
    const std::string lastLampsFirstYield = "Yield " + std::to_string(sim::YieldCount() - 1);
    Lines order;
    for (const std::string& l : sim::Log()) {
      if (l == "SetText Label1 Successful synchronization!" || l == lastLampsFirstYield) {
        order.push_back(l);
      } else if (l.rfind("SaveSetting Options ", 0) == 0) {
        // The set time is the clock's reading: only its key is compared.
        const std::string kv = l.substr(std::string("SaveSetting Options ").size());
        order.push_back(kv.rfind("ConfirmedSetTime ", 0) == 0 ? "ConfirmedSetTime" : kv);
      }
    }
    Lines expected{"SetText Label1 Successful synchronization!"};
    expected.insert(expected.end(), c.stored.begin(), c.stored.end());
    expected.push_back(lastLampsFirstYield);
    EXPECT_EQ(order, expected);
  }
}

// A process reads the store's anchor at its first weighing only, also when
// the anchor it then keeps is still nothing: runs that change the clock by
// nothing leave it so.
TEST_F(SecondServer, TheStoredAnchorIsReadAtAProcesssFirstWeighingOnly) {
  for (int run = 1; run <= 3; ++run) {
    const DateTime line = {2026, 12, 18, 10, 5, run * 10};
    sim::SetServer(kServerHosts[0], {LineFor(line)});
    ClockOff(line, 0);
    SyncNow();
    ASSERT_EQ(Text(Ctl::Label1), "Successful synchronization!");
    ASSERT_EQ(UnconfirmedShiftMs, 0);
    ASSERT_EQ(LastConfirmedSetMs, kNoSetYet);
    sim::PassTime(5000);
  }
  EXPECT_EQ(sim::LogWith("GetSetting Options UnconfirmedShift").size(), 1u);
}

// A server is its address: the other name's word counts only from another
// one, and the 4 s rule holds for an address whichever name led to it.
TEST_F(SecondServer, OneAddressBehindBothNamesIsOneServersWord) {
  const std::string a = "192.0.2.1", b = "192.0.2.2";
  struct Case {
    const char* name;
    std::vector<std::string> secondAddresses;
    std::string message;
    std::size_t connects;
  };
  const Case cases[] = {
      {"both names on one address", {a}, "Cannot confirm the time with a second server!", 1},
      {"the other name's other address agrees", {a, b}, "Successful synchronization!", 2},
  };
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.name);
    sim::SetHostAddresses(kServerHosts[0], {a});
    sim::SetHostAddresses(kServerHosts[1], c.secondAddresses);
    sim::SetServer(a, {LineFor(kFiveMinutesOn)});
    sim::SetServer(b, {LineFor(kFiveMinutesOn)});
    SyncNow();
    EXPECT_EQ(Text(Ctl::Label1), c.message);
    EXPECT_EQ(sim::LogWith("ConnectToHost").size(), c.connects);
    EXPECT_TRUE(sim::LiveWaitStarts().empty());  // b was never asked before
    ExpectEndedIdle();
  }
  // A run on the other name right after one on the first: the same machine
  // waits its turn.
  SetUp();
  sim::SetHostAddresses(kServerHosts[0], {a});
  sim::SetHostAddresses(kServerHosts[1], {a});
  sim::SetServer(a, {LineFor(kNow)});
  ClockOff(kNow, 0);
  SyncNow();
  sim::Control(Ctl::Combo1).listIndex = 1;
  SyncNow();
  EXPECT_EQ(sim::LogWithAny({"WaitLive", "ConnectToHost"}),
            (Lines{"ConnectToHost " + First() + "@" + a + " -> 2", "WaitLive 4250",
                   "ConnectToHost " + Second() + "@" + a + " -> 4"}));
}

TEST_F(SecondServer, BothTimesAreComparedAsOfTheSet) {
  // The other server answers 3 s into its query with a line 3 s on: the same
  // time. The same line as the first's would now be 3 s behind.
  struct Case {
    DateTime secondLine;
    std::string message;
  };
  const Case cases[] = {
      {{2026, 12, 18, 10, 5, 3}, "Successful synchronization!"},
      {kFiveMinutesOn, "The servers disagree: clock not changed!"},
  };
  for (const Case& c : cases) {
    SetUp();
    sim::SetServer(kServerHosts[1], {LineFor(c.secondLine), false, 1000, 2000});
    SyncNow();
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Text(Ctl::Label1), c.message);
    // Set 3 s after the first reply: moved on by those 3 s.
    EXPECT_EQ(sim::LogWith("SetSystemTime"), c.message == "Successful synchronization!"
                                                 ? Lines{"SetSystemTime 2026,12,0,18,10,5,2,950 -> ok"}
                                                 : Lines{});
  }
}

TEST_F(SecondServer, ChangeLimitGrowsWithTheTimeSinceTheLastConfirmedSet) {
  const DateTime line = {2026, 12, 18, 11, 0, 0};
  struct Case {
    int sinceSetMs;  // -1: no set yet in this process
    bool confirmed;  // that set was two servers' word
    int changeMs;
    bool asksSecond;
  };
  const Case cases[] = {
      {-1, false, 1900, false}, {-1, false, -2000, false}, {-1, false, 2100, true}, {-1, false, -2100, true},
      {0, true, 2100, true},    {1000000, true, 2900, false}, {1000000, true, -2900, false},
      {1000000, true, 3100, true}, {3600000, true, 5500, false}, {3600000, true, -5700, true},
      // A set on one server's word is no anchor: the limit stays 2 s.
      {3600000, false, 2100, true}, {3600000, false, 1900, false},
  };
  for (const Case& c : cases) {
    SetUp();
    sim::SetServer(kServerHosts[0], {LineFor(line)});
    sim::SetServer(kServerHosts[1], {LineFor(line)});
    if (c.sinceSetMs >= 0) {
      ClockOff(line, c.confirmed ? 5000 : 0);
      SyncNow();
      ASSERT_EQ(Text(Ctl::Label1), "Successful synchronization!");
      ASSERT_EQ(sim::ConnectedHosts().size(), c.confirmed ? 2u : 1u);
      sim::PassTime(c.sinceSetMs);
      sim::Log().clear();
    }
    const std::size_t asked = sim::ConnectedHosts().size();
    ClockOff(line, c.changeMs);
    SyncNow();
    SCOPED_TRACE(std::to_string(c.changeMs) + " ms, " + std::to_string(c.sinceSetMs) + " ms after a set");
    EXPECT_EQ(sim::ConnectedHosts().size() - asked, c.asksSecond ? 2u : 1u);
    EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
    EXPECT_EQ(sim::LogWith("SetSystemTime"), Lines{"SetSystemTime 2026,12,0,18,10,59,59,950 -> ok"});
  }
}

// What one server's word moves the clock by adds up from the last set two
// servers confirmed; a step back towards it is small however far it went.
TEST_F(SecondServer, SmallStepsAddUpFromTheLastConfirmedSet) {
  const DateTime line = {2026, 12, 18, 11, 0, 0};
  sim::SetServer(kServerHosts[0], {LineFor(line)});
  sim::SetServer(kServerHosts[1], {LineFor(line)});
  ClockOff(line, 5000);
  SyncNow();  // confirmed: the anchor
  ASSERT_EQ(sim::ConnectedHosts().size(), 2u);
  // From here on the other server has no time to give: a large change is refused.
  sim::SetServer(kServerHosts[1], {"no time here"});
  struct Step {
    int changeMs;  // a minute after the step before: 60 ms more allowed each
    bool set;
  };
  const Step steps[] = {
      {1500, true},    // 1.5 s of the 2.06 s from the anchor
      {600, true},     // 2.1 of 2.12 s
      {500, false},    // 2.6 of 2.18 s: large, small as it is on its own
      {-2600, true},   // back past the anchor to 0.5 s behind it, of 2.24 s
      {-2000, false},  // 2.5 of 2.30 s
  };
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("step " + std::to_string(++n));
    sim::PassTime(60000);
    const std::size_t asked = sim::ConnectedHosts().size();
    const std::size_t sets = sim::SetClockCalls().size();
    ClockOff(line, step.changeMs);
    SyncNow();
    EXPECT_EQ(Text(Ctl::Label1), step.set ? "Successful synchronization!"
                                          : "Cannot confirm the time with a second server!");
    EXPECT_EQ(sim::ConnectedHosts().size() - asked, step.set ? 1u : 2u);
    EXPECT_EQ(sim::SetClockCalls().size() - sets, step.set ? 1u : 0u);
  }
}

TEST_F(SecondServer, AConfirmedLargeSetMakesTheNextSmallChangeCheap) {
  sim::SetServer(kServerHosts[1], {LineFor(kFiveMinutesOn)});
  SyncNow();
  ASSERT_EQ(sim::ConnectedHosts().size(), 2u);
  // A minute after that set, 2.05 s is small: 2.06 s are allowed now.
  sim::PassTime(60000);
  sim::SetServer(kServerHosts[0], {LineFor({2026, 12, 18, 10, 6, 0})});
  ClockOff({2026, 12, 18, 10, 6, 0}, 2050);
  SyncNow();
  EXPECT_EQ(sim::ConnectedHosts().size(), 3u);
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  // A refused set is no anchor: after it the limit is 2 s again.
  SetUp();
  sim::SetServer(kServerHosts[1], {LineFor(kFiveMinutesOn)});
  sim::SetClockAnswer(plat::SetClockResult::NoPrivilege);
  SyncNow();
  EXPECT_EQ(Text(Ctl::Label1), "Cannot set the PC clock: administrator rights are needed!");
  EXPECT_EQ(LastConfirmedSetMs, kNoSetYet);
}

TEST_F(SecondServer, TheOtherServerWaitsOutTheQuerySpacingWithStopLive) {
  // A run on the second server, then at once one on the first that needs it.
  const auto runOnSecondThenFirst = [](int gapMs) {
    sim::Control(Ctl::Combo1).listIndex = 1;
    sim::SetServer(kServerHosts[1], {LineFor(kNow)});
    ClockOff(kNow, 0);
    SyncNow();
    sim::PassTime(gapMs);
    sim::Control(Ctl::Combo1).listIndex = 0;
    // Asked after the pause: by then its time is that much on.
    sim::SetServer(kServerHosts[1], {LineFor(AddSeconds(kFiveMinutesOn, (4000 - gapMs) / 1000))});
    sim::Log().clear();
  };
  runOnSecondThenFirst(1000);
  const std::int64_t start = sim::MonotonicNow();
  SyncNow();
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  // The rest of the 4 s, and the margin for the way to the server.
  EXPECT_EQ(sim::LogWithAny({"WaitLive", "ConnectToHost"}),
            (Lines{"ConnectToHost " + First() + " -> 4", "WaitLive 3250", "ConnectToHost " + Second() + " -> 6"}));
  EXPECT_EQ(sim::MonotonicNow() - start, 3250);

  // Four seconds and the margin on, no wait.
  SetUp();
  runOnSecondThenFirst(4250);
  SyncNow();
  EXPECT_TRUE(sim::LogWith("WaitLive").empty());
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");

  // Stop during that pause.
  SetUp();
  runOnSecondThenFirst(0);
  sim::OnEveryLiveWaitTurn([](int) {
    if (sim::ConnectedHosts().size() == 2 && sim::Control(Ctl::Command2).enabled)
      sim::UserClick(Ctl::Command2);
  });
  SyncNow();
  EXPECT_EQ(Text(Ctl::Label1), "Synchronization aborted.");
  EXPECT_EQ(sim::LogWith("WaitLive"), Lines{"WaitLive 4250"});
  EXPECT_EQ(sim::ConnectedHosts().size(), 2u);  // the other server was not asked again
  EXPECT_EQ(sim::SetClockCalls().size(), 1u);   // the first run's only
  ExpectEndedIdle();
}

TEST_F(SecondServer, StopOrCloseDuringTheOtherServersWaitEndsTheRunThere) {
  // Accepts after 1 s, answers 1 s later: net waits 1..4 connect, 5..8 read.
  sim::SetServer(kServerHosts[1], {LineFor(kFiveMinutesOn), false, 1000, 1000});
  for (int wait : {1, 4, 5, 8}) {
    for (bool close : {false, true}) {
      SetUp();
      sim::SetServer(kServerHosts[1], {LineFor(kFiveMinutesOn), false, 1000, 1000});
      AddTrayIcon();
      sim::AtNetWait(wait, [&] {
        if (close) plat::UnloadForm();
        else sim::UserClick(wait % 2 ? Ctl::Command2 : Ctl::mPopStop);
      });
      SyncNow();
      SCOPED_TRACE(std::string(close ? "closed" : "stopped") + " in net wait " + std::to_string(wait));
      EXPECT_EQ(sim::ConnectedHosts(), (Lines{First(), Second()}));
      EXPECT_EQ(sim::NetWaitCount(), wait);  // at once
      EXPECT_TRUE(sim::SetClockCalls().empty());
      EXPECT_EQ(sim::OpenNetHandles(), 0);
      EXPECT_FALSE(Syncing);
      if (close) {
        EXPECT_EQ(sim::Form().touchesAfterClose, 0);
      } else {
        EXPECT_EQ(Text(Ctl::Label1), "Synchronization aborted.");
        EXPECT_TRUE(Text(Ctl::Label4).empty());
        ExpectEndedIdle();
      }
    }
  }
}

TEST_F(SecondServer, ATimeBeforeTheBuildDayIsATimeErrorWhateverItsDayNumber) {
  struct Case {
    const char* name;
    DateTime line;
    std::string message;
  };
  EarliestServerDay = kBuildDay;
  const DateTime dayBefore = FromSerialSeconds(ToSerialSeconds(kBuildDay) - 1);
  const DateTime buildNoon = {kBuildDay.year, kBuildDay.month, kBuildDay.day, 12, 0, 0};
  const Case cases[] = {
      {"1999, its day number to match", {1999, 12, 31, 23, 59, 50}, "Time error!"},
      {"the last second before the build day", dayBefore, "Time error!"},
      {"the build day", buildNoon, "Successful synchronization!"},
  };
  for (const Case& c : cases) {
    SetUp();
    EarliestServerDay = kBuildDay;
    sim::SetServer(kServerHosts[0], {LineFor(c.line)});
    sim::SetServer(kServerHosts[1], {LineFor(c.line)});  // even a second server's word does not help
    ClockOff(buildNoon, 0);
    SyncNow();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(Ctl::Label1), c.message);
    EXPECT_EQ(sim::ConnectedHosts(), Lines{First()});
    EXPECT_EQ(sim::SetClockCalls().size(), c.message == "Time error!" ? 0u : 1u);
    ExpectEndedIdle();
  }
}

}  // namespace
}  // namespace zv
