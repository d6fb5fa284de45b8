// The notification-area icon call and its record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zv::plat {

// The first, 88-byte ANSI NOTIFYICONDATA layout (32-bit handles).
struct NotifyIconData {
  std::uint32_t cbSize;
  std::uint32_t hWnd;
  std::uint32_t uID;
  std::uint32_t uFlags;
  std::uint32_t uCallbackMessage;
  std::uint32_t hIcon;
  char szTip[64];
};
static_assert(sizeof(NotifyIconData) == 88, "NOTIFYICONDATAA v1 is 88 bytes");

inline constexpr std::uint32_t kNimAdd = 0;
inline constexpr std::uint32_t kNimModify = 1;
inline constexpr std::uint32_t kNimDelete = 2;

// Nonzero on success.
std::uint32_t Shell_NotifyIconA(std::uint32_t message, const NotifyIconData& data);

// What the later, larger record adds that the first one lacks, each sent as
// a NIM_MODIFY of its own beside the 88-byte record, to the icon `data`
// names. Texts in the tip's code page. Zero where the shell refuses the
// larger record (before Windows 2000); the first record's fields stand then.
// The tip, up to kLongTipChars characters.
inline constexpr std::size_t kLongTipChars = 127;
std::uint32_t SetLongTip(const NotifyIconData& data, const std::string& tip);
// A balloon with the warning sign: `title` up to 63 characters, `text` up
// to 255.
std::uint32_t ShowBalloon(const NotifyIconData& data, const std::string& title, const std::string& text);

// A UTF-8 text in the system's ANSI code page, as the tip field holds it; a
// character the code page lacks becomes '?'.
std::string AnsiText(const std::string& utf8);

}  // namespace zv::plat
