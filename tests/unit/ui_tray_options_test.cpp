// The tray menu's "Sync every" submenu and its "Start when I sign in" item:
// what they show and what choosing them changes.
#include <algorithm>

#include "schedule/sync_schedule.h"
#include "settings/autostart.h"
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

const char* const kFailed = "The start at sign-in could not be changed.";
const char* const kForEveryUser =
    "Zavavizu starts for every user of this PC at sign-in, as its setup program installed it; "
    "the setup program changes that.";
const std::string kMachineRun = std::string(sim::kMachineKeys) + kRun;

std::vector<std::string> BoxTexts() {
  std::vector<std::string> out;
  for (const auto& b : sim::WarningBoxes()) out.push_back(b.text);
  return out;
}

TEST_F(TrayOptions, SignInMarkShowsTheUsersOrTheMachinesRunEntry) {
  struct Case {
    const char* name;
    bool entry, machineEntry;
    bool marked;
  };
  const Case cases[] = {
      {"nothing", false, false, false},
      {"the user's entry", true, false, true},
      {"the machine's entry", false, true, true},
      {"both", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    sim::RegCreateKey(kMachineRun);
    if (c.entry) sim::RegPut(kRun, kAutoStartValueName, sim::RegText(StartCommand()));
    if (c.machineEntry) sim::RegPut(kMachineRun, kAutoStartValueName, sim::RegText(StartCommand()));
    Start();
    Look();
    EXPECT_EQ(markedSignIn, c.marked);
    EXPECT_EQ(Form1::StartupOption, c.marked);
  }
}

// The machine's entry, read with query rights only (a standard user may not
// open the machine's Run key for all access), starts the program for
// everyone: a user's own entry beside it would start it a second time.
TEST_F(TrayOptions, BesideTheMachinesEntryTheUsersOwnGoesAtStart) {
  sim::RegCreateKey(kMachineRun);
  sim::RegPut(kMachineRun, kAutoStartValueName, sim::RegText(StartCommand()));
  sim::RegPut(kRun, kAutoStartValueName, sim::RegText(StartCommand()));
  Start();
  EXPECT_FALSE(Entry());
  EXPECT_TRUE(sim::RegGet(kMachineRun, kAutoStartValueName));
  EXPECT_TRUE(Form1::StartupOption);
  const std::vector<std::string> opens = sim::LogWith("RegOpenKeyExW HKLM");
  ASSERT_FALSE(opens.empty());
  for (const std::string& open : opens) EXPECT_EQ(open, "RegOpenKeyExW " + kMachineRun + " 0 1");
}

TEST_F(TrayOptions, TurnedOnItCreatesTheRunEntry) {
  for (bool elevated : {false, true}) {
    SCOPED_TRACE(elevated);
    SetUp();
    sim::SetElevated(elevated);
    Start();
    Choose(Ctl::mPopSignIn);
    ASSERT_TRUE(Entry());
    EXPECT_EQ(Entry()->type, plat::kRegSz);
    EXPECT_EQ(Entry()->data, sim::RegText("\"" + kExe + "\"").data);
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
}

TEST_F(TrayOptions, TurnedOffItRemovesTheRunEntry) {
  sim::RegPut(kRun, kAutoStartValueName, sim::RegText(StartCommand()));
  Start();
  Choose(Ctl::mPopSignIn);
  EXPECT_FALSE(Entry());
  EXPECT_FALSE(Form1::StartupOption);
  EXPECT_TRUE(sim::WarningBoxes().empty());
  Look();
  EXPECT_FALSE(markedSignIn);
}

TEST_F(TrayOptions, TheMachinesEntryIsTheSetupsToChange) {
  sim::RegCreateKey(kMachineRun);
  sim::RegPut(kMachineRun, kAutoStartValueName, sim::RegText(StartCommand()));
  Start();
  Choose(Ctl::mPopSignIn);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kForEveryUser});
  EXPECT_TRUE(sim::RegGet(kMachineRun, kAutoStartValueName));
  EXPECT_FALSE(Entry());  // and none of the user's beside it
  EXPECT_TRUE(Form1::StartupOption);
}

TEST_F(TrayOptions, ARefusedChangeSaysSoAndLeavesTheEntryAsItWas) {
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    SetUp();
    if (on) {
      sim::RegPut(kRun, kAutoStartValueName, sim::RegText(StartCommand()));
      sim::RegDenyDelete(kRun);
    } else {
      sim::RegDenyAccess(kRun);
    }
    Start();
    Choose(Ctl::mPopSignIn);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kFailed});
    EXPECT_EQ(Entry().has_value(), on);
    EXPECT_EQ(Form1::StartupOption, on);
  }
}

TEST_F(TrayOptions, TheTrayStaysLiveWhileTheSignInBoxIsOpen) {
  sim::RegDenyAccess(kRun);  // turning it on fails: a box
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

}  // namespace
}  // namespace zv::test
