// "Restart as administrator" in the tray menu and in the rights notice: the
// way to the right to set the clock when no service holds it.
#include "ui/tray_rights.h"

#include "platform/process.h"
#include "platform/window.h"
#include "sync/auto_runs.h"
#include "sync/run_state.h"
#include "ui/service_client.h"

namespace zv {

bool RestartAsAdminOffered() {
  if (ServiceConnected() || plat::IsElevated()) return false;
  return !plat::HoldsClockRight() || LastRunStatus == kNoRightsStatus;
}

const char* RightsAdvice() {
  if (RestartAsAdminOffered())
    return "Click here to restart Zavavizu as administrator, or choose 'Restart as administrator' in this menu.";
  return "Windows did not let Zavavizu set the clock. An administrator can grant your account the "
         "'Change the system time' right.";
}

void ShowRestartItem() {
  plat::SetShown(Ctl::mPopRestartAdmin, RestartAsAdminOffered());
  plat::SetShield(Ctl::mPopRestartAdmin, true);
}

namespace Form1 {

void mPopRestartAdmin_Click() { PostRestartAsAdmin(); }

namespace {
// The system's prompt has been answered.
void RestartAnswered(plat::ElevatedStart started, std::uint32_t) {
  if (FormClosed) return;
  switch (started) {
    case plat::ElevatedStart::Started:
      // The new copy waits for this one's end before it claims to be the
      // running copy, and finds what this one stored as it closed.
      plat::UnloadForm();
      break;
    case plat::ElevatedStart::Declined:
      break;
    case plat::ElevatedStart::Failed:
      plat::WarningBox("Zavavizu could not be started as administrator.", "Zavavizu");
      break;
  }
}
}  // namespace

void RestartAsAdministrator() {
  if (!RestartAsAdminOffered()) return;
  // The window goes on answering while the system asks; a prompt already
  // up stands for this one.
  plat::StartElevatedCopy(kRestartedSwitch, false, &RestartAnswered);
}

}  // namespace Form1

}  // namespace zv
