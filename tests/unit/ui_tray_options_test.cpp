// The tray menu's "Sync every" submenu and its "Start when I sign in" item:
// what they show, what choosing them changes, and the sign-in task's file.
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
    EXPECT_EQ(sim::TempFilesLeft(), 0);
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
                                             "Sync e&very", "Start when I sign &in", "-", "&Exit"};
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

TEST_F(TrayOptions, SignInMarkShowsTheRunEntryOrTheTask) {
  struct Case {
    bool entry, task, marked;
  };
  for (const Case c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true},
                       Case{true, true, true}}) {
    SetUp();
    if (c.entry) sim::RegPut(kRun, kAutoStartValueName, sim::RegText(StartCommand()));
    if (c.task) sim::PutTask("Zavavizu");
    Start();
    Look();
    EXPECT_EQ(markedSignIn, c.marked) << c.entry << c.task;
    EXPECT_EQ(Form1::StartupOption, c.marked);
  }
}

TEST_F(TrayOptions, TurnedOnWithoutRightsItCreatesTheRunEntry) {
  Start();
  Choose(Ctl::mPopSignIn);
  ASSERT_TRUE(Entry());
  EXPECT_EQ(Entry()->type, plat::kRegSz);
  EXPECT_EQ(Entry()->data, sim::RegText("\"" + kExe + "\"").data);
  EXPECT_TRUE(sim::ToolRuns().empty());
  EXPECT_FALSE(sim::Task("Zavavizu"));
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

TEST_F(TrayOptions, TurnedOnElevatedItRegistersTheTaskFromAFileItRemoves) {
  sim::SetElevated(true);
  sim::SetUserAccount("OFFICE\\Dana");
  Start();
  Choose(Ctl::mPopSignIn);
  ASSERT_EQ(sim::ToolRuns().size(), 1u);
  const auto file = sim::LogWith("WriteTempFile");
  ASSERT_EQ(file.size(), 1u);
  const std::string path = file[0].substr(14, file[0].rfind(' ') - 14);
  EXPECT_EQ(sim::ToolRuns()[0], "schtasks.exe /create /tn Zavavizu /xml \"" + path + "\" /f");
  ASSERT_TRUE(sim::Task("Zavavizu"));
  EXPECT_EQ(*sim::Task("Zavavizu"), Utf16FileBytes(SignInTaskXml("OFFICE\\Dana", kExe)));
  EXPECT_EQ(sim::LogWith("RemoveFile"), std::vector<std::string>{"RemoveFile " + path});
  EXPECT_FALSE(Entry());  // a second, unelevated starter would win the race
  Look();
  EXPECT_TRUE(markedSignIn);
}

TEST_F(TrayOptions, TurnedOffItRemovesWhatItHasTheRightsTo) {
  struct Case {
    const char* name;
    bool elevated, task, entry;
    bool toolFails, entryDenied;
    bool taskAfter, entryAfter;
    const char* box;  // nullptr: none
  };
  const char* rights = "Administrator rights are needed to change the start at sign-in. "
                       "Start Zavavizu as administrator and try again.";
  const char* failed = "The start at sign-in could not be changed.";
  const Case cases[] = {
      {"entry, user", false, false, true, false, false, false, false, nullptr},
      {"entry, admin", true, false, true, false, false, false, false, nullptr},
      {"task, admin", true, true, false, false, false, false, false, nullptr},
      {"both, admin", true, true, true, false, false, false, false, nullptr},
      {"task, user", false, true, false, false, false, true, false, rights},
      {"both, user", false, true, true, false, false, true, true, rights},
      {"task refused", true, true, true, true, false, true, true, failed},
      {"entry refused", false, false, true, false, true, false, true, failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    sim::SetElevated(c.elevated);
    if (c.task) sim::PutTask("Zavavizu");
    if (c.entry) sim::RegPut(kRun, kAutoStartValueName, sim::RegText(StartCommand()));
    sim::FailTool(c.toolFails);
    if (c.entryDenied) sim::RegDenyDelete(kRun);
    Start();
    Choose(Ctl::mPopSignIn);
    EXPECT_EQ(sim::Task("Zavavizu").has_value(), c.taskAfter);
    EXPECT_EQ(Entry().has_value(), c.entryAfter);
    if (c.box) {
      ASSERT_EQ(sim::WarningBoxes().size(), 1u);
      EXPECT_EQ(sim::WarningBoxes()[0].text, c.box);
      EXPECT_EQ(sim::WarningBoxes()[0].title, "Zavavizu");
    } else {
      EXPECT_TRUE(sim::WarningBoxes().empty());
    }
    if (c.task && c.elevated)
      EXPECT_EQ(sim::ToolRuns().front(), "schtasks.exe /delete /tn Zavavizu /f");
    if (!c.elevated) EXPECT_TRUE(sim::ToolRuns().empty());
    Look();
    EXPECT_EQ(markedSignIn, c.taskAfter || c.entryAfter);
  }
}

TEST_F(TrayOptions, RefusedTurnOnSaysSoAndStaysOff) {
  for (bool elevated : {true, false}) {
    SetUp();
    sim::SetElevated(elevated);
    sim::FailTool(true);
    if (!elevated) sim::RegDenyAccess(kRun);
    Start();
    Choose(Ctl::mPopSignIn);
    ASSERT_EQ(sim::WarningBoxes().size(), 1u) << elevated;
    EXPECT_EQ(sim::WarningBoxes()[0].text, "The start at sign-in could not be changed.");
    EXPECT_FALSE(Form1::StartupOption);
    EXPECT_FALSE(sim::Task("Zavavizu"));
    EXPECT_FALSE(Entry());
  }
}

TEST_F(TrayOptions, TheTrayStaysLiveWhileTheSignInBoxIsOpen) {
  sim::PutTask("Zavavizu");  // unelevated, so turning it off needs rights: a box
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

TEST(SignInTaskFile, WrittenAsUtf16WithItsByteOrderMark) {
  const struct {
    std::string utf8;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"", {0xFF, 0xFE}},
      {"A<", {0xFF, 0xFE, 'A', 0, '<', 0}},
      {"C:\\\xD0\x92", {0xFF, 0xFE, 'C', 0, ':', 0, '\\', 0, 0x12, 0x04}},  // C:\В
      {"\xE2\x82\xAC", {0xFF, 0xFE, 0xAC, 0x20}},                            // the euro sign
      {"\xF0\x9F\x95\x90", {0xFF, 0xFE, 0x3D, 0xD8, 0x50, 0xDD}},            // a clock face
      {"a\xFF" "b", {0xFF, 0xFE, 'a', 0, 0xFD, 0xFF, 'b', 0}},               // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16FileBytes(c.utf8), c.bytes) << c.utf8;
}

}  // namespace
}  // namespace zv::test
