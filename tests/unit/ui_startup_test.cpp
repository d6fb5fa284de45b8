// Start-up and shut-down against the simulated platform: what is read, in
// which order, what the window shows, and what is stored again.
#include <algorithm>

#include "schedule/sync_schedule.h"
#include "settings/autostart.h"
#include "test_world.h"

namespace zv::test {
namespace {

using Startup = UiWorld;

TEST_F(Startup, FirstStartWithNothingStored) {
  Start();
  EXPECT_EQ(sim::Control(Ctl::Combo1).listIndex, 0);
  EXPECT_EQ(sim::Control(Ctl::VScroll1).value, 11);
  EXPECT_EQ(Text(Ctl::Label7), "1");
  EXPECT_EQ(Text(Ctl::Label4), "");
  EXPECT_EQ(Text(Ctl::Label5), "");
  EXPECT_EQ(Text(Ctl::Label1), "Ready");
  // The one-hour period is armed even though the selector did not move.
  ASSERT_EQ(sim::LiveTimers().size(), 1u);
  EXPECT_EQ(sim::LiveTimers()[0].intervalMs, 3600000u);
  EXPECT_EQ(Text(Ctl::Label10), "12/18/26  11:00:00.000 AM");
  // It lives in the tray: shown once, minimised, hidden.
  EXPECT_TRUE(sim::TrayIconPresent());
  EXPECT_EQ(sim::Form().shows, 1);
  EXPECT_EQ(sim::Form().state, plat::WindowState::Minimized);
  EXPECT_FALSE(sim::Form().visible);
  EXPECT_TRUE(FormReady);
  // The handlers start-up sets off leave the focus alone; no run started.
  EXPECT_TRUE(sim::LogWith("SetFocus").empty());
  EXPECT_TRUE(sim::LogWith("OpenNetSession").empty());
}

TEST_F(Startup, ReadsInOrderAfterTheInstanceTest) {
  Start();
  const auto reads = sim::LogWithAny({"GetSetting", "PreviousInstance", "RegOpenKeyExW"});
  const std::vector<std::string> expected = {
      "PreviousInstanceRunning",
      "GetSetting Servers ServerSetting",
      "GetSetting HowOften Value",
      "GetSetting Misc ClockDisp",
      "GetSetting Options Protocol",
      "RegOpenKeyExW Software\\Microsoft\\Windows\\CurrentVersion\\Run 0 983103",
      "RegOpenKeyExW HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run 0 1",
      "GetSetting Data Before",
      "GetSetting Data After",
      "GetSetting Data Status",
      "GetSetting Options SyncAtStart",  // once the window is ready
      "GetSetting Options Notices",
  };
  EXPECT_EQ(reads, expected);
}

struct StoredServer {
  const char* stored;
  int index;
};

TEST_F(Startup, StoredServerChoice) {
  const StoredServer cases[] = {{"1", 1},   {"0", 0},  {"2", 0},          {"-1", 0},
                                {"abc", 0}, {"1.5", 0}, {"0.5", 0},      {"1.4", 1},
                                {"4294967297", 0},  {" 1 ", 1}};
  for (const auto& c : cases) {
    SetUp();
    sim::SettingPut("Servers", "ServerSetting", c.stored);
    Start();
    EXPECT_EQ(sim::Control(Ctl::Combo1).listIndex, c.index) << c.stored;
  }
}

struct StoredPeriod {
  const char* stored;
  int selector;
  const char* display;
  std::uint32_t timerMs;  // 0: no timer
};

TEST_F(Startup, StoredPeriod) {
  const StoredPeriod cases[] = {
      {"0", 12, "0", 0},         {"12", 0, "12", 43200000}, {"3", 9, "3", 10800000},
      {"1", 11, "1", 3600000},   {"13", 11, "1", 3600000},  {"-1", 11, "1", 3600000},
      {"2.5", 10, "2", 7200000}, {"3.5", 8, "4", 14400000}, {"abc", 11, "1", 3600000},
  };
  for (const auto& c : cases) {
    SetUp();
    sim::SettingPut("HowOften", "Value", c.stored);
    Start();
    EXPECT_EQ(sim::Control(Ctl::VScroll1).value, c.selector) << c.stored;
    EXPECT_EQ(Text(Ctl::Label7), c.display) << c.stored;
    const auto timers = sim::LiveTimers();
    if (c.timerMs == 0) {
      EXPECT_TRUE(timers.empty()) << c.stored;
      EXPECT_EQ(Text(Ctl::Label10), "") << c.stored;
    } else {
      ASSERT_EQ(timers.size(), 1u) << c.stored;
      EXPECT_EQ(timers[0].intervalMs, c.timerMs) << c.stored;
      EXPECT_NE(Text(Ctl::Label10), "") << c.stored;
    }
  }
}

TEST_F(Startup, ClockDisplayOptionOnlyForOne) {
  const std::pair<const char*, bool> cases[] = {
      {"1", true}, {"0", false}, {"7", false}, {"65537", false}, {"x", false}, {"0.6", true}};
  for (const auto& [stored, on] : cases) {
    SetUp();
    sim::SettingPut("Misc", "ClockDisp", stored);
    Start();
    EXPECT_EQ(Form1::ClockDisplayOption, on) << stored;
  }
}

TEST_F(Startup, RestoresStoredTexts) {
  sim::SettingPut("Data", "Before", "12/6/23  4:07:46.903 PM");
  sim::SettingPut("Data", "After", "12/6/23  4:07:47.120 PM");
  sim::SettingPut("Data", "Status", "Successful synchronization!");
  Start();
  EXPECT_EQ(Text(Ctl::Label4), "12/6/23  4:07:46.903 PM");
  EXPECT_EQ(Text(Ctl::Label5), "12/6/23  4:07:47.120 PM");
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
}

TEST_F(Startup, StartupOptionFollowsAnExistingEntry) {
  Start();
  EXPECT_FALSE(Form1::StartupOption);
  SetUp();
  sim::RegPut(RunKeyPath(), "DurazOrovaro", sim::RegText("C:\\old\\zavavizu.exe"));
  Start();
  EXPECT_TRUE(Form1::StartupOption);
  EXPECT_EQ(sim::RegGet(RunKeyPath(), "DurazOrovaro")->data,
            sim::RegText("\"C:\\Program Files\\Zavavizu\\zavavizu.exe\"").data);
}

TEST_F(Startup, SecondInstanceReadsAndWritesNothing) {
  sim::SetPreviousInstance(true);
  EXPECT_THROW(Start(), sim::ProcessEnded);
  EXPECT_TRUE(sim::LogWith("GetSetting").empty());
  EXPECT_TRUE(sim::LogWith("SaveSetting").empty());
  EXPECT_TRUE(sim::LogWith("RegOpenKeyExW").empty());
  EXPECT_EQ(sim::Form().shows, 0);
  EXPECT_TRUE(sim::TrayCalls().empty());
}

// The add retry timer: the one that ticks every second.
std::uint32_t AddRetryTimer() {
  for (const auto& t : sim::LiveTimers())
    if (t.intervalMs == 1000u) return t.id;
  return 0;
}

TEST_F(Startup, RefusedTrayIconWarnsOnceAfterThirtySecondsAndEndsWithoutSaving) {
  sim::RefuseTrayAdd(true);
  Start();
  const std::uint32_t retry = AddRetryTimer();
  ASSERT_NE(retry, 0u);
  for (int second = 1; second < 30; ++second) sim::FireTimer(retry);
  EXPECT_TRUE(sim::WarningBoxes().empty());
  EXPECT_THROW(sim::FireTimer(retry), sim::ProcessEnded);
  ASSERT_EQ(sim::WarningBoxes().size(), 1u);
  EXPECT_EQ(sim::WarningBoxes()[0].text, "Failed to create tray icon!");
  EXPECT_EQ(sim::WarningBoxes()[0].title, "Cannot create icon");
  EXPECT_TRUE(sim::LogWith("SaveSetting").empty());
}

TEST_F(Startup, ShutDownStoresSixValuesThenStopsTimerAndRemovesIcon) {
  Start();
  sim::Control(Ctl::Combo1).listIndex = 1;
  plat::SetScrollValue(Ctl::VScroll1, 9);  // three hours
  const std::uint32_t timer = TimerID;
  plat::SetText(Ctl::Label4, "before text");
  plat::SetText(Ctl::Label5, "after text");
  sim::Log().clear();
  sim::UserClose();

  const auto tail = sim::LogWithAny({"SaveSetting", "KillTimer", "Shell_NotifyIconA"});
  const std::vector<std::string> expected = {
      "SaveSetting Data Status Ready",
      "SaveSetting Data Before before text",
      "SaveSetting Data After after text",
      "SaveSetting Servers ServerSetting 1",
      "SaveSetting HowOften Value 3",
      "SaveSetting Options SyncAtStart 0",
      "SaveSetting Options Protocol 0",
      "KillTimer " + std::to_string(timer),
      "Shell_NotifyIconA 2 flags 7 icon " + std::to_string(plat::PictureIcon(Ctl::Image2)),
  };
  EXPECT_EQ(tail, expected);
  EXPECT_TRUE(sim::LiveTimers().empty());
  EXPECT_FALSE(sim::TrayIconPresent());

  // The next start restores what was stored.
  SetUp();
  sim::SettingPut("Data", "Status", "Ready");
  sim::SettingPut("Servers", "ServerSetting", "1");
  sim::SettingPut("HowOften", "Value", "3");
  Start();
  EXPECT_EQ(sim::Control(Ctl::Combo1).listIndex, 1);
  EXPECT_EQ(Text(Ctl::Label7), "3");
}

TEST_F(Startup, ManualModeStoredAsZero) {
  sim::SettingPut("HowOften", "Value", "0");
  Start();
  sim::UserClose();
  EXPECT_EQ(Stored("HowOften", "Value"), "0");
  EXPECT_EQ(Stored("Servers", "ServerSetting"), "0");
  EXPECT_TRUE(sim::LogWith("SaveSetting Misc").empty());  // the display option is never stored
}

// Exit chosen inside a yield of a run: shut-down runs there; the run then
// winds up without touching the closed window, the icon or the clock.
TEST_F(Startup, ExitDuringARunStoresItAsAborted) {
  for (int atYield : {1, 3, 7, 10, 13}) {
    SetUp();
    ServeCurrentTime();
    Start();
    sim::Log().clear();
    const int base = sim::YieldCount();
    sim::AtYield(base + atYield, [] {
      sim::OnPopup([] { sim::UserClick(Ctl::mPopExit); });
      sim::TrayEvent(517);
    });
    sim::UserClick(Ctl::Command1);

    const std::string status = Stored("Data", "Status");
    EXPECT_EQ(status, "Synchronization aborted at 12/18/26  10:00:00.000 AM") << atYield;
    EXPECT_EQ(Stored("Data", "Before"), "") << atYield;
    EXPECT_EQ(Stored("Data", "After"), "") << atYield;
    EXPECT_TRUE(sim::Form().closed);
    EXPECT_EQ(sim::Form().touchesAfterClose, 0) << atYield;
    EXPECT_EQ(sim::OpenNetHandles(), 0) << atYield;
    EXPECT_TRUE(sim::SetClockCalls().empty()) << atYield;
    EXPECT_TRUE(sim::LiveTimers().empty()) << atYield;
    EXPECT_FALSE(sim::TrayIconPresent()) << atYield;
    EXPECT_FALSE(Syncing) << atYield;
    // Nothing touched the tray after its removal.
    EXPECT_EQ(sim::TrayCalls().back().message, plat::kNimDelete) << atYield;

    // The next start shows the aborted status.
    const std::string stored = status;
    SetUp();
    sim::SettingPut("Data", "Status", stored);
    Start();
    EXPECT_EQ(Text(Ctl::Label1), stored);
  }
}

// Exit in the very last yields: the success is stored, and the run's last
// steps leave the closed window and the removed icon alone.
TEST_F(Startup, ExitInTheLastYieldsOfASuccessfulRun) {
  ServeCurrentTime();
  Start();
  const int base = sim::YieldCount();
  sim::AtYield(base + 14, [] { sim::UserClose(); });
  sim::UserClick(Ctl::Command1);
  EXPECT_EQ(Stored("Data", "Status"), "Successful synchronization!");
  EXPECT_NE(Stored("Data", "Before"), "");
  EXPECT_EQ(sim::Form().touchesAfterClose, 0);
  EXPECT_EQ(sim::TrayCalls().back().message, plat::kNimDelete);
  EXPECT_TRUE(sim::LiveTimers().empty());
  EXPECT_FALSE(Syncing);
}

// "&Exit" from the tray, or the close box, while the run waits for a slow
// server: shut-down runs there as in any yield, and the wait ends at once.
TEST_F(Startup, ExitDuringTheWaitForTheServerStoresItAsAborted) {
  for (const bool fromTray : {true, false}) {
    // Connecting (the server accepts after 1 s), then reading; the stored
    // stamp is the moment of the shut-down, a slice per wait.
    const std::pair<int, const char*> cases[] = {{2, "10:00:00.250"}, {12, "10:00:02.750"}};
    for (const auto& [atWait, stamp] : cases) {
      SetUp();
      sim::SetServer(kServerHosts[0], {DaytimeLine(26, 12, 18, 10, 0, 0), false, 1000, 5000});
      Start();
      sim::AtNetWait(atWait, [fromTray] {
        if (!fromTray) return sim::UserClose();
        sim::OnPopup([] { sim::UserClick(Ctl::mPopExit); });
        sim::TrayEvent(517);
      });
      sim::UserClick(Ctl::Command1);
      SCOPED_TRACE(std::string(fromTray ? "tray exit" : "close box") + " in net wait " +
                   std::to_string(atWait));
      EXPECT_EQ(sim::NetWaitCount(), atWait);
      EXPECT_EQ(Stored("Data", "Status"),
                std::string("Synchronization aborted at 12/18/26  ") + stamp + " AM");
      EXPECT_TRUE(sim::Form().closed);
      EXPECT_EQ(sim::Form().touchesAfterClose, 0);
      EXPECT_EQ(sim::OpenNetHandles(), 0);
      EXPECT_TRUE(sim::SetClockCalls().empty());
      EXPECT_FALSE(sim::TrayIconPresent());
      EXPECT_FALSE(Syncing);
    }
  }
}

TEST_F(Startup, FailedRunStoredWithEmptyTimes) {
  sim::SettingPut("Data", "Before", "old before");
  Start();  // no server answers
  sim::UserClick(Ctl::Command1);
  EXPECT_EQ(Text(Ctl::Label1), "Cannot find host!");
  sim::UserClose();
  EXPECT_EQ(Stored("Data", "Status"), "Cannot find host!");
  EXPECT_EQ(Stored("Data", "Before"), "");
  EXPECT_EQ(Stored("Data", "After"), "");
}

}  // namespace
}  // namespace zv::test
