// Window-less timers: the thread's message loop calls a trampoline that finds
// the procedure armed under the tick's id.
#include <map>

#include "platform/timer.h"
#include "platform/win32/win32.h"

namespace zv::plat {

namespace {
std::map<UINT_PTR, TimerProc> g_procs;

void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
  auto it = g_procs.find(id);
  if (it != g_procs.end() && it->second) it->second();
}
}  // namespace

std::uint32_t SetTimer(std::uint32_t intervalMs, TimerProc proc) {
  const UINT_PTR id = ::SetTimer(nullptr, 0, intervalMs, Tick);
  if (id != 0) g_procs[id] = proc;
  return static_cast<std::uint32_t>(id);
}

void KillTimer(std::uint32_t id) {
  if (id == 0) return;
  ::KillTimer(nullptr, id);
  g_procs.erase(id);
}

}  // namespace zv::plat
