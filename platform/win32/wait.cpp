// The live wait: the thread sleeps until input comes or the time is up, and
// lets the message loop run as a yield does whenever input comes.
#include "platform/wait.h"

#include <algorithm>

#include "platform/win32/win32.h"

namespace zv::plat {

bool WaitLive(std::uint32_t ms, bool (*keepWaiting)()) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return true;
    const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 0x7FFFFFFF));
    if (MsgWaitForMultipleObjectsEx(0, nullptr, slice, QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0) {
      Yield();
      if (win32::g_quitSeen || (keepWaiting && !keepWaiting())) return false;
    }
  }
}

}  // namespace zv::plat
