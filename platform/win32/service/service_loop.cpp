// The clock service's loop. Everything the run waits for is an event
// object here: each pipe instance's overlapped connect, read and write, each
// watched socket (WSAEventSelect), the address watch (NotifyAddrChange), and
// the service manager's stop and resume; timers are due times on the tick
// count. One thread runs it, and a yield is one pass of it without waiting,
// as the window's message loop is in the tray.
#include "platform/win32/service/service_loop.h"

#include <algorithm>
#include <vector>

#include "pipe/messages.h"
#include "platform/instance.h"
#include "platform/service_host.h"
#include "platform/timer.h"
#include "platform/wait.h"
#include "platform/win32/live_wait.h"
#include "platform/win32/service/service_paths.h"
#include "platform/win32/winsock_api.h"

#include <sddl.h>
#include "service/clock_service.h"

namespace zv::win32::service {

namespace {

HANDLE g_stop = nullptr;    // set by the handler: stop or shut-down
HANDLE g_resume = nullptr;  // set by the handler: the system resumed
bool g_stopping = false;

// ---- timers ---------------------------------------------------------------
struct Timer {
  std::uint32_t id;
  std::uint32_t intervalMs;
  ULONGLONG dueMs;
  plat::TimerProc proc;
};
std::vector<Timer> g_timers;
std::uint32_t g_nextTimerId = 1;

// ---- sockets --------------------------------------------------------------
struct Watched {
  SOCKET sock;
  HANDLE event;
  SocketHandler handler;
  void* owner;
};
std::vector<Watched> g_watched;

std::vector<Watched>::iterator FindSocket(SOCKET s) {
  return std::find_if(g_watched.begin(), g_watched.end(), [s](const Watched& w) { return w.sock == s; });
}

// ---- the address watch ----------------------------------------------------
using NotifyAddrChangeFn = DWORD(WINAPI*)(PHANDLE, LPOVERLAPPED);
using CancelNotifyFn = BOOL(WINAPI*)(LPOVERLAPPED);
struct AddressWatch {
  HMODULE library = nullptr;
  NotifyAddrChangeFn notify = nullptr;
  CancelNotifyFn cancel = nullptr;
  HANDLE event = nullptr;
  OVERLAPPED ov{};
  bool armed = false;
};
AddressWatch g_addr;

bool ArmAddressWatch() {
  ResetEvent(g_addr.event);
  g_addr.ov = OVERLAPPED{};
  g_addr.ov.hEvent = g_addr.event;
  HANDLE unused = nullptr;
  g_addr.armed = g_addr.notify(&unused, &g_addr.ov) == ERROR_IO_PENDING;
  return g_addr.armed;
}

// ---- the pipe ------------------------------------------------------------
struct Instance {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;  // the pending connect's, then the pending read's
  OVERLAPPED ov{};
  plat::ClientId id = 0;   // 0 while it waits for a client
  bool connectedAtOnce = false;  // the client came before the connect was asked
  std::uint8_t buffer[pipe::kMaxMessageBytes];
};
// Pointers: a pending operation's OVERLAPPED and buffer must not move.
std::vector<Instance*> g_instances;
plat::ClientId g_nextClient = 1;
// At most this many clients at once, so that every handle fits one wait.
constexpr std::size_t kMaxClients = 24;

// SYSTEM and Administrators full; the service's own SID full (it makes the
// further instances); interactive users read, write and set the read mode,
// but not FILE_CREATE_PIPE_INSTANCE (which the generic write right holds): no
// user may add an instance of this name to answer another user's tray.
std::wstring PipeSddl() {
  std::wstring sddl = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x0012018B;;;IU)";
  const std::wstring self = ServiceSidText();
  if (!self.empty()) sddl += L"(A;;GA;;;" + self + L")";
  return sddl;
}

PSECURITY_DESCRIPTOR g_pipeSd = nullptr;

Instance* NewInstance(bool first, DWORD& error) {
  SECURITY_ATTRIBUTES sa{sizeof sa, g_pipeSd, FALSE};
  auto* in = new Instance;
  in->pipe = CreateNamedPipeW(
      L"\\\\.\\pipe\\Zavavizu",
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, &sa);
  if (in->pipe == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    delete in;
    return nullptr;
  }
  in->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  in->ov.hEvent = in->event;
  if (!ConnectNamedPipe(in->pipe, &in->ov)) {
    const DWORD e = GetLastError();
    if (e == ERROR_PIPE_CONNECTED) {
      in->connectedAtOnce = true;
      SetEvent(in->event);
    } else if (e != ERROR_IO_PENDING) {
      error = e;
      CloseHandle(in->pipe);
      CloseHandle(in->event);
      delete in;
      return nullptr;
    }
  }
  g_instances.push_back(in);
  return in;
}

void CloseInstance(Instance* in) {
  CancelIo(in->pipe);
  DisconnectNamedPipe(in->pipe);
  CloseHandle(in->pipe);
  CloseHandle(in->event);
  g_instances.erase(std::find(g_instances.begin(), g_instances.end(), in));
  delete in;
}

Instance* FindClient(plat::ClientId id) {
  for (Instance* in : g_instances)
    if (in->id == id && id != 0) return in;
  return nullptr;
}

bool StartRead(Instance* in) {
  ResetEvent(in->event);
  in->ov = OVERLAPPED{};
  in->ov.hEvent = in->event;
  if (ReadFile(in->pipe, in->buffer, sizeof in->buffer, nullptr, &in->ov)) {
    SetEvent(in->event);  // done at once; the loop takes it as any other
    return true;
  }
  const DWORD e = GetLastError();
  return e == ERROR_IO_PENDING || e == ERROR_MORE_DATA;
}

// A client went: forget it and its instance.
void Gone(Instance* in) {
  const plat::ClientId id = in->id;
  CloseInstance(in);
  zv::service::ClientGone(id);
}

void OnInstanceSignalled(Instance* in) {
  DWORD got = 0;
  // A connect that was done at once has no operation to ask about.
  const BOOL ok = in->connectedAtOnce || GetOverlappedResult(in->pipe, &in->ov, &got, FALSE);
  const DWORD e = ok ? ERROR_SUCCESS : GetLastError();
  in->connectedAtOnce = false;
  if (in->id == 0) {
    // A client connected; the next one gets a new instance.
    DWORD unused = 0;
    if (!ok) {
      CloseInstance(in);
      NewInstance(false, unused);
      return;
    }
    const std::size_t clients = g_instances.size() - 1;
    in->id = g_nextClient++;
    NewInstance(false, unused);
    if (clients >= kMaxClients || !StartRead(in)) {
      CloseInstance(in);
      return;
    }
    zv::service::ClientConnected(in->id);
    return;
  }
  if (!ok && e != ERROR_MORE_DATA) return Gone(in);
  const plat::ClientId id = in->id;
  if (!ok) {
    // Longer than any message: the service closes this client.
    const std::uint8_t* data = in->buffer;
    zv::service::ClientMessage(id, data, pipe::kMaxMessageBytes + 1);
    return;
  }
  std::vector<std::uint8_t> message(in->buffer, in->buffer + got);
  if (!StartRead(in)) return Gone(in);
  // The service may drop this client or run a whole run from here.
  zv::service::ClientMessage(id, message.data(), message.size());
}

// The service manager asked to stop: once, from whichever loop saw it. A
// run under way is asked to end and ends without a word; every wait gives up.
void Stopping() {
  if (g_stopping) return;
  g_stopping = true;
  zv::service::Stop();
}

// ---- one pass --------------------------------------------------------------
ULONGLONG NextTimerDue() {
  ULONGLONG due = ~0ULL;
  for (const Timer& t : g_timers) due = std::min(due, t.dueMs);
  return due;
}

bool RunDueTimer() {
  const ULONGLONG now = GetTickCount64();
  for (Timer& t : g_timers) {
    if (t.dueMs > now) continue;
    t.dueMs = now + t.intervalMs;  // periodic, as a window's timer
    const plat::TimerProc proc = t.proc;
    if (proc) proc();
    return true;
  }
  return false;
}

// Waits up to `ms` for anything (and for `extra`, if given); handles one
// thing that came. Signalled: `extra` was set.
enum class Came { Nothing, Handled, Extra, Stop };
Came OnePass(DWORD ms, HANDLE extra, WakeHandler onWake = nullptr, void* owner = nullptr) {
  // What the run gave the clients to see since the loop last waited, as one
  // message each, before it may wait; a yield's pass (no wait) adds to it.
  if (ms != 0) zv::service::SendSteps();
  if (RunDueTimer()) return Came::Handled;
  std::vector<HANDLE> handles{g_stop, g_resume};
  if (g_addr.armed) handles.push_back(g_addr.event);
  const std::size_t instancesAt = handles.size();
  for (Instance* in : g_instances) handles.push_back(in->event);
  const std::size_t socketsAt = handles.size();
  // A socket between two handlers is left out: its events wait, recorded,
  // for the next one, as a window's queued messages would.
  std::vector<SOCKET> waitedSockets;
  for (const Watched& w : g_watched)
    if (w.handler) {
      handles.push_back(w.event);
      waitedSockets.push_back(w.sock);
    }
  const std::size_t extraAt = handles.size();
  if (extra) handles.push_back(extra);
  const ULONGLONG now = GetTickCount64();
  const ULONGLONG due = NextTimerDue();
  if (due != ~0ULL) ms = static_cast<DWORD>(std::min<ULONGLONG>(ms, due > now ? due - now : 0));
  const DWORD count = static_cast<DWORD>(std::min<std::size_t>(handles.size(), MAXIMUM_WAIT_OBJECTS));
  const DWORD r = WaitForMultipleObjects(count, handles.data(), FALSE, ms);
  if (r == WAIT_TIMEOUT) return RunDueTimer() ? Came::Handled : Came::Nothing;
  if (r >= WAIT_OBJECT_0 + count) return Came::Nothing;
  const std::size_t i = r - WAIT_OBJECT_0;
  // A socket's news woke the wait: a reader that asked to be woken looks at
  // its socket before the socket's handler runs, so its reply is stamped as
  // it came. Nothing else wakes it.
  if (onWake && i >= socketsAt && i < extraAt) onWake(owner);
  if (i == 0) {
    Stopping();
    return Came::Stop;
  }
  if (i == 1) {
    ResetEvent(g_resume);
    Form1::Form_Resume();
    return Came::Handled;
  }
  if (g_addr.armed && i == 2) {
    ArmAddressWatch();
    Form1::Form_NetworkChanged();
    return Came::Handled;
  }
  if (i < socketsAt) {
    OnInstanceSignalled(g_instances[i - instancesAt]);
    return Came::Handled;
  }
  if (i < extraAt) {
    const auto found = FindSocket(waitedSockets[i - socketsAt]);
    if (found == g_watched.end()) return Came::Handled;
    const Watched w = *found;
    WSANETWORKEVENTS ne{};
    if (winsock::WSAEnumNetworkEvents(w.sock, w.event, &ne) != 0) {
      ResetEvent(w.event);
      return Came::Handled;
    }
    static const struct {
      long bit;
      int index;
    } kEvents[] = {{FD_CONNECT, FD_CONNECT_BIT}, {FD_READ, FD_READ_BIT}, {FD_WRITE, FD_WRITE_BIT},
                   {FD_CLOSE, FD_CLOSE_BIT}};
    for (const auto& e : kEvents) {
      if ((ne.lNetworkEvents & e.bit) == 0) continue;
      // The handler may unwatch this socket or another.
      const auto it = FindSocket(w.sock);
      if (it == g_watched.end() || !it->handler) break;
      const Watched now = *it;
      now.handler(now.owner, now.sock, e.bit, ne.iErrorCode[e.index]);
    }
    return Came::Handled;
  }
  return Came::Extra;
}

}  // namespace

