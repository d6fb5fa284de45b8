// The live wait: the thread sleeps until input comes or the time is up, and
// lets the message loop run as a yield does whenever input comes.
#include "platform/wait.h"

#include <algorithm>

#include "platform/win32/form_state.h"
#include "platform/win32/win32.h"

namespace zv::plat {

bool WaitLive(std::uint32_t ms, bool (*keepWaiting)()) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return true;
    const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 0x7FFFFFFF));
    HANDLE pipe[2];
    const DWORD n = win32::PipeWaitHandles(pipe);
    const DWORD r = MsgWaitForMultipleObjectsEx(n, n ? pipe : nullptr, slice, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (r < WAIT_OBJECT_0 + n || r == WAIT_OBJECT_0 + n) {
      // The pipe's news or input: a yield takes both.
      Yield();
      if (win32::g_quitSeen || (keepWaiting && !keepWaiting())) return false;
    }
  }
}

}  // namespace zv::plat
