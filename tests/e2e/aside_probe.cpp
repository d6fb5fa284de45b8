// Checks, under Wine, that a job run aside leaves the window's thread live:
// its timer messages keep coming while the job works, a job that ends in
// time is reported as ended, and one that outlasts its time-out is given up
// at the time-out, goes on by itself, and ends later. Exit code 0 when all
// holds, else the number of the check that failed.
#include <atomic>
#include <memory>

#include "platform/scheduler.h"
#include "platform/win32/win32.h"

namespace zv::win32 {
bool g_quitSeen = false;
}  // namespace zv::win32

namespace {
int g_ticks = 0;
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) { ++g_ticks; }
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  if (!zv::win32::CreateForm(instance)) return 10;
  SetTimer(nullptr, 0, 100, Tick);

  // A job that ends in time, while the thread handles its timer.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  DWORD start = GetTickCount();
  const bool inTime = zv::plat::RunAside([ended] { Sleep(1500); *ended = true; }, 10000);
  DWORD took = GetTickCount() - start;
  if (!inTime || !*ended) return 1;
  if (took < 1400) return 2;
  if (g_ticks < 5) return 3;  // the thread did not handle its messages meanwhile

  // A job that outlasts its time-out: given up then, and it ends by itself.
  auto late = std::make_shared<std::atomic<bool>>(false);
  g_ticks = 0;
  start = GetTickCount();
  const bool gaveUp = !zv::plat::RunAside([late] { Sleep(3000); *late = true; }, 500);
  took = GetTickCount() - start;
  if (!gaveUp || *late) return 4;
  if (took < 450 || took > 1500) return 5;
  if (g_ticks < 2) return 6;
  Sleep(4000);
  if (!*late) return 7;
  return 0;
}