void RequestStop() { SetEvent(g_stop); }
void RequestResume() { SetEvent(g_resume); }

bool Run(DWORD& error) {
  g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_resume = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(PipeSddl().c_str(), SDDL_REVISION_1, &g_pipeSd,
                                                            nullptr)) {
    error = GetLastError();
    return false;
  }
  // Only the first instance of the name: a server that was there before
  // the service is never shared with. The flag is the guard; the look
  // before it (which connects to nothing) also catches a system that lets
  // the flag pass, as Wine does.
  if (WaitNamedPipeW(L"\\\\.\\pipe\\Zavavizu", 1) || GetLastError() != ERROR_FILE_NOT_FOUND) {
    error = ERROR_PIPE_BUSY;
    return false;
  }
  if (!NewInstance(true, error)) return false;
  zv::service::Start();
  while (!g_stopping) OnePass(INFINITE, nullptr);
  zv::service::SendSteps();
  while (!g_instances.empty()) CloseInstance(g_instances.back());
  plat::StopWatchingNetwork();
  return true;
}

}  // namespace zv::win32::service

namespace zv::win32 {
using namespace zv::win32::service;

// ---- what the run's platform calls reach -------------------------------------

Waited PumpUntil(HANDLE h, ULONGLONG deadline, plat::KeepWaiting keep) {
  for (;;) {
    if (WaitForSingleObject(h, 0) == WAIT_OBJECT_0) return Waited::Signalled;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return Waited::TimedOut;
    const Came c = OnePass(static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 0x7FFFFFFF)), h);
    if (c == Came::Extra) return Waited::Signalled;
    if (g_stopping || (c == Came::Handled && keep && !keep())) return Waited::GaveUp;
  }
}

