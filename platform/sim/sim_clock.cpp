// The simulated clock: a local time that tests set, a UTC offset, and the
// answers SetSystemTime gives.
#include <cstdint>

#include "platform/precise_clock.h"
#include "platform/sim/sim_internal.h"

namespace zv::sim {

namespace {
// Milliseconds since 1970-01-01 local, kept as the one source of truth.
std::int64_t g_localMs = 0;
// The part of a millisecond past g_localMs (0..9999, in 100 ns), which only
// the precise clock reads.
std::int64_t g_sub100ns = 0;
std::vector<std::int64_t> g_pauses;
std::int64_t g_pauseOvershoot = 0;
std::vector<std::int64_t> g_setAt100ns;
// Whether PrepareClockSet came before each SetSystemTime since the last set.
bool g_prepared = false;
std::vector<bool> g_setPrepared;
int g_tickPerRead = 0;
int g_offsetMin = 0;
bool g_euSummer = false;
plat::SetClockResult g_answer = plat::SetClockResult::Ok;
std::vector<plat::SystemTime> g_setCalls;
int g_twoDigitMax = 2049;
// Starts well away from 0, so that a reading of 0 stands out as never taken.
constexpr std::int64_t kMonotonicStart = 5000000;
std::int64_t g_monoMs = kMonotonicStart;

std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

std::int64_t ToMs(const plat::SystemTime& t) {
  return ((DaysFromCivil(t.wYear, t.wMonth, t.wDay) * 24 + t.wHour) * 60 + t.wMinute) * 60000 +
         t.wSecond * 1000 + t.wMilliseconds;
}

plat::SystemTime FromMs(std::int64_t ms) {
  std::int64_t days = ms / 86400000;
  std::int64_t rest = ms % 86400000;
  if (rest < 0) {
    rest += 86400000;
    --days;
  }
  std::int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  plat::SystemTime t{};
  t.wYear = static_cast<std::uint16_t>(y);
  t.wMonth = static_cast<std::uint16_t>(m);
  t.wDay = static_cast<std::uint16_t>(d);
  t.wDayOfWeek = static_cast<std::uint16_t>((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
  t.wHour = static_cast<std::uint16_t>(rest / 3600000);
  t.wMinute = static_cast<std::uint16_t>(rest / 60000 % 60);
  t.wSecond = static_cast<std::uint16_t>(rest / 1000 % 60);
  t.wMilliseconds = static_cast<std::uint16_t>(rest % 1000);
  return t;
}

bool Valid(const plat::SystemTime& t) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12) return false;
  const bool leap = (t.wYear % 4 == 0 && t.wYear % 100 != 0) || t.wYear % 400 == 0;
  const int dim = kDays[t.wMonth - 1] + (t.wMonth == 2 && leap ? 1 : 0);
  return t.wDay >= 1 && t.wDay <= dim && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 &&
         t.wMilliseconds < 1000;
}

constexpr std::int64_t kMsPerDay = 86400000;

// 01:00 UTC on the last Sunday of `month` in `year`.
std::int64_t LastSundayOneAm(std::int64_t year, unsigned month) {
  const std::int64_t day = DaysFromCivil(year, month, 31);  // March and October: 31 days
  const std::int64_t weekday = ((day % 7) + 11) % 7;  // 0 Sunday, as in FromMs
  return (day - weekday) * kMsPerDay + 3600000;
}

// The summer-time shift in force at the UTC time `utcMs`.
std::int64_t SummerMsAtUtc(std::int64_t utcMs) {
  if (!g_euSummer) return 0;
  const plat::SystemTime t = FromMs(utcMs);
  const bool in = utcMs >= LastSundayOneAm(t.wYear, 3) && utcMs < LastSundayOneAm(t.wYear, 10);
  return in ? 3600000 : 0;
}

std::int64_t UtcToLocalMs(std::int64_t utcMs) {
  return utcMs + g_offsetMin * 60000LL + SummerMsAtUtc(utcMs);
}

// In the hour that autumn repeats, the summer reading is taken.
std::int64_t LocalToUtcMs(std::int64_t localMs) {
  const std::int64_t standard = localMs - g_offsetMin * 60000LL;
  const std::int64_t summer = standard - 3600000;
  return SummerMsAtUtc(summer) != 0 ? summer : standard;
}

std::string Text(const plat::SystemTime& t) {
  return std::to_string(t.wYear) + "," + std::to_string(t.wMonth) + "," +
         std::to_string(t.wDayOfWeek) + "," + std::to_string(t.wDay) + "," +
         std::to_string(t.wHour) + "," + std::to_string(t.wMinute) + "," +
         std::to_string(t.wSecond) + "," + std::to_string(t.wMilliseconds);
}
}  // namespace

namespace detail {
void ResetClock() {
  g_localMs = ToMs(plat::SystemTime{2026, 12, 0, 18, 10, 0, 0, 0});
  g_sub100ns = 0;
  g_pauses.clear();
  g_pauseOvershoot = 0;
  g_setAt100ns.clear();
  g_prepared = false;
  g_setPrepared.clear();
  g_tickPerRead = 0;
  g_offsetMin = 0;
  g_euSummer = false;
  g_answer = plat::SetClockResult::Ok;
  g_setCalls.clear();
  g_twoDigitMax = 2049;
  g_monoMs = kMonotonicStart;
}
}  // namespace detail

void SetLocalNow(const plat::SystemTime& local) {
  g_localMs = ToMs(local);
  g_sub100ns = 0;
}
void SetTickPerRead(int ms) { g_tickPerRead = ms; }
void SetUtcOffsetMinutes(int minutes) { g_offsetMin = minutes; }
void SetEuSummerTime(bool on) { g_euSummer = on; }
void SetClockAnswer(plat::SetClockResult answer) { g_answer = answer; }
const std::vector<plat::SystemTime>& SetClockCalls() { return g_setCalls; }
void SetTwoDigitYearMaxValue(int year) { g_twoDigitMax = year; }
void PassTime(int ms) {
  g_localMs += ms;
  g_monoMs += ms;
}
void PassTime100ns(std::int64_t span) {
  g_sub100ns += span;
  const std::int64_t whole = g_sub100ns / 10000;
  g_sub100ns %= 10000;
  g_localMs += whole;
  g_monoMs += whole;
}
const std::vector<std::int64_t>& PrecisePauses() { return g_pauses; }
void SetPauseOvershoot100ns(std::int64_t span) { g_pauseOvershoot = span; }
const std::vector<std::int64_t>& SetClockCallsAt100ns() { return g_setAt100ns; }
const std::vector<bool>& SetClockCallsPrepared() { return g_setPrepared; }
std::int64_t MonotonicNow() { return g_monoMs; }
plat::SystemTime UtcNow() { return FromMs(LocalToUtcMs(g_localMs)); }
std::int64_t UtcNow100ns() {
  constexpr std::int64_t k1970From1601 = 116444736000000000;  // in 100 ns
  return LocalToUtcMs(g_localMs) * 10000 + g_sub100ns + k1970From1601;
}

}  // namespace zv::sim

