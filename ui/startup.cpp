// Start-up and shut-down: Form1's load and unload events.
#include <cstdlib>
#include <cstring>

#include "platform/instance.h"
#include "platform/process.h"
#include "platform/settings_store.h"
#include "platform/timer.h"
#include "schedule/date_time.h"
#include "schedule/sync_schedule.h"
#include "schedule/time_stamp.h"
#include "settings/autostart.h"
#include "settings/settings_store.h"
#include "settings/settings_table.h"
#include "sync/auto_runs.h"
#include "sync/nts/nts_run.h"
#include "sync/protocol.h"
#include "sync/run_state.h"
#include "sync/run_report.h"
#include "ui/form1.h"
#include "ui/service_client.h"
#include "ui/tray.h"
#include "ui/tray_notice.h"

namespace zv {

namespace {
constexpr const char* kRunUnderWay = "Synchronizing; please wait...";
constexpr const char* kSuccess = "Successful synchronization!";

// The set a stored success came with, for the tip: only when all of it was
// stored beside that success; otherwise the tip has no "Set" line.
void RestoreLastSet(const std::string& status) {
  LastSetLocal = {};
  LastOffset100ns = 0;
  LastAccuracyMs = -1;
  LastSetAuthenticated = false;
  LastRunServer.clear();
  if (status != kSuccess) return;
  const std::string text = Form1::Retrieve(kKeyLastSet);
  const char* p = text.c_str();
  long long fields[4] = {};
  for (long long& field : fields) {
    char* end = nullptr;
    field = std::strtoll(p, &end, 10);
    if (end == p || *end != ' ') return;
    p = end + 1;
  }
  const long long at = fields[0], accuracy = fields[2], authenticated = fields[3];
  if (at <= 0 || accuracy < -1 || accuracy > 0x7FFFFFFF || (authenticated != 0 && authenticated != 1) ||
      *p == '\0' || std::strchr(p, ' ') != nullptr)
    return;
  LastSetLocal = SystemTimeAtSerialMs(at);
  LastOffset100ns = fields[1];
  LastAccuracyMs = static_cast<std::int32_t>(accuracy);
  LastSetAuthenticated = authenticated == 1;
  LastRunServer = p;
}

// Beside the status: the set behind a success, or nothing after any other
// outcome, so that a restart never tells of a set it does not know.
void StoreLastSet(const std::string& storedStatus) {
  if (storedStatus != kSuccess || LastSetLocal.wYear == 0 || LastRunServer.empty()) {
    Form1::Save(kKeyLastSet, "");
    return;
  }
  const std::int64_t at = ToSerialSeconds(FromSystemTime(LastSetLocal)) * 1000 + LastSetLocal.wMilliseconds;
  Form1::Save(kKeyLastSet, NumberText(at) + " " + NumberText(LastOffset100ns) + " " +
                               NumberText(LastAccuracyMs) + (LastSetAuthenticated ? " 1 " : " 0 ") + LastRunServer);
}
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
  // Server choice; selecting raises the list's click. The list shows the
  // protocol's servers, so the protocol is read first.
  ChosenProtocol = ProtocolFromText(plat::GetSetting(kAppTitle, kSectionOptions, kKeyProtocol, ""));
  const int nist = ReadNumberSetting(kServerSetting, kServerCount - 1);
  const int nts = ReadNumberSetting(kNtsServerSetting, kNtsServerCount - 1);
  ShowServerList(ChosenProtocol == Protocol::Nts ? nist : -1, ChosenProtocol == Protocol::Nts ? -1 : nts);
  plat::SetListIndex(Ctl::Combo1, ChosenProtocol == Protocol::Nts ? nts : nist);

  // Sync period: a value the selector already has raises no change, so the
  // one-hour period is armed here; otherwise no automatic run would come
  // until the first sync by hand.
  const int target = 12 - ReadNumberSetting(kHowOftenValue);
  const int before = plat::ScrollValue(Ctl::VScroll1);
  plat::SetScrollValue(Ctl::VScroll1, target);
  if (target == before && 12 - target >= 1) ChangeInterval(12 - target);

  // The clock-display option: only 1 turns it on.
  ClockDisplayOption = ReadNumberSetting(kClockDispSetting) == 1;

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
  // Nothing stored: the first start ever, which says where the program went.
  NoteFirstStart(status.empty() && plat::GetSetting(kAppTitle, kSectionOptions, kKeyWelcomed, "") != "1");
  FormReady = true;
  plat::SetText(Ctl::Label1, status.empty() ? "Ready" : status);

  // Beside the steps above, which stay as they were: the tip tells the state,
  // and with "SyncAtStart" one run follows, as a timer tick would.
  SyncAtStartOption = plat::GetSetting(kAppTitle, kSectionOptions, kKeySyncAtStart, "") == "1";
  NoticesOption = plat::GetSetting(kAppTitle, kSectionOptions, kKeyNotices, "1") != "0";
  LastRunStatus = plat::GetText(Ctl::Label1);
  RestoreLastSet(LastRunStatus);
  ShowTrayTip();
  ShowFirstStartNotice();
  ScheduleStartUpRun();
  // Where the clock service runs, its runs stand in for these.
  ConnectToService();
}

void Form1::Form_QueryUnload() {
  // Closing is never refused and asks nothing.
}

void Form1::Form_Unload() {
  // A run of the clock service's is not cut short by this close: it goes on
  // there, and what it ends with the service tells the next start. The texts
  // stored before it stand meanwhile.
  if (!ServiceConnected() || !ServiceView().busy) {
    const std::string status = plat::GetText(Ctl::Label1);
    const std::string stored = status == kRunUnderWay ? "Synchronization aborted at " + TimeStampNow() : status;
    Save(kKeyStatus, stored);
    StoreLastSet(stored);
    Save(kKeyBefore, plat::GetText(Ctl::Label4));
    Save(kKeyAfter, plat::GetText(Ctl::Label5));
  }
  StoreServerChoices();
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
