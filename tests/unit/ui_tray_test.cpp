// The tray icon's record, its mouse events, the hide on minimise, the tray
// menu, and the window's command buttons.
#include <cstring>

#include "test_world.h"
#include "sync/run_report.h"

namespace zv::test {
namespace {

using Tray = UiWorld;

std::uint32_t TimerOf(std::uint32_t intervalMs) {
  for (const auto& t : sim::LiveTimers())
    if (t.intervalMs == intervalMs) return t.id;
  return 0;
}

// A run has begun and gone on long enough for the busy picture.
void BusyPictureDue() {
  Syncing = true;
  Form1::ChangeIcon(false);
  const std::uint32_t delay = TimerOf(Form1::kBusyPictureDelayMs);
  ASSERT_NE(delay, 0u);
  sim::FireTimer(delay);
}

TEST_F(Tray, RecordBytesAtAddSwapAndRemoval) {
  Start();
  ASSERT_FALSE(sim::TrayCalls().empty());
  const sim::TrayCall add = sim::TrayCalls().front();
  EXPECT_EQ(add.message, plat::kNimAdd);
  // The first NOTIFYICONDATAA layout at this build's handle size h: 88
  // bytes where handles are 32-bit, each handle on its own alignment.
  constexpr std::size_t h = sizeof(plat::Handle);
  constexpr std::size_t icon = (2 * h + 12 + h - 1) / h * h;
  constexpr std::size_t tipAt = icon + h;
  static_assert(h != 4 || tipAt + 64 == 88, "88 bytes on 32-bit");
  unsigned char bytes[tipAt + 64];
  ASSERT_EQ(sizeof add.data, sizeof bytes);
  std::memcpy(bytes, &add.data, sizeof bytes);
  auto le = [&](std::size_t at, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = n; i-- > 0;) v = v << 8 | bytes[at + i];
    return v;
  };
  EXPECT_EQ(le(0, 4), sizeof bytes);
  EXPECT_EQ(le(h, h), plat::FormHandle());
  EXPECT_EQ(le(2 * h, 4), 1u);
  EXPECT_EQ(le(2 * h + 4, 4), 7u);
  EXPECT_EQ(le(2 * h + 8, 4), 512u);
  EXPECT_EQ(le(icon, h), plat::PictureIcon(Ctl::Image2));
  std::string tip(reinterpret_cast<const char*>(bytes + tipAt), 64);
  EXPECT_EQ(tip, std::string("Zavavizu") + '\0' + std::string(55, ' '));

  BusyPictureDue();
  EXPECT_EQ(sim::TrayCalls().back().message, plat::kNimModify);
  EXPECT_EQ(sim::TrayCalls().back().data.uFlags, 2u);
  EXPECT_EQ(sim::TrayCalls().back().data.hIcon, plat::PictureIcon(Ctl::Image1));
  // The swap carries the tip in force, which start-up set after the add.
  EXPECT_EQ(std::memcmp(sim::TrayCalls().back().data.szTip, TrayData.szTip, 64), 0);
  Form1::ChangeIcon(true);
  EXPECT_EQ(sim::TrayCalls().back().data.hIcon, plat::PictureIcon(Ctl::Image2));

