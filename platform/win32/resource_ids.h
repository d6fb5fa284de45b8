// Names of the program's own resources, as resources/zavavizu.rc gives them.
#pragma once

namespace zv::win32 {

inline constexpr char kClockName[] = "CLOCK";      // the clock-face icon
inline constexpr char kArtworkName[] = "ARTWORK";  // the picture at the window's left

}  // namespace zv::win32
