// The notification-area call: the logic's 88-byte record is the first
// NOTIFYICONDATAA layout, handed to the shell as it is.
#include <cstddef>
#include <string>

#include "platform/tray.h"
#include "platform/win32/win32.h"

namespace zv::plat {

static_assert(sizeof(NotifyIconData) == NOTIFYICONDATAA_V1_SIZE, "the first NOTIFYICONDATAA layout");
static_assert(offsetof(NotifyIconData, hWnd) == offsetof(NOTIFYICONDATAA, hWnd), "same record");
static_assert(offsetof(NotifyIconData, uCallbackMessage) == offsetof(NOTIFYICONDATAA, uCallbackMessage),
              "same record");
static_assert(offsetof(NotifyIconData, hIcon) == offsetof(NOTIFYICONDATAA, hIcon), "same record");
static_assert(offsetof(NotifyIconData, szTip) == offsetof(NOTIFYICONDATAA, szTip), "same record");

namespace {

// Taken from the shell's library loaded at first use from the system folder.
// Imported, that library and the ones it imports would be looked up as the
// process starts, before the program narrows the search for DLLs, and a copy
// planted beside the program would be loaded.
using NotifyFn = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAA);
NotifyFn Notify() {
  static const NotifyFn fn = [] {
    HMODULE shell = LoadLibraryExA("shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Without the update that brought the flag: by its full path.
    if (!shell) {
      wchar_t folder[MAX_PATH] = {};
      const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
      if (n > 0 && n < MAX_PATH) shell = LoadLibraryW((std::wstring(folder, n) + L"\\shell32.dll").c_str());
    }
    return shell ? reinterpret_cast<NotifyFn>(reinterpret_cast<void*>(GetProcAddress(shell, "Shell_NotifyIconA")))
                 : nullptr;
  }();
  return fn;
}

}  // namespace

std::uint32_t Shell_NotifyIconA(std::uint32_t message, const NotifyIconData& data) {
  // The shell reads only cbSize bytes, 88 here.
  auto* record = reinterpret_cast<NOTIFYICONDATAA*>(const_cast<NotifyIconData*>(&data));
  const NotifyFn notify = Notify();
  return notify && notify(message, record) ? 1u : 0u;
}

std::string AnsiText(const std::string& utf8) {
  const std::wstring wide = win32::Wide(utf8);
  if (wide.empty()) return std::string();
  const int n = static_cast<int>(wide.size());
  const int len = WideCharToMultiByte(CP_ACP, 0, wide.data(), n, nullptr, 0, "?", nullptr);
  std::string out(static_cast<std::size_t>(len > 0 ? len : 0), '\0');
  if (len > 0) WideCharToMultiByte(CP_ACP, 0, wide.data(), n, out.data(), len, "?", nullptr);
  return out;
}

}  // namespace zv::plat