  sim::UserClose();
  EXPECT_EQ(sim::TrayCalls().back().message, plat::kNimDelete);
  EXPECT_EQ(sim::TrayCalls().back().data.uFlags, 2u);
  EXPECT_FALSE(sim::TrayIconPresent());
}

TEST_F(Tray, ReAddedWithItsCurrentPictureAfterTheShellRestarts) {
  Start();
  BusyPictureDue();
  sim::ForgetTrayIcons();  // the shell restarted
  ReAddTrayIcon();
  EXPECT_EQ(sim::TrayCalls().back().message, plat::kNimAdd);
  // The larger record's tip goes again too: the add carried only the first.
  ASSERT_FALSE(sim::LongTrayCalls().empty());
  EXPECT_EQ(sim::LongTrayCalls().back().tip.rfind("Zavavizu\n", 0), 0u);
  EXPECT_EQ(sim::TrayCalls().back().data.uFlags, 7u);
  EXPECT_EQ(sim::TrayCalls().back().data.hIcon, plat::PictureIcon(Ctl::Image1));
  sim::UserClose();
  const auto calls = sim::TrayCalls().size();
  ReAddTrayIcon();  // removed at shut-down: stays removed
  EXPECT_EQ(sim::TrayCalls().size(), calls);
}

std::uint32_t AddRetryTimer() {
  for (const auto& t : sim::LiveTimers())
    if (t.intervalMs == 1000u) return t.id;
  return 0;
}

TEST_F(Tray, RefusedAddIsTriedEverySecondUntilItWorksThenNoMore) {
  sim::RefuseTrayAdd(true);
  Start();
  EXPECT_FALSE(sim::TrayIconPresent());
  const std::uint32_t retry = AddRetryTimer();
  ASSERT_NE(retry, 0u);
  for (int i = 0; i < 5; ++i) sim::FireTimer(retry);
  BusyPictureDue();  // a run began meanwhile
  sim::RefuseTrayAdd(false);
  sim::FireTimer(retry);
  EXPECT_TRUE(sim::TrayIconPresent());
  EXPECT_EQ(sim::TrayCalls().back().data.uFlags, 7u);
  EXPECT_EQ(sim::TrayCalls().back().data.hIcon, plat::PictureIcon(Ctl::Image1));
  EXPECT_EQ(AddRetryTimer(), 0u);
  EXPECT_TRUE(sim::WarningBoxes().empty());
  // Added for good: a restarted shell gets it again.
  ReAddTrayIcon();
  EXPECT_EQ(sim::TrayCalls().back().message, plat::kNimAdd);
}

TEST_F(Tray, PendingAddIsMadeWhenTheShellAnnouncesItself) {
  sim::RefuseTrayAdd(true);
  Start();
  ReAddTrayIcon();  // still refused: keeps waiting
  EXPECT_NE(AddRetryTimer(), 0u);
  sim::RefuseTrayAdd(false);
  ReAddTrayIcon();
  EXPECT_TRUE(sim::TrayIconPresent());
  EXPECT_EQ(AddRetryTimer(), 0u);
  sim::UserClose();
  EXPECT_FALSE(sim::TrayIconPresent());
  EXPECT_TRUE(sim::WarningBoxes().empty());
}

TEST_F(Tray, RefusedAddWithoutARetryTimerWarnsAtOnce) {
  sim::RefuseTrayAdd(true);
  sim::RefuseTimers(true);
  EXPECT_THROW(Start(), sim::ProcessEnded);
  EXPECT_EQ(sim::WarningBoxes().size(), 1u);
}

TEST_F(Tray, ExitWhileTheAddIsPendingStopsTheRetries) {
  sim::RefuseTrayAdd(true);
  Start();
  sim::UserClose();
  EXPECT_TRUE(sim::LiveTimers().empty());
}

TEST_F(Tray, OnlyAnExactDoubleClickNumberShowsTheWindow) {
  const std::pair<float, bool> cases[] = {
      {7725.0f, true},   {7726.0f, false}, {7724.6f, true},  {7725.5f, false},
      {7724.5f, false},  {7680.0f, false}, {7695.0f, false}, {7710.0f, false},
      {7740.0f, false},  {7770.0f, false}, {6945.0f, false}, {0.0f, false},
  };
  for (const auto& [x, shows] : cases) {
    SetUp();
    Start();
    sim::OnPopup([] {});
    Form1::Form_MouseMove(0, 0, x, 0.0f);
    sim::RunPostedCommands();
    EXPECT_EQ(sim::Form().visible, shows) << x;
    EXPECT_EQ(sim::PopupCount(), 0) << x;
  }
}

// The window hands the tray's number over as that many pixels in twips at its
// scale; the handler reads it back at the same scale, whole twip for whole twip.
TEST_F(Tray, TrayNumbersAreReadAtTheWindowsScale) {
  struct Case {
    int dpi;
    float x;
    bool shows;
  };
  const Case cases[] = {
      {120, 6180.0f, true},  {120, 6181.0f, false}, {120, 7725.0f, false},  // 12 twips a pixel
      {144, 5150.0f, true},  {144, 5151.0f, false}, {144, 5149.6f, true},   // 10
      {144, 7725.0f, false}, {144, 5160.0f, false},
      {168, 4414.2856f, true}, {168, 4416.0f, false},                        // 8.57...
      {192, 3862.5f, true},  {192, 3870.0f, false}, {192, 7725.0f, false},   // 7.5
  };
  for (const Case& c : cases) {
    SetUp();
    Start();
    sim::Form().dpi = c.dpi;
    sim::OnPopup([] {});
    Form1::Form_MouseMove(0, 0, c.x, 0.0f);
    sim::RunPostedCommands();  // the show runs after the tray handler
    EXPECT_EQ(sim::Form().visible, c.shows) << c.dpi << " dpi, x " << c.x;
    EXPECT_EQ(sim::PopupCount(), 0) << c.dpi << " dpi, x " << c.x;
  }
}

TEST_F(Tray, EveryTrayEventIsReadRightAtEveryScale) {
  for (int dpi : {96, 120, 144, 168, 192, 240}) {
    SetUp();
    Start();
    sim::Form().dpi = dpi;
    int popups = 0;
    sim::OnPopup([&] { ++popups; });
    for (int message : {512, 513, 514, 516, 518}) sim::TrayEvent(message);
    EXPECT_FALSE(sim::Form().visible) << dpi;
    EXPECT_EQ(popups, 0) << dpi;
    sim::TrayEvent(515);
    EXPECT_TRUE(sim::Form().visible) << dpi;
    sim::TrayEvent(517);
    EXPECT_EQ(popups, 1) << dpi;
  }
}

TEST_F(Tray, DoubleClickShowsInFrontWithFocusInTheSink) {
  Start();
  sim::Form().foreground = false;
  sim::TrayEvent(515);
  EXPECT_TRUE(sim::Form().visible);
  EXPECT_EQ(sim::Form().state, plat::WindowState::Normal);
  EXPECT_TRUE(sim::Form().foreground);
  EXPECT_EQ(sim::Form().focus, Ctl::Text1);
  // Again while shown: stays shown, comes to the front.
  sim::Form().foreground = false;
  sim::TrayEvent(515);
  EXPECT_TRUE(sim::Form().visible);
  EXPECT_TRUE(sim::Form().foreground);
}

TEST_F(Tray, RightClickWhileShownOffersHide) {
  Start();
  sim::TrayEvent(515);
  sim::OnPopup([] {
    EXPECT_EQ(sim::Control(Ctl::mPopRestore).text, "&Hide");
    sim::UserClick(Ctl::mPopRestore);
  });
  sim::TrayEvent(517);
  EXPECT_EQ(sim::PopupCount(), 1);
  EXPECT_EQ(sim::LastPopupDefault(), Ctl::mPopRestore);
  EXPECT_TRUE(Form1::WindowShown);
  EXPECT_EQ(sim::Form().state, plat::WindowState::Minimized);
  EXPECT_FALSE(sim::Form().visible);
}

TEST_F(Tray, RightClickWhileHiddenOffersShowAndLeavesTheFocus) {
  Start();
  sim::TrayEvent(515);
  sim::OnPopup([] { sim::UserClick(Ctl::mPopRestore); });
  sim::TrayEvent(517);  // hides it
  sim::Form().focus = Ctl::Combo1;
  sim::OnPopup([] {
    EXPECT_EQ(sim::Control(Ctl::mPopRestore).text, "&Show");
    sim::UserClick(Ctl::mPopRestore);
  });
  sim::TrayEvent(517);
  EXPECT_FALSE(Form1::WindowShown);
  EXPECT_TRUE(sim::Form().visible);
  EXPECT_TRUE(sim::Form().foreground);
  EXPECT_EQ(sim::Form().focus, Ctl::Combo1);
}

TEST_F(Tray, DismissedMenuChangesOnlyTheFirstItem) {
  Start();
  sim::TrayEvent(515);
  sim::OnPopup([] {});
  sim::TrayEvent(517);
  EXPECT_EQ(Text(Ctl::mPopRestore), "&Hide");
  EXPECT_TRUE(sim::Form().visible);
  sim::TrayEvent(517);  // the next event is handled normally
  EXPECT_EQ(sim::PopupCount(), 2);
}

TEST_F(Tray, OtherMouseEventsDoNothing) {
  Start();
  sim::OnPopup([] {});
  for (int message : {512, 513, 514, 516, 518}) sim::TrayEvent(message);
  EXPECT_FALSE(sim::Form().visible);
  EXPECT_EQ(sim::PopupCount(), 0);
}

TEST_F(Tray, MinimisingHidesTheWindow) {
  Start();
  sim::TrayEvent(515);
  plat::SetFormState(plat::WindowState::Normal);
  EXPECT_TRUE(sim::Form().visible);
  sim::UserMinimize();
  EXPECT_FALSE(sim::Form().visible);
}

TEST_F(Tray, EscHidesTheWindowAsHideDoesAndTheTrayShowsItAgain) {
  Start();
  sim::TrayEvent(515);
  ASSERT_TRUE(sim::Form().visible);
  sim::UserEscape();
  EXPECT_EQ(sim::Form().state, plat::WindowState::Minimized);
  EXPECT_FALSE(sim::Form().visible);
  sim::OnPopup([] {
    EXPECT_EQ(sim::Control(Ctl::mPopRestore).text, "&Show");
    sim::UserClick(Ctl::mPopRestore);
  });
  sim::TrayEvent(517);
  EXPECT_TRUE(sim::Form().visible);
  EXPECT_EQ(sim::Form().state, plat::WindowState::Normal);
}

TEST_F(Tray, RunStartedFromTheMenuLeavesTheTrayLive) {
  ServeCurrentTime();
  Start();
  const int base = sim::YieldCount();
  sim::AtYield(base + 3, [] {
    EXPECT_TRUE(Syncing);
    sim::TrayEvent(515);
    EXPECT_TRUE(sim::Form().visible) << "the double-click shows the window during the run";
    sim::OnPopup([] { sim::UserClick(Ctl::mPopStop); });
    sim::TrayEvent(517);
  });
  sim::OnPopup([] { sim::UserClick(Ctl::mPopSync); });
  sim::TrayEvent(517);
  EXPECT_EQ(sim::PopupCount(), 2);
  EXPECT_EQ(Text(Ctl::Label1), "Synchronization aborted.");
  EXPECT_TRUE(sim::SetClockCalls().empty());
  EXPECT_FALSE(Syncing);
}

TEST_F(Tray, RunStartedWhileTheDoubleClickShowsLeavesTheTrayLive) {
  ServeCurrentTime();
  Start();
  const int base = sim::YieldCount();
  // The show lets waiting events through; a click there starts a run.
  sim::AtYield(base + 1, [] { sim::UserClick(Ctl::Command1); });
  sim::AtYield(base + 4, [] {
    sim::OnPopup([] { sim::UserClick(Ctl::mPopStop); });
    sim::TrayEvent(517);
  });
  sim::TrayEvent(515);
  EXPECT_EQ(sim::PopupCount(), 1);
  EXPECT_EQ(Text(Ctl::Label1), "Synchronization aborted.");
  EXPECT_TRUE(sim::Form().visible);
}

TEST_F(Tray, MenuCommandsRunAfterTheTrayHandlerReturns) {
  Start();
  sim::OnPopup([] {
    sim::UserClick(Ctl::mPopRestore);
    EXPECT_FALSE(sim::Form().visible) << "shown inside the menu's handler";
  });
  Form1::Form_MouseMove(0, 0, 517.0f * kTwipsPerPixel, 0.0f);
  EXPECT_FALSE(sim::Form().visible);
  EXPECT_EQ(sim::PostedCount(), 1);
  sim::RunPostedCommands();
  EXPECT_TRUE(sim::Form().visible);
  EXPECT_TRUE(sim::Form().foreground);
}

TEST_F(Tray, StopFromTheMenuDuringARunStartedByTheButton) {
  ServeCurrentTime();
  Start();
  const int base = sim::YieldCount();
  sim::AtYield(base + 5, [] {
    EXPECT_TRUE(sim::Control(Ctl::mPopStop).enabled);
    EXPECT_FALSE(sim::Control(Ctl::mPopSync).enabled);
    sim::OnPopup([] { sim::UserClick(Ctl::mPopStop); });
    sim::TrayEvent(517);
  });
  sim::UserClick(Ctl::Command1);
  EXPECT_EQ(Text(Ctl::Label1), "Synchronization aborted.");
  EXPECT_TRUE(sim::SetClockCalls().empty());
  EXPECT_FALSE(sim::Control(Ctl::mPopStop).enabled);
  EXPECT_TRUE(sim::Control(Ctl::mPopSync).enabled);
}

TEST_F(Tray, ExitFromTheMenuEndsTheProgram) {
  Start();
  sim::OnPopup([] { sim::UserClick(Ctl::mPopExit); });
  sim::TrayEvent(517);
  EXPECT_TRUE(sim::Form().closed);
  EXPECT_FALSE(sim::TrayIconPresent());
  EXPECT_EQ(Stored("Data", "Status"), "Ready");
}

using Buttons = UiWorld;

TEST_F(Buttons, CommandsMoveTheFocusToTheSinkButTheWebButton) {
  Start();
  sim::TrayEvent(515);
  sim::Form().focus = Ctl::Combo1;
  sim::UserClick(Ctl::Command3);
  EXPECT_EQ(sim::Form().focus, Ctl::Combo1);
  // explorer.exe by its full path from the Windows folder, never searched for.
  ASSERT_EQ(sim::StartedPrograms().size(), 1u);
  EXPECT_EQ(sim::StartedPrograms()[0].program, "C:\\Windows\\explorer.exe");
  EXPECT_EQ(sim::StartedPrograms()[0].commandLine,
            std::string("\"C:\\Windows\\explorer.exe\" ") + HomePageUrl);
  EXPECT_TRUE(sim::Form().visible);

  sim::UserClick(Ctl::Command1);  // no server: fails at once
  EXPECT_EQ(sim::Form().focus, Ctl::Text1);
  sim::Form().focus = Ctl::Combo1;
  plat::SetListIndex(Ctl::Combo1, 1);
  EXPECT_EQ(sim::Form().focus, Ctl::Text1);
}

TEST_F(Buttons, ElevatedTheWebButtonHasTheShellOpenThePage) {
  sim::SetElevated(true);
  Start();
  sim::UserClick(Ctl::Command3);
  ASSERT_EQ(sim::StartedPrograms().size(), 1u);
  EXPECT_EQ(sim::StartedPrograms()[0].program, "<shell>");
  EXPECT_EQ(sim::StartedPrograms()[0].commandLine, HomePageUrl);
}

TEST_F(Buttons, WebButtonStartsNothingWithoutTheWindowsFolder) {
  sim::SetWindowsFolder("");
  Start();
  sim::UserClick(Ctl::Command3);
  EXPECT_TRUE(sim::StartedPrograms().empty());
}

TEST_F(Buttons, ServerChosenDuringARunCountsForTheNext) {
  sim::SetServer(kServerHosts[1], {DaytimeLine(26, 12, 18, 10, 0, 0)});
  ServeCurrentTime();
  Start();
  const int base = sim::YieldCount();
  sim::AtYield(base + 3, [] { plat::SetListIndex(Ctl::Combo1, 1); });
  sim::UserClick(Ctl::Command1);
  sim::UserClick(Ctl::Command1);
  const auto hosts = sim::ConnectedHosts();
  ASSERT_EQ(hosts.size(), 2u);
  EXPECT_EQ(hosts[0], std::string(kServerHosts[0]) + ":13");
  EXPECT_EQ(hosts[1], std::string(kServerHosts[1]) + ":13");
}

}  // namespace
}  // namespace zv::test
