// The tray menu's two options: the sync period and the start at sign-in.
#include "platform/window.h"
#include "settings/settings_store.h"
#include "settings/settings_table.h"
#include "settings/sign_in.h"
#include "sync/auto_runs.h"
#include "sync/run_state.h"
#include "ui/form1.h"
#include "ui/service_client.h"
#include "ui/tray_picture.h"

namespace zv::Form1 {

namespace {
constexpr const char* kBoxTitle = "Zavavizu";
}  // namespace

void mPopEvery_Click(int Index) {
  // Through the selector, so that its change handling runs as for a scroll:
  // the period display, the timer, the next update, and the period stored
  // at exit. Choosing the period in force changes nothing.
  if (ServiceTakesPeriod(Index)) return;
  plat::SetScrollValue(Ctl::VScroll1, 12 - Index);
}

void ToggleStartAtSignIn() {
  // The change waits for the task scheduler with the window live, so the
  // item can come again meanwhile: that one is dropped.
  static bool busy = false;
  if (busy) return;
  busy = true;
  const SignInChange result = StartupOption ? TurnOffStartAtSignIn() : TurnOnStartAtSignIn();
  busy = false;
  if (FormClosed) return;
  StartupOption = StartsAtSignIn();
  if (result == SignInChange::NeedsRights)
    plat::WarningBox("Administrator rights are needed to change the start at sign-in. "
                     "Start Zavavizu as administrator and try again.",
                     kBoxTitle);
  else if (result == SignInChange::Managed)
    plat::WarningBox("The start at sign-in is managed by an administrator; Zavavizu cannot change it.",
                     kBoxTitle);
  else if (result == SignInChange::Unprotected)
    ShowUnprotectedNotice();
  else if (result == SignInChange::Failed)
    plat::WarningBox("The start at sign-in could not be changed.", kBoxTitle);
}

void mPopSyncAtStart_Click() {
  if (ServiceTakesSyncAtStart()) return;
  SyncAtStartOption = !SyncAtStartOption;
  Save2(kSectionOptions, kKeySyncAtStart, SyncAtStartOption ? 1 : 0);
  AutomaticRunsChanged();
  ShowTrayTip();
}

void mPopNotices_Click() {
  if (ServiceTakesNotices()) return;
  NoticesOption = !NoticesOption;
  Save2(kSectionOptions, kKeyNotices, NoticesOption ? 1 : 0);
}

void ShowUnprotectedNotice() {
  plat::WarningBox("Zavavizu can start with full rights at sign-in only from a protected folder, "
                   "such as the one the setup program installs to. "
                   "It will start at sign-in with your usual rights.",
                   kBoxTitle);
}

void ShowTrayChecks() {
  const int hours = 12 - plat::ScrollValue(Ctl::VScroll1);
  for (int h = 0; h < kPeriodItemCount; ++h) plat::SetChecked(PeriodItem(h), h == hours);
  plat::SetChecked(Ctl::mPopSignIn, StartupOption);
  plat::SetChecked(Ctl::mPopSyncAtStart, SyncAtStartOption);
  plat::SetChecked(Ctl::mPopNotices, NoticesOption);
  ShowProtocolChecks();
  ShowServiceChecks();
}

}  // namespace zv::Form1
