// The service's form: the events the platform raises into the window's
// logic, and the run's calls to the tray, without a window. A run reports
// through these exactly as in the tray program; here each becomes a step
// pushed to the pipe's clients, and the tray's own rules (ui/) decide what
// the user sees of it (the warning picture, a notice's advice).
#include "platform/window.h"
#include "schedule/sync_schedule.h"
#include "service/clock_service.h"
#include "service/service_options.h"
#include "sync/auto_runs.h"
#include "sync/run_state.h"
#include "sync/run_report.h"

namespace zv::Form1 {

void Form_Load() {}
void Form_QueryUnload() {}
void Form_Unload() {}
void Form_Resize() {}
void Form_MouseMove(std::int16_t, std::int16_t, float, float) {}
void Click(Ctl) {}
void Change(Ctl c) {
  if (c != Ctl::VScroll1) return;
  ApplyPeriodSelector();
  AutomaticRunsChanged();
}
void Form_KeyEscape() {}
void PostedCommand(std::uint8_t) {}
void Form_Resume() { OnResume(); }
void Form_NetworkChanged() { OnNetworkChange(); }
void Form_ShowRequest() {}

void ChangeIcon(bool RestoreBack) {
  // A run begins: whom it asks, before anything else it says.
  if (!RestoreBack) service::Push({pipe::StepKind::Server, 0, false, LastRunServer});
  service::Push({pipe::StepKind::Picture,
                 static_cast<std::uint8_t>(RestoreBack ? pipe::Picture::Normal : pipe::Picture::Busy), false,
                 ""});
}

// Each tray draws its own tip from the steps it was sent.
void ShowTrayTip() {}

// A failure that needs the user: the clients hear of it unless it was
// stopped or notices are off; each tray tells it once in a row by its rules.
void ShowRunOutcome(const std::string& status) {
  if (StopRequested || !service::NoticesOn || status == "Successful synchronization!") return;
  service::Push({pipe::StepKind::Notice, 0, false, status});
}

}  // namespace zv::Form1
