// The build-day floor and the large-change test.
#include "sync/plausibility.h"

#include "zv_build_day.h"

namespace zv {

#define ZV_BUILD_DAY_FIELDS {ZV_BUILD_YEAR, ZV_BUILD_MONTH, ZV_BUILD_DAY_OF_MONTH, 0, 0, 0}
const DateTime kBuildDay = ZV_BUILD_DAY_FIELDS;
DateTime EarliestServerDay = ZV_BUILD_DAY_FIELDS;

bool BeforeEarliestDay(std::int64_t utcMs) {
  const DateTime dayStart = {EarliestServerDay.year, EarliestServerDay.month, EarliestServerDay.day, 0, 0, 0};
  return utcMs < ToSerialSeconds(dayStart) * 1000;
}

std::int64_t SmallChangeLimitMs(std::int64_t sinceConfirmedMs) {
  if (sinceConfirmedMs < 0) return kSmallChangeMs;
  const std::int64_t grownMs = sinceConfirmedMs / 1000;
  return grownMs >= kOneServerCapMs - kSmallChangeMs ? kOneServerCapMs : kSmallChangeMs + grownMs;
}

bool IsLargeChange(std::int64_t distanceMs, std::int64_t sinceConfirmedMs) {
  const std::int64_t size = distanceMs < 0 ? -distanceMs : distanceMs;
  return size > SmallChangeLimitMs(sinceConfirmedMs);
}

std::int64_t SerialMs(const plat::SystemTime& t) {
  return ToSerialSeconds(FromSystemTime(t)) * 1000 + t.wMilliseconds;
}

std::int64_t UtcMsAt(const ServerTime& t, std::int64_t nowMs) {
  return t.utcMs + (nowMs - t.atMonotonicMs);
}

bool ServersAgree(const ServerTime& a, const ServerTime& b) {
  // Both moved on to the same moment; which one is arbitrary.
  const std::int64_t gap = UtcMsAt(a, b.atMonotonicMs) - b.utcMs;
  return (gap < 0 ? -gap : gap) <= kServersAgreeMs;
}

}  // namespace zv
