// Whole NTS runs down the paths between the module's answer and the set:
// a RATE, the other operator's word before the build day, Stop or close
// while the other operator is asked, and a refused set after an
// authenticated one. Only what a user and the next run see is checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "settings/settings_table.h"
#include "sync/nts/nts_run.h"
#include "sync/protocol.h"
#include "sync/run_state.h"
#include "sync/second_opinion.h"
#include "sync/sync_run.h"
#include "sync/run_memory.h"
#include "test_world.h"
#include "ui/tray.h"

namespace zv {
namespace {

constexpr std::int64_t kMs = 10000;  // 100 ns per ms
const std::string kFirst = kNtsServers[0];
const std::string kSecond = kNtsServers[1];

class NtsRunPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetWorld();
    FormReady = true;
    ChosenProtocol = Protocol::Nts;
    sim::Control(Ctl::Combo1).listIndex = 0;
    sim::Control(Ctl::VScroll1).value = 11;  // one hour
    // Two servers confirmed a set an hour ago: a few seconds need no other.
    LastConfirmedSetMs = sim::MonotonicNow() - 3600 * 1000;
  }
  static std::string Status() { return sim::Control(Ctl::Label1).text; }
  static std::size_t AsksOf(const std::string& host) {
    std::size_t n = 0;
    for (const sim::NtsAsked& a : sim::NtsAsks()) n += a.host == host;
    return n;
  }
};

// A RATE leaves that server alone for its pause: a run within it is refused
// without asking, one after it asks again.
TEST_F(NtsRunPaths, ARateLeavesTheServerAloneForItsPause) {
  sim::QueueNtsAnswer(kFirst, {plat::NtsEnd::KissRate, 0, 7, false, 40});
  sim::QueueNtsAnswer(kFirst, {plat::NtsEnd::Good, 500 * kMs, 7, false, 40});
  const std::int64_t rateAt = sim::MonotonicNow() + 40;
  SyncNow();
  EXPECT_EQ(Status(), "Server refused service!");
  struct Later {
    std::int64_t afterRateMs;
    std::size_t asks;
    const char* status;
  };
  const Later runs[] = {
      {5000, 1, "Server refused service!"},
      {kFirstRatePauseMs - 1000, 1, "Server refused service!"},
      {kFirstRatePauseMs + 1000, 2, "Successful synchronization!"},
  };
  for (const Later& run : runs) {
    SCOPED_TRACE(run.afterRateMs);
    sim::PassTime(static_cast<int>(rateAt + run.afterRateMs - sim::MonotonicNow()));
    SyncNow();
    EXPECT_EQ(AsksOf(kFirst), run.asks);
    EXPECT_EQ(Status(), run.status);
    EXPECT_EQ(sim::SetClockCalls().size(), run.asks - 1);
  }
}

