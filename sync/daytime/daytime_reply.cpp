// Parses the daytime line "JJJJJ YR-MO-DA HH:MM:SS TT L H msADV UTC(NIST) OTM"
// by the distance of each field from its first colon.
#include "sync/daytime/daytime_reply.h"

#include <cstdint>

#include "platform/clock.h"
#include "sync/run_state.h"

namespace zv {

namespace {
// The fallback window when the platform has no setting: 1930 to 2029.
constexpr int kDefaultTwoDigitYearMax = 2029;
// A window's last year can lie from 99 (00..99 as they stand) to 9999.
constexpr int kMinTwoDigitYearMax = 99;
constexpr int kMaxTwoDigitYearMax = 9999;
// The Modified Julian Date counts days from 17 November 1858.
constexpr DateTime kMjdEpoch{1858, 11, 17, 0, 0, 0};
constexpr std::int64_t kSecondsPerDay = 86400;

// The character at 1-based position `pos`; anything outside the text reads
// as a blank, so a colon near either end can never lead past the buffer.
char At(const std::string& text, std::int64_t pos) {
  if (pos < 1 || pos > static_cast<std::int64_t>(text.size())) return ' ';
  return text[static_cast<std::size_t>(pos - 1)];
}

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Exactly two digits at `pos`: a blank for a leading zero does not count.
bool TwoDigits(const std::string& text, std::int64_t pos, int& value) {
  const char hi = At(text, pos), lo = At(text, pos + 1);
  if (!IsDigit(hi) || !IsDigit(lo)) return false;
  value = (hi - '0') * 10 + (lo - '0');
  return true;
}

// The year a two-digit year stands for, in the hundred years ending with
// the platform's setting.
int FullYear(int yy) {
  int last = plat::TwoDigitYearMax();
  // 0 means no setting; anything else outside the years a date can have is
  // not a setting either.
  if (last < kMinTwoDigitYearMax || last > kMaxTwoDigitYearMax) last = kDefaultTwoDigitYearMax;
  const int first = last - 99;
  const int offset = ((yy - first) % 100 + 100) % 100;
  return first + offset;
}

// Five digits at `pos`: the Modified Julian Date, when the line carries one.
bool FiveDigits(const std::string& text, std::int64_t pos, std::int64_t& value) {
  value = 0;
  for (std::int64_t p = pos; p < pos + 5; ++p) {
    if (!IsDigit(At(text, p))) return false;
    value = value * 10 + (At(text, p) - '0');
  }
  return true;
}

DateTime DateOfModifiedJulianDate(std::int64_t mjd) {
  return FromSerialSeconds(ToSerialSeconds(kMjdEpoch) + mjd * kSecondsPerDay);
}

// Leading blanks, an optional sign, then one or more digits to the end.
bool WholeNumber(const std::string& s, int& value) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  int v = 0;
  for (; i < s.size(); ++i) {
    if (!IsDigit(s[i])) return false;
    v = v * 10 + (s[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}
}  // namespace

DateTime ParseDaytimeReply(std::string text) {
  TimeError = 0;
  const std::size_t colon = text.find(':');
  // c counts from 1; the year's two characters start 11 before it.
  if (colon == std::string::npos || colon + 1 <= 11) {
    TimeError = 1;
    return {};
  }
  const std::int64_t c = static_cast<std::int64_t>(colon) + 1;

  DateTime t;
  int yy = 0;
  const bool dateDigits = TwoDigits(text, c - 11, yy) && TwoDigits(text, c - 8, t.month) &&
                          At(text, c - 6) == '-' && TwoDigits(text, c - 5, t.day);
  const bool timeDigits = TwoDigits(text, c - 2, t.hour) && TwoDigits(text, c + 1, t.minute) &&
                          At(text, c + 3) == ':' && TwoDigits(text, c + 4, t.second);
  if (!dateDigits || !timeDigits) {
    TimeError = 1;
    return {};
  }
  // The day number fixes the date beyond doubt, century included; only a
  // line without one leaves the century to the two-digit-year window. A day
  // number that says another day means a garbled line: nothing in it can be
  // trusted.
  std::int64_t mjd = 0;
  if (FiveDigits(text, c - 17, mjd)) {
    const DateTime day = DateOfModifiedJulianDate(mjd);
    if (day.year % 100 != yy || day.month != t.month || day.day != t.day) {
      TimeError = 1;
      return {};
    }
    t.year = day.year;
  } else {
    t.year = FullYear(yy);
  }
  if (!IsValid(t)) {
    TimeError = 1;
    return {};
  }

  // A line cut off before its health digit or its advance says nothing of
  // the server's health: it is simply not a whole reply.
  const char health = At(text, c + 12);
  // msADV without its decimal point: "812.3" -> "8123", " 50.0" -> " 500".
  std::string advance;
  for (std::int64_t p = c + 14; p <= c + 16; ++p) advance += At(text, p);
  advance += At(text, c + 18);
  int tenths = 0;
  // A good time with an unreadable advance is not used either: the clock
  // would be set without knowing the server's correction.
  if (!IsDigit(health) || !WholeNumber(advance, tenths)) {
    TimeError = 1;
    return {};
  }
  if (health != '0') {
    TimeError = 2;
    return {};
  }
  AdvanceTenths = static_cast<std::int16_t>(tenths);
  return t;
}

std::size_t FindOnTimeMarker(const std::string& bytes) {
  const std::size_t colon = bytes.find(':');
  if (colon == std::string::npos) return std::string::npos;
  const std::size_t marker = bytes.find_first_of("*\n", colon);
  return marker != std::string::npos && bytes[marker] == '*' ? marker : std::string::npos;
}

}  // namespace zv
