// Names of the program's own resources, as resources/zavavizu.rc gives them.
#pragma once

namespace zv::win32 {

inline constexpr char kClockName[] = "CLOCK";      // the clock-face icon
inline constexpr char kArtworkName[] = "ARTWORK";  // the picture at the window's left, 100 %

// The artwork as drawn for each scale, smallest first.
struct ArtworkScale {
  int dpi;
  const char* name;
};
inline constexpr ArtworkScale kArtworks[] = {
    {96, kArtworkName}, {120, "ARTWORK125"}, {144, "ARTWORK150"}, {192, "ARTWORK200"}};

}  // namespace zv::win32
