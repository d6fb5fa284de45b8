// The notification-area call: the logic's record is the first
// NOTIFYICONDATAA layout at this target's handle size (88 bytes for the
// 32-bit program), handed to the shell as it is.
#include <cstddef>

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

std::uint32_t Shell_NotifyIconA(std::uint32_t message, const NotifyIconData& data) {
  // The shell reads only cbSize bytes: the first layout's.
  auto* record = reinterpret_cast<NOTIFYICONDATAA*>(const_cast<NotifyIconData*>(&data));
  return ::Shell_NotifyIconA(message, record) ? 1u : 0u;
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
