// The tray menu's two options: the sync period and the start at sign-in.
#include "platform/window.h"
#include "settings/settings_store.h"
#include "settings/settings_table.h"
#include "settings/autostart.h"
#include "sync/auto_runs.h"
#include "sync/run_state.h"
#include "ui/form1.h"
#include "sync/run_report.h"
#include "ui/service_client.h"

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
  const SignInChange result = StartupOption ? TurnOffStartAtSignIn() : TurnOnStartAtSignIn();
  StartupOption = StartsAtSignIn();
  if (result == SignInChange::ForEveryUser)
    plat::WarningBox("Zavavizu starts for every user of this PC at sign-in, as its setup program "
                     "installed it; the setup program changes that.",
                     kBoxTitle);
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
