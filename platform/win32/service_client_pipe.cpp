// The clock service's pipe, the tray's end: opened without waiting, its
// server's process checked against the one the service manager runs as the
// service, read by a worker that hands each whole message to the window's
// thread (so no loop there ever waits on it), written from that thread.
#include <process.h>

#include <deque>

#include "pipe/messages.h"
#include "platform/service_pipe.h"
#include "platform/win32/form_state.h"

namespace zv::win32 {

namespace {

constexpr wchar_t kServiceName[] = L"Zavavizu";
// A write to the pipe lands in its buffer at once; a service that takes
// none for this long is taken for gone.
constexpr DWORD kWriteWaitMs = 1000;

struct Pipe {
  HANDLE h = INVALID_HANDLE_VALUE;
  HANDLE stop = nullptr;
  HANDLE readDone = nullptr;
  HANDLE writeDone = nullptr;
  HANDLE thread = nullptr;
  HWND window = nullptr;
  plat::ServiceMessageFn onMessage = nullptr;
  plat::ServiceGoneFn onGone = nullptr;
};
Pipe g_pipe;

// What the worker read, for the window's thread, and whether the pipe ended.
CRITICAL_SECTION g_lock;
bool g_lockMade = false;
std::deque<std::vector<std::uint8_t>> g_inbox;
bool g_ended = false;

void MakeLock() {
  if (g_lockMade) return;
  InitializeCriticalSection(&g_lock);
  g_lockMade = true;
}

// The running service's process, 0 when it has none (stopped, or unknown).
DWORD ServiceProcessId() {
  DWORD pid = 0;
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return 0;
  if (SC_HANDLE service = OpenServiceW(manager, kServiceName, SERVICE_QUERY_STATUS)) {
    SERVICE_STATUS_PROCESS status{};
    DWORD size = 0;
    if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                             &size))
      pid = status.dwProcessId;
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return pid;
}

// One whole message into `buffer`; false at the pipe's end, on a message
// longer than any the service sends, or when `stop` is set (a null `stop`:
// waits at most `timeoutMs`).
bool ReadOne(std::vector<std::uint8_t>& buffer, HANDLE stop, DWORD timeoutMs) {
  buffer.resize(pipe::kMaxMessageBytes + 1);
  OVERLAPPED ov{};
  ov.hEvent = g_pipe.readDone;
  ResetEvent(g_pipe.readDone);
  DWORD got = 0;
  BOOL ok = ReadFile(g_pipe.h, buffer.data(), static_cast<DWORD>(buffer.size()), &got, &ov);
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    HANDLE both[2] = {g_pipe.readDone, stop};
    const DWORD w = WaitForMultipleObjects(stop ? 2 : 1, both, FALSE, stop ? INFINITE : timeoutMs);
    if (w != WAIT_OBJECT_0) {
      CancelIo(g_pipe.h);
      GetOverlappedResult(g_pipe.h, &ov, &got, TRUE);
      return false;
    }
    ok = GetOverlappedResult(g_pipe.h, &ov, &got, FALSE);
  }
  // ERROR_MORE_DATA: longer than any message; the sender is at fault.
  if (!ok || got > pipe::kMaxMessageBytes) return false;
  buffer.resize(got);
  return true;
}

unsigned __stdcall Reader(void*) {
  std::vector<std::uint8_t> message;
  for (;;) {
    const bool got = ReadOne(message, g_pipe.stop, INFINITE);
    if (!got && WaitForSingleObject(g_pipe.stop, 0) == WAIT_OBJECT_0) return 0;  // closed by us
    EnterCriticalSection(&g_lock);
    if (got)
      g_inbox.push_back(message);
    else
      g_ended = true;
    LeaveCriticalSection(&g_lock);
    PostMessageA(g_pipe.window, kServiceMessage, 0, 0);
    if (!got) return 0;
  }
}

}  // namespace

