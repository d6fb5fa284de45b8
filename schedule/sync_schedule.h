// The sync timer: arming it for a period and the period selector's change
// handling, with the period and next-update displays.
#pragma once

#include <cstdint>

namespace zv {

namespace Form1 {
// Arms the sync timer for 1..12 hours and shows the next update; 0: nothing.
void ChangeInterval(std::int32_t HourlyInterval);
}  // namespace Form1

// Follows the period selector's value: shows the period, and re-arms the
// timer or, at its bottom value (manual), stops it.
void ApplyPeriodSelector();

}  // namespace zv
