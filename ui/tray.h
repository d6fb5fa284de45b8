// The tray icon: its record, adding, picture swap, removal.
#pragma once

#include <string>

#include "platform/tray.h"

namespace zv {

inline constexpr std::uint32_t kNifMessage = 1, kNifIcon = 2, kNifTip = 4;
inline constexpr std::uint32_t kTrayCallbackMessage = 512;  // WM_MOUSEMOVE

// The tray icon's record, one for the whole process.
inline plat::NotifyIconData TrayData{};
// The tip in both records: the first record's 63 characters, and beside
// it the larger record's 127 where the shell takes that one. Sent when the
// text changed, or with `again` after an add, which carried only the first.
void SendTrayTip(bool again);

// Adds the icon. When refused, it is tried again every second for 30 s and
// whenever the shell announces itself; then the warning box, and the end.
void AddTrayIcon();
void RemoveTrayIcon();
// The shell (re)started: adds the icon again, or the pending first add.
void ReAddTrayIcon();
// Whether the shell holds the icon now.
bool TrayIconAdded();
// The tip field: the text, one NUL, spaces to the end of the field; a text
// that fills the field is cut and loses its NUL.
void FillTip(char (&tip)[64], const std::string& text);

}  // namespace zv
