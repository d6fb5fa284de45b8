// Start-up and shut-down: Form1's load and unload events.
#include "platform/instance.h"
#include "platform/process.h"
#include "platform/settings_store.h"
#include "platform/timer.h"
#include "schedule/sync_schedule.h"
#include "schedule/time_stamp.h"
#include "settings/autostart.h"
#include "settings/settings_store.h"
#include "settings/settings_table.h"
#include "sync/auto_runs.h"
#include "sync/protocol.h"
#include "sync/run_state.h"
#include "ui/form1.h"
#include "ui/service_client.h"
#include "ui/tray.h"
#include "sync/run_report.h"

namespace zv {

namespace {
constexpr const char* kRunUnderWay = "Synchronizing; please wait...";
}  // namespace

void Form1::Form_Load() {
  Syncing = false;
  FormReady = false;
  FormClosed = false;

  // A second copy ends before it reads or shows anything; the user who
  // started it sees the running copy's window come up.
  if (plat::PreviousInstanceRunning()) {
    plat::AskPreviousInstanceToShow();
    plat::EndProcess();
  }
  // Server choice; selecting raises the list's click.
  plat::SetListIndex(Ctl::Combo1,
                     ReadNumberSetting(kServerSetting, plat::ListCount(Ctl::Combo1) - 1));

  // Sync period: a value the selector already has raises no change, so the
  // one-hour period is armed here; otherwise no automatic run would come
  // until the first sync by hand.
  const int target = 12 - ReadNumberSetting(kHowOftenValue);
  const int before = plat::ScrollValue(Ctl::VScroll1);
  plat::SetScrollValue(Ctl::VScroll1, target);
  if (target == before && 12 - target >= 1) ChangeInterval(12 - target);

  // The clock-display option: only 1 turns it on.
  ClockDisplayOption = ReadNumberSetting(kClockDispSetting) == 1;

  ChosenProtocol = ProtocolFromText(plat::GetSetting(kAppTitle, kSectionOptions, kKeyProtocol, ""));

  // Started at sign-in by the user's Run entry, or by the machine's for
  // every user; never by both.
  StartupOption = RefreshAutoStart();
  if (StartupOption) DropEntryBesideMachineEntry();
  StartupOption = StartupOption || StartsForEveryUser();

  plat::SetText(Ctl::Label4, Retrieve(kKeyBefore));
  plat::SetText(Ctl::Label5, Retrieve(kKeyAfter));

  plat::ShowForm();
  AddTrayIcon();
  plat::SetFormState(plat::WindowState::Minimized);  // Resize hides it into the tray

  const std::string status = Retrieve(kKeyStatus);
  FormReady = true;
  plat::SetText(Ctl::Label1, status.empty() ? "Ready" : status);

  // Beside the steps above, which stay as they were: the tip tells the state,
  // and with "SyncAtStart" one run follows, as a timer tick would.
  SyncAtStartOption = plat::GetSetting(kAppTitle, kSectionOptions, kKeySyncAtStart, "") == "1";
  NoticesOption = plat::GetSetting(kAppTitle, kSectionOptions, kKeyNotices, "1") != "0";
  LastRunStatus = plat::GetText(Ctl::Label1);
  ShowTrayTip();
  ScheduleStartUpRun();
  // Where the clock service runs, its runs stand in for these.
  ConnectToService();
}

void Form1::Form_QueryUnload() {
  // Closing is never refused and asks nothing.
}

void Form1::Form_Unload() {
  const std::string status = plat::GetText(Ctl::Label1);
  Save(kKeyStatus, status == kRunUnderWay ? "Synchronization aborted at " + TimeStampNow() : status);
  Save(kKeyBefore, plat::GetText(Ctl::Label4));
  Save(kKeyAfter, plat::GetText(Ctl::Label5));
  Save2(kSectionServers, kKeyServerSetting, plat::ListIndex(Ctl::Combo1));
  Save2(kSectionHowOften, kKeyValue, 12 - plat::ScrollValue(Ctl::VScroll1));
  Save2(kSectionOptions, kKeySyncAtStart, SyncAtStartOption ? 1 : 0);
  StoreProtocol();
  plat::KillTimer(TimerID);
  StopAutomaticRuns();
  plat::StopWatchingNetwork();
  RemoveTrayIcon();
  // A run still waiting in a yield must leave the window and the icon alone.
  FormClosed = true;
}

}  // namespace zv
