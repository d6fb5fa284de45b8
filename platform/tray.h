// The notification-area icon call and its record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zv::plat {

// A window or icon handle as the record holds it: pointer-sized.
using Handle = std::uintptr_t;

// The first ANSI NOTIFYICONDATA layout: 88 bytes where handles are 32-bit
// (the shipped program), 104 where they are 64-bit.
struct NotifyIconData {
  std::uint32_t cbSize;
  Handle hWnd;
  std::uint32_t uID;
  std::uint32_t uFlags;
  std::uint32_t uCallbackMessage;
  Handle hIcon;
  char szTip[64];
};
inline constexpr std::size_t kNotifyIconDataV1Size = sizeof(Handle) == 4 ? 88 : 104;
static_assert(sizeof(NotifyIconData) == kNotifyIconDataV1Size, "NOTIFYICONDATAA v1: 88 bytes on 32-bit");

inline constexpr std::uint32_t kNimAdd = 0;
inline constexpr std::uint32_t kNimModify = 1;
inline constexpr std::uint32_t kNimDelete = 2;

// Nonzero on success.
std::uint32_t Shell_NotifyIconA(std::uint32_t message, const NotifyIconData& data);

// What the later, larger record adds that the first one lacks, each sent as
// a NIM_MODIFY of its own beside the first record, to the icon `data`
// names. Texts in the tip's code page. Zero where the shell refuses the
// larger record (before Windows 2000); the first record's fields stand then.
// The tip, up to kLongTipChars characters.
inline constexpr std::size_t kLongTipChars = 127;
std::uint32_t SetLongTip(const NotifyIconData& data, const std::string& tip);
// A balloon with the warning sign, or with `warning` false the information
// sign: `title` up to 63 characters, `text` up to 255.
std::uint32_t ShowBalloon(const NotifyIconData& data, const std::string& title, const std::string& text,
                          bool warning = true);

// Takes down the icon's balloon, if one is shown (a balloon with no text).
std::uint32_t HideBalloon(const NotifyIconData& data);

// A UTF-8 text in the system's ANSI code page, as the tip field holds it; a
// character the code page lacks becomes '?'.
std::string AnsiText(const std::string& utf8);

}  // namespace zv::plat
