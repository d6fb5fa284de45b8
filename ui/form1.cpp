// Form1's command handlers and the dispatch of control events to them.
#include "ui/form1.h"

#include "platform/process.h"
#include "schedule/sync_schedule.h"
#include "sync/auto_runs.h"
#include "sync/run_state.h"
#include "sync/sync_run.h"
#include "sync/run_report.h"
#include "ui/service_client.h"
#include "ui/tray_rights.h"

namespace zv {

void OpenWebPage(const std::string& sURL) {
  // An elevated copy would hand its rights on to the browser: the shell's own
  // process opens the page then.
  if (plat::IsElevated()) {
    plat::OpenThroughTheShell(sURL);
    return;
  }
  // By its full path: a search would also look in the program's folder and
  // the current one, where any explorer.exe would run with our rights.
  const std::string folder = plat::WindowsFolder();
  if (folder.empty()) return;
  const std::string explorer = folder + "\\explorer.exe";
  plat::StartProgram(explorer, "\"" + explorer + "\" " + sURL);
}

namespace Form1 {

void FocusSink() {
  // While start-up runs, the handlers it sets off leave the focus alone.
  if (FormReady) plat::SetFocus(Ctl::Text1);
}

void FocusFirstVisible() {
  const ControlDef* first = nullptr;
  for (const ControlDef& d : kControls)
    if (IsTabStop(d) && plat::IsEnabled(d.id) && (!first || d.tabIndex < first->tabIndex)) first = &d;
  if (first) plat::SetFocus(first->id);
}

void Combo1_Click() {
  FocusSink();
  // While the service serves this tray its runs ask from its choice: the
  // user's goes to it. Without it the list's choice is the program's own.
  ServiceTakesServer(plat::ListIndex(Ctl::Combo1));
}

void Command1_Click() {
  FocusSink();
  SyncRequested();
}

void Command2_Click() {
  FocusSink();
  StopRequestedByUser();
}

void Command3_Click() { OpenWebPage(HomePageUrl); }

void VScroll1_Change() {
  FocusSink();
  ApplyPeriodSelector();
  AutomaticRunsChanged();
  ShowTrayTip();
}

void Click(Ctl c) {
  switch (c) {
    case Ctl::Combo1: Combo1_Click(); break;
    case Ctl::Command1: Command1_Click(); break;
    case Ctl::Command2: Command2_Click(); break;
    case Ctl::Command3: Command3_Click(); break;
    case Ctl::mPopRestore: mPopRestore_Click(); break;
    case Ctl::mPopSync: mPopSync_Click(); break;
    case Ctl::mPopStop: mPopStop_Click(); break;
    case Ctl::mPopExit: mPopExit_Click(); break;
    case Ctl::mPopSignIn: mPopSignIn_Click(); break;
    case Ctl::mPopSyncAtStart: mPopSyncAtStart_Click(); break;
    case Ctl::mPopNotices: mPopNotices_Click(); break;
    case Ctl::mPopRestartAdmin: mPopRestartAdmin_Click(); break;
    case Ctl::mPopProtoDaytime: case Ctl::mPopProtoNtp: case Ctl::mPopProtoNts: mPopProtocol_Click(c); break;
    default:
      if (PeriodOfItem(c) >= 0) mPopEvery_Click(PeriodOfItem(c));
      break;
  }
}

void Change(Ctl c) {
  if (c == Ctl::VScroll1) VScroll1_Change();
}

}  // namespace Form1
}  // namespace zv
