// The program's entry: common controls, the hidden window, Form1's Load, and
// the message loop that runs until the window is unloaded.
#include "platform/process.h"
#include "platform/win32/form_state.h"
#include "platform/win32/win32.h"
#include "ui/service_client.h"
#include "ui/tray_rights.h"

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

// What follows the program's own name on its command line, without the
// blanks before it; read without the shell's library, which the program
// does not import.
std::wstring Arguments() {
  const wchar_t* p = GetCommandLineW();
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') ++p;
    if (*p) ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') ++p;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

// Started again as administrator by the copy that ran: it is closing, and
// it stores its state as it closes; this copy becomes the running one once
// it has gone, rather than ending as a second start does.
void WaitForTheCopyBefore() {
  for (int tries = 0; tries < 100 && zv::plat::PreviousInstanceRunning(); ++tries) {
    zv::plat::ReleaseInstance();
    Sleep(100);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  LoadDllsFromTheSystemFolderOnly();
  // The elevated copy that sends one protocol change: no window, no
  // instance, no settings read; its exit code is the service's answer.
  const std::wstring args = Arguments();
  const std::wstring setProtocol = zv::win32::Wide(std::string(zv::kSetProtocolSwitch) + " ");
  if (args.compare(0, setProtocol.size(), setProtocol) == 0) {
    const std::wstring value = args.substr(setProtocol.size());
    const int protocol = value.size() == 1 && value[0] >= L'0' && value[0] <= L'2' ? value[0] - L'0' : -1;
    return zv::SendProtocolAsAdministrator(protocol);
  }
  if (args == zv::win32::Wide(zv::kRestartedSwitch)) WaitForTheCopyBefore();
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  if (!zv::win32::CreateForm(instance)) return 1;

  zv::Form1::Form_Load();

  MSG msg;
  int code = 0;
  bool quit = false;
  while (!quit && !zv::win32::g_quitSeen) {
    // The service pipe's events beside the messages: its reads and writes
    // are served on this thread, as the sockets' news is.
    HANDLE pipe[2];
    const DWORD n = zv::win32::PipeWaitHandles(pipe);
    const DWORD r = MsgWaitForMultipleObjectsEx(n, n ? pipe : nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (r < WAIT_OBJECT_0 + n) {
      zv::win32::ServePipe();
      continue;
    }
    if (r == WAIT_FAILED) Sleep(1);  // a handle closed under the wait: look again
    while (!zv::win32::g_quitSeen && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        code = static_cast<int>(msg.wParam);
        quit = true;
        break;
      }
      zv::win32::DispatchOne(msg);
    }
  }
  // A quit that came from outside, not from our own close, still runs shut-down.
  zv::win32::CloseForm();
  return code;
}
