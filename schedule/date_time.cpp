// Calendar arithmetic on DateTime through a count of days since 0001-01-01.
#include "schedule/date_time.h"

namespace zv {

namespace {
constexpr std::int64_t kSecondsPerDay = 86400;

// Floor division: the arithmetic must step back across day and year starts.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days from 0001-01-01 to year-month-day, civil calendar (Hinnant's method,
// shifted so the year starts in March and the leap day falls last).
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Bring the month into 1..12 first, carrying whole years.
  y += FloorDiv(m - 1, 12);
  m = m - 1 - FloorDiv(m - 1, 12) * 12 + 1;
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 0000-03-01 is day 0 of the shifted count; 0001-01-01 lies 306 days on.
  return era * 146097 + doe - 306;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 306;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}
}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && day >= 1 && day <= DaysInMonth(year, month);
}

bool IsValidTimeOfDay(int hour, int minute, int second) {
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

bool IsValid(const DateTime& t) {
  return IsValidDate(t.year, t.month, t.day) && IsValidTimeOfDay(t.hour, t.minute, t.second);
}

std::int64_t ToSerialSeconds(const DateTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * kSecondsPerDay +
         static_cast<std::int64_t>(t.hour) * 3600 + static_cast<std::int64_t>(t.minute) * 60 +
         t.second;
}

DateTime FromSerialSeconds(std::int64_t serial) {
  const std::int64_t days = FloorDiv(serial, kSecondsPerDay);
  const std::int64_t rest = serial - days * kSecondsPerDay;
  DateTime t;
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

DateTime AddSeconds(const DateTime& t, std::int64_t seconds) {
  return FromSerialSeconds(ToSerialSeconds(t) + seconds);
}

DateTime AddHours(const DateTime& t, std::int64_t hours) { return AddSeconds(t, hours * 3600); }

DateTime FromSystemTime(const plat::SystemTime& record) {
  DateTime t;
  t.year = record.wYear;
  t.month = record.wMonth;
  t.day = record.wDay;
  t.hour = record.wHour;
  t.minute = record.wMinute;
  t.second = record.wSecond;
  return t;
}

plat::SystemTime ToSystemTime(const DateTime& t, int milliseconds) {
  plat::SystemTime r{};
  r.wYear = static_cast<std::uint16_t>(t.year);
  r.wMonth = static_cast<std::uint16_t>(t.month);
  r.wDay = static_cast<std::uint16_t>(t.day);
  r.wHour = static_cast<std::uint16_t>(t.hour);
  r.wMinute = static_cast<std::uint16_t>(t.minute);
  r.wSecond = static_cast<std::uint16_t>(t.second);
  r.wMilliseconds = static_cast<std::uint16_t>(milliseconds);
  return r;
}

plat::SystemTime SystemTimeAtSerialMs(std::int64_t serialMs) {
  // Floor division, so that a time before the epoch keeps ms in 0..999.
  const std::int64_t seconds = serialMs >= 0 ? serialMs / 1000 : (serialMs - 999) / 1000;
  return ToSystemTime(FromSerialSeconds(seconds), static_cast<int>(serialMs - seconds * 1000));
}

bool operator==(const DateTime& a, const DateTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

}  // namespace zv
