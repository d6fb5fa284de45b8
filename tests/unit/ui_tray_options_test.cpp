// The tray menu's "Sync every" submenu and its "Start when I sign in" item:
// what they show, what choosing them changes, and the sign-in task's
// definition, name and principal.
#include <algorithm>

#include "settings/autostart.h"
#include "settings/sign_in.h"
#include "test_world.h"

namespace zv::test {
namespace {

const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kExe = "C:\\Program Files\\Zavavizu\\zavavizu.exe";

class TrayOptions : public UiWorld {
 protected:
  void SetUp() override {
    UiWorld::SetUp();
    sim::RegCreateKey(kRun);
  }
  void TearDown() override {
    EXPECT_EQ(sim::OpenRegKeys(), 0);
  }
  // Opens the tray menu and chooses `item`; what the marks showed is kept.
  void Choose(Ctl item) {
    sim::OnPopup([this, item] {
      for (int h = 0; h < kPeriodItemCount; ++h)
        if (sim::Control(PeriodItem(h)).checked) markedPeriod = h;
      markedSignIn = sim::Control(Ctl::mPopSignIn).checked;
      sim::UserClick(item);
    });
    sim::TrayEvent(517);
  }
  void Look() { Choose(Ctl::mPopUpSys); }  // opens and dismisses it
  static std::optional<sim::RegValue> Entry() { return sim::RegGet(kRun, kAutoStartValueName); }

