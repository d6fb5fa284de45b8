// One synchronisation run, from request to clock change.
#pragma once

#include <string>

namespace zv {

// Starts a run and returns when it has ended; does nothing while one runs.
// Also the sync timer's procedure.
void SyncNow();
// Ends a run early with `sMessage` in the status box.
void EndSync(std::string sMessage);
// All seven progress lamps back to idle, Shape1 first.
void ResetProgressLamps();

}  // namespace zv
