// The bench's driver: from another Wine process it times start-up to the
// tray icon, times runs from a click to the final status text, and counts a
// process's handles. It reads texts with GetWindowText, which for another
// process's window asks the server and does not wake the program.
//   bench_driver startup CAPTION SECS     wait for the window, then its icon
//   bench_driver runs CAPTION N [GAP_MS]  N clicks, each timed to a final text,
//                                         GAP_MS untimed before each
//   bench_driver handles CAPTION          the owning process's handle count
//   bench_driver close CAPTION            post WM_CLOSE
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/window_model.h"

namespace {

constexpr char kBusy[] = "Synchronizing; please wait...";

struct Search {
  const char* caption;
  HWND found;
};

BOOL CALLBACK ByCaption(HWND h, LPARAM lp) {
  auto* s = reinterpret_cast<Search*>(lp);
  char buf[128] = {};
  GetWindowTextA(h, buf, sizeof buf);
  if (std::strcmp(buf, s->caption) == 0 && GetWindow(h, GW_CHILD)) {
    s->found = h;
    return FALSE;
  }
  return TRUE;
}

HWND Find(const char* caption) {
  Search s{caption, nullptr};
  EnumWindows(ByCaption, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

struct Place {
  HWND parent;
  POINT want;
  HWND found;
};

BOOL CALLBACK AtPlace(HWND h, LPARAM lp) {
  auto* p = reinterpret_cast<Place*>(lp);
  if (GetParent(h) != p->parent) return TRUE;
  RECT r;
  GetWindowRect(h, &r);
  POINT tl{r.left, r.top};
  ScreenToClient(p->parent, &tl);
  if (std::abs(tl.x - p->want.x) + std::abs(tl.y - p->want.y) <= 2) {
    p->found = h;
    return FALSE;
  }
  return TRUE;
}

// The child where the window model places control `c`; the floors put their
// button and label where Form1 has Command1 and Label1.
HWND ControlAt(HWND form, zv::Ctl c) {
  const zv::ControlDef& d = zv::Def(c);
  Place p{form, {d.left / zv::kTwipsPerPixel, d.top / zv::kTwipsPerPixel}, nullptr};
  EnumChildWindows(form, AtPlace, reinterpret_cast<LPARAM>(&p));
  return p.found;
}

double Now() {
  static LARGE_INTEGER f{};
  if (!f.QuadPart) QueryPerformanceFrequency(&f);
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

long long UnixMicros() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  ULARGE_INTEGER u;
  u.LowPart = ft.dwLowDateTime;
  u.HighPart = ft.dwHighDateTime;
  return static_cast<long long>((u.QuadPart - 116444736000000000ULL) / 10);
}

bool TrayPresent(HWND owner) {
  NOTIFYICONDATAA nid;
  std::memset(&nid, 0, sizeof nid);
  nid.cbSize = NOTIFYICONDATAA_V1_SIZE;
  nid.hWnd = owner;
  nid.uID = 1;
  return Shell_NotifyIconA(NIM_MODIFY, &nid) != FALSE;  // changes nothing
}

std::string Text(HWND h) {
  char buf[512] = {};
  GetWindowTextA(h, buf, sizeof buf);
  return buf;
}

DWORD Pid(HWND h) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  return pid;
}

// Wine's GetProcessHandleCount answers 0 for every process, so the handles
// are counted in the system's handle table, which Wine's server does fill.
struct HandleEntry {
  ULONG ownerPid;
  BYTE objectType, flags;
  USHORT value;
  PVOID object;
  ULONG access;
};
struct HandleTable {
  ULONG count;
  HandleEntry entries[1];
};
using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

int Handles(HWND form) {
  const DWORD pid = Pid(form);
  auto query = reinterpret_cast<QuerySystemInformation>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return -1;
  std::string buf(1 << 16, '\0');
  for (;;) {
    ULONG need = 0;
    const LONG status = query(16 /* SystemHandleInformation */, &buf[0], static_cast<ULONG>(buf.size()), &need);
    if (status == 0) break;
    if (status != static_cast<LONG>(0xC0000004) || buf.size() > (1u << 26)) return -1;  // too small: grow
    buf.resize(buf.size() * 2);
  }
  const auto* table = reinterpret_cast<const HandleTable*>(buf.data());
  int n = 0;
  for (ULONG i = 0; i < table->count; ++i)
    if (table->entries[i].ownerPid == pid) ++n;
  return n;
}

int Startup(const char* caption, double secs) {
  const double end = Now() + secs;
  HWND form = nullptr;
  while (!(form = Find(caption))) {
    if (Now() > end) return 1;
    Sleep(1);
  }
  while (!TrayPresent(form)) {
    if (Now() > end) return 1;
    Sleep(1);
  }
  std::printf("tray_unix_us=%lld winpid=%lu\n", UnixMicros(), Pid(form));
  return 0;
}

int Runs(const char* caption, int n, int gapMs) {
  HWND form = Find(caption);
  if (!form) return 2;
  HWND button = ControlAt(form, zv::Ctl::Command1), label = ControlAt(form, zv::Ctl::Label1);
  if (!button || !label) return 2;
  for (int i = 0; i < n; ++i) {
    // Wait for the button to be enabled again: a run's last yields come after its final text.
    for (int k = 0; k < 5000 && !IsWindowEnabled(button); ++k) Sleep(1);
    // The first click too: the last batch may have ended just now.
    Sleep(gapMs > 20 ? gapMs : 20);
    double start = Now();
    PostMessageA(button, BM_CLICK, 0, 0);
    bool busy = false, retried = false;
    std::string t;
    for (;;) {
      t = Text(label);
      if (t == kBusy) busy = true;
      else if (busy) break;
      // The button comes back before a run's last yields; a click that lands
      // in them is turned away, so it is given once more and timed afresh.
      if (!busy && !retried && Now() - start > 2) {
        std::printf("retry\n");
        retried = true;
        start = Now();
        PostMessageA(button, BM_CLICK, 0, 0);
      }
      if (Now() - start > 30) break;
      Sleep(1);
    }
    std::printf("run %.3f %s\n", (Now() - start) * 1000.0, busy ? t.c_str() : "(missed)");
  }
  std::printf("handles %d\n", Handles(form));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string cmd = argv[1];
  if (cmd == "startup" && argc >= 4) return Startup(argv[2], std::atof(argv[3]));
  if (cmd == "runs" && argc >= 4) return Runs(argv[2], std::atoi(argv[3]), argc >= 5 ? std::atoi(argv[4]) : 0);
  HWND form = Find(argv[2]);
  if (!form) return 2;
  if (cmd == "handles") {
    std::printf("handles %d\n", Handles(form));
    return 0;
  }
  if (cmd == "close") return PostMessageA(form, WM_CLOSE, 0, 0) ? 0 : 1;
  return 2;
}
