// Checks, under Wine, that the program's yield leaves a quit it took off the
// queue for the loops around it: a yield made from inside a message box's
// modal loop must end that loop, and the quit, with its exit code, must
// still reach the outermost one. Once while the window is there (its
// shut-down runs in the yield) and once after it has gone. Exit code 0 when
// all holds, 1 or 3 for the round that failed; a box whose loop never sees
// the quit stays open, and the probe fails by its case's time limit.
#include "platform/win32/win32.h"

namespace zv::win32 {
bool g_quitSeen = false;
}  // namespace zv::win32

namespace {
int g_code = 0;

void CALLBACK QuitAndYield(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  PostQuitMessage(g_code);
  zv::plat::Yield();
}

// A box whose loop gets a quit through a yield; true when the outer loop
// then finds that same quit.
bool Round(int code) {
  g_code = code;
  SetTimer(nullptr, 0, 300, QuitAndYield);
  MessageBoxA(nullptr, "The yield runs inside this box.", "yield probe", MB_OK);
  MSG msg{};
  return PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) &&
         msg.wParam == static_cast<WPARAM>(code);
}
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  if (!zv::win32::CreateForm(instance)) return 2;
  if (!Round(7) || !zv::win32::g_quitSeen || zv::win32::g_form) return 1;
  if (!Round(8)) return 3;
  return 0;
}
