// The runs that come by themselves, against the simulated platform: the run
// at start, the retry schedule with its cap and its turn of the servers,
// the ends of the retries, resume and the address watch, and the option's
// storage.
#include <algorithm>

#include "schedule/sync_schedule.h"
#include "sync/auto_runs.h"
#include "sync/retry_policy.h"
#include "sync/sync_run.h"
#include "test_world.h"

namespace zv::test {
namespace {

using Lines = std::vector<std::string>;
constexpr std::uint32_t kHourMs = 3600000;

class AutoRuns : public UiWorld {
 protected:
  // The one live timer that is not the period's; 0 when there is none.
  static std::uint32_t OtherTimer(std::uint32_t intervalMs = 0) {
    for (const auto& t : sim::LiveTimers())
      if (t.id != TimerID && (intervalMs == 0 || t.intervalMs == intervalMs)) return t.id;
    return 0;
  }
  static std::vector<std::uint32_t> OtherIntervals() {
    std::vector<std::uint32_t> out;
    for (const auto& t : sim::LiveTimers())
      if (t.id != TimerID) out.push_back(t.intervalMs);
    return out;
  }
  static std::string Server(int i) { return std::string(kServerHosts[i]) + ":13"; }
  static void StartManualWithSyncAtStart() {
    sim::SettingPut("HowOften", "Value", "0");
    sim::SettingPut("Options", "SyncAtStart", "1");
    Start();
  }
};

TEST(RetryPolicy, TheServersFailuresAreRetriedAndNothingElse) {
  struct Case {
    const char* status;
    bool retried;
  };
  const Case cases[] = {
      {"Cannot find host!", true},
      {"Cannot preconfigure the connection!", true},
      {"Time error!", true},
      {"Inaccurate time from server!", true},
      {"The servers disagree: clock not changed!", true},
      {"Cannot confirm the time with a second server!", true},
      {"Synchronization aborted.", false},
      // A Kiss-o'-Death: the server asked to be left alone.
      {"Server refused service!", false},
      {"Cannot set the PC clock: administrator rights are needed!", false},
      {"Cannot set the PC clock!", false},
      {"Successful synchronization!", false},
      {"cannot find host!", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsRetryableFailure(c.status), c.retried) << c.status;
}

TEST(RetryPolicy, ServersInTurnFromTheOneAfterTheChosen) {
  struct Case {
    int chosen, attempt, count, index;
  };
  const Case cases[] = {{0, 1, 2, 1}, {0, 2, 2, 0}, {0, 3, 2, 1}, {1, 1, 2, 0}, {1, 2, 2, 1},
                        {0, 1, 3, 1}, {0, 2, 3, 2}, {0, 3, 3, 0}, {-1, 1, 2, 1}, {5, 1, 2, 1},
                        {0, 1, 1, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(RetryServerIndex(c.chosen, c.attempt, c.count), c.index)
        << c.chosen << " " << c.attempt << " " << c.count;
}

TEST_F(AutoRuns, RetriesWaitLongerEachTimeAndAskTheServersInTurn) {
  StartManualWithSyncAtStart();  // no period: nothing caps the waits
  ASSERT_EQ(OtherIntervals(), std::vector<std::uint32_t>{kStartUpRunDelayMs});
  sim::FireTimer(OtherTimer());  // the run at start; no server answers
  EXPECT_EQ(Text(Ctl::Label1), "Cannot find host!");

  const std::uint32_t waits[] = {15000,  30000,   60000,   120000, 240000,
                                 480000, 960000,  1920000, kHourMs, kHourMs};
  Lines expectedHosts = {Server(0)};
  for (std::size_t i = 0; i < std::size(waits); ++i) {
    SCOPED_TRACE(i + 1);
    ASSERT_EQ(OtherIntervals(), std::vector<std::uint32_t>{waits[i]});
    EXPECT_EQ(RetryDueMs(), sim::MonotonicNow() + waits[i]);
    sim::PassTime(static_cast<int>(waits[i]));
    sim::FireTimer(OtherTimer());
    expectedHosts.push_back(Server((i + 1) % 2));  // the other first, then the chosen
    EXPECT_EQ(Text(Ctl::Label1), "Cannot find host!");  // the failed run's own text
  }
  EXPECT_EQ(sim::ConnectedHosts(), expectedHosts);
  EXPECT_EQ(sim::Control(Ctl::Combo1).listIndex, 0);  // the user's choice stays
}

TEST_F(AutoRuns, ARetryNeverComesAfterTheNextRegularUpdate) {
  Start();  // the one-hour period, armed now
  const std::uint32_t regular = TimerID;
  sim::PassTime(kHourMs - 20000);
  SyncNow();  // no server: 20 s before the next tick
  ASSERT_EQ(OtherIntervals(), std::vector<std::uint32_t>{15000});
  sim::PassTime(15000);
  sim::FireTimer(OtherTimer());
  // 30 s would land after the tick 5 s away: the tick is the next try.
  EXPECT_TRUE(OtherIntervals().empty());
  EXPECT_EQ(RetryDueMs(), -1);
  EXPECT_EQ(TimerID, regular);
  sim::PassTime(5000);
  sim::FireTimer(TimerID);
  // The schedule goes on from where it was, one period ahead of it.
  EXPECT_EQ(OtherIntervals(), std::vector<std::uint32_t>{60000});
  EXPECT_EQ(sim::ConnectedHosts(), (Lines{Server(0), Server(1), Server(0)}));
}

TEST_F(AutoRuns, ASuccessEndsTheRetriesAndReArmsThePeriod) {
  Start();
  SyncNow();
  ASSERT_EQ(OtherIntervals(), std::vector<std::uint32_t>{15000});
  const std::uint32_t before = TimerID;
  sim::SetServer(kServerHosts[1], {DaytimeLine(26, 12, 18, 10, 0, 15)});
  sim::PassTime(15000);
  sim::FireTimer(OtherTimer());  // asks the other server, which answers
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  EXPECT_TRUE(OtherIntervals().empty());
  EXPECT_EQ(RetryAttempts(), 0);
  EXPECT_NE(TimerID, before);  // re-armed as after any success
  ASSERT_EQ(sim::LiveTimers().size(), 1u);
  EXPECT_EQ(sim::LiveTimers()[0].intervalMs, kHourMs);
  // A later failure starts the schedule from its first wait again.
  sim::Control(Ctl::Combo1).listIndex = 1;
  sim::SetServer(kServerHosts[1], {""});
  sim::PassTime(5000);
  SyncNow();
  EXPECT_EQ(Text(Ctl::Label1), "Time error!");
  EXPECT_EQ(OtherIntervals(), std::vector<std::uint32_t>{15000});
}

TEST_F(AutoRuns, RunsThatStartNoRetry) {
  struct Case {
    const char* name;
    const char* period;  // stored "HowOften"
    void (*arrange)();
    const char* status;
  };
  const Case cases[] = {
      {"stopped", "1", [] { sim::AtYield(2, [] { sim::UserClick(Ctl::Command2); }); },
       "Synchronization aborted."},
      {"no right to set the clock",
       "1",
       [] {
         sim::SetServer(kServerHosts[0], {DaytimeLine(26, 12, 18, 10, 0, 0)});
         sim::SetClockAnswer(plat::SetClockResult::NoPrivilege);
       },
       "Cannot set the PC clock: administrator rights are needed!"},
      {"manual, SyncAtStart off", "0", [] {}, "Cannot find host!"},
  };
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.name);
    sim::SettingPut("HowOften", "Value", c.period);
    Start();
    c.arrange();
    sim::UserClick(Ctl::Command1);
    EXPECT_EQ(Text(Ctl::Label1), c.status);
    EXPECT_TRUE(OtherIntervals().empty());
    EXPECT_EQ(RetryDueMs(), -1);
  }
}

TEST_F(AutoRuns, AStopEndsAWaitingSchedule) {
  Start();
  SyncNow();
  ASSERT_EQ(RetryAttempts(), 1);
  sim::SetServer(kServerHosts[0], {DaytimeLine(26, 12, 18, 10, 0, 0), false, sim::kNever});
  sim::PassTime(5000);
  sim::AtNetWait(1, [] { sim::UserClick(Ctl::Command2); });
  sim::UserClick(Ctl::Command1);
  EXPECT_EQ(Text(Ctl::Label1), "Synchronization aborted.");
  EXPECT_TRUE(OtherIntervals().empty());
  EXPECT_EQ(RetryAttempts(), 0);
}

TEST_F(AutoRuns, TurningAutomaticRunsOffDropsAWaitingRetry) {
  Start();
  SyncNow();
  ASSERT_EQ(OtherIntervals(), std::vector<std::uint32_t>{15000});
  plat::SetScrollValue(Ctl::VScroll1, 12);  // manual, SyncAtStart off
  EXPECT_TRUE(sim::LiveTimers().empty());
  EXPECT_EQ(RetryDueMs(), -1);
}

TEST_F(AutoRuns, ResumeGivesARunTenSecondsLaterWhileAutomaticRunsAreOn) {
  struct Case {
    const char* period;
    const char* syncAtStart;
    bool run;
  };
  const Case cases[] = {{"1", "0", true}, {"0", "1", true}, {"0", "0", false}, {"12", "0", true}};
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(std::string(c.period) + "/" + c.syncAtStart);
    sim::SettingPut("HowOften", "Value", c.period);
    sim::SettingPut("Options", "SyncAtStart", c.syncAtStart);
    ServeCurrentTime();
    Start();
    if (const std::uint32_t atStart = OtherTimer(kStartUpRunDelayMs)) sim::FireTimer(atStart);
    const std::size_t asked = sim::ConnectedHosts().size();
    Form1::Form_Resume();
    Form1::Form_Resume();  // the news may come twice: one run
    if (!c.run) {
      EXPECT_TRUE(OtherIntervals().empty());
      continue;
    }
    ASSERT_EQ(OtherIntervals(), std::vector<std::uint32_t>{kResumeRunDelayMs});
    sim::PassTime(10000);
    sim::FireTimer(OtherTimer());
    EXPECT_EQ(sim::ConnectedHosts().size(), asked + 1);
    EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
    EXPECT_TRUE(OtherIntervals().empty());
  }
}

TEST_F(AutoRuns, TheNetworkComingUpBringsAWaitingRetryForward) {
  Start();
  Form1::Form_NetworkChanged();  // nothing waits: nothing happens
  EXPECT_TRUE(OtherIntervals().empty());

  SyncNow();
  ASSERT_EQ(OtherIntervals(), std::vector<std::uint32_t>{15000});
  sim::SetServer(kServerHosts[1], TrueServer());
  sim::PassTime(1000);
  // A burst of changes settles into one.
  for (int i = 0; i < 3; ++i) {
    Form1::Form_NetworkChanged();
    sim::PassTime(300);
  }
  auto intervals = OtherIntervals();
  std::sort(intervals.begin(), intervals.end());
  ASSERT_EQ(intervals, (std::vector<std::uint32_t>{kNetworkSettleMs, 15000}));
  sim::PassTime(2000);
  sim::FireTimer(OtherTimer(kNetworkSettleMs));
  // The retry ran now, to the other server, and ended the schedule.
  EXPECT_EQ(sim::ConnectedHosts(), (Lines{Server(0), Server(1)}));
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  EXPECT_TRUE(OtherIntervals().empty());
}

// The settle timer of a network change that comes after its retry ran (on
// time, or a run by hand ended the schedule) starts no second run.
TEST_F(AutoRuns, ASettleTimerAfterItsRetryRanStartsNoSecondRun) {
  struct Case {
    const char* name;
    bool retrySucceeds;
    bool byHand;  // the run is a click, not the retry's timer
  };
  const Case cases[] = {{"the retry succeeded", true, false},
                        {"the retry failed", false, false},
                        {"a run by hand succeeded", true, true}};
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.name);
    Start();
    SyncNow();  // no server: a retry in 15 s
    ASSERT_EQ(OtherIntervals(), std::vector<std::uint32_t>{15000});
    const std::uint32_t retry = OtherTimer(15000);
    sim::PassTime(14000);
    Form1::Form_NetworkChanged();  // settles 2 s on, after the retry's time
    const std::uint32_t settle = OtherTimer(kNetworkSettleMs);
    ASSERT_NE(settle, 0u);
    if (c.retrySucceeds) sim::SetServer(kServerHosts[c.byHand ? 0 : 1], TrueServer());
    sim::PassTime(1000);
    if (c.byHand) SyncNow();
    else sim::FireTimer(retry);
    const std::size_t runs = sim::ConnectedHosts().size();
    ASSERT_EQ(runs, 2u);
    sim::PassTime(1000);
    sim::FireTimer(settle);
    EXPECT_EQ(sim::ConnectedHosts().size(), runs);
    EXPECT_EQ(Text(Ctl::Label1), c.retrySucceeds ? "Successful synchronization!" : "Cannot find host!");
  }
}

