// The running copy and the machine's addresses: a second start finds the
// first copy's window and asks it to show itself; a worker waits for address
// changes and only posts to the window when an address appeared.
#include <process.h>

#include <algorithm>
#include <vector>

#include "platform/instance.h"
#include "platform/win32/form_state.h"

// After Winsock's headers, which the layer's own header brings first.
#include <iphlpapi.h>

namespace zv::plat {

void AskPreviousInstanceToShow() {
  const UINT request = RegisterWindowMessageA(win32::kShowRequestMessageName);
  if (request == 0) return;
  // This copy's own window exists too, hidden: it is passed over.
  for (HWND h = nullptr; (h = FindWindowExA(nullptr, h, win32::kFormClassName, kFormCaption)) != nullptr;) {
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (pid == 0 || pid == GetCurrentProcessId()) continue;
    // The user started this copy, so it may hand the foreground on.
    AllowSetForegroundWindow(pid);
    PostMessageA(h, request, 0, 0);
    return;
  }
}

namespace {

using NotifyAddrChangeFn = DWORD(WINAPI*)(PHANDLE, LPOVERLAPPED);
using CancelNotifyFn = BOOL(WINAPI*)(LPOVERLAPPED);
using GetAddrTableFn = DWORD(WINAPI*)(PMIB_IPADDRTABLE, PULONG, BOOL);

struct Watch {
  HMODULE library = nullptr;
  NotifyAddrChangeFn notify = nullptr;
  CancelNotifyFn cancel = nullptr;
  GetAddrTableFn table = nullptr;
  HANDLE stop = nullptr;
  HANDLE changed = nullptr;
  HANDLE thread = nullptr;
  HWND window = nullptr;
};
Watch g_watch;

// The machine's IPv4 addresses other than loopback, sorted.
std::vector<DWORD> Addresses() {
  std::vector<DWORD> out;
  ULONG size = 0;
  if (g_watch.table(nullptr, &size, FALSE) != ERROR_INSUFFICIENT_BUFFER || size == 0) return out;
  std::vector<unsigned char> buffer(size);
  auto* t = reinterpret_cast<PMIB_IPADDRTABLE>(buffer.data());
  if (g_watch.table(t, &size, FALSE) != NO_ERROR) return out;
  for (DWORD i = 0; i < t->dwNumEntries; ++i) {
    const DWORD a = t->table[i].dwAddr;
    if (a != 0 && (a & 0xFF) != 127) out.push_back(a);  // the first byte in memory
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Whether `now` holds an address that `before` did not: the network came up
// somewhere. A lost address alone is no news for the runs.
bool Gained(const std::vector<DWORD>& before, const std::vector<DWORD>& now) {
  return !std::includes(before.begin(), before.end(), now.begin(), now.end());
}

unsigned __stdcall Watcher(void*) {
  std::vector<DWORD> known = Addresses();
  for (;;) {
    OVERLAPPED ov{};
    ov.hEvent = g_watch.changed;
    ResetEvent(g_watch.changed);
    HANDLE unused = nullptr;
    // Where the system cannot tell, the worker just ends.
    if (g_watch.notify(&unused, &ov) != ERROR_IO_PENDING) return 0;
    HANDLE both[2] = {g_watch.stop, g_watch.changed};
    if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
      g_watch.cancel(&ov);
      return 0;
    }
    std::vector<DWORD> now = Addresses();
    if (Gained(known, now)) PostMessageA(g_watch.window, win32::kNetworkChangedMessage, 0, 0);
    known = std::move(now);
  }
}

}  // namespace

void WatchNetwork() {
  if (g_watch.thread || !win32::Alive(win32::g_form)) return;
  // From the system folder alone, and only here: the library need not sit
  // in a process that watches nothing.
  g_watch.library = LoadLibraryExA("iphlpapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!g_watch.library) return;
  g_watch.notify = reinterpret_cast<NotifyAddrChangeFn>(
      reinterpret_cast<void*>(GetProcAddress(g_watch.library, "NotifyAddrChange")));
  g_watch.cancel = reinterpret_cast<CancelNotifyFn>(
      reinterpret_cast<void*>(GetProcAddress(g_watch.library, "CancelIPChangeNotify")));
  g_watch.table = reinterpret_cast<GetAddrTableFn>(
      reinterpret_cast<void*>(GetProcAddress(g_watch.library, "GetIpAddrTable")));
  g_watch.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_watch.changed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_watch.window = win32::g_form;
  if (g_watch.notify && g_watch.cancel && g_watch.table && g_watch.stop && g_watch.changed)
    g_watch.thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Watcher, nullptr, 0, nullptr));
  if (!g_watch.thread) StopWatchingNetwork();
}

void StopWatchingNetwork() {
  if (g_watch.thread) {
    SetEvent(g_watch.stop);
    // A worker that has not ended keeps what it uses; the process ends soon.
    const bool ended = WaitForSingleObject(g_watch.thread, 5000) == WAIT_OBJECT_0;
    CloseHandle(g_watch.thread);
    g_watch.thread = nullptr;
    if (!ended) return;
  }
  for (HANDLE h : {g_watch.stop, g_watch.changed})
    if (h) CloseHandle(h);
  if (g_watch.library) FreeLibrary(g_watch.library);
  g_watch = Watch{};
}

}  // namespace zv::plat
