// The clock service's pipe, the tray's end: opened without waiting, its
// server's process checked against the one the service manager runs as the
// service, and read and written on the window's own thread with overlapped
// operations whose events the thread's loops wait on beside its messages
// (no thread of its own, and no write ever holds the window). A loop that is
// not ours (a menu, a message box, the window being moved) serves it from a
// short timer while it runs.
#include <deque>

#include "pipe/messages.h"
#include "platform/service_pipe.h"
#include "platform/win32/form_state.h"

namespace zv::win32 {

namespace {

constexpr wchar_t kServiceName[] = L"Zavavizu";
// A write lands in the pipe's buffer at once; a service that takes none
// for this long is taken for gone.
constexpr DWORD kWriteWaitMs = 1000;
// Writes waiting behind one the service has not taken yet.
constexpr std::size_t kMostQueued = 64;
// How often a loop that is not ours looks at the pipe.
constexpr UINT kPollMs = 50;

struct Pipe {
  HANDLE h = INVALID_HANDLE_VALUE;
  HANDLE readDone = nullptr;
  HANDLE writeDone = nullptr;
  bool served = false;  // handlers given: the window's thread reads it
  OVERLAPPED readOv{};
  bool reading = false;
  std::uint8_t buffer[pipe::kMaxMessageBytes + 1];
  OVERLAPPED writeOv{};
  bool writing = false;
  ULONGLONG writeSince = 0;
  std::deque<std::vector<std::uint8_t>> outbox;  // the front is the write under way
  bool ended = false;  // broken, refused or not taken: onGone is due
  plat::ServiceMessageFn onMessage = nullptr;
  plat::ServiceGoneFn onGone = nullptr;
};
// One, never moved: its pending operations point into it.
Pipe g_pipe;
int g_foreignLoops = 0;
UINT_PTR g_pollTimer = 0;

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

bool Open() { return g_pipe.h != INVALID_HANDLE_VALUE; }

void CALLBACK PollTick(HWND, UINT, UINT_PTR, DWORD);

// The timer runs while a loop that is not ours might hold the thread, or
// while a write waits for the service: so that its time-out is seen.
void UpdatePollTimer() {
  const bool needed = Open() && g_pipe.served && (g_foreignLoops > 0 || g_pipe.writing);
  if (needed && g_pollTimer == 0) g_pollTimer = ::SetTimer(nullptr, 0, kPollMs, &PollTick);
  if (!needed && g_pollTimer != 0) {
    ::KillTimer(nullptr, g_pollTimer);
    g_pollTimer = 0;
  }
}

// Arms the next read; a read that is done at once is taken at the next look.
void StartRead() {
  g_pipe.readOv = OVERLAPPED{};
  g_pipe.readOv.hEvent = g_pipe.readDone;
  g_pipe.reading = true;
  if (ReadFile(g_pipe.h, g_pipe.buffer, sizeof g_pipe.buffer, nullptr, &g_pipe.readOv)) return;
  const DWORD e = GetLastError();
  if (e == ERROR_IO_PENDING || e == ERROR_MORE_DATA) return;
  g_pipe.reading = false;
  g_pipe.ended = true;
  SetEvent(g_pipe.readDone);  // the loop comes round to tell of the end
}

// Writes what waits, front first, until one has to wait for the service.
void StartWrites() {
  while (!g_pipe.writing && !g_pipe.ended && !g_pipe.outbox.empty()) {
    const std::vector<std::uint8_t>& m = g_pipe.outbox.front();
    g_pipe.writeOv = OVERLAPPED{};
    g_pipe.writeOv.hEvent = g_pipe.writeDone;
    DWORD put = 0;
    if (WriteFile(g_pipe.h, m.data(), static_cast<DWORD>(m.size()), &put, &g_pipe.writeOv)) {
      if (put != m.size()) g_pipe.ended = true;
      g_pipe.outbox.pop_front();
      continue;
    }
    if (GetLastError() != ERROR_IO_PENDING) {
      g_pipe.ended = true;
      break;
    }
    g_pipe.writing = true;
    g_pipe.writeSince = GetTickCount64();
  }
  if (g_pipe.ended) SetEvent(g_pipe.readDone);
  UpdatePollTimer();
}

// Ends whatever is under way and waits for the system to let go of it.
void CancelPending() {
  if (g_pipe.reading || g_pipe.writing) {
    CancelIo(g_pipe.h);
    DWORD n = 0;
    if (g_pipe.reading) GetOverlappedResult(g_pipe.h, &g_pipe.readOv, &n, TRUE);
    if (g_pipe.writing) GetOverlappedResult(g_pipe.h, &g_pipe.writeOv, &n, TRUE);
  }
  g_pipe.reading = g_pipe.writing = false;
}

void CALLBACK PollTick(HWND, UINT, UINT_PTR, DWORD) {
  if (Open() && g_pipe.writing && !HasOverlappedIoCompleted(&g_pipe.writeOv) &&
      GetTickCount64() - g_pipe.writeSince >= kWriteWaitMs) {
    CancelPending();
    g_pipe.ended = true;
  }
  ServePipe();
  UpdatePollTimer();
}

}  // namespace

DWORD PipeWaitHandles(HANDLE* out) {
  if (!Open() || !g_pipe.served) return 0;
  DWORD n = 0;
  out[n++] = g_pipe.readDone;
  if (g_pipe.writing) out[n++] = g_pipe.writeDone;
  return n;
}

void ServePipe() {
  // One thing at a time: a handler may close the pipe, or run a loop that
  // comes back here for the next message.
  while (Open() && g_pipe.served) {
    if (g_pipe.writing && HasOverlappedIoCompleted(&g_pipe.writeOv)) {
      DWORD put = 0;
      const BOOL ok = GetOverlappedResult(g_pipe.h, &g_pipe.writeOv, &put, FALSE);
      g_pipe.writing = false;
      if (!ok || put != g_pipe.outbox.front().size()) g_pipe.ended = true;
      g_pipe.outbox.pop_front();
      StartWrites();
      continue;
    }
    if (g_pipe.ended) {
      CancelPending();
      g_pipe.ended = false;
      const plat::ServiceGoneFn onGone = g_pipe.onGone;
      plat::CloseServicePipe();
      if (onGone) onGone();
      return;
    }
    if (!g_pipe.reading || !HasOverlappedIoCompleted(&g_pipe.readOv)) {
      ResetEvent(g_pipe.readDone);
      // Done between the look and the reset: the event must stay set.
      if (g_pipe.reading && HasOverlappedIoCompleted(&g_pipe.readOv)) SetEvent(g_pipe.readDone);
      if (g_pipe.writing && HasOverlappedIoCompleted(&g_pipe.writeOv)) SetEvent(g_pipe.writeDone);
      return;
    }
    DWORD got = 0;
    const BOOL ok = GetOverlappedResult(g_pipe.h, &g_pipe.readOv, &got, FALSE);
    g_pipe.reading = false;
    // ERROR_MORE_DATA: longer than any message; the sender is at fault.
    if (!ok || got > pipe::kMaxMessageBytes) {
      g_pipe.ended = true;
      continue;
    }
    const std::vector<std::uint8_t> message(g_pipe.buffer, g_pipe.buffer + got);
    StartRead();
    if (g_pipe.onMessage) g_pipe.onMessage(message.data(), message.size());
  }
}

void EnterForeignLoop() {
  ++g_foreignLoops;
  UpdatePollTimer();
}

void LeaveForeignLoop() {
  if (g_foreignLoops > 0) --g_foreignLoops;
  UpdatePollTimer();
}

}  // namespace zv::win32

