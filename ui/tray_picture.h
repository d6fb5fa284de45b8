// The tray icon's picture swap and tip: the calls the sync run makes upward.
#pragma once

namespace zv::Form1 {

// true: the normal picture; false: the busy picture.
void ChangeIcon(bool RestoreBack);
// Brings the tip up to date with the last outcome and what comes next; the
// shell is told only when the text changes.
void ShowTrayTip();

}  // namespace zv::Form1
