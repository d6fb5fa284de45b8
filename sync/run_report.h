// The calls a run makes upward, to whatever shows it: the tray's picture
// swap, tip and notice. The window's program and the service each define them.
#pragma once

#include <string>

namespace zv::Form1 {

// false: a run has begun; the busy picture and the tip's "Synchronizing..."
// come once it has gone on for kBusyPictureDelayMs, so that a quick run tells
// the shell nothing until its outcome. true: the
// run has ended and written its outcome in the status box; the picture at
// rest comes back: the warning while a failure that needs the user stands
// (until the next success), else the normal one.
inline constexpr unsigned kBusyPictureDelayMs = 250;
void ChangeIcon(bool RestoreBack);
// Brings the tip up to date with the run under way or the last outcome, and
// what comes next; the shell is told only when the text changes.
void ShowTrayTip();
// A run has ended with `status`: the tip, and for a failure that needs the
// user the first time in a row, a balloon that says what to do.
void ShowRunOutcome(const std::string& status);

}  // namespace zv::Form1
