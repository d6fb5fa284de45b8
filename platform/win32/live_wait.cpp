// The live wait: MsgWaitForMultipleObjectsEx with a yield per turn.
#include "platform/win32/live_wait.h"

#include <algorithm>

#include "platform/window.h"

namespace zv::win32 {

Waited PumpUntil(HANDLE h, ULONGLONG deadline, plat::KeepWaiting keep) {
  for (;;) {
    if (WaitForSingleObject(h, 0) == WAIT_OBJECT_0) return Waited::Signalled;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return Waited::TimedOut;
    const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 0x7FFFFFFF));
    const DWORD r = MsgWaitForMultipleObjectsEx(1, &h, slice, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (r == WAIT_OBJECT_0 + 1) {
      plat::Yield();
      // Once the quit is seen nothing is left to keep live.
      if (g_quitSeen || (keep && !keep())) return Waited::GaveUp;
    }
  }
}

}  // namespace zv::win32
