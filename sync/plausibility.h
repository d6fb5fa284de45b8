// The rules that keep one server from setting a time it made up: no time
// before the day the program was built, and no big change on one server's
// word. Pure: the callers read the clocks.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "schedule/date_time.h"

namespace zv {

// The day the program was built, UTC, put in by the build.
extern const DateTime kBuildDay;
// No server's time before this day is believed. The build day; tests move it.
extern DateTime EarliestServerDay;

// A change up to this size is small whenever it comes.
inline constexpr std::int64_t kSmallChangeMs = 2000;
// Two servers agree when their times, as of one moment, are this close.
inline constexpr std::int64_t kServersAgreeMs = 2000;
// No confirmed set yet in this process.
inline constexpr std::int64_t kNoSetYet = -1;

// However long ago two servers last confirmed a set, one server's word
// never takes the clock further than this from it.
inline constexpr std::int64_t kOneServerCapMs = 60000;

// The largest distance that one server may take the clock from the last
// set two servers confirmed: kSmallChangeMs plus 1 ms for every whole second
// of `sinceConfirmedMs` (kNoSetYet: none added), as much as a clock running
// 0.1 % off could drift meanwhile, and never more than kOneServerCapMs.
std::int64_t SmallChangeLimitMs(std::int64_t sinceConfirmedMs);
// True when a distance of `distanceMs` (either sign) exceeds that limit.
bool IsLargeChange(std::int64_t distanceMs, std::int64_t sinceConfirmedMs);

// A time as milliseconds since 0001-01-01 00:00:00 (ToSerialSeconds × 1000).
std::int64_t SerialMs(const plat::SystemTime& t);

// True when the time `utcMs` (SerialMs) lies before EarliestServerDay begins.
bool BeforeEarliestDay(std::int64_t utcMs);

// A server's UTC time, as it stood at a moment on the monotonic clock.
struct ServerTime {
  std::int64_t utcMs = 0;          // SerialMs of the server's time
  std::int64_t atMonotonicMs = 0;  // plat::MonotonicMs at which it held
  std::string address;             // the address that told it
};
// `t` moved on to the monotonic moment `nowMs`.
std::int64_t UtcMsAt(const ServerTime& t, std::int64_t nowMs);
// True when the two times, compared as of one moment, lie within kServersAgreeMs.
bool ServersAgree(const ServerTime& a, const ServerTime& b);

}  // namespace zv