// The other operator's time counts only from the build day on, however close
// to the first server's it is. The PC clock is a second into that day.
TEST_F(NtsRunPaths, TheOtherOperatorsTimeBeforeTheBuildDayConfirmsNothing) {
  struct Case {
    const char* name;
    std::int64_t otherOffsetMs;  // from the PC clock; the first's is 0
    const char* status;
  };
  const Case cases[] = {
      {"half a second later, on the build day", -500, "Successful synchronization!"},
      {"1.5 s behind: the day before", -1500, "Cannot confirm the time with a second server!"},
      {"a year behind", -365LL * 86400 * 1000, "Cannot confirm the time with a second server!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EarliestServerDay = {2026, 12, 18, 0, 0, 0};
    sim::SetLocalNow({2026, 12, 0, 18, 0, 0, 1, 0});
    // A relaxed key exchange: the other operator must agree, whatever the change.
    sim::QueueNtsAnswer(kFirst, {plat::NtsEnd::Good, 0, 7, true, 40});
    sim::QueueNtsAnswer(kSecond, {plat::NtsEnd::Good, c.otherOffsetMs * kMs, 7, true, 40});
    SyncNow();
    EXPECT_EQ(AsksOf(kSecond), 1u);
    EXPECT_EQ(Status(), c.status);
    const bool set = std::string(c.status) == "Successful synchronization!";
    EXPECT_EQ(sim::SetClockCalls().size(), set ? 1u : 0u);
    EXPECT_EQ(NtsClockTrusted, set);
  }
}

TEST_F(NtsRunPaths, StopOrCloseWhileTheOtherOperatorIsAskedEndsTheRunThere) {
  enum class How { StopButton, TrayStop, Close };
  for (How how : {How::StopButton, How::TrayStop, How::Close}) {
    SCOPED_TRACE(static_cast<int>(how));
    SetUp();
    AddTrayIcon();
    sim::QueueNtsAnswer(kFirst, {plat::NtsEnd::Good, 0, 7, true, 40});
    sim::QueueNtsAnswer(kSecond, {plat::NtsEnd::Good, 0, 7, true, 3000});
    int acted = 0;
    sim::OnEveryNetWait([&](int) {
      if (AsksOf(kSecond) == 0 || acted++ > 0) return;
      if (how == How::Close) plat::UnloadForm();
      else sim::UserClick(how == How::StopButton ? Ctl::Command2 : Ctl::mPopStop);
    });
    const std::int64_t start = sim::MonotonicNow();
    SyncNow();
    EXPECT_EQ(acted, 1);
    EXPECT_LT(sim::MonotonicNow() - start, 3000);  // not after the other's answer
    EXPECT_TRUE(sim::SetClockCalls().empty());
    EXPECT_FALSE(NtsClockTrusted);
    EXPECT_FALSE(Syncing);
    if (how == How::Close) {
      EXPECT_EQ(sim::Form().touchesAfterClose, 0);
    } else {
      EXPECT_EQ(Status(), "Synchronization aborted.");
      EXPECT_TRUE(sim::Control(Ctl::Command1).enabled);
    }
  }
}

// Trust in the clock and the stored authenticated time come from sets that
// the clock took; a refused set takes neither away nor moves them.
TEST_F(NtsRunPaths, ARefusedSetKeepsTheTrustAndTheStoredTimeOfTheLastTakenOne) {
  struct Run {
    plat::SetClockResult clock;
    const char* status;
    bool trustedAfter;
    int storedFromRun;  // the run whose set is stored after this one; 0: none
  };
  const Run runs[] = {
      {plat::SetClockResult::NoPrivilege, "Cannot set the PC clock: administrator rights are needed!",
       false, 0},
      {plat::SetClockResult::Ok, "Successful synchronization!", true, 2},
      {plat::SetClockResult::NoPrivilege, "Cannot set the PC clock: administrator rights are needed!",
       true, 2},
      {plat::SetClockResult::Ok, "Successful synchronization!", true, 4},
  };
  std::vector<std::string> storedBy(1, "<none>");
  int n = 0;
  for (const Run& run : runs) {
    SCOPED_TRACE("run " + std::to_string(++n));
    sim::PassTime(60000);
    sim::SetClockAnswer(run.clock);
    const bool trustedBefore = NtsClockTrusted;
    sim::QueueNtsAnswer(kFirst, {plat::NtsEnd::Good, 700 * kMs, 7, false, 40});
    SyncNow();
    EXPECT_EQ(Status(), run.status);
    EXPECT_EQ(sim::NtsAsks().back().ask.clockTrusted, trustedBefore);
    EXPECT_EQ(NtsClockTrusted, run.trustedAfter);
    // What a set at this run would have stored: the clock as it now reads.
    const plat::SystemTime now = sim::UtcNow();
    storedBy.push_back(std::to_string(SerialMs(now)));
    const std::string stored =
        sim::SettingGet("Options", kKeyAuthenticatedTime).value_or("<none>");
    EXPECT_EQ(stored, storedBy[run.storedFromRun]);
  }
}

}  // namespace
}  // namespace zv
