// The hand-over at start-up: a copy without the right to set the clock
// starts this user's own sign-in task instead, and no copy can loop.
#include "settings/settings_table.h"
#include "settings/sign_in.h"
#include "sync/sync_run.h"
#include "test_world.h"

namespace zv::test {
namespace {

const std::string kExe = "C:\\Program Files\\Zavavizu\\zavavizu.exe";
const std::string kOwnTask = "Zavavizu (user)";  // the sim's user is PC\user

class HandOverAtStart : public UiWorld {
 protected:
  void SetUp() override {
    UiWorld::SetUp();
    sim::SetFilteredAdminToken(true);
    sim::PutTask(kOwnTask, {"", "PC\\user", "\"" + kExe + "\""});
  }
  static bool HandedOver() {
    try {
      Start();
    } catch (const sim::ProcessEnded&) {
      return true;
    }
    return false;
  }
  static std::size_t Runs() { return sim::LogWith("RunTask").size(); }
};

TEST_F(HandOverAtStart, AnUnelevatedAdministratorsCopyStartsItsTaskAndEndsBeforeAnythingElse) {
  EXPECT_TRUE(HandedOver());
  EXPECT_EQ(sim::LogWithAny({"PreviousInstanceRunning", "ReleaseInstance", "RunTask", "EndProcess"}),
            (std::vector<std::string>{"PreviousInstanceRunning", "ReleaseInstance", "RunTask " + kOwnTask,
                                      "EndProcess"}));
  // Nothing of the window, the tray or the settings but the hand-over's time.
  EXPECT_EQ(sim::Form().shows, 0);
  EXPECT_TRUE(sim::TrayCalls().empty());
  EXPECT_EQ(sim::LogWith("GetSetting"), (std::vector<std::string>{"GetSetting Options HandOver"}));
  EXPECT_EQ(Stored(kSectionOptions, kKeyHandOver), std::to_string(sim::MonotonicNow()));
}

TEST_F(HandOverAtStart, TheCopyTheTaskStartsNeverHandsOverAgainSoNothingLoops) {
  EXPECT_TRUE(HandedOver());
  const std::string handedOverAt = Stored(kSectionOptions, kKeyHandOver);
  ASSERT_FALSE(handedOverAt.empty());

  // The task's copy, 3 s later: were the task to bring no rights, it holds
  // the same filtered token, and the same task is there. It goes on.
  auto secondProcess = [&](int laterMs) {
    ResetWorld();
    sim::SetFilteredAdminToken(true);
    sim::PutTask(kOwnTask, {"", "PC\\user", "\"" + kExe + "\""});
    sim::SettingPut(kSectionOptions, kKeyHandOver, handedOverAt);
    sim::PassTime(laterMs);
  };
  secondProcess(3000);
  EXPECT_FALSE(HandedOver());
  EXPECT_EQ(Runs(), 0u);
  EXPECT_TRUE(sim::TrayIconPresent());
  EXPECT_EQ(Stored(kSectionOptions, kKeyHandOver), handedOverAt);

  // A start by hand a minute on hands over again: one hand-over per start.
  secondProcess(static_cast<int>(kHandOverGraceMs));
  EXPECT_TRUE(HandedOver());
}

TEST_F(HandOverAtStart, OnlyAFilteredTokenAndOnlyThisUsersTaskForThisProgram) {
  struct Case {
    const char* name;
    bool filtered, elevated;
    std::optional<sim::SimTask> task;
  };
  const Case cases[] = {
      {"a standard user's copy: its task brings no rights", false, false, sim::SimTask{"", "PC\\user", "\"" + kExe + "\""}},
      {"elevated", false, true, sim::SimTask{"", "PC\\user", "\"" + kExe + "\""}},
      {"no task", true, false, std::nullopt},
      {"another user's task of the name", true, false, sim::SimTask{"", "PC\\bob", "\"" + kExe + "\""}},
      {"a task for another program", true, false, sim::SimTask{"", "PC\\user", "\"C:\\Temp\\zavavizu.exe\""}},
      {"a task whose program is unknown", true, false, sim::SimTask{"", "", "", false, false}},
      {"a task this user may not read", true, false, sim::SimTask{"", "", "", true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetWorld();
    sim::SetFilteredAdminToken(c.filtered);
    sim::SetElevated(c.elevated);
    if (c.task) sim::PutTask(kOwnTask, *c.task);
    EXPECT_FALSE(HandedOver());
    EXPECT_EQ(Runs(), 0u);
    EXPECT_TRUE(sim::LogWith("ReleaseInstance").empty());
    EXPECT_EQ(Stored(kSectionOptions, kKeyHandOver), "<none>");  // not stored
  }
  // The same path in other letter case is the same program.
  ResetWorld();
  sim::SetFilteredAdminToken(true);
  sim::PutTask(kOwnTask, {"", "user", "\"c:\\program files\\zavavizu\\ZAVAVIZU.EXE\""});
  EXPECT_TRUE(HandedOver());
}

TEST_F(HandOverAtStart, ATaskThatCannotBeStartedLeavesThisCopyGoingOnWithTheRefusalsNotice) {
  sim::SetTaskRunAnswer(false);
  EXPECT_FALSE(HandedOver());
  EXPECT_EQ(Runs(), 1u);
  // It asked again whether a copy runs now: none, so it is the running one.
  EXPECT_EQ(sim::LogWith("PreviousInstanceRunning").size(), 2u);
  EXPECT_TRUE(sim::TrayIconPresent());
  sim::SetServer(kServerHosts[0], TrueServer());
  sim::SetClockAnswer(plat::SetClockResult::NoPrivilege);
  SyncNow();
  ASSERT_EQ(sim::Balloons().size(), 1u);
  EXPECT_EQ(sim::Balloons()[0].title, "Cannot set the PC clock: administrator rights are needed!");

  // Had a copy come up meanwhile, this one shows it and ends.
  ResetWorld();
  sim::SetFilteredAdminToken(true);
  sim::PutTask(kOwnTask, {"", "PC\\user", "\"" + kExe + "\""});
  sim::SetTaskRunAnswer(false);
  sim::WhileTaskRuns([] { sim::SetPreviousInstance(true); });
  EXPECT_TRUE(HandedOver());
  EXPECT_EQ(sim::LogWith("AskPreviousInstanceToShow").size(), 1u);
  EXPECT_EQ(sim::Form().shows, 0);
}

}  // namespace
}  // namespace zv::test
