// The system clock read as precisely as the system can: for the times an NTP
// exchange measures.
#pragma once

#include <cstdint>

namespace zv::plat {

// UTC now, in 100 ns units since 1601-01-01 00:00 UTC.
std::int64_t PreciseUtcNow100ns();

// A steady count of microseconds, on the counter the precise clock runs on
// where there is one: for spans too short for MonotonicMs.
std::int64_t SteadyUs();

// The longest pause PausePrecise takes: one millisecond.
inline constexpr std::int64_t kLongestPrecisePause100ns = 10000;

// Returns once `span100ns` (100 ns units) has passed on a steady counter as
// fine as the precise clock, spinning rather than sleeping, since a sleep
// lasts a scheduler tick at least; a span over kLongestPrecisePause100ns is
// cut to it, and one of 0 or less returns at once.
void PausePrecise(std::int64_t span100ns);

}  // namespace zv::plat
