// The program's entry: common controls, the hidden window, Form1's Load, and
// the message loop that runs until the window is unloaded.
#include "platform/win32/win32.h"

namespace zv::win32 {
bool g_quitSeen = false;
}  // namespace zv::win32

namespace {

// Every DLL loaded from here on by name, by the program or by the system's
// own libraries on its behalf, comes from the system folder alone: never from
// the program's folder or the current one, where a planted copy would run
// with the program's rights. Looked up, as systems without the update that
// brought the call lack it; they at least leave the current folder out.
void LoadDllsFromTheSystemFolderOnly() {
  using SetDirectories = BOOL(WINAPI*)(DWORD);
  const auto set = reinterpret_cast<SetDirectories>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories")));
  if (!set || !set(LOAD_LIBRARY_SEARCH_SYSTEM32)) SetDllDirectoryA("");
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  LoadDllsFromTheSystemFolderOnly();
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