void OnServiceMessage() {
  // One at a time: a handler may close the pipe, or yield and come back here.
  for (;;) {
    std::vector<std::uint8_t> message;
    bool ended = false, have = false;
    EnterCriticalSection(&g_lock);
    if (!g_inbox.empty()) {
      message = std::move(g_inbox.front());
      g_inbox.pop_front();
      have = true;
    } else {
      ended = g_ended;
      g_ended = false;
    }
    LeaveCriticalSection(&g_lock);
    // Closed meanwhile: what it said last is no longer heard.
    const plat::ServiceMessageFn onMessage = g_pipe.onMessage;
    const plat::ServiceGoneFn onGone = g_pipe.onGone;
    if (have) {
      if (onMessage) onMessage(message.data(), message.size());
      continue;
    }
    if (ended && onGone) onGone();
    return;
  }
}

}  // namespace zv::win32

namespace zv::plat {

using win32::g_pipe;

ServicePipe OpenServicePipe(ServiceMessageFn onMessage, ServiceGoneFn onGone) {
  CloseServicePipe();
  win32::MakeLock();
  // Identification only: a process that serves a pipe of this name may
  // learn who we are, never act as us. No generic write: it holds the
  // right to add an instance of the pipe, which the service grants nobody.
  HANDLE h = CreateFileA(pipe::kPipeName, GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                         OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ServicePipe::Absent;
  DWORD mode = PIPE_READMODE_MESSAGE;
  ULONG server = 0;
  const bool message = SetNamedPipeHandleState(h, &mode, nullptr, nullptr) != FALSE;
  const bool known = GetNamedPipeServerProcessId(h, &server) != FALSE;
  const DWORD service = win32::ServiceProcessId();
  if (!message || !known || server == 0 || server != service) {
    CloseHandle(h);
    return message && known ? ServicePipe::NotTheService : ServicePipe::Absent;
  }
  g_pipe.h = h;
  g_pipe.readDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_pipe.writeDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!g_pipe.readDone || !g_pipe.writeDone) {
    CloseServicePipe();
    return ServicePipe::Absent;
  }
  if (onMessage) {
    g_pipe.window = win32::g_form;
    g_pipe.onMessage = onMessage;
    g_pipe.onGone = onGone;
    g_pipe.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (g_pipe.stop && win32::Alive(g_pipe.window))
      g_pipe.thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, win32::Reader, nullptr, 0, nullptr));
    if (!g_pipe.thread) {
      CloseServicePipe();
      return ServicePipe::Absent;
    }
  }
  return ServicePipe::Opened;
}

bool SendToService(const std::vector<std::uint8_t>& message) {
  if (g_pipe.h == INVALID_HANDLE_VALUE || message.empty()) return false;
  OVERLAPPED ov{};
  ov.hEvent = g_pipe.writeDone;
  ResetEvent(g_pipe.writeDone);
  DWORD put = 0;
  BOOL ok = WriteFile(g_pipe.h, message.data(), static_cast<DWORD>(message.size()), &put, &ov);
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    if (WaitForSingleObject(g_pipe.writeDone, win32::kWriteWaitMs) != WAIT_OBJECT_0) CancelIo(g_pipe.h);
    ok = GetOverlappedResult(g_pipe.h, &ov, &put, TRUE);
  }
  return ok && put == message.size();
}

bool ReadFromService(std::vector<std::uint8_t>& message, std::uint32_t timeoutMs) {
  if (g_pipe.h == INVALID_HANDLE_VALUE || g_pipe.thread) return false;
  return win32::ReadOne(message, nullptr, timeoutMs);
}

void CloseServicePipe() {
  if (g_pipe.thread) {
    SetEvent(g_pipe.stop);
    WaitForSingleObject(g_pipe.thread, 5000);
    CloseHandle(g_pipe.thread);
  }
  if (g_pipe.h != INVALID_HANDLE_VALUE) CloseHandle(g_pipe.h);
  for (HANDLE e : {g_pipe.stop, g_pipe.readDone, g_pipe.writeDone})
    if (e) CloseHandle(e);
  g_pipe = win32::Pipe{};
  if (win32::g_lockMade) {
    EnterCriticalSection(&win32::g_lock);
    win32::g_inbox.clear();
    win32::g_ended = false;
    LeaveCriticalSection(&win32::g_lock);
  }
}

bool ServiceInstalled() {
  // The service manager's own key of the service, read without asking the
  // manager: a program without the service (the bare copy) then loads
  // nothing of the manager's remote calls at every start.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\Zavavizu", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

}  // namespace zv::plat
