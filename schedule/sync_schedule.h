// The sync timer: arming it for a period and the period selector's change
// handling, with the period and next-update displays.
#pragma once

#include <cstdint>

namespace zv {

inline std::uint32_t TimerID = 0;  // the sync timer armed last; kept after a stop

// The sync timer's tick: starts a run. The run defines it, so that the
// timer knows nothing of what a run is.
void SyncTimerTick();

namespace Form1 {
// Arms the sync timer for 1..12 hours and shows the next update; 0: nothing.
void ChangeInterval(std::int32_t HourlyInterval);
}  // namespace Form1

// Follows the period selector's value: shows the period, and re-arms the
// timer or, at its bottom value (manual), stops it.
void ApplyPeriodSelector();

// When the sync timer armed last is next due, on the monotonic clock
// (plat::MonotonicMs), from `nowMs`; -1 while none runs. A periodic timer
// keeps its rhythm from its arming, whatever the runs in between did.
std::int64_t NextRegularUpdateMs(std::int64_t nowMs);
void ResetRegularSchedule();  // tests only

}  // namespace zv
