// Turns the server's second and advance into the UTC record that sets the
// clock, and reads the local time around the change.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "schedule/date_time.h"

namespace zv {

// The server's second less its advance (tenths of a millisecond; positive
// means the server sent the line that much early), rounded to the nearest
// millisecond with halves to the even one, plus `elapsedMs`, the time that
// has passed since the reply arrived (positive: the clock is set that much
// later); carried across seconds, days, months and years. wDayOfWeek is 0:
// the clock ignores it.
plat::SystemTime SetRecordFor(const DateTime& serverUtc, std::int16_t advanceTenths,
                              std::int64_t elapsedMs = 0);

// The set record for the precise clock's time plus `offset100ns`, the clock
// read at a moment when that time is a whole millisecond, so that the record,
// which holds whole milliseconds, carries no rounding: what is left of the
// millisecond is waited out on the precise clock first, always less than one
// millisecond (plat::kLongestPrecisePause100ns). Should the wait run long
// (the thread put aside), the reading after it is rounded, as without one.
plat::SystemTime RecordOnTheMillisecond(std::int64_t offset100ns);

// The local time before the change.
void ReadBeforeTime(plat::SystemTime& before);

// Sets the clock from the corrected record (the set made ready first, so
// that nothing else comes between the reading and the set) and at once
// reads the local time after it; answers what the platform said to the change. `replyArrivedMs`
// is the monotonic time (plat::MonotonicMs) at which the reply's last byte
// came: the time since then is added, so that a run held up between the
// read and the set still sets the right time. A record outside the years
// 1601 to 30827 is not handed to the platform: Refused.
plat::SetClockResult SetClock(const DateTime& serverUtc, std::int16_t advanceTenths,
                              std::int64_t replyArrivedMs, plat::SystemTime& after);

}  // namespace zv
