// The tray icon's picture swap: the one call the sync run makes upward.
#pragma once

namespace zv::Form1 {

// true: the normal picture; false: the busy picture.
void ChangeIcon(bool RestoreBack);

}  // namespace zv::Form1
