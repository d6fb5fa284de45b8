// The notification-area call: the logic's record is the first
// NOTIFYICONDATAA layout at this target's handle size (88 bytes for the
// 32-bit program), handed to the shell as it is.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/tray.h"
#include "platform/win32/win32.h"

namespace zv::plat {

static_assert(sizeof(NotifyIconData) == NOTIFYICONDATAA_V1_SIZE, "the first NOTIFYICONDATAA layout");
static_assert(sizeof(void*) != 4 || NOTIFYICONDATAA_V1_SIZE == 88, "88 bytes on 32-bit Windows");
static_assert(offsetof(NotifyIconData, uID) == offsetof(NOTIFYICONDATAA, uID), "same record");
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
    HMODULE shell = win32::LoadSystemLibrary(L"shell32.dll");
    return shell ? reinterpret_cast<NotifyFn>(reinterpret_cast<void*>(GetProcAddress(shell, "Shell_NotifyIconA")))
                 : nullptr;
  }();
  return fn;
}

}  // namespace

std::uint32_t Shell_NotifyIconA(std::uint32_t message, const NotifyIconData& data) {
  // The shell reads only cbSize bytes: the first layout's.
  auto* record = reinterpret_cast<NOTIFYICONDATAA*>(const_cast<NotifyIconData*>(&data));
  const NotifyFn notify = Notify();
  return notify && notify(message, record) ? 1u : 0u;
}

namespace {

// The larger record of Windows 2000 (NOTIFYICONDATAA up to its szInfoTitle
// and dwInfoFlags), which every later shell takes too.
NOTIFYICONDATAA LargerRecord(const NotifyIconData& data, UINT flags) {
  NOTIFYICONDATAA record{};
  record.cbSize = NOTIFYICONDATAA_V2_SIZE;
  record.hWnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(data.hWnd));
  record.uID = data.uID;
  record.uFlags = flags;
  return record;
}

template <std::size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  lstrcpynA(field, text.c_str(), static_cast<int>(N));
}

}  // namespace

static_assert(sizeof(NOTIFYICONDATAA::szTip) == kLongTipChars + 1, "the larger record's tip");

std::uint32_t SetLongTip(const NotifyIconData& data, const std::string& tip) {
  NOTIFYICONDATAA record = LargerRecord(data, NIF_TIP);
  CopyText(record.szTip, tip);
  const NotifyFn notify = Notify();
  return notify && notify(NIM_MODIFY, &record) ? 1u : 0u;
}

std::uint32_t ShowBalloon(const NotifyIconData& data, const std::string& title, const std::string& text,
                          bool warning) {
  NOTIFYICONDATAA record = LargerRecord(data, NIF_INFO);
  CopyText(record.szInfoTitle, title);
  CopyText(record.szInfo, text);
  record.uTimeout = 15000;  // older shells; later ones take the user's setting
  record.dwInfoFlags = warning ? NIIF_WARNING : NIIF_INFO;
  const NotifyFn notify = Notify();
  return notify && notify(NIM_MODIFY, &record) ? 1u : 0u;
}

std::uint32_t HideBalloon(const NotifyIconData& data) {
  NOTIFYICONDATAA record = LargerRecord(data, NIF_INFO);  // szInfo empty: no balloon
  const NotifyFn notify = Notify();
  return notify && notify(NIM_MODIFY, &record) ? 1u : 0u;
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
