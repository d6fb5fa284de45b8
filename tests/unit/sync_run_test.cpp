// Whole synchronisation runs against the simulated platform: stages, yields,
// stop tests, failures, re-entrance and a window closed in the middle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "schedule/sync_schedule.h"
#include "sync/retry_policy.h"
#include "sync/run_state.h"
#include "sync/sync_run.h"
#include "ui/form1.h"
#include "ui/tray.h"
#include "ui/tray_notice.h"
#include "test_world.h"

namespace zv {
namespace {

using Lines = std::vector<std::string>;

const std::string kLine = "\n60284 23-12-06 21:07:45 00 0 0 812.3 UTC(NIST) *\n";
const Ctl kLamps[] = {Ctl::Shape1, Ctl::Shape2, Ctl::Shape3, Ctl::Shape4,
                      Ctl::Shape5, Ctl::Shape6, Ctl::Shape7};

class SyncRun : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetWorld();
    FormReady = true;
    sim::Control(Ctl::Combo1).listIndex = 0;  // the first server chosen
    sim::SetServer(kServerHosts[0], {kLine});
    ClockRightWhenTheReplyComesIn(0);
    sim::Control(Ctl::Label4).text = "old before";
    sim::Control(Ctl::Label5).text = "old after";
  }

  // The PC clock, less than a second off kLine's time when its reply comes
  // `replyAfterMs` into the run: one server's word then sets it.
  static void ClockRightWhenTheReplyComesIn(int replyAfterMs) {
    const int ms = 44000 - replyAfterMs;  // within the minute for every caller
    sim::SetLocalNow({2023, 12, 0, 6, 21, 7, static_cast<std::uint16_t>(ms / 1000),
                      static_cast<std::uint16_t>(ms % 1000)});
  }

  static std::string Text(Ctl c) { return sim::Control(c).text; }

