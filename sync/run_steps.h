// The steps that every protocol's run shares: the busy state of the
// controls, the lamps with their yields, the stop tests and the endings.
#pragma once

#include "platform/clock.h"
#include "sync/run_state.h"
#include "sync/sync_run.h"

namespace zv {

// Start controls on and stop controls off between runs; the reverse in one.
void SetRunControls(bool busy);
// Yield, light lamp `number` (1..7), yield. False when the window closed.
bool LightLamp(int number);
// A set the clock took: the texts and both times shown, the period re-armed
// one full period on, the last lamp, and the run's end. False when the
// window closed at the last lamp; the caller then releases what it holds.
bool EndWithSuccess(const plat::SystemTime& before, const plat::SystemTime& after);

// `Held` is what a protocol's run holds open (its Close releases it).
// The window is gone: release what the run holds and end without a word.
template <class Held>
void EndAfterClose(Held& held) {
  held.Close();
  Syncing = false;
}
// A stop test: true when the run ended here at the user's request.
template <class Held>
bool StoppedHere(Held& held) {
  if (!StopRequested) return false;
  EndSync("Synchronization aborted.");
  held.Close();
  return true;
}

}  // namespace zv
