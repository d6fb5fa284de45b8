// Reading the local clock and setting the system clock in UTC.
#pragma once

#include <cstdint>

namespace zv::plat {

// The platform's time record, field for field.
struct SystemTime {
  std::uint16_t wYear;
  std::uint16_t wMonth;
  std::uint16_t wDayOfWeek;
  std::uint16_t wDay;
  std::uint16_t wHour;
  std::uint16_t wMinute;
  std::uint16_t wSecond;
  std::uint16_t wMilliseconds;
};

enum class SetClockResult : std::uint8_t {
  Ok,
  NoPrivilege,  // the process lacks the right to change the clock
  Refused       // any other refusal
};

void GetLocalTime(SystemTime& out);
// The UTC time now.
void GetSystemTime(SystemTime& utc);
// The local time that the UTC time `utc` is, by the time zone's rules for
// that very date (daylight saving included); false when the platform cannot
// tell.
bool UtcToLocal(const SystemTime& utc, SystemTime& local);
// Makes ready what a set needs beyond the call itself (the right to set
// the clock, switched on), so that SetSystemTime right after a reading of
// the clock is that call alone; harmless to repeat.
void PrepareClockSet();
// `utc` is a UTC date and time.
SetClockResult SetSystemTime(const SystemTime& utc);

// The latest year a two-digit year stands for (2049: 50..99 are 1950..1999,
// 00..49 are 2000..2049); 0 when the platform has no such setting.
int TwoDigitYearMax();

// A steady count of milliseconds from an arbitrary start, unaffected by
// setting the clock; for measuring how long something took.
std::int64_t MonotonicMs();

}  // namespace zv::plat