  // Lamps lit, in the order the log shows them.
  static Lines LampsLit() { return Filter("SetFillColor", " Highlight"); }
  static Lines Filter(const std::string& prefix, const std::string& suffix) {
    Lines out;
    for (const auto& l : sim::LogWith(prefix))
      if (l.size() >= suffix.size() && l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0)
        out.push_back(l);
    return out;
  }
  static Lines LampNames(int count) {
    Lines out;
    for (int i = 1; i <= count; ++i) out.push_back("SetFillColor Shape" + std::to_string(i) + " Highlight");
    return out;
  }
  // What the log holds after the line `marker`.
  static Lines After(const std::string& marker, const std::string& prefix) {
    Lines out;
    bool seen = false;
    for (const auto& l : sim::Log()) {
      if (l == marker) seen = true;
      else if (seen && l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    }
    return out;
  }

  // The timers armed, less the busy picture's delay that every run arms.
  static Lines RunTimers() {
    Lines out;
    for (const auto& l : sim::LogWith("SetTimer"))
      if (l.rfind("SetTimer 250 ", 0) != 0) out.push_back(l);
    return out;
  }

  // The idle state of the window between runs. A run that never let the
  // busy picture's delay run out never showed it; the picture at rest is
  // `rest`: the normal one, or the warning after a failure that needs the user.
  static void ExpectIdleWindow(Ctl rest = Ctl::Image2) {
    EXPECT_FALSE(Syncing);
    EXPECT_TRUE(sim::Control(Ctl::Command1).enabled);
    EXPECT_TRUE(sim::Control(Ctl::mPopSync).enabled);
    EXPECT_FALSE(sim::Control(Ctl::Command2).enabled);
    EXPECT_FALSE(sim::Control(Ctl::mPopStop).enabled);
    EXPECT_EQ(sim::Form().pointer, plat::Pointer::Arrow);
    for (Ctl lamp : kLamps) EXPECT_EQ(sim::Control(lamp).fill, plat::SysColor::ButtonFace);
    for (const auto& call : sim::TrayCalls()) EXPECT_NE(call.data.hIcon, plat::PictureIcon(Ctl::Image1));
    EXPECT_EQ(TrayData.hIcon, plat::PictureIcon(rest));
    for (const auto& t : sim::LiveTimers()) EXPECT_NE(t.intervalMs, 250u);
    EXPECT_EQ(sim::OpenNetHandles(), 0);
  }
};

TEST_F(SyncRun, SuccessfulRunSetsTheClockShowsBothTimesAndReArms) {
  bool busySeen = false, idleBeforeEnd = false;
  sim::AtYield(2, [&] {
    busySeen = Syncing && !sim::Control(Ctl::Command1).enabled &&
               !sim::Control(Ctl::mPopSync).enabled && sim::Control(Ctl::Command2).enabled &&
               sim::Control(Ctl::mPopStop).enabled &&
               sim::Form().pointer == plat::Pointer::Hourglass &&
               Text(Ctl::Label1) == "Synchronizing; please wait..." && Text(Ctl::Label4).empty() &&
               Text(Ctl::Label5).empty();
  });
  sim::AtYield(15, [&] {
    idleBeforeEnd = Syncing && sim::Control(Ctl::Command1).enabled &&
                    sim::Control(Ctl::Shape7).fill == plat::SysColor::Highlight;
    sim::UserClick(Ctl::Command1);  // enabled again, but the run still holds Syncing
  });

  SyncNow();

  EXPECT_TRUE(busySeen);
  EXPECT_TRUE(idleBeforeEnd);
  EXPECT_EQ(sim::YieldCount(), 15);
  EXPECT_EQ(sim::ConnectedHosts(), Lines{std::string(kServerHosts[0]) + ":13"});
  ASSERT_EQ(sim::SetClockCalls().size(), 1u);
  EXPECT_EQ(sim::LogWith("SetSystemTime"), Lines{"SetSystemTime 2023,12,0,6,21,7,44,188 -> ok"});
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  EXPECT_EQ(Text(Ctl::Label4), "12/6/23  9:07:44.000 PM");
  EXPECT_EQ(Text(Ctl::Label5), "12/6/23  9:07:44.188 PM");
  // Lamps light one by one, each between the two yields around it.
  Lines order;
  for (const auto& l : sim::Log())
    if (l.rfind("Yield", 0) == 0 || (l.rfind("SetFillColor", 0) == 0 && l.find("Highlight") != std::string::npos))
      order.push_back(l);
  Lines expected{"Yield 1"};
  for (int k = 1; k <= 7; ++k) {
    expected.push_back("Yield " + std::to_string(2 * k));
    expected.push_back("SetFillColor Shape" + std::to_string(k) + " Highlight");
    expected.push_back("Yield " + std::to_string(2 * k + 1));
  }
  EXPECT_EQ(order, expected);
  ExpectIdleWindow();
  // One period (selector at 11: one hour) from now.
  ASSERT_EQ(sim::LiveTimers().size(), 1u);
  EXPECT_EQ(sim::LiveTimers()[0].intervalMs, 3600000u);
  EXPECT_EQ(sim::LiveTimers()[0].id, TimerID);
  EXPECT_EQ(Text(Ctl::Label10), "12/6/23  10:07:44.188 PM");
  EXPECT_EQ(sim::LogWith("SetText Label1 ").size(), 2u);
}

TEST_F(SyncRun, StopAtEachTestClosesWhatIsOpenAndLeavesTheClock) {
  struct Case {
    int stopInYield;
    int endsAfterYield;
    int lampsLit;
    Lines closedOnStop;
  };
  const Case cases[] = {
      {1, 1, 0, {}},                                                 // test 1
      {2, 3, 1, {"CloseNetSession 1"}},                              // test 2
      {3, 3, 1, {"CloseNetSession 1"}},
      {4, 5, 2, {"CloseConnection 2", "CloseNetSession 1"}},         // test 3
      {6, 7, 3, {"CloseConnection 2", "CloseNetSession 1"}},         // test 4
      {7, 7, 3, {"CloseConnection 2", "CloseNetSession 1"}},
      {8, 9, 4, {}},                                                 // test 5
      {10, 13, 6, {}},                                               // test 6
      {12, 13, 6, {}},
      {13, 13, 6, {}},
  };
  for (const Case& c : cases) {
    SetUp();
    sim::AtYield(c.stopInYield, [&] {
      // The stop controls are enabled from the busy state on, after yield 1.
      if (c.stopInYield == 1) StopRequested = true;
      else sim::UserClick(c.stopInYield % 2 ? Ctl::Command2 : Ctl::mPopStop);
    });
    SyncNow();
    SCOPED_TRACE("stop in yield " + std::to_string(c.stopInYield));
    EXPECT_EQ(sim::YieldCount(), c.endsAfterYield);
    EXPECT_EQ(Text(Ctl::Label1), "Synchronization aborted.");
    EXPECT_EQ(LampsLit(), LampNames(c.lampsLit));
    EXPECT_EQ(After("SetText Label1 Synchronization aborted.", "Close"), c.closedOnStop);
    EXPECT_TRUE(sim::SetClockCalls().empty());
    EXPECT_EQ(Text(Ctl::Label4), "");
    EXPECT_EQ(Text(Ctl::Label5), "");
    EXPECT_TRUE(sim::LiveTimers().empty());
    ExpectIdleWindow();
  }
}

TEST_F(SyncRun, StopTooLateForTheLastYieldsChangesNothing) {
  sim::AtYield(14, [] { StopRequested = true; });
  SyncNow();
  EXPECT_EQ(sim::YieldCount(), 15);
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
}

TEST_F(SyncRun, SecondStartAndTimerTickInsideYieldsAreTurnedAway) {
  Form1::ChangeInterval(1);
  const std::uint32_t timer = TimerID;
  sim::Log().clear();
  std::size_t before = 0;
  Lines inside;
  sim::AtYield(4, [&] {
    before = sim::Log().size();
    SyncNow();                     // a second start
    sim::UserClick(Ctl::Command1);  // disabled: the click does not come through
    sim::FireTimer(timer);         // a tick
    inside.assign(sim::Log().begin() + static_cast<long>(before), sim::Log().end());
  });
  SyncNow();
  EXPECT_EQ(inside, Lines{"FireTimer " + std::to_string(timer)});
  EXPECT_EQ(sim::YieldCount(), 15);
  EXPECT_EQ(sim::SetClockCalls().size(), 1u);
  EXPECT_EQ(sim::ConnectedHosts().size(), 1u);
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
}

TEST_F(SyncRun, ATimerTickStartsARunAndANewRunAfterAStopStartsAfresh) {
  Form1::ChangeInterval(1);
  sim::AtYield(5, [] { sim::UserClick(Ctl::Command2); });
  sim::FireTimer(TimerID);
  EXPECT_EQ(Text(Ctl::Label1), "Synchronization aborted.");
  sim::PassTime(4000);  // past the server's 4 s, the clock right again
  ClockRightWhenTheReplyComesIn(0);
  sim::Log().clear();
  SyncNow();
  EXPECT_FALSE(StopRequested);
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  EXPECT_EQ(LampsLit(), LampNames(7));
}

TEST_F(SyncRun, EachFailureEndsWithItsOneStatusText) {
  struct Case {
    const char* name;
    void (*arrange)();
    std::string message;
    int yields;
    int lampsLit;
    std::size_t clockSets;
  };
  const Case cases[] = {
      {"no network session", [] { sim::FailNetSession(true); },
       "Cannot preconfigure the connection!", 1, 0, 0},
      {"host not found", [] { sim::Control(Ctl::Combo1).listIndex = 1; }, "Cannot find host!", 3, 1, 0},
      {"blank reply", [] { sim::SetServer(kServerHosts[0], {""}); }, "Time error!", 13, 6, 0},
      {"failed read", [] { sim::SetServer(kServerHosts[0], {kLine, true}); }, "Time error!", 13, 6, 0},
      {"bad date", [] { sim::SetServer(kServerHosts[0], {"60284 23-02-29 21:07:45 00 0 0 812.3 UTC(NIST) *"}); },
       "Time error!", 13, 6, 0},
      {"day number says another day", [] { sim::SetServer(kServerHosts[0], {"60285 23-12-06 21:07:45 00 0 0 812.3 UTC(NIST) *"}); },
       "Time error!", 13, 6, 0},
      {"unhealthy server", [] { sim::SetServer(kServerHosts[0], {"60284 23-12-06 21:07:45 00 0 2 812.3 UTC(NIST) *"}); },
       "Inaccurate time from server!", 13, 6, 0},
      {"no right to set the clock", [] { sim::SetClockAnswer(plat::SetClockResult::NoPrivilege); },
       "Cannot set the PC clock: administrator rights are needed!", 13, 6, 1},
      {"clock refuses", [] { sim::SetClockAnswer(plat::SetClockResult::Refused); },
       "Cannot set the PC clock!", 13, 6, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    c.arrange();
    SyncNow();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sim::LogWith("SetText Label1 "),
              (Lines{"SetText Label1 Synchronizing; please wait...", "SetText Label1 " + c.message}));
    EXPECT_EQ(sim::YieldCount(), c.yields);
    EXPECT_EQ(LampsLit(), LampNames(c.lampsLit));
    EXPECT_EQ(sim::SetClockCalls().size(), c.clockSets);
    EXPECT_EQ(Text(Ctl::Label4), "");
    EXPECT_EQ(Text(Ctl::Label5), "");
    // The sync timer is left alone; with the period on, a failure worth
    // another try arms the first retry, 15 s on, and nothing else.
    EXPECT_EQ(RunTimers(), IsRetryableFailure(c.message) ? Lines{"SetTimer 15000 -> 2"} : Lines{});
    ExpectIdleWindow(NeedsUser(c.message) ? Ctl::Image4 : Ctl::Image2);
  }
}

TEST_F(SyncRun, HostIsReadOnceAsTheRunStarts) {
  sim::AtYield(2, [] { sim::Control(Ctl::Combo1).listIndex = 1; });  // chosen during the run
  SyncNow();
  EXPECT_EQ(sim::LogWith("ConnectToHost").size(), 1u);
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  SyncNow();  // the next run asks the second server, which the sim does not know
  EXPECT_EQ(sim::ConnectedHosts().back(), std::string(kServerHosts[1]) + ":13");
  EXPECT_EQ(Text(Ctl::Label1), "Cannot find host!");
}

TEST_F(SyncRun, HostNotFoundClosesTheSessionAfterTheMessage) {
  sim::Control(Ctl::Combo1).listIndex = 1;
  SyncNow();
  EXPECT_EQ(After("SetText Label1 Cannot find host!", "Close"),
            Lines{"CloseNetSession 1"});
  EXPECT_EQ(sim::OpenNetHandles(), 0);
}

TEST_F(SyncRun, TwoRunsWithPeriodThreeLeaveOneTimerAndManualModeArmsNone) {
  sim::Control(Ctl::VScroll1).value = 9;  // three hours
  SyncNow();
  sim::PassTime(4000);
  ClockRightWhenTheReplyComesIn(0);
  SyncNow();
  ASSERT_EQ(sim::LiveTimers().size(), 1u);
  EXPECT_EQ(sim::LiveTimers()[0].intervalMs, 3u * 3600000u);
  EXPECT_EQ(sim::LiveTimers()[0].id, TimerID);
  EXPECT_EQ(RunTimers().size(), 2u);

  SetUp();
  sim::Control(Ctl::VScroll1).value = 12;  // manual
  SyncNow();
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  EXPECT_TRUE(sim::LiveTimers().empty());
  EXPECT_TRUE(RunTimers().empty());
  EXPECT_EQ(Text(Ctl::Label10), "");
}

TEST_F(SyncRun, WindowClosedInAnyYieldEndsTheRunWithoutTouchingIt) {
  for (int n = 1; n <= 15; ++n) {
    SetUp();
    Form1::ChangeInterval(1);
    AddTrayIcon();
    std::size_t trayCallsAtClose = 0;
    sim::AtYield(n, [&] {
      plat::UnloadForm();  // shut-down runs inside the yield
      trayCallsAtClose = sim::TrayCalls().size();
    });
    SyncNow();
    SCOPED_TRACE("closed in yield " + std::to_string(n));
    EXPECT_TRUE(sim::Form().closed);
    EXPECT_EQ(sim::Form().touchesAfterClose, 0);
    EXPECT_EQ(sim::YieldCount(), n);  // ends at once
    EXPECT_EQ(sim::OpenNetHandles(), 0);
    EXPECT_FALSE(Syncing);
    EXPECT_EQ(sim::TrayCalls().size(), trayCallsAtClose);
    EXPECT_EQ(sim::TrayCalls().back().message, plat::kNimDelete);
    EXPECT_TRUE(sim::LiveTimers().empty());
    // The clock is set after yield 13 only.
    EXPECT_EQ(sim::SetClockCalls().size(), n <= 13 ? 0u : 1u);
  }
}

TEST_F(SyncRun, WindowClosedWhileConnectedClosesTheConnectionFirst) {
  sim::AtYield(6, [] {
    FormClosed = true;
    sim::Form().closed = true;
  });
  SyncNow();
  EXPECT_EQ(After("Yield 6", "Close"),
            (Lines{"CloseConnection 2", "CloseNetSession 1"}));
  EXPECT_EQ(sim::Form().touchesAfterClose, 0);
  EXPECT_EQ(sim::OpenNetHandles(), 0);
  // No run starts on a closed window.
  sim::Log().clear();
  SyncNow();
  EXPECT_TRUE(sim::Log().empty());
}

// A modal loop inside a yield between the read and the set (a menu held
// open, a window dragged) holds the run up; the clock is still set to the
// server's time as it is when the set happens.
TEST_F(SyncRun, HeldUpRunSetsTheTimeMovedOnByTheHoldUp) {
  struct Case {
    int holdInYield;
    int holdMs;
    Lines set;
  };
  const Case cases[] = {
      {7, 5000, {"SetSystemTime 2023,12,0,6,21,7,49,188 -> ok"}},    // around lamp 4
      {11, 5000, {"SetSystemTime 2023,12,0,6,21,7,49,188 -> ok"}},   // around lamp 6
      {9, 63250, {"SetSystemTime 2023,12,0,6,21,8,47,438 -> ok"}},   // a minute's carry
      {1, 5000, {"SetSystemTime 2023,12,0,6,21,7,44,188 -> ok"}},    // before the reply: nothing to add
  };
  for (const Case& c : cases) {
    SetUp();
    // The scripted line names the same second however late it comes, so a
    // clock right at the reply starts the hold-up earlier when it is before.
    if (c.holdInYield == 1) ClockRightWhenTheReplyComesIn(c.holdMs);
    sim::AtYield(c.holdInYield, [&] { sim::PassTime(c.holdMs); });
    SyncNow();
    SCOPED_TRACE("held in yield " + std::to_string(c.holdInYield));
    EXPECT_EQ(sim::LogWith("SetSystemTime"), c.set);
    EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  }
  // Across a day's end: 23:59:58 less 50 ms, held 2.5 s, is the next day.
  SetUp();
  sim::SetLocalNow({2023, 12, 0, 31, 23, 59, 58, 0});
  sim::SetServer(kServerHosts[0], {test::DaytimeLine(23, 12, 31, 23, 59, 58)});
  sim::AtYield(8, [] { sim::PassTime(2500); });
  SyncNow();
  EXPECT_EQ(sim::LogWith("SetSystemTime"), Lines{"SetSystemTime 2024,1,0,1,0,0,0,450 -> ok"});
}

// The server is slow: the run waits with the message loop running, and
// what the user does meanwhile is handled there.
class SyncRunWaiting : public SyncRun {
 protected:
  void SetUp() override {
    SyncRun::SetUp();
    // Accepts after 2 s, answers 3 s later.
    sim::SetServer(kServerHosts[0], {kLine, false, 2000, 3000});
    ClockRightWhenTheReplyComesIn(5000);
  }
  // Net waits 1 to 8 fall in the connect, 9 and on in the read.
  static constexpr int kConnectWaits = 2000 / sim::kNetWaitSliceMs;
};

TEST_F(SyncRunWaiting, StopDuringEitherWaitEndsTheRunThereAndClosesTheSocket) {
  struct Case {
    int stopInWait;
    int lampsLit;
    Lines closedOnStop;
  };
  const Case cases[] = {
      {1, 1, {"CloseNetSession 1"}},
      {kConnectWaits, 1, {"CloseNetSession 1"}},
      {kConnectWaits + 1, 2, {"CloseConnection 2", "CloseNetSession 1"}},
      {kConnectWaits + 12, 2, {"CloseConnection 2", "CloseNetSession 1"}},
  };
  for (const Case& c : cases) {
    SetUp();
    std::size_t yieldsAtStop = 0;
    sim::AtNetWait(c.stopInWait, [&] {
      yieldsAtStop = static_cast<std::size_t>(sim::YieldCount());
      sim::UserClick(c.stopInWait % 2 ? Ctl::Command2 : Ctl::mPopStop);
    });
    SyncNow();
    SCOPED_TRACE("stop in net wait " + std::to_string(c.stopInWait));
    EXPECT_EQ(sim::NetWaitCount(), c.stopInWait);  // at once: no further wait
    EXPECT_EQ(static_cast<std::size_t>(sim::YieldCount()), yieldsAtStop);  // nor a yield
    EXPECT_EQ(Text(Ctl::Label1), "Synchronization aborted.");
    EXPECT_EQ(LampsLit(), LampNames(c.lampsLit));
    EXPECT_EQ(After("SetText Label1 Synchronization aborted.", "Close"), c.closedOnStop);
    EXPECT_TRUE(sim::SetClockCalls().empty());
    EXPECT_EQ(Text(Ctl::Label4), "");
    ExpectIdleWindow();
  }
}

TEST_F(SyncRunWaiting, SecondStartAndTimerTickDuringTheWaitAreTurnedAway) {
  Form1::ChangeInterval(1);
  const std::uint32_t timer = TimerID;
  Lines inside;
  sim::OnEveryNetWait([&](int n) {
    if (n != 3 && n != kConnectWaits + 3) return;
    const std::size_t before = sim::Log().size();
    SyncNow();
    sim::UserClick(Ctl::Command1);  // disabled
    sim::UserClick(Ctl::mPopSync);  // disabled
    sim::FireTimer(timer);
    inside.insert(inside.end(), sim::Log().begin() + static_cast<long>(before), sim::Log().end());
  });
  SyncNow();
  EXPECT_EQ(inside, (Lines{"FireTimer " + std::to_string(timer), "FireTimer " + std::to_string(timer)}));
  EXPECT_EQ(sim::ConnectedHosts().size(), 1u);
  EXPECT_EQ(sim::NetWaitCount(), (2000 + 3000) / sim::kNetWaitSliceMs);
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  // The reply came 5 s after the connect began; it is not moved on by the wait.
  EXPECT_EQ(sim::LogWith("SetSystemTime"), Lines{"SetSystemTime 2023,12,0,6,21,7,44,188 -> ok"});
}

TEST_F(SyncRunWaiting, WindowClosedDuringTheWaitEndsTheRunWithoutTouchingIt) {
  for (int n : {1, kConnectWaits + 1, kConnectWaits + 5}) {
    SetUp();
    Form1::ChangeInterval(1);
    AddTrayIcon();
    std::size_t trayCallsAtClose = 0;
    sim::AtNetWait(n, [&] {
      plat::UnloadForm();
      trayCallsAtClose = sim::TrayCalls().size();
    });
    SyncNow();
    SCOPED_TRACE("closed in net wait " + std::to_string(n));
    EXPECT_EQ(sim::NetWaitCount(), n);
    EXPECT_EQ(sim::Form().touchesAfterClose, 0);
    EXPECT_EQ(sim::OpenNetHandles(), 0);
    EXPECT_FALSE(Syncing);
    EXPECT_EQ(sim::TrayCalls().size(), trayCallsAtClose);
    EXPECT_TRUE(sim::SetClockCalls().empty());
  }
}

// Left alone, a server that never answers ends the run within its time-out,
// and the message loop runs throughout, a slice apart at most.
TEST_F(SyncRunWaiting, EachTimeoutEndsTheRunWithItsStatusText) {
  struct Case {
    const char* name;
    sim::Server server;
    std::string message;
    int lampsLit;
    int waitedMs;
  };
  const Case cases[] = {
      {"no accept", {kLine, false, sim::kNever}, "Cannot find host!", 1, 10000},
      {"accepts, then silent", {kLine, false, 100, sim::kNever}, "Time error!", 6, 10100},
      {"answers, never closes", {std::string(kLine), false, 100, 200, false}, "Successful synchronization!", 7,
       10100},
  };
  for (const Case& c : cases) {
    SetUp();
    sim::SetServer(kServerHosts[0], c.server);
    ClockRightWhenTheReplyComesIn(300);
    const std::int64_t start = sim::MonotonicNow();
    SyncNow();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(Ctl::Label1), c.message);
    EXPECT_EQ(LampsLit(), LampNames(c.lampsLit));
    EXPECT_EQ(sim::MonotonicNow() - start, c.waitedMs);
    const auto& times = sim::NetWaitTimes();
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.front(), start);
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_LE(times[i] - times[i - 1], sim::kNetWaitSliceMs);
    EXPECT_GE(start + c.waitedMs - times.back(), 0);
    EXPECT_LE(start + c.waitedMs - times.back(), sim::kNetWaitSliceMs);
    EXPECT_FALSE(Syncing);
    EXPECT_EQ(sim::OpenNetHandles(), 0);
  }
}

}  // namespace
}  // namespace zv