  int markedPeriod = -1;
  bool markedSignIn = false;
};

TEST_F(TrayOptions, MenuKeepsTheFourItemsAndAddsTheOptionsBeforeExit) {
  std::vector<std::string> menu;
  bool inMenu = false;
  for (const ControlDef& d : kControls) {
    if (d.id == Ctl::mPopUpSys) inMenu = true;
    else if (inMenu && d.kind != Kind::RadioItem) menu.push_back(d.caption);
  }
  const std::vector<std::string> expected = {"&Show", "-", "&Sync now", "&Stop sync", "-",
                                             "Sync e&very", "&Protocol", "Start when I sign &in",
                                             "Set the clock at st&art", "Show &notices", "&Restart as administrator",
                                             "-", "&Exit"};
  EXPECT_EQ(menu, expected);
  EXPECT_EQ(Def(PeriodItem(0)).caption, std::string("&Manual"));
  EXPECT_EQ(Def(PeriodItem(1)).caption, std::string("&1 hour"));
  EXPECT_EQ(Def(PeriodItem(12)).caption, std::string("12 hours"));
  EXPECT_EQ(PeriodOfItem(Ctl::mPopEvery7), 7);
  EXPECT_EQ(PeriodOfItem(Ctl::mPopSignIn), -1);
  EXPECT_EQ(PeriodOfItem(Ctl::mPopDiv2), -1);
}

TEST_F(TrayOptions, ChoosingAPeriodWorksAsTheSelectorDoesAndIsStoredAtExit) {
  struct Case {
    int hours;
    int selector;
    const char* display;
    std::uint32_t timerMs;  // 0: none
    const char* nextUpdate;
  };
  const Case cases[] = {
      {3, 9, "3", 10800000u, "12/18/26  1:00:00.000 PM"},
      {12, 0, "12", 43200000u, "12/18/26  10:00:00.000 PM"},
      {0, 12, "0", 0, ""},
      {2, 10, "2", 7200000u, "12/18/26  12:00:00.000 PM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hours);
    SetUp();
    Start();
    Choose(PeriodItem(c.hours));
    EXPECT_EQ(markedPeriod, 1);  // the period in force when it opened
    EXPECT_EQ(sim::Control(Ctl::VScroll1).value, c.selector);
    EXPECT_EQ(Text(Ctl::Label7), c.display);
    EXPECT_EQ(Text(Ctl::Label10), c.nextUpdate);
    const auto timers = sim::LiveTimers();
    if (c.timerMs) {
      ASSERT_EQ(timers.size(), 1u);
      EXPECT_EQ(timers[0].intervalMs, c.timerMs);
      EXPECT_EQ(timers[0].id, TimerID);
    } else {
      EXPECT_TRUE(timers.empty());
    }
    Look();
    EXPECT_EQ(markedPeriod, c.hours);
    sim::UserClose();
    EXPECT_EQ(Stored("HowOften", "Value"), std::to_string(c.hours));
  }
}

TEST_F(TrayOptions, ChoosingThePeriodInForceChangesNothing) {
  sim::SettingPut("HowOften", "Value", "4");
  Start();
  const std::uint32_t timer = TimerID;
  const std::string next = Text(Ctl::Label10);
  sim::Log().clear();
  Choose(PeriodItem(4));
  EXPECT_EQ(TimerID, timer);
  EXPECT_EQ(Text(Ctl::Label10), next);
  EXPECT_TRUE(sim::LogWith("SetText Label7").empty());
  EXPECT_TRUE(sim::LogWith("SetTimer").empty());
}

// A task as another tool would leave it: its principal and its program.
sim::SimTask TaskOf(const std::string& userId, const std::string& command = "\"" + kExe + "\"",
                    bool denied = false) {
  return {"", userId, command, denied};
}

const std::string kOwnTask = "Zavavizu (user)";  // the sim's user is PC\user
const char* const kRights = "Administrator rights are needed to change the start at sign-in. "
                            "Start Zavavizu as administrator and try again.";
const char* const kFailed = "The start at sign-in could not be changed.";
const char* const kManaged = "The start at sign-in is managed by an administrator; Zavavizu cannot change it.";
const char* const kUnprotected =
    "Zavavizu can start with full rights at sign-in only from a protected folder, such as the one "
    "the setup program installs to. It will start at sign-in with your usual rights.";

std::vector<std::string> BoxTexts() {
  std::vector<std::string> out;
  for (const auto& b : sim::WarningBoxes()) out.push_back(b.text);
  return out;
}

TEST_F(TrayOptions, SignInMarkShowsTheRunEntryOrThisUsersOwnTask) {
  struct Case {
    const char* name;
    bool entry;
    std::optional<sim::SimTask> task;
    bool marked;
  };
  const Case cases[] = {
      {"nothing", false, std::nullopt, false},
      {"entry", true, std::nullopt, true},
      {"own task", false, TaskOf("PC\\user"), true},
      {"own task, bare name", false, TaskOf("USER"), true},
      {"both", true, TaskOf("PC\\user"), true},
      {"another's principal", false, TaskOf("PC\\other"), false},
      {"another domain's", false, TaskOf("WORK\\user"), false},
      {"not readable", false, TaskOf("", "", true), false},
      {"an empty principal", false, TaskOf(""), false},
      {"kept without any principal", false, sim::SimTask{"", "", "", false, false}, true},
      {"entry, not readable task", true, TaskOf("", "", true), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.entry) sim::RegPut(kRun, kAutoStartValueName, sim::RegText(StartCommand()));
    if (c.task) sim::PutTask(kOwnTask, *c.task);
    sim::PutTask("Zavavizu", TaskOf("PC\\user"));  // a machine-wide name is not this user's task
    Start();
    Look();
    EXPECT_EQ(markedSignIn, c.marked);
    EXPECT_EQ(Form1::StartupOption, c.marked);
  }
}

TEST_F(TrayOptions, TurnedOnWithoutRightsItCreatesTheRunEntry) {
  Start();
  Choose(Ctl::mPopSignIn);
  ASSERT_TRUE(Entry());
  EXPECT_EQ(Entry()->type, plat::kRegSz);
  EXPECT_EQ(Entry()->data, sim::RegText("\"" + kExe + "\"").data);
  EXPECT_TRUE(sim::LogWith("RegisterTask").empty());
  EXPECT_FALSE(sim::Task(kOwnTask));
  EXPECT_TRUE(sim::WarningBoxes().empty());
  Look();
  EXPECT_TRUE(markedSignIn);
  // The next start finds it holding the start command: nothing to rewrite.
  sim::UserClose();
  sim::Log().clear();
  const auto entry = sim::RegGet(kRun, kAutoStartValueName);
  SetUp();
  sim::RegPut(kRun, kAutoStartValueName, *entry);
  Start();
  EXPECT_TRUE(sim::LogWith("RegSetValueExW").empty());
}

TEST_F(TrayOptions, TurnedOnElevatedItRegistersTheUsersTaskInMemoryOffTheWindowThread) {
  sim::SetElevated(true);
  sim::SetUserAccount("OFFICE\\Dana");
  Start();
  sim::Log().clear();
  Choose(Ctl::mPopSignIn);
  const auto task = sim::Task("Zavavizu (Dana)");
  ASSERT_TRUE(task);
  EXPECT_EQ(task->xml, SignInTaskXml("OFFICE\\Dana", kExe));
  // What the scheduler reads from it: this user, the program, and the
  // highest rights the user has (elevated for an administrator).
  EXPECT_EQ(task->userId, "OFFICE\\Dana");
  EXPECT_EQ(task->command, "\"" + kExe + "\"");
  EXPECT_EQ(task->runLevel, "HighestAvailable");
  // Registered from the worker, the window waiting with its messages flowing.
  const auto calls = sim::LogWithAny({"RunAside", "RegisterTask"});
  EXPECT_EQ(calls, (std::vector<std::string>{"RunAside 30000", "RegisterTask Zavavizu (Dana)"}));
  EXPECT_FALSE(Entry());  // a second, unelevated starter would win the race
  EXPECT_TRUE(sim::WarningBoxes().empty());
  Look();
  EXPECT_TRUE(markedSignIn);
}

TEST_F(TrayOptions, TwoUsersEachGetTheirOwnTaskAndTurnOnlyTheirsOff) {
  const sim::SimTask bob{SignInTaskXml("OFFICE\\Bob", kExe), "OFFICE\\Bob", "\"" + kExe + "\"", false};
  sim::PutTask("Zavavizu (Bob)", bob);
  sim::SetElevated(true);
  sim::SetUserAccount("PC\\Ann");
  Start();
  Look();
  EXPECT_FALSE(markedSignIn);  // Bob's task is not Ann's
  Choose(Ctl::mPopSignIn);
  ASSERT_TRUE(sim::Task("Zavavizu (Ann)"));
  EXPECT_EQ(sim::Task("Zavavizu (Ann)")->userId, "PC\\Ann");
  ASSERT_TRUE(sim::Task("Zavavizu (Bob)"));
  EXPECT_EQ(sim::Task("Zavavizu (Bob)")->xml, bob.xml);
  sim::UserClose();

  SetUp();
  sim::PutTask("Zavavizu (Bob)", bob);
  sim::PutTask("Zavavizu (Ann)", {SignInTaskXml("PC\\Ann", kExe), "PC\\Ann", "\"" + kExe + "\"", false});
  sim::SetElevated(true);
  sim::SetUserAccount("OFFICE\\Bob");
  Start();
  Choose(Ctl::mPopSignIn);  // Bob's is ticked: turned off
  EXPECT_FALSE(sim::Task("Zavavizu (Bob)"));
  EXPECT_TRUE(sim::Task("Zavavizu (Ann)"));
}

TEST_F(TrayOptions, ElevatedFromAFolderOthersCanChangeItMakesTheRunEntryAndSaysWhy) {
  const std::string folder = "C:\\Users\\Public";
  const std::string exe = folder + "\\zavavizu.exe";
  struct Case {
    const char* name;
    std::optional<plat::FileSecurity> file, dir;  // nullopt: not readable
  };
  const Case cases[] = {
      {"writable folder", sim::ProtectedSecurity(), sim::WritableSecurity()},
      {"writable file", sim::WritableSecurity(), sim::ProtectedSecurity()},
      {"unreadable folder", sim::ProtectedSecurity(), std::nullopt},
      {"unreadable file", std::nullopt, sim::ProtectedSecurity()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    sim::SetElevated(true);
    sim::SetProgramPath(folder, "zavavizu");
    if (c.file) sim::SetSecurity(exe, *c.file);
    if (c.dir) sim::SetSecurity(folder, *c.dir);
    Start();
    Choose(Ctl::mPopSignIn);
    EXPECT_FALSE(sim::Task(kOwnTask));
    EXPECT_TRUE(sim::LogWith("RegisterTask").empty());
    ASSERT_TRUE(Entry());
    EXPECT_EQ(Entry()->data, sim::RegText(exe).data);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kUnprotected});
    Look();
    EXPECT_TRUE(markedSignIn);
  }
}

TEST_F(TrayOptions, TurnedOffItRemovesWhatItHasTheRightsTo) {
  struct Case {
    const char* name;
    bool elevated, task, entry;
    bool changesFail, entryDenied;
    bool taskAfter, entryAfter;
    const char* box;  // nullptr: none
  };
  const Case cases[] = {
      {"entry, user", false, false, true, false, false, false, false, nullptr},
      {"entry, admin", true, false, true, false, false, false, false, nullptr},
      {"task, admin", true, true, false, false, false, false, false, nullptr},
      {"both, admin", true, true, true, false, false, false, false, nullptr},
      {"task, user", false, true, false, false, false, true, false, kRights},
      {"both, user", false, true, true, false, false, true, true, kRights},
      {"task refused", true, true, true, true, false, true, true, kFailed},
      {"entry refused", false, false, true, false, true, false, true, kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    sim::SetElevated(c.elevated);
    if (c.task) sim::PutTask(kOwnTask, TaskOf("PC\\user"));
    if (c.entry) sim::RegPut(kRun, kAutoStartValueName, sim::RegText(StartCommand()));
    if (c.entryDenied) sim::RegDenyDelete(kRun);
    Start();
    sim::FailTaskChanges(c.changesFail);
    Choose(Ctl::mPopSignIn);
    EXPECT_EQ(sim::Task(kOwnTask).has_value(), c.taskAfter);
    EXPECT_EQ(Entry().has_value(), c.entryAfter);
    EXPECT_EQ(BoxTexts(), c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    if (c.task && c.elevated) EXPECT_EQ(sim::LogWith("DeleteTask"), std::vector<std::string>{"DeleteTask " + kOwnTask});
    if (!c.elevated) EXPECT_TRUE(sim::LogWith("DeleteTask").empty());
  }
}

TEST_F(TrayOptions, AnotherPrincipalsOrAnUnreadableTaskIsAnAdministratorsSetting) {
  struct Case {
    const char* name;
    sim::SimTask task;
    bool entry, elevated;
  };
  const Case cases[] = {
      {"another's, admin", TaskOf("PC\\other"), false, true},
      {"another's, user, with entry", TaskOf("PC\\other"), true, false},
      {"unreadable, user", TaskOf("", "", true), false, false},
      {"unreadable, admin, with entry", TaskOf("", "", true), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    sim::SetElevated(c.elevated);
    sim::PutTask(kOwnTask, c.task);
    if (c.entry) sim::RegPut(kRun, kAutoStartValueName, sim::RegText(StartCommand()));
    Start();
    Choose(Ctl::mPopSignIn);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kManaged});
    const auto after = sim::Task(kOwnTask);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->userId, c.task.userId);  // neither replaced nor deleted
    EXPECT_TRUE(sim::LogWithAny({"RegisterTask", "DeleteTask"}).empty());
    EXPECT_EQ(Entry().has_value(), c.entry);
  }
}

TEST_F(TrayOptions, RefusedTurnOnSaysSoAndStaysOff) {
  for (bool elevated : {true, false}) {
    SetUp();
    sim::SetElevated(elevated);
    if (!elevated) sim::RegDenyAccess(kRun);
    Start();
    sim::FailTaskChanges(true);
    Choose(Ctl::mPopSignIn);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kFailed}) << elevated;
    EXPECT_FALSE(Form1::StartupOption);
    EXPECT_FALSE(sim::Task(kOwnTask));
    EXPECT_FALSE(Entry());
  }
}

