// The system's news that may call for a run: resume from sleep and a change
// of the machine's addresses.
#include "sync/auto_runs.h"
#include "ui/form1.h"
#include "ui/service_client.h"

namespace zv::Form1 {

// The service has these runs of its own.
void Form_Resume() {
  if (!ServiceConnected()) OnResume();
}

void Form_NetworkChanged() {
  if (!ServiceConnected()) OnNetworkChange();
}

}  // namespace zv::Form1