Waited PumpUntilSet(const bool* done, ULONGLONG deadline, plat::KeepWaiting keep, WakeHandler onWake,
                    void* owner) {
  for (;;) {
    if (*done) return Waited::Signalled;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return Waited::TimedOut;
    const Came c =
        OnePass(static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 0x7FFFFFFF)), nullptr, onWake, owner);
    if (g_stopping || (c == Came::Handled && keep && !keep())) return Waited::GaveUp;
  }
}

bool WatchSocket(SOCKET s, long events, SocketHandler handler, void* owner) {
  UnwatchSocket(s);
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ev) return false;
  // Selecting the events also makes the socket non-blocking.
  if (winsock::WSAEventSelect(s, ev, events) != 0) {
    CloseHandle(ev);
    return false;
  }
  g_watched.push_back({s, ev, handler, owner});
  return true;
}

void UnwatchSocket(SOCKET s) {
  const auto it = FindSocket(s);
  if (it == g_watched.end()) return;
  winsock::WSAEventSelect(s, nullptr, 0);
  CloseHandle(it->event);
  g_watched.erase(it);
}

void ForgetSocket(SOCKET s) {
  const auto it = FindSocket(s);
  if (it == g_watched.end()) return;
  CloseHandle(it->event);
  g_watched.erase(it);
}

