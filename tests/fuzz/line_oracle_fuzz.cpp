// A libFuzzer target that reads the daytime line itself: it builds a reply
// from fuzzed fields (the day number or none, the date, the time, the
// health, the advance, the bytes before and after the line, and how the
// server sends it: in pieces with gaps, then a close, a reset, or nothing),
// with its own calendar code, none of the program's. The fetch reads it from
// the simulated server as a run does, the parser reads the buffer, the clock
// is set, and everything must come back as built: the outcome, T, the
// advance, and the set record T - round-half-even(advance) + the time since
// the line's on-time marker came.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "sync/clock_correction.h"
#include "sync/daytime/daytime_fetch.h"
#include "tests/fuzz/run_fetch.h"
#include "sync/daytime/daytime_reply.h"
#include "sync/query_spacing.h"
#include "sync/run_state.h"

namespace {

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "line_oracle_fuzz: %s\n", what);
  std::abort();
}

// ---- the oracle's own calendar: Julian Day Numbers (Fliegel and Van
// Flandern), proleptic Gregorian, for any year from -4700 on.
std::int64_t Jdn(std::int64_t y, std::int64_t m, std::int64_t d) {
  const std::int64_t a = (m - 14) / 12;
  return (1461 * (y + 4800 + a)) / 4 + (367 * (m - 2 - 12 * a)) / 12 -
         (3 * ((y + 4900 + a) / 100)) / 4 + d - 32075;
}

struct Civil {
  std::int64_t y, m, d;
};

Civil FromJdn(std::int64_t jdn) {
  std::int64_t l = jdn + 68569;
  const std::int64_t n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  const std::int64_t i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  const std::int64_t j = 80 * l / 2447;
  const std::int64_t d = l - 2447 * j / 80;
  l = j / 11;
  return {100 * (n - 49) + i + l, j + 2 - 12 * l, d};
}

std::int64_t DaysIn(std::int64_t y, std::int64_t m) {
  return m == 12 ? Jdn(y + 1, 1, 1) - Jdn(y, 12, 1) : Jdn(y, m + 1, 1) - Jdn(y, m, 1);
}

constexpr std::int64_t kMjdToJdn = 2400001;

// The year a two-digit year stands for with the platform's window, or the
// program's fallback window 1930..2029 when the setting is none or unusable.
std::int64_t WindowYear(int yy, int windowMax) {
  const int last = windowMax >= 99 && windowMax <= 9999 ? windowMax : 2029;
  const int first = last - 99;
  return first + (((yy - first) % 100) + 100) % 100;
}

