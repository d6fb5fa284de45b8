// The steps that every protocol's run shares: the busy state of the
// controls and the lamps with their yields.
#pragma once

namespace zv {

// Start controls on and stop controls off between runs; the reverse in one.
void SetRunControls(bool busy);
// Yield, light lamp `number` (1..7), yield. False when the window closed.
bool LightLamp(int number);

}  // namespace zv