namespace zv::plat {

using win32::g_pipe;

ServicePipe OpenServicePipe(ServiceMessageFn onMessage, ServiceGoneFn onGone) {
  CloseServicePipe();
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
  if (!g_pipe.readDone || !g_pipe.writeDone || (onMessage && !win32::Alive(win32::g_form))) {
    CloseServicePipe();
    return ServicePipe::Absent;
  }
  if (onMessage) {
    g_pipe.served = true;
    g_pipe.onMessage = onMessage;
    g_pipe.onGone = onGone;
    win32::StartRead();
  }
  return ServicePipe::Opened;
}

bool SendToService(const std::vector<std::uint8_t>& message) {
  if (!win32::Open() || message.empty()) return false;
  if (g_pipe.served) {
    // Queued behind a write the service has not taken yet; the window's
    // loops finish it. Too many waiting: the service takes nothing.
    if (g_pipe.ended || g_pipe.outbox.size() >= win32::kMostQueued) return false;
    g_pipe.outbox.push_back(message);
    win32::StartWrites();
    return !g_pipe.ended;
  }
  // The copy without a window: nothing else to keep live, so it waits.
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
  if (!win32::Open() || g_pipe.served) return false;
  OVERLAPPED ov{};
  ov.hEvent = g_pipe.readDone;
  ResetEvent(g_pipe.readDone);
  DWORD got = 0;
  BOOL ok = ReadFile(g_pipe.h, g_pipe.buffer, sizeof g_pipe.buffer, &got, &ov);
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    if (WaitForSingleObject(g_pipe.readDone, timeoutMs) != WAIT_OBJECT_0) {
      CancelIo(g_pipe.h);
      GetOverlappedResult(g_pipe.h, &ov, &got, TRUE);
      return false;
    }
    ok = GetOverlappedResult(g_pipe.h, &ov, &got, FALSE);
  }
  // ERROR_MORE_DATA: longer than any message; the sender is at fault.
  if (!ok || got > pipe::kMaxMessageBytes) return false;
  message.assign(g_pipe.buffer, g_pipe.buffer + got);
  return true;
}

void CloseServicePipe() {
  if (win32::Open()) {
    win32::CancelPending();
    CloseHandle(g_pipe.h);
  }
  for (HANDLE e : {g_pipe.readDone, g_pipe.writeDone})
    if (e) CloseHandle(e);
  g_pipe.h = INVALID_HANDLE_VALUE;
  g_pipe.readDone = g_pipe.writeDone = nullptr;
  g_pipe.served = g_pipe.reading = g_pipe.writing = g_pipe.ended = false;
  g_pipe.outbox.clear();
  g_pipe.onMessage = nullptr;
  g_pipe.onGone = nullptr;
  win32::UpdatePollTimer();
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