// The watch runs only while a retry waits: never between runs otherwise.
TEST_F(AutoRuns, TheAddressWatchRunsOnlyWhileARetryWaits) {
  const std::function<void()> ends[] = {
      [] {  // the retry succeeds
        sim::SetServer(kServerHosts[1], TrueServer());
        sim::PassTime(15000);
        sim::FireTimer(OtherTimer(15000));
        EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
      },
      [] { plat::SetScrollValue(Ctl::VScroll1, 12); },  // manual, SyncAtStart off
      [] { Form1::Form_Unload(); },
  };
  for (const auto& end : ends) {
    SetUp();
    Start();
    EXPECT_FALSE(sim::WatchingNetwork());
    SyncNow();  // no server answers: a retry waits
    ASSERT_EQ(RetryAttempts(), 1);
    EXPECT_TRUE(sim::WatchingNetwork());
    end();
    EXPECT_FALSE(sim::WatchingNetwork());
  }
}

TEST_F(AutoRuns, TheNetworkComingUpStillKeepsTheFourSecondRule) {
  sim::SettingPut("Servers", "ServerSetting", "1");
  Start();
  SyncNow();  // asks the second server, which is not there
  ASSERT_EQ(RetryAttempts(), 1);
  ServeCurrentTime();
  NoteQuerySent(kServerHosts[0], sim::MonotonicNow());  // just asked, by another way
  Form1::Form_NetworkChanged();
  const std::int64_t at = sim::MonotonicNow();
  sim::FireTimer(OtherTimer(kNetworkSettleMs));
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  EXPECT_EQ(sim::LiveWaitStarts(), std::vector<std::int64_t>{at});
  EXPECT_GE(sim::MonotonicNow() - at, kMinQueryGapMs);
}

