// The system's news that may call for a run: resume from sleep and a change
// of the machine's addresses.
#include "sync/auto_runs.h"
#include "ui/form1.h"

namespace zv::Form1 {

void Form_Resume() { OnResume(); }

void Form_NetworkChanged() { OnNetworkChange(); }

}  // namespace zv::Form1
