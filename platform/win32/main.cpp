// The program's entry: common controls, the hidden window, Form1's Load, and
// the message loop that runs until the window is unloaded.
#include "platform/win32/win32.h"

namespace zv::win32 {
bool g_quitSeen = false;
}  // namespace zv::win32

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  if (!zv::win32::CreateForm(instance)) return 1;

  zv::Form1::Form_Load();

  MSG msg;
  int code = 0;
  while (!zv::win32::g_quitSeen) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      code = got == 0 ? static_cast<int>(msg.wParam) : 1;
      break;
    }
    zv::win32::DispatchOne(msg);
  }
  // A quit that came from outside, not from our own close, still runs shut-down.
  zv::win32::CloseForm();
  return code;
}
