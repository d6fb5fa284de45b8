// Builds the clock's set record from the server's time and advance, and sets
// the clock with it.
#include "sync/clock_correction.h"

#include <algorithm>

#include "platform/precise_clock.h"
#include "sync/ntp/ntp_packet.h"

namespace zv {

namespace {
// The years the platform's time record can set.
constexpr int kMinClockYear = 1601;
constexpr int kMaxClockYear = 30827;

// tenths / 10 to the nearest whole number, a half going to the even one.
std::int64_t TenthsToMillis(std::int64_t tenths) {
  std::int64_t q = tenths / 10, r = tenths % 10;
  if (r < 0) {  // floor division, so that r is 0..9 for negative advances too
    r += 10;
    --q;
  }
  if (r > 5 || (r == 5 && q % 2 != 0)) ++q;
  return q;
}

constexpr std::int64_t k100nsPerMs = 10000;

}  // namespace

plat::SystemTime RecordOnTheMillisecond(std::int64_t offset100ns) {
  std::int64_t past = (plat::PreciseUtcNow100ns() + offset100ns) % k100nsPerMs;
  if (past < 0) past += k100nsPerMs;  // times before 1601 still land on the millisecond
  if (past != 0) plat::PausePrecise(k100nsPerMs - past);
  return SetRecordAt100ns(plat::PreciseUtcNow100ns() + offset100ns);
}

plat::SystemTime SetRecordFor(const DateTime& serverUtc, std::int16_t advanceTenths,
                              std::int64_t elapsedMs) {
  // Work in whole milliseconds so that every carry is calendar arithmetic.
  const std::int64_t ms =
      ToSerialSeconds(serverUtc) * 1000 - TenthsToMillis(advanceTenths) + elapsedMs;
  return SystemTimeAtSerialMs(ms);
}

void ReadBeforeTime(plat::SystemTime& before) { plat::GetLocalTime(before); }

plat::SetClockResult SetClock(const DateTime& serverUtc, std::int16_t advanceTenths,
                              std::int64_t replyArrivedMs, plat::SystemTime& after) {
  plat::PrepareClockSet();
  // Read last thing before the set; a steady clock never runs back, but a
  // reading from before the reply would mean a fault, not a negative wait.
  const std::int64_t elapsed = std::max<std::int64_t>(0, plat::MonotonicMs() - replyArrivedMs);
  const plat::SystemTime record = SetRecordFor(serverUtc, advanceTenths, elapsed);
  // A year the record cannot carry (a two-digit-year window set to the
  // distant past) is refused here rather than handed on.
  const bool settable = record.wYear >= kMinClockYear && record.wYear <= kMaxClockYear;
  const plat::SetClockResult answer =
      settable ? plat::SetSystemTime(record) : plat::SetClockResult::Refused;
  plat::GetLocalTime(after);
  return answer;
}

}  // namespace zv
