// The clock service's one loop, on its worker thread: the pipe's clients,
// the run's sockets and timers, the address watch and the service manager's
// requests, all waited for together with no window and no message queue.
#pragma once

#include "platform/win32/win32.h"

namespace zv::win32::service {

// What the service manager's handler hands to the loop (any thread).
void RequestStop();
void RequestResume();

// Opens the pipe (the first instance, or nothing) and runs the loop until a
// stop is asked. False at once when the pipe could not be created as the
// first of its name; `error` then holds the reason.
bool Run(DWORD& error);

}  // namespace zv::win32::service
