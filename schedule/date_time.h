// A calendar date with a time of day to the whole second, and the calendar
// arithmetic the program needs (seconds and hours, month and year ends).
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace zv {

// Proleptic Gregorian calendar, years 1 to 9999; local or UTC as the user says.
struct DateTime {
  int year = 1;
  int month = 1;   // 1..12
  int day = 1;     // 1..DaysInMonth
  int hour = 0;    // 0..23
  int minute = 0;
  int second = 0;
};

bool IsLeapYear(int year);
// 0 for a month outside 1..12.
int DaysInMonth(int year, int month);
bool IsValidDate(int year, int month, int day);
bool IsValidTimeOfDay(int hour, int minute, int second);
bool IsValid(const DateTime& t);

// Seconds since 0001-01-01 00:00:00; defined for any field values, so an
// out-of-range field carries into the next larger one.
std::int64_t ToSerialSeconds(const DateTime& t);
DateTime FromSerialSeconds(std::int64_t serial);

DateTime AddSeconds(const DateTime& t, std::int64_t seconds);
DateTime AddHours(const DateTime& t, std::int64_t hours);

// The record's date and time; its milliseconds are dropped.
DateTime FromSystemTime(const plat::SystemTime& record);
// The record of `t` with `milliseconds` (0..999); no day of the week.
plat::SystemTime ToSystemTime(const DateTime& t, int milliseconds = 0);
// The record of `serialMs` milliseconds since 0001-01-01 00:00:00 (before it too).
plat::SystemTime SystemTimeAtSerialMs(std::int64_t serialMs);

bool operator==(const DateTime& a, const DateTime& b);
inline bool operator!=(const DateTime& a, const DateTime& b) { return !(a == b); }

}  // namespace zv