TEST_F(TrayOptions, AChangeThatOutlastsTheWaitIsReportedAsTheSchedulerThenShowsIt) {
  struct Case {
    const char* name;
    bool on;  // turning on (no task before) or off (its task before)
    sim::AsideMode mode;
    bool taskAfter;
    const char* box;
  };
  const Case cases[] = {
      {"on, ended in time", true, sim::AsideMode::InTime, true, nullptr},
      {"on, landed late", true, sim::AsideMode::Late, true, nullptr},
      {"on, never ended", true, sim::AsideMode::Never, false, kFailed},
      {"off, landed late", false, sim::AsideMode::Late, false, nullptr},
      {"off, never ended", false, sim::AsideMode::Never, true, kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    sim::SetElevated(true);
    if (!c.on) sim::PutTask(kOwnTask, TaskOf("PC\\user"));
    Start();
    sim::SetAsideMode(c.mode);
    sim::Log().clear();
    Choose(Ctl::mPopSignIn);
    EXPECT_EQ(sim::Task(kOwnTask).has_value(), c.taskAfter);
    EXPECT_EQ(BoxTexts(), c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    // Waited for the change; when it did not end in time, for a fresh look too.
    const std::size_t waits = sim::LogWith("RunAside").size();
    EXPECT_EQ(waits, c.mode == sim::AsideMode::InTime ? 1u : 2u);
    sim::SetAsideMode(sim::AsideMode::InTime);
    Look();
    EXPECT_EQ(markedSignIn, c.taskAfter);
  }
}

TEST_F(TrayOptions, TheItemChosenAgainOrExitWhileTheSchedulerWorksChangesNothingMore) {
  sim::SetElevated(true);
  Start();
  sim::WhileAside([] {
    sim::UserClick(Ctl::mPopSignIn);
    sim::RunPostedCommands();
  });
  Choose(Ctl::mPopSignIn);
  EXPECT_EQ(sim::LogWith("RegisterTask").size(), 1u);
  EXPECT_TRUE(sim::Task(kOwnTask));
  EXPECT_TRUE(sim::WarningBoxes().empty());

  SetUp();
  sim::SetElevated(true);
  sim::SetUserAccount("PC\\user");
  Start();
  sim::SetAsideMode(sim::AsideMode::Never);
  sim::WhileAside([] { sim::UserClose(); });
  Choose(Ctl::mPopSignIn);
  EXPECT_TRUE(FormClosed);
  EXPECT_TRUE(sim::WarningBoxes().empty());  // no box over a closed window
}

TEST_F(TrayOptions, TheTrayStaysLiveWhileTheSignInBoxIsOpen) {
  sim::PutTask(kOwnTask, TaskOf("PC\\user"));  // unelevated, so turning it off needs rights: a box
  Start();
  bool shownFromBox = false;
  sim::OnWarningBox([&] {
    sim::TrayEvent(515);  // double-click: show the window
    shownFromBox = sim::Form().visible;
  });
  Choose(Ctl::mPopSignIn);
  ASSERT_EQ(sim::WarningBoxes().size(), 1u);
  EXPECT_TRUE(shownFromBox);
}

TEST_F(TrayOptions, AtStartAnElevatedCopyDropsItsTaskForAProgramOthersCanChange) {
  const std::string pub = "C:\\Users\\Public\\zavavizu.exe";
  struct Case {
    const char* name;
    bool elevated;
    sim::SimTask task;
    bool writable;
    bool dropped;
    bool linked = false;  // the folder is now a link (re-pointed since)
  };
  const Case cases[] = {
      {"own, writable, elevated", true, TaskOf("PC\\user", "\"" + pub + "\""), true, true},
      {"own, protected, elevated", true, TaskOf("PC\\user", "\"" + pub + "\""), false, false},
      {"own, writable, unelevated", false, TaskOf("PC\\user", "\"" + pub + "\""), true, false},
      {"another's, writable", true, TaskOf("PC\\other", "\"" + pub + "\""), true, false},
      {"own, folder now a link, elevated", true, TaskOf("PC\\user", "\"" + pub + "\""), false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    sim::SetElevated(c.elevated);
    sim::PutTask(kOwnTask, c.task);
    sim::SetSecurity(pub, sim::ProtectedSecurity());
    sim::SetSecurity("C:\\Users\\Public", c.writable ? sim::WritableSecurity() : sim::ProtectedSecurity());
    sim::SetLink("C:\\Users\\Public", c.linked);
    Start();
    sim::RunPostedCommands();
    EXPECT_EQ(sim::Task(kOwnTask).has_value(), !c.dropped);
    EXPECT_EQ(Entry().has_value(), c.dropped);
    EXPECT_EQ(BoxTexts(), c.dropped ? std::vector<std::string>{kUnprotected} : std::vector<std::string>{});
    Look();
    EXPECT_EQ(markedSignIn, c.dropped || c.task.userId == "PC\\user");
  }
}

TEST(SignInAccount, APrincipalIsThisUserOnlyByItsWholeNameOrItsBareName) {
  struct Case {
    const char* userId;
    const char* account;
    bool same;
  };
  const Case cases[] = {
      {"PC\\Dana", "PC\\Dana", true},   {"pc\\dana", "PC\\Dana", true},  {"Dana", "PC\\Dana", true},
      {"WORK\\Dana", "PC\\Dana", false}, {"PC\\Dan", "PC\\Dana", false}, {"", "PC\\Dana", false},
      {"PC\\Dana", "", false},           {"S-1-5-21-1-2-3-1001", "PC\\Dana", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameAccount(c.userId, c.account), c.same) << c.userId << " " << c.account;
}

TEST(SignInTaskFile, DefinitionForTheUserAndTheProgram) {
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
      "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
      "  <RegistrationInfo>\n"
      "    <Author>Razeduru</Author>\n"
      "    <Description>Starts Zavavizu at sign-in with the right to set the clock.</Description>\n"
      "  </RegistrationInfo>\n"
      "  <Triggers>\n"
      "    <LogonTrigger>\n"
      "      <Enabled>true</Enabled>\n"
      "      <UserId>R&amp;D\\Dana &lt;x&gt;</UserId>\n"
      "    </LogonTrigger>\n"
      "  </Triggers>\n"
      "  <Principals>\n"
      "    <Principal id=\"Author\">\n"
      "      <UserId>R&amp;D\\Dana &lt;x&gt;</UserId>\n"
      "      <LogonType>InteractiveToken</LogonType>\n"
      "      <RunLevel>HighestAvailable</RunLevel>\n"
      "    </Principal>\n"
      "  </Principals>\n"
      "  <Settings>\n"
      "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
      "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
      "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
      "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n"
      "    <Enabled>true</Enabled>\n"
      "  </Settings>\n"
      "  <Actions Context=\"Author\">\n"
      "    <Exec>\n"
      "      <Command>&quot;C:\\A&amp;B\\zavavizu.exe&quot;</Command>\n"
      "    </Exec>\n"
      "  </Actions>\n"
      "</Task>\n";
  std::string xml = SignInTaskXml("R&D\\Dana <x>", "C:\\A&B\\zavavizu.exe");
  xml.erase(std::remove(xml.begin(), xml.end(), '\r'), xml.end());
  EXPECT_EQ(xml, expected);
}

}  // namespace
}  // namespace zv::test