namespace zv::plat {

void GetLocalTime(SystemTime& out) {
  sim::g_localMs += sim::g_tickPerRead;
  out = sim::FromMs(sim::g_localMs);
  sim::detail::Record("GetLocalTime " + sim::Text(out));
}

void GetSystemTime(SystemTime& utc) {
  sim::g_localMs += sim::g_tickPerRead;
  utc = sim::FromMs(sim::LocalToUtcMs(sim::g_localMs));
  sim::detail::Record("GetSystemTime " + sim::Text(utc));
}

bool UtcToLocal(const SystemTime& utc, SystemTime& local) {
  local = sim::FromMs(sim::UtcToLocalMs(sim::ToMs(utc)));
  return true;
}

void PrepareClockSet() { sim::g_prepared = true; }

SetClockResult SetSystemTime(const SystemTime& utc) {
  sim::g_setCalls.push_back(utc);
  sim::g_setAt100ns.push_back(sim::UtcNow100ns());
  sim::g_setPrepared.push_back(sim::g_prepared);
  sim::g_prepared = false;
  SetClockResult r = sim::g_answer;
  if (r == SetClockResult::Ok && !sim::Valid(utc)) r = SetClockResult::Refused;
  if (r == SetClockResult::Ok) {
    sim::g_localMs = sim::UtcToLocalMs(sim::ToMs(utc));
    sim::g_sub100ns = 0;  // the record holds whole milliseconds
  }
  sim::detail::Record("SetSystemTime " + sim::Text(utc) +
                      (r == SetClockResult::Ok ? " -> ok" : " -> refused"));
  return r;
}

int TwoDigitYearMax() { return sim::g_twoDigitMax; }

std::int64_t MonotonicMs() { return sim::g_monoMs; }

std::int64_t PreciseUtcNow100ns() { return sim::UtcNow100ns(); }

std::int64_t SteadyUs() { return sim::g_monoMs * 1000; }

void PausePrecise(std::int64_t span100ns) {
  // Recorded as asked, so that a test sees a pause the platform would cut.
  sim::g_pauses.push_back(span100ns);
  if (span100ns <= 0) return;
  sim::PassTime100ns((span100ns < kLongestPrecisePause100ns ? span100ns : kLongestPrecisePause100ns) +
                     sim::g_pauseOvershoot);
}

}  // namespace zv::plat
