// The tray icon: its record, adding, picture swap, removal.
#pragma once

#include "platform/tray.h"

namespace zv {

inline constexpr std::uint32_t kNifMessage = 1, kNifIcon = 2, kNifTip = 4;
inline constexpr std::uint32_t kTrayCallbackMessage = 512;  // WM_MOUSEMOVE

// The tray icon's record, one for the whole process.
inline plat::NotifyIconData TrayData{};

// Adds the icon; when refused, shows the warning box and ends the process.
void AddTrayIcon();
void RemoveTrayIcon();
// Adds the icon again with its current picture after the shell restarted.
void ReAddTrayIcon();

}  // namespace zv
