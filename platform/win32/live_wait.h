// Waiting for a kernel object on the window's thread with the message loop
// live, as a yield runs it, so that the window and the tray answer meanwhile.
#pragma once

#include "platform/net.h"
#include "platform/win32/win32.h"

namespace zv::win32 {

enum class Waited { Signalled, TimedOut, GaveUp };

// Waits for `h` until `deadline` (GetTickCount64), letting the message loop
// run as a yield does whenever input comes; asks `keep` (if any) after each
// turn. Gives up as soon as the quit has been seen.
Waited PumpUntil(HANDLE h, ULONGLONG deadline, plat::KeepWaiting keep);

}  // namespace zv::win32