std::string Digits(std::int64_t v, int width) {
  std::string s = std::to_string(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

// msADV: five characters, one decimal, right-aligned ("812.3", " 50.0", "-50.0", " -0.4").
std::string AdvanceText(int tenths) {
  const int a = std::abs(tenths);
  std::string s = (tenths < 0 ? "-" : "") + std::to_string(a / 10) + "." + std::to_string(a % 10);
  while (s.size() < 5) s.insert(s.begin(), ' ');
  return s;
}

constexpr std::int64_t kReadLimitMs = 10000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv;
  FuzzedDataProvider in(data, size);
  sim::Reset();
  ResetQuerySpacing();
  StopRequested = false;
  FormClosed = false;
  TimeError = -1;
  AdvanceTenths = 0;

  // ---- the fields
  const bool withMjd = in.ConsumeBool();
  std::int64_t year = 0, month = 0, day = 0, mjdWritten = 0;
  bool dateOk = true;
  int yy = 0;
  if (withMjd) {
    const std::int64_t mjd = in.ConsumeIntegralInRange<std::int64_t>(2, 99997);
    const Civil c = FromJdn(mjd + kMjdToJdn);
    year = c.y;
    month = c.m;
    day = c.d;
    yy = static_cast<int>(year % 100);
    // Now and then a day number that names another day.
    const int shift = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<int>(-2, 2);
    mjdWritten = mjd + shift;
    dateOk = shift == 0;
    // The window must not matter.
    sim::SetTwoDigitYearMaxValue(in.ConsumeIntegral<std::int32_t>());
  } else {
    const int windowMax = in.ConsumeIntegral<std::int32_t>();
    sim::SetTwoDigitYearMaxValue(windowMax);
    yy = in.ConsumeIntegralInRange<int>(0, 99);
    month = in.ConsumeIntegralInRange<int>(1, 12);
    day = in.ConsumeIntegralInRange<int>(1, 31);
    year = WindowYear(yy, windowMax);
    dateOk = year >= 1 && year <= 9999 && day <= DaysIn(year, month);
  }
  const int hour = in.ConsumeIntegralInRange<int>(0, 23);
  const int minute = in.ConsumeIntegralInRange<int>(0, 59);
  const int second = in.ConsumeIntegralInRange<int>(0, 59);
  const int dst = in.ConsumeIntegralInRange<int>(0, 99);
  const int leap = in.ConsumeIntegralInRange<int>(0, 9);
  const int health = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<int>(0, 9);
  const int tenths = in.ConsumeIntegralInRange<int>(-999, 9999);
  const bool lineFeed = in.ConsumeBool();
  // How the server sends: 0 closes after the last piece, 1 resets, 2 stays open.
  const int manner = in.ConsumeIntegralInRange<int>(0, 2);
  const int replyMs = in.ConsumeIntegralInRange<int>(0, 500);
  const std::int64_t runMs = in.ConsumeIntegralInRange<std::int64_t>(0, 86400000);

  // ---- the bytes around the line: none before may be a colon
  std::string before = in.ConsumeRandomLengthString(200);
  for (char& ch : before)
    if (ch == ':') ch = '\n';
  std::string slot;  // the day number's five characters
  if (withMjd) {
    slot = Digits(mjdWritten, 5);
  } else {
    slot = in.ConsumeBytesAsString(5);
    slot.resize(5, ' ');
    bool allDigits = true;
    for (char ch : slot) allDigits = allDigits && ch >= '0' && ch <= '9';
    if (allDigits) slot[0] = ' ';
    for (char& ch : slot)
      if (ch == ':' || ch == '\n') ch = ' ';
  }
  const std::string line = slot + " " + Digits(yy, 2) + "-" + Digits(month, 2) + "-" +
                           Digits(day, 2) + " " + Digits(hour, 2) + ":" + Digits(minute, 2) + ":" +
                           Digits(second, 2) + " " + Digits(dst, 2) + " " + std::to_string(leap) +
                           " " + std::to_string(health) + " " + AdvanceText(tenths) +
                           " UTC(NIST) * ";
  const std::string after = in.ConsumeRandomLengthString(300);
  const std::string sent = before + line + (lineFeed ? "\n" : "") + after;

  // The line's time refers to its on-time marker, the line's last `*`.
  const std::size_t marker = before.size() + line.rfind('*');

  // ---- the pieces: cut points and the gaps before each further piece
  std::vector<std::size_t> cuts;
  std::vector<int> gaps;
  int gapTotal = 0;
  while (cuts.size() < 6 && in.remaining_bytes() > 0 && in.ConsumeBool()) {
    const std::size_t at = in.ConsumeIntegralInRange<std::size_t>(1, sent.size());
    const int gap = std::min(in.ConsumeIntegralInRange<int>(0, 1500), 9000 - gapTotal);
    if (!cuts.empty() && at <= cuts.back()) break;
    if (at >= sent.size()) break;
    cuts.push_back(at);
    gapTotal += gap;
    gaps.push_back(gapTotal);
  }
  sim::Server server{sent.substr(0, cuts.empty() ? sent.size() : cuts[0]), false, 0, replyMs,
                     manner == 0};
  server.resetsAtEnd = manner == 1;
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    const std::size_t end = k + 1 < cuts.size() ? cuts[k + 1] : sent.size();
    server.later.push_back({gaps[k], sent.substr(cuts[k], end - cuts[k])});
  }
  sim::SetServer("fuzz.example", server);

  // When each byte came, in the oracle's own model of the server.
  const std::int64_t t0 = sim::MonotonicNow();
  auto arrival = [&](std::size_t index) {
    std::int64_t at = t0 + replyMs;
    for (std::size_t k = 0; k < cuts.size() && index >= cuts[k]; ++k) at = t0 + replyMs + gaps[k];
    return at;
  };
  const std::int64_t readEnd =
      manner == 2 ? t0 + kReadLimitMs : arrival(sent.size() - 1);

  // ---- the run's way: fetch, parse, set
  std::string buffer;
  std::int64_t arrived = 0;
  const char* failed = fuzz::FetchAsARunDoes("fuzz.example", &buffer, &arrived);
  Require(failed == nullptr, failed);
  Require(sim::MonotonicNow() == readEnd, "the read did not end when the server was done");
  const DateTime t = ParseDaytimeReply(buffer);

  // Every piece comes before the server resets or the read ends, the
  // marker with them: no line here is cut off.
  const int outcome = !dateOk ? 1 : health != 0 ? 2 : 0;
  Require(TimeError == outcome, "outcome not the one built");
  if (outcome != 0) {
    Require(AdvanceTenths == 0, "advance written for a reply not used");
    return 0;
  }
  Require(t.year == year && t.month == month && t.day == day && t.hour == hour &&
              t.minute == minute && t.second == second,
          "T not the date and time built");
  Require(AdvanceTenths == tenths, "advance not the one built");
  Require(arrived == arrival(marker), "arrival not that of the line's on-time marker");

  sim::PassTime(static_cast<int>(runMs));
  plat::SystemTime afterSet{};
  const plat::SetClockResult answer = SetClock(t, AdvanceTenths, arrived, afterSet);

  // T - round-half-even(advance) + the time since the marker came.
  std::fesetround(FE_TONEAREST);
  const auto advMs = static_cast<std::int64_t>(std::nearbyint(tenths / 10.0));
  const std::int64_t since = readEnd + runMs - arrival(marker);
  const std::int64_t ms =
      ((Jdn(year, month, day) * 86400 + hour * 3600 + minute * 60 + second) * 1000) - advMs + since;
  const std::int64_t dayMs = 86400000;
  const Civil c = FromJdn(ms / dayMs);
  const std::int64_t rest = ms % dayMs;
  if (c.y < 1601 || c.y > 30827) {
    Require(sim::SetClockCalls().empty() && answer == plat::SetClockResult::Refused,
            "a record outside 1601..30827 reached the platform");
    return 0;
  }
  Require(sim::SetClockCalls().size() == 1, "the clock not set once");
  const plat::SystemTime r = sim::SetClockCalls()[0];
  Require(r.wYear >= 1601 && r.wYear <= 30827 && r.wMonth >= 1 && r.wMonth <= 12 &&
              r.wDayOfWeek == 0 && r.wDay >= 1 && r.wDay <= DaysIn(r.wYear, r.wMonth) &&
              r.wHour < 24 && r.wMinute < 60 && r.wSecond < 60 && r.wMilliseconds < 1000,
          "set record not a valid calendar time");
  Require(r.wYear == c.y && r.wMonth == c.m && r.wDay == c.d && r.wHour == rest / 3600000 &&
              r.wMinute == rest / 60000 % 60 && r.wSecond == rest / 1000 % 60 &&
              r.wMilliseconds == rest % 1000,
          "set record is not T - advance + the time since the marker came");
  return 0;
}
