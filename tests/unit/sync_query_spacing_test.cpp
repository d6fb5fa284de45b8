// NIST's 4-second rule: the spacing record itself, and a run that comes too
// soon after the last query to its server, whatever started it, waiting the
// rest with the window live and stoppable.
#include "schedule/sync_schedule.h"
#include "sync/auto_runs.h"
#include "sync/query_spacing.h"
#include "sync/sync_run.h"
#include "test_world.h"

namespace zv::test {
namespace {

TEST(QuerySpacing, WaitIsTheRestOfFourSecondsPerHost) {
  ResetQuerySpacing();
  EXPECT_EQ(QueryWaitMs("a", 1000), 0);  // never asked
  NoteQuerySent("a", 10000);
  struct Case {
    const char* host;
    std::int64_t now, wait;
  };
  const Case cases[] = {{"a", 10000, 4000}, {"a", 11000, 3000}, {"a", 13999, 1},
                        {"a", 14000, 0},    {"a", 99000, 0},    {"b", 10000, 0},
                        {"a", 9000, 4000}};  // a clock that ran back: never more than 4 s
  for (const Case& c : cases) EXPECT_EQ(QueryWaitMs(c.host, c.now), c.wait) << c.host << " " << c.now;
  NoteQuerySent("a", 20000);  // the last query counts
  EXPECT_EQ(QueryWaitMs("a", 21000), 3000);
  ResetQuerySpacing();
  EXPECT_EQ(QueryWaitMs("a", 21000), 0);
}

class Spacing : public UiWorld {
 protected:
  static std::uint32_t TimerOf(std::uint32_t intervalMs) {
    for (const auto& t : sim::LiveTimers())
      if (t.intervalMs == intervalMs && t.id != TimerID) return t.id;
    return 0;
  }
};

TEST_F(Spacing, ARunTooSoonWaitsTheRestWhateverStartedIt) {
  struct Case {
    const char* cause;
    void (*start)();
    std::size_t waits;
  };
  const Case cases[] = {
      {"button", [] { sim::UserClick(Ctl::Command1); }, 1},
      {"tray item", [] { sim::OnPopup([] { sim::UserClick(Ctl::mPopSync); }); sim::TrayEvent(517); }, 1},
      {"timer tick", [] { sim::FireTimer(TimerID); }, 1},
      {"resume", [] { Form1::Form_Resume(); sim::FireTimer(TimerOf(kResumeRunDelayMs)); }, 1},
      {"start-up", [] { sim::FireTimer(TimerOf(kStartUpRunDelayMs)); }, 1},
      // The click waits for its server, fails; the retry waits for the other.
      {"retry",
       [] {
         sim::SetServer(kServerHosts[0], {"no time here"});
         sim::UserClick(Ctl::Command1);  // fails; the retry asks the other server
         ServeCurrentTime();
         NoteQuerySent(kServerHosts[1], sim::MonotonicNow());
         sim::FireTimer(TimerOf(15000));
       },
       2},
  };
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.cause);
    sim::SettingPut("Options", "SyncAtStart", "1");
    ServeCurrentTime();
    Start();
    const std::int64_t asked = sim::MonotonicNow();
    NoteQuerySent(kServerHosts[0], asked);  // a query just went out
    sim::PassTime(1000);
    std::string statusDuringWait;
    bool stopOpen = false;
    sim::AtLiveWaitTurn(1, [&] {
      statusDuringWait = Text(Ctl::Label1);
      stopOpen = sim::Control(Ctl::Command2).enabled;
    });
    c.start();
    EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
    ASSERT_EQ(sim::LiveWaitStarts().size(), c.waits);
    EXPECT_EQ(statusDuringWait, "Synchronizing; please wait...");
    EXPECT_TRUE(stopOpen);
    // No time passes in this world but the waits: the query went out 4 s on.
    EXPECT_GE(sim::MonotonicNow() - sim::LiveWaitStarts().back(), 3000);
    EXPECT_GE(sim::MonotonicNow() - asked, kMinQueryGapMs);
  }
}

TEST_F(Spacing, ARunLaterThanFourSecondsOrToTheOtherServerWaitsNot) {
  ServeCurrentTime();
  Start();
  SyncNow();
  sim::PassTime(kMinQueryGapMs + kQueryWaitMarginMs);
  SyncNow();
  sim::Control(Ctl::Combo1).listIndex = 1;
  SyncNow();
  EXPECT_TRUE(sim::LiveWaitStarts().empty());
  EXPECT_EQ(sim::ConnectedHosts().size(), 3u);
}

TEST_F(Spacing, StopCloseAndExitWorkDuringTheWait) {
  struct Case {
    const char* how;
    void (*act)();
    bool closes;
  };
  const Case cases[] = {
      {"Stop", [] { sim::UserClick(Ctl::Command2); }, false},
      {"Stop sync", [] { sim::OnPopup([] { sim::UserClick(Ctl::mPopStop); }); sim::TrayEvent(517); }, false},
      {"close box", [] { sim::UserClose(); }, true},
      {"Exit", [] { sim::OnPopup([] { sim::UserClick(Ctl::mPopExit); }); sim::TrayEvent(517); }, true},
  };
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.how);
    ServeCurrentTime();
    Start();
    SyncNow();
    ASSERT_EQ(sim::ConnectedHosts().size(), 1u);
    const std::int64_t begun = sim::MonotonicNow();
    sim::AtLiveWaitTurn(3, c.act);
    SyncNow();
    EXPECT_FALSE(Syncing);
    EXPECT_EQ(sim::ConnectedHosts().size(), 1u);  // nothing went out
    EXPECT_LT(sim::MonotonicNow() - begun, kMinQueryGapMs);
    EXPECT_EQ(sim::OpenNetHandles(), 0);
    if (c.closes) {
      EXPECT_TRUE(FormClosed);
      EXPECT_EQ(sim::Form().touchesAfterClose, 0);
      EXPECT_EQ(Stored("Data", "Status").rfind("Synchronization aborted at ", 0), 0u);
    } else {
      EXPECT_EQ(Text(Ctl::Label1), "Synchronization aborted.");
      EXPECT_TRUE(sim::Control(Ctl::Command1).enabled);
      EXPECT_FALSE(sim::Control(Ctl::Command2).enabled);
    }
  }
}

}  // namespace
}  // namespace zv::test
