// The steps that every protocol's run shares: the busy state of the
// controls and the lamps with their yields.
#pragma once

#include "platform/clock.h"

namespace zv {

// Start controls on and stop controls off between runs; the reverse in one.
void SetRunControls(bool busy);
// Yield, light lamp `number` (1..7), yield. False when the window closed.
bool LightLamp(int number);
// A set the clock took: the texts and both times shown, the period re-armed
// one full period on, the last lamp, and the run's end. False when the
// window closed at the last lamp; the caller then releases what it holds.
bool EndWithSuccess(const plat::SystemTime& before, const plat::SystemTime& after);

}  // namespace zv
