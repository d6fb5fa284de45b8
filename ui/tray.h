// The tray icon: its record, adding, picture swap, removal.
#pragma once

#include "platform/tray.h"

namespace zv {

inline constexpr std::uint32_t kNifMessage = 1, kNifIcon = 2, kNifTip = 4;
inline constexpr std::uint32_t kTrayCallbackMessage = 512;  // WM_MOUSEMOVE

// The tray icon's record, one for the whole process.
inline plat::NotifyIconData TrayData{};

// Adds the icon. When refused, it is tried again every second for 30 s and
// whenever the shell announces itself; then the warning box, and the end.
void AddTrayIcon();
void RemoveTrayIcon();
// The shell (re)started: adds the icon again, or the pending first add.
void ReAddTrayIcon();

}  // namespace zv
