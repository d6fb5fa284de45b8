// The tray icon and everything that comes from it: the record, the picture
// swap, the tray mouse events, the hide on minimise and the menu commands.
#include "ui/tray.h"

#include <cmath>
#include <cstring>

#include "platform/process.h"
#include "platform/timer.h"
#include "sync/run_state.h"
#include "sync/sync_run.h"
#include "ui/form1.h"
#include "ui/tray_notice.h"
#include "sync/run_report.h"
#include "ui/service_client.h"
#include "ui/tray_rights.h"

namespace zv {

namespace {

constexpr std::uint32_t kTrayId = 1;
constexpr std::uint32_t kAddFlags = kNifMessage | kNifIcon | kNifTip;

// Mouse messages the tray folds into the pointer's x coordinate.
constexpr int kLeftDown = 513, kLeftUp = 514, kLeftDouble = 515;
constexpr int kRightDown = 516, kRightUp = 517, kRightDouble = 518;
// The shell's word that the user clicked the balloon (NIN_BALLOONUSERCLICK),
// folded in the same way; newer shells' notices send it too.
constexpr int kBalloonClick = 0x405;

// The notice whose balloon was clicked, for the command that acts on it.
NoticeKind g_clickedNotice = NoticeKind::None;

bool g_trayAdded = false;

// The busy picture's delay: armed while a run waits for it, 0 otherwise.
std::uint32_t g_busyTimer = 0;

void StopBusyTimer() {
  if (g_busyTimer == 0) return;
  plat::KillTimer(g_busyTimer);
  g_busyTimer = 0;
}

// Swaps the icon to `picture`; no call when it shows that one already.
void ShowPicture(Ctl picture) {
  const std::uintptr_t icon = plat::PictureIcon(picture);
  if (TrayData.hIcon == icon) return;
  TrayData.hIcon = icon;
  TrayData.uFlags = kNifIcon;
  plat::Shell_NotifyIconA(plat::kNimModify, TrayData);
}

// A run that has gone on this long says so, in its picture and its tip; a
// quicker one is over before anyone could read either, and each change costs
// the shell a round trip.
void BusyTick() {
  StopBusyTimer();
  if (!Syncing || FormClosed) return;
  Form1::ShowTrayTip();  // "Synchronizing..."
  ShowPicture(Ctl::Image1);
}

// At sign-in the taskbar may not be up yet: the add is tried again every
// second for 30 s, and at once when the shell announces itself.
constexpr std::uint32_t kAddRetryMs = 1000;
constexpr int kAddRetries = 30;
std::uint32_t g_addRetryTimer = 0;  // 0: no add pending
int g_addRetriesLeft = 0;

void StopAddRetry() {
  if (g_addRetryTimer == 0) return;
  plat::KillTimer(g_addRetryTimer);
  g_addRetryTimer = 0;
}

// The whole add, with the picture the icon shows now.
bool TryAdd() {
  plat::NotifyIconData record = TrayData;
  record.uFlags = kAddFlags;
  return plat::Shell_NotifyIconA(plat::kNimAdd, record) != 0;
}

[[noreturn]] void GiveUpAdd() {
  plat::WarningBox("Failed to create tray icon!", "Cannot create icon");
  plat::EndProcess();
}

// An add that came late, or again: the shell has only the first record's
// tip, so the long one goes again.
void AddedLate() {
  StopAddRetry();
  g_trayAdded = true;
  SendTrayTip(true);
  ShowFirstStartNotice();
}

void AddRetryTick() {
  if (TryAdd()) {
    AddedLate();
  } else if (--g_addRetriesLeft <= 0) {
    StopAddRetry();
    GiveUpAdd();
  }
}

// Shown, in front, with the focus on the first control the user can see.
void ShowFromTray() {
  plat::SetFormState(plat::WindowState::Normal);
  plat::SetFormVisible(true);
  plat::Yield();
  if (FormClosed) return;  // exit was chosen while events were let through
  plat::BringToForeground();
  Form1::FocusFirstVisible();
}

// A click on a notice: what its text says it does.
void ActOnNotice(NoticeKind kind) {
  const NoticeAction action = ActionOf(kind);
  if (action == NoticeAction::None) return;
  if (action == NoticeAction::RestartAsAdmin) {
    Form1::RestartAsAdministrator();
    return;
  }
  ShowFromTray();
  if (FormClosed) return;
  if (action == NoticeAction::OtherServer) {
    // Chosen in the list as by hand, so that it stays the choice.
    const int next = NextServerIndex();
    plat::SetListIndex(Ctl::Combo1, next);
    Form1::FocusFirstVisible();
  }
  // As "Synchronize now" does: the service's run where it serves this tray.
  if (action == NoticeAction::SyncAgain || action == NoticeAction::OtherServer) Form1::SyncRequested();
}

// What a tray event or a tray menu item asks for and the window carries out
// once the tray handler has returned: a run, or the yield inside a show,
// started there would hold the tray handler, and its guard would drop every
// tray event, "&Stop sync" among them, until the run ended.
// The sign-in toggle is posted too: it may wait for the system's task tool
// and show a box, and neither may hold the tray handler.
enum class TrayCommand : std::uint8_t {
  ShowAndFocus = 1,
  Restore,
  Sync,
  SignIn,
  NoticeClick,
  RestartAsAdmin,
  WeakenProtocol
};

void Post(TrayCommand c) { plat::PostCommand(static_cast<std::uint8_t>(c)); }

}  // namespace

void FillTip(char (&tip)[64], const std::string& text) {
  std::memset(tip, ' ', sizeof tip);
  const std::size_t n = text.size() < sizeof tip ? text.size() : sizeof tip;
  std::memcpy(tip, text.data(), n);
  if (n < sizeof tip) tip[n] = '\0';
}

bool TrayIconAdded() { return g_trayAdded; }

void AddTrayIcon() {
  g_trayAdded = false;
  g_addRetryTimer = 0;
  g_busyTimer = 0;
  TrayData = plat::NotifyIconData{};
  TrayData.cbSize = sizeof(plat::NotifyIconData);
  TrayData.hWnd = plat::FormHandle();
  TrayData.uID = kTrayId;
  TrayData.uFlags = kAddFlags;
  TrayData.uCallbackMessage = kTrayCallbackMessage;
  TrayData.hIcon = plat::PictureIcon(Ctl::Image2);
  FillTip(TrayData.szTip, kFormTag);
  if (plat::Shell_NotifyIconA(plat::kNimAdd, TrayData) != 0) {
    g_trayAdded = true;
    return;
  }
  g_addRetriesLeft = kAddRetries;
  g_addRetryTimer = plat::SetTimer(kAddRetryMs, &AddRetryTick);
  if (g_addRetryTimer == 0) GiveUpAdd();
}

void RemoveTrayIcon() {
  StopAddRetry();
  StopBusyTimer();
  plat::Shell_NotifyIconA(plat::kNimDelete, TrayData);
  g_trayAdded = false;
}

void ReAddTrayIcon() {
  if (g_addRetryTimer != 0) {
    // The shell is up: the pending add may work now.
    if (TryAdd()) AddedLate();
    return;
  }
  if (!g_trayAdded) return;
  // A restarted shell has forgotten the icon: add it whole, with its
  // message and tip, but with the picture it shows now.
  if (TryAdd()) AddedLate();
}

namespace Form1 {

void ChangeIcon(bool RestoreBack) {
  if (!RestoreBack) {
    if (g_busyTimer == 0) g_busyTimer = plat::SetTimer(kBusyPictureDelayMs, &BusyTick);
    return;
  }
  StopBusyTimer();
  // The warning while a failure that needs the user stands.
  ShowPicture(NoteUserFailure(plat::GetText(Ctl::Label1)) ? Ctl::Image4 : Ctl::Image2);
}

void mPopRestore_Click() { Post(TrayCommand::Restore); }

void mPopSync_Click() { Post(TrayCommand::Sync); }

void mPopSignIn_Click() { Post(TrayCommand::SignIn); }

void PostedCommand(std::uint8_t command) {
  if (FormClosed) return;
  switch (static_cast<TrayCommand>(command)) {
    case TrayCommand::ShowAndFocus:
      ShowFromTray();
      break;
    case TrayCommand::Restore:
      if (WindowShown)
        plat::SetFormState(plat::WindowState::Minimized);  // Resize hides it
      else
        ShowFromTray();
      break;
    case TrayCommand::Sync:
      Form1::SyncRequested();
      break;
    case TrayCommand::SignIn:
      ToggleStartAtSignIn();
      break;
    case TrayCommand::NoticeClick:
      ActOnNotice(g_clickedNotice);
      break;
    case TrayCommand::RestartAsAdmin:
      RestartAsAdministrator();
      break;
    case TrayCommand::WeakenProtocol:
      SendWeakeningProtocol();
      break;
  }
}

void PostRestartAsAdmin() { Post(TrayCommand::RestartAsAdmin); }

void PostWeakeningProtocol() { Post(TrayCommand::WeakenProtocol); }

void mPopStop_Click() { StopRequestedByUser(); }

// As "&Show" does: restored, visible and in front.
void Form_ShowRequest() {
  if (!FormClosed) ShowFromTray();
}

void mPopExit_Click() { plat::UnloadForm(); }

}  // namespace Form1

void Form1::Form_Resize() {
  if (FormClosed) return;
  if (plat::GetFormState() == plat::WindowState::Minimized) plat::SetFormVisible(false);
}

// Esc puts the window away as "&Hide" does: minimised, which hides it.
void Form1::Form_KeyEscape() {
  if (FormClosed || !plat::FormVisible()) return;
  plat::SetFormState(plat::WindowState::Minimized);
}

void Form1::Form_MouseMove(std::int16_t, std::int16_t, float x, float) {
  // Tray events arriving while an earlier one is handled (the menu's own
  // loop) are dropped. What the event starts runs after it, so a run never
  // holds this guard.
  static bool InMouseMove = false;
  if (InMouseMove || FormClosed) return;
  InMouseMove = true;

  // The tray puts the message number where the x pixel would be, and x comes
  // in twips at the window's scale: a number matches when it lands on the
  // same whole twip. At 15 twips to the pixel that is x / 15 being the
  // number; at 7.5 (200 %) a pixel has no whole twip of its own.
  const double twips = std::nearbyint(static_cast<double>(x));
  const int dpi = plat::FormDpi();
  auto is = [&](int message) { return twips == std::nearbyint(PixelsToTwips(message, dpi)); };
  if (is(kLeftDouble)) {
    Post(TrayCommand::ShowAndFocus);
  } else if (is(kBalloonClick)) {
    g_clickedNotice = LastNoticeShown();
    Post(TrayCommand::NoticeClick);
  } else if (is(kLeftDown) || is(kLeftUp) || is(kRightDouble) || is(kRightDown)) {
    // nothing
  } else if (is(kRightUp)) {
    if (plat::FormVisible()) {
      if (plat::GetText(Ctl::mPopRestore) == "&Show") plat::SetText(Ctl::mPopRestore, "&Hide");
      WindowShown = true;
    } else {
      if (plat::GetText(Ctl::mPopRestore) == "&Hide") plat::SetText(Ctl::mPopRestore, "&Show");
      WindowShown = false;
    }
    ShowTrayChecks();
    plat::PopupMenu(Ctl::mPopUpSys, Ctl::mPopRestore);
  }

  InMouseMove = false;
}

}  // namespace zv