bool RewatchSocket(SOCKET s, SocketHandler handler, void* owner) {
  const auto it = FindSocket(s);
  if (it == g_watched.end()) return false;
  it->handler = handler;
  it->owner = owner;
  return true;
}

void OnSocketMessage(WPARAM, LPARAM) {}

}  // namespace zv::win32

// ---- platform calls of the run, window-less ------------------------------------
namespace zv::plat {

void Yield() {
  // Everything that has come, nothing waited for; a stop ends every wait.
  for (int i = 0; i < 64; ++i) {
    if (win32::service::OnePass(0, nullptr) != win32::service::Came::Handled) break;
  }
}

bool WaitLive(std::uint32_t ms, bool (*keepWaiting)()) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return true;
    const auto c = win32::service::OnePass(static_cast<DWORD>(deadline - now), nullptr);
    if (win32::service::g_stopping || (c == win32::service::Came::Handled && keepWaiting && !keepWaiting()))
      return false;
  }
}

std::uint32_t SetTimer(std::uint32_t intervalMs, TimerProc proc) {
  const std::uint32_t id = win32::service::g_nextTimerId++;
  win32::service::g_timers.push_back({id, intervalMs, GetTickCount64() + intervalMs, proc});
  return id;
}

void KillTimer(std::uint32_t id) {
  auto& t = win32::service::g_timers;
  t.erase(std::remove_if(t.begin(), t.end(), [id](const auto& x) { return x.id == id; }), t.end());
}