struct StoredOption {
  const char* stored;  // nullptr: none
  bool on;
};

TEST_F(AutoRuns, SyncAtStartIsOnOnlyForOne) {
  const StoredOption cases[] = {{"1", true},    {nullptr, false}, {"0", false}, {"", false},
                                {"1.0", false}, {" 1", false},    {"2", false}, {"yes", false}};
  for (const StoredOption& c : cases) {
    SetUp();
    SCOPED_TRACE(c.stored ? c.stored : "<none>");
    if (c.stored) sim::SettingPut("Options", "SyncAtStart", c.stored);
    ServeCurrentTime();
    Start();
    EXPECT_EQ(SyncAtStartOption, c.on);
    // Start-up itself starts nothing; with the option on, a timer does.
    EXPECT_TRUE(sim::LogWith("OpenNetSession").empty());
    if (!c.on) {
      EXPECT_TRUE(OtherIntervals().empty());
      EXPECT_EQ(Text(Ctl::Label1), "Ready");
      continue;
    }
    ASSERT_EQ(OtherIntervals(), std::vector<std::uint32_t>{kStartUpRunDelayMs});
    sim::FireTimer(OtherTimer());
    EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
    EXPECT_EQ(sim::ConnectedHosts(), Lines{Server(0)});
  }
}

