// The live wait: MsgWaitForMultipleObjectsEx with a yield per turn; and the
// table of watched sockets, whose events come to the window as messages.
#include "platform/win32/live_wait.h"

#include <algorithm>
#include <vector>

#include "platform/win32/form_state.h"
#include "platform/win32/winsock_api.h"
#include "platform/window.h"

namespace zv::win32 {

namespace {

// One turn: sleeps until input comes or `deadline`, then runs the loop once.
// Signalled: `h` (if any) was set. GaveUp: the quit was seen or `keep` said no.
enum class Turn { Idle, Signalled, Pumped, GaveUp };
Turn OneTurn(HANDLE h, ULONGLONG now, ULONGLONG deadline, plat::KeepWaiting keep,
             WakeHandler onWake = nullptr, void* owner = nullptr) {
  const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 0x7FFFFFFF));
  // `h` first, then the service pipe's events.
  HANDLE handles[3];
  DWORD count = 0;
  if (h) handles[count++] = h;
  const DWORD pipeAt = count;
  count += PipeWaitHandles(handles + count);
  const DWORD r = MsgWaitForMultipleObjectsEx(count, count ? handles : nullptr, slice, QS_ALLINPUT,
                                              MWMO_INPUTAVAILABLE);
  if (h && r == WAIT_OBJECT_0) return Turn::Signalled;
  if (r >= WAIT_OBJECT_0 + pipeAt && r < WAIT_OBJECT_0 + count) {
    ServePipe();
    return g_quitSeen || (keep && !keep()) ? Turn::GaveUp : Turn::Pumped;
  }
  if (r != WAIT_OBJECT_0 + count) return Turn::Idle;
  if (onWake) onWake(owner);
  plat::Yield();
  // Once the quit is seen nothing is left to keep live.
  if (g_quitSeen || (keep && !keep())) return Turn::GaveUp;
  return Turn::Pumped;
}

struct Watched {
  SOCKET sock;
  SocketHandler handler;
  void* owner;
};
std::vector<Watched> g_watched;

std::vector<Watched>::iterator Find(SOCKET s) {
  return std::find_if(g_watched.begin(), g_watched.end(), [s](const Watched& w) { return w.sock == s; });
}

// Drops the entry of `s`; false when it had none.
bool Erase(SOCKET s) {
  const auto it = Find(s);
  if (it == g_watched.end()) return false;
  g_watched.erase(it);
  return true;
}

}  // namespace

Waited PumpUntil(HANDLE h, ULONGLONG deadline, plat::KeepWaiting keep) {
  for (;;) {
    if (WaitForSingleObject(h, 0) == WAIT_OBJECT_0) return Waited::Signalled;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return Waited::TimedOut;
    // Set as the wait sleeps: back at once, so that a caller reading the
    // clock next reads the moment of the wake.
    switch (OneTurn(h, now, deadline, keep)) {
      case Turn::GaveUp: return Waited::GaveUp;
      case Turn::Signalled: return Waited::Signalled;
      default: break;
    }
  }
}

Waited PumpUntilSet(const bool* done, ULONGLONG deadline, plat::KeepWaiting keep,
                    WakeHandler onWake, void* owner) {
  for (;;) {
    if (*done) return Waited::Signalled;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return Waited::TimedOut;
    if (OneTurn(nullptr, now, deadline, keep, onWake, owner) == Turn::GaveUp) return Waited::GaveUp;
  }
}

bool WatchSocket(SOCKET s, long events, SocketHandler handler, void* owner) {
  if (!Alive(g_form)) return false;
  UnwatchSocket(s);
  g_watched.push_back({s, handler, owner});
  // Selecting the events also makes the socket non-blocking.
  if (winsock::WSAAsyncSelect(s, g_form, kSocketMessage, events) != 0) {
    g_watched.pop_back();
    return false;
  }
  return true;
}

void UnwatchSocket(SOCKET s) {
  // No more messages for it; those already queued find no entry.
  if (Erase(s) && Alive(g_form)) winsock::WSAAsyncSelect(s, g_form, 0, 0);
}

void ForgetSocket(SOCKET s) { Erase(s); }

bool RewatchSocket(SOCKET s, SocketHandler handler, void* owner) {
  const auto it = Find(s);
  if (it == g_watched.end()) return false;
  it->handler = handler;
  it->owner = owner;
  return true;
}

void OnSocketMessage(WPARAM wParam, LPARAM lParam) {
  const SOCKET s = static_cast<SOCKET>(wParam);
  const auto it = Find(s);
  if (it == g_watched.end() || !it->handler) return;
  // The handler may unwatch this or other sockets: it gets a copy.
  const Watched w = *it;
  w.handler(w.owner, s, WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam));
}

}  // namespace zv::win32