void WatchNetwork() {
  auto& a = win32::service::g_addr;
  if (a.armed) return;
  if (!a.library) {
    a.library = win32::LoadSystemLibrary(L"iphlpapi.dll");
    if (!a.library) return;
    a.notify = reinterpret_cast<win32::service::NotifyAddrChangeFn>(
        reinterpret_cast<void*>(GetProcAddress(a.library, "NotifyAddrChange")));
    a.cancel = reinterpret_cast<win32::service::CancelNotifyFn>(
        reinterpret_cast<void*>(GetProcAddress(a.library, "CancelIPChangeNotify")));
    a.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  if (a.notify && a.cancel && a.event) win32::service::ArmAddressWatch();
}

void StopWatchingNetwork() {
  auto& a = win32::service::g_addr;
  if (!a.armed) return;
  a.cancel(&a.ov);
  a.armed = false;
}

void AskPreviousInstanceToShow() {}

bool SendToClient(ClientId client, const std::uint8_t* data, std::size_t size) {
  win32::service::Instance* in = win32::service::FindClient(client);
  if (!in) return false;
  // Each write waits for itself, briefly: a client that does not read its
  // pipe is not waited for.
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD put = 0;
  BOOL ok = WriteFile(in->pipe, data, static_cast<DWORD>(size), &put, &ov);
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    if (WaitForSingleObject(ov.hEvent, 500) != WAIT_OBJECT_0) CancelIoEx(in->pipe, &ov);
    ok = GetOverlappedResult(in->pipe, &ov, &put, TRUE);
  }
  CloseHandle(ov.hEvent);
  return ok && put == size;
}

void DropClient(ClientId client) {
  if (win32::service::Instance* in = win32::service::FindClient(client)) win32::service::CloseInstance(in);
}

namespace {
// A full token that UAC did not filter.
bool Elevated(HANDLE token) {
  TOKEN_ELEVATION elevation{};
  DWORD got = 0;
  return GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &got) &&
         elevation.TokenIsElevated != 0;
}
}  // namespace

bool ClientIsElevatedAdmin(ClientId client) {
  win32::service::Instance* in = win32::service::FindClient(client);
  if (!in || !ImpersonateNamedPipeClient(in->pipe)) return false;
  HANDLE token = nullptr;
  const BOOL opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
  RevertToSelf();
  if (!opened) return false;
  // A filtered administrator's token lists Administrators deny-only: the
  // membership check says no for it, as for a standard user.
  BYTE admins[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof admins;
  BOOL member = FALSE;
  const bool isAdmin = CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size) &&
                       CheckTokenMembership(token, admins, &member) && member;
  const bool elevated = Elevated(token);
  CloseHandle(token);
  if (!isAdmin || !elevated) return false;
  // Where the client's own process token can be read as well (the service
  // usually may not: it belongs to another account), it must agree. This
  // catches an impersonation that handed back some other token, as Wine's
  // hands back the service's own.
  ULONG pid = 0;
  if (!GetNamedPipeClientProcessId(in->pipe, &pid)) return true;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return true;
  HANDLE own = nullptr;
  const BOOL read = OpenProcessToken(process, TOKEN_QUERY, &own);
  CloseHandle(process);
  if (!read) return true;
  const bool agrees = Elevated(own);
  CloseHandle(own);
  return agrees;
}

}  // namespace zv::plat