TEST_F(AutoRuns, TheMenuItemTogglesTheOptionAndStoresItAtOnceAndAtExit) {
  Start();
  sim::OnPopup([] {});
  sim::TrayEvent(517);
  EXPECT_FALSE(sim::Control(Ctl::mPopSyncAtStart).checked);
  sim::UserClick(Ctl::mPopSyncAtStart);
  EXPECT_TRUE(SyncAtStartOption);
  EXPECT_EQ(Stored("Options", "SyncAtStart"), "1");
  sim::TrayEvent(517);
  EXPECT_TRUE(sim::Control(Ctl::mPopSyncAtStart).checked);
  sim::UserClick(Ctl::mPopSyncAtStart);
  EXPECT_EQ(Stored("Options", "SyncAtStart"), "0");
  sim::UserClick(Ctl::mPopSyncAtStart);
  sim::Log().clear();
  sim::UserClose();
  EXPECT_EQ(sim::LogWith("SaveSetting Options SyncAtStart"), Lines{"SaveSetting Options SyncAtStart 1"});
  // The next start finds it on.
  SetUp();
  sim::SettingPut("Options", "SyncAtStart", "1");
  Start();
  EXPECT_TRUE(SyncAtStartOption);
}

TEST_F(AutoRuns, ShutDownStopsEveryWaitingRun) {
  StartManualWithSyncAtStart();
  Form1::Form_Resume();
  ASSERT_EQ(OtherIntervals().size(), 2u);
  sim::UserClose();
  EXPECT_TRUE(sim::LiveTimers().empty());
}

TEST_F(AutoRuns, ASecondStartAsksTheRunningCopyToShowAndEndsWithoutABox) {
  sim::SetPreviousInstance(true);
  EXPECT_THROW(Start(), sim::ProcessEnded);
  EXPECT_EQ(sim::LogWithAny({"AskPreviousInstanceToShow", "GetSetting", "ShowForm"}),
            Lines{"AskPreviousInstanceToShow"});
  EXPECT_TRUE(sim::WarningBoxes().empty());
}

TEST_F(AutoRuns, TheShowRequestShowsTheWindowAsShowDoes) {
  Start();
  ASSERT_FALSE(sim::Form().visible);
  sim::Form().focus.reset();
  Form1::Form_ShowRequest();
  EXPECT_TRUE(sim::Form().visible);
  EXPECT_EQ(sim::Form().state, plat::WindowState::Normal);
  EXPECT_TRUE(sim::Form().foreground);
  EXPECT_FALSE(sim::Form().focus.has_value());  // "&Show" leaves the focus alone
}

}  // namespace
}  // namespace zv::test
