// Opening a web address through the desktop's shell: the shell's own process
// runs what it starts, with the user's usual rights, whatever rights this
// process has. The desktop's folder view hands out the shell's automation
// object, whose ShellExecute runs in the shell's process.
#include "platform/process.h"
#include "platform/win32/win32.h"

#include <exdisp.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>

namespace zv::plat {

namespace {

// Releases a COM pointer when it goes out of scope.
template <typename T>
struct Com {
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p) p->Release();
  }
  T** Out() { return &p; }
  void** Void() { return reinterpret_cast<void**>(&p); }
};

// The shell's automation object, from the desktop's view; its process in `pid`.
bool DesktopShell(Com<IShellDispatch2>& shell, DWORD& pid) {
  Com<IShellWindows> windows;
  if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows, windows.Void())))
    return false;
  VARIANT none;
  VariantInit(&none);
  long hwnd = 0;
  Com<IDispatch> desktop;
  if (windows.p->FindWindowSW(&none, &none, SWC_DESKTOP, &hwnd, SWFO_NEEDDISPATCH, desktop.Out()) != S_OK ||
      !desktop.p)
    return false;
  Com<IServiceProvider> services;
  Com<IShellBrowser> browser;
  Com<IShellView> view;
  Com<IDispatch> background;
  Com<IShellFolderViewDual> folderView;
  Com<IDispatch> application;
  if (FAILED(desktop.p->QueryInterface(IID_IServiceProvider, services.Void())) ||
      FAILED(services.p->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.Void())) ||
      FAILED(browser.p->QueryActiveShellView(view.Out())) ||
      FAILED(view.p->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.Void())) ||
      FAILED(background.p->QueryInterface(IID_IShellFolderViewDual, folderView.Void())) ||
      FAILED(folderView.p->get_Application(application.Out())) ||
      FAILED(application.p->QueryInterface(IID_IShellDispatch2, shell.Void())))
    return false;
  pid = 0;
  GetWindowThreadProcessId(reinterpret_cast<HWND>(static_cast<LONG_PTR>(hwnd)), &pid);
  return true;
}

}  // namespace

void OpenThroughTheShell(const std::string& target) {
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    Com<IShellDispatch2> shell;
    DWORD pid = 0;
    if (DesktopShell(shell, pid)) {
      // The shell, and no other process, may bring the browser to the front.
      if (pid) AllowSetForegroundWindow(pid);
      BSTR file = SysAllocString(win32::Wide(target).c_str());
      VARIANT empty, show;
      VariantInit(&empty);
      VariantInit(&show);
      show.vt = VT_I4;
      show.lVal = SW_SHOWNORMAL;
      if (file) shell.p->ShellExecute(file, empty, empty, empty, show);
      SysFreeString(file);
    }
  }
  if (SUCCEEDED(init)) CoUninitialize();
}

}  // namespace zv::plat
