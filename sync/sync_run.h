// One synchronisation run, from request to clock change.
#pragma once

#include <string>

namespace zv {

// The one entry of every run, whatever started it: starts a run and
// returns when it has ended; does nothing while one runs. `serverIndex`
// names the server list's entry to ask; -1 asks the selected one.
void RunSync(int serverIndex);
// RunSync(-1): the button, the tray item, and the sync timer's procedure.
void SyncNow();
// Ends a run early with `sMessage` in the status box.
void EndSync(std::string sMessage);
// All seven progress lamps back to idle, Shape1 first.
void ResetProgressLamps();

}  // namespace zv
