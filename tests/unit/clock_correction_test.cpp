// The set record from the server's second and advance, and the clock set.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/precise_clock.h"
#include "sync/clock_correction.h"
#include "sync/ntp/ntp_packet.h"

namespace zv {
namespace {

using Rec = std::tuple<int, int, int, int, int, int, int, int>;

Rec Fields(const plat::SystemTime& r) {
  return Rec{r.wYear, r.wMonth, r.wDayOfWeek, r.wDay, r.wHour, r.wMinute, r.wSecond, r.wMilliseconds};
}

TEST(ClockCorrection, SetRecordIsServerSecondLessTheAdvance) {
  const DateTime t{2023, 12, 6, 21, 7, 45};
  struct Case {
    int a;
    Rec record;
  };
  const Case cases[] = {
      {8123, {2023, 12, 0, 6, 21, 7, 44, 188}},
      {8125, {2023, 12, 0, 6, 21, 7, 44, 188}},  // 812.5 -> 812, half to even
      {8135, {2023, 12, 0, 6, 21, 7, 44, 186}},  // 813.5 -> 814
      {500, {2023, 12, 0, 6, 21, 7, 44, 950}},
      {0, {2023, 12, 0, 6, 21, 7, 45, 0}},
      {9999, {2023, 12, 0, 6, 21, 7, 44, 0}},   // 999.9 -> 1000 ms: one whole second
      {6, {2023, 12, 0, 6, 21, 7, 44, 999}},
      // 0.1 to 0.5 ms: never a millisecond value of 1000
      {1, {2023, 12, 0, 6, 21, 7, 45, 0}},
      {4, {2023, 12, 0, 6, 21, 7, 45, 0}},
      {5, {2023, 12, 0, 6, 21, 7, 45, 0}},      // 0.5 -> 0
      {15, {2023, 12, 0, 6, 21, 7, 44, 998}},   // 1.5 -> 2
      // a server claiming to be late moves the clock on
      {-5, {2023, 12, 0, 6, 21, 7, 45, 0}},
      {-15, {2023, 12, 0, 6, 21, 7, 45, 2}},
      {-9999, {2023, 12, 0, 6, 21, 7, 46, 0}},
      {-32768, {2023, 12, 0, 6, 21, 7, 48, 277}},
      {32767, {2023, 12, 0, 6, 21, 7, 41, 723}},
  };
  for (const Case& c : cases) {
    const plat::SystemTime r = SetRecordFor(t, static_cast<std::int16_t>(c.a));
    EXPECT_EQ(Fields(r), c.record) << "A=" << c.a;
    EXPECT_LT(r.wMilliseconds, 1000) << "A=" << c.a;
  }
}

TEST(ClockCorrection, StepBackCarriesAcrossMonthAndYearEnds) {
  struct Case {
    DateTime t;
    int a;
    Rec record;
  };
  const Case cases[] = {
      {{2024, 1, 1, 0, 0, 0}, 8123, {2023, 12, 0, 31, 23, 59, 59, 188}},
      {{2024, 3, 1, 0, 0, 0}, 8123, {2024, 2, 0, 29, 23, 59, 59, 188}},
      {{2023, 3, 1, 0, 0, 0}, 500, {2023, 2, 0, 28, 23, 59, 59, 950}},
      {{2024, 5, 1, 0, 0, 0}, 6, {2024, 4, 0, 30, 23, 59, 59, 999}},
      {{2024, 1, 1, 0, 0, 0}, 3, {2024, 1, 0, 1, 0, 0, 0, 0}},
      {{2023, 12, 31, 23, 59, 59}, -15000, {2024, 1, 0, 1, 0, 0, 0, 500}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Fields(SetRecordFor(c.t, static_cast<std::int16_t>(c.a))), c.record) << "A=" << c.a;
}

TEST(ClockCorrection, SetClockSetsTheRecordAndReadsTheAfterTime) {
  sim::Reset();
  sim::SetUtcOffsetMinutes(60);
  plat::SystemTime after{};
  EXPECT_EQ(SetClock({2023, 12, 6, 21, 7, 45}, 8123, plat::MonotonicMs(), after), plat::SetClockResult::Ok);
  ASSERT_EQ(sim::SetClockCalls().size(), 1u);
  EXPECT_EQ(Fields(sim::SetClockCalls()[0]), (Rec{2023, 12, 0, 6, 21, 7, 44, 188}));
  EXPECT_EQ(sim::SetClockCallsPrepared(), std::vector<bool>{true});  // nothing to do between read and set
  // Read back in local time (UTC + 1 h), in the same moment as the set.
  EXPECT_EQ(std::make_tuple(after.wDay, after.wHour, after.wMinute, after.wSecond, after.wMilliseconds),
            std::make_tuple(6, 22, 7, 44, 188));

  sim::SetClockAnswer(plat::SetClockResult::NoPrivilege);
  EXPECT_EQ(SetClock({2023, 12, 6, 21, 7, 45}, 0, plat::MonotonicMs(), after), plat::SetClockResult::NoPrivilege);
  sim::SetClockAnswer(plat::SetClockResult::Refused);
  EXPECT_EQ(SetClock({2023, 12, 6, 21, 7, 45}, 0, plat::MonotonicMs(), after), plat::SetClockResult::Refused);
}

// The platform's record holds the years 1601 to 30827: a record outside them
// is refused without reaching the platform; the edges themselves are set.
TEST(ClockCorrection, RecordBefore1601IsRefusedWithoutASet) {
  struct Case {
    DateTime t;
    int advanceTenths;
    bool reaches;
  };
  const Case cases[] = {
      {{1601, 1, 1, 0, 0, 0}, 0, true},
      {{1601, 1, 1, 0, 0, 0}, 10, false},  // a millisecond back: 1600
      {{1600, 12, 31, 23, 59, 59}, -10000, true},
      {{1600, 12, 31, 23, 59, 59}, 0, false},
      {{30, 3, 1, 0, 0, 0}, 0, false},
      {{9999, 12, 31, 23, 59, 59}, -20000, true},  // carried into 10000
  };
  for (const Case& c : cases) {
    sim::Reset();
    plat::SystemTime after{};
    const plat::SetClockResult r =
        SetClock(c.t, static_cast<std::int16_t>(c.advanceTenths), plat::MonotonicMs(), after);
    EXPECT_EQ(r == plat::SetClockResult::Ok, c.reaches) << c.t.year << " " << c.advanceTenths;
    EXPECT_EQ(sim::SetClockCalls().size(), c.reaches ? 1u : 0u) << c.t.year << " " << c.advanceTenths;
  }
}

// Offsets with parts of a millisecond, from the precise clock at many points
// within its millisecond: the record is read when our time plus the offset
// is a whole millisecond, after a single wait for the rest of it.
TEST(ClockCorrection, RecordIsReadOnAWholeMillisecondOfTheTarget) {
  constexpr std::int64_t kMs = 10000;
  const std::int64_t offsets[] = {0, 1, 4999, 5000, 9999, 1934 * kMs + 2345, -300 * kMs - 1,
                                  -7, -86400000LL * kMs + 12345};
  for (const std::int64_t offset : offsets) {
    for (std::int64_t phase = 0; phase < kMs; phase += 311) {
      sim::Reset();
      sim::PassTime100ns(phase);
      const std::int64_t start = sim::UtcNow100ns();
      const plat::SystemTime r = RecordOnTheMillisecond(offset);
      const std::int64_t target = sim::UtcNow100ns() + offset;  // as the record is handed on
      SCOPED_TRACE("offset " + std::to_string(offset) + " phase " + std::to_string(phase));
      EXPECT_EQ(((target % kMs) + kMs) % kMs, 0);
      EXPECT_EQ(Fields(r), Fields(SetRecordAt100ns(target)));
      const bool onTheMs = ((start + offset) % kMs + kMs) % kMs == 0;
      ASSERT_EQ(sim::PrecisePauses().size(), onTheMs ? 0u : 1u);
      if (!onTheMs) {
        EXPECT_GT(sim::PrecisePauses()[0], 0);
        EXPECT_LE(sim::PrecisePauses()[0], plat::kLongestPrecisePause100ns);
        EXPECT_EQ(sim::UtcNow100ns() - start, sim::PrecisePauses()[0]);
      }
    }
  }
}

// A wait that runs long: the record is our time plus the offset after it,
// to the nearest millisecond, not the millisecond the wait was aimed at.
TEST(ClockCorrection, AWaitThatRunsLongRoundsWhatIsThere) {
  struct Case {
    std::int64_t overshoot;
    int ms;  // of the record, from 10:00:00.000 plus an offset of 2.3 ms
  };
  const Case cases[] = {{0, 3}, {4999, 3}, {5001, 4}, {17000, 5}};
  for (const Case& c : cases) {
    sim::Reset();
    sim::SetPauseOvershoot100ns(c.overshoot);
    const plat::SystemTime r = RecordOnTheMillisecond(23000);
    EXPECT_EQ(Fields(r), (Rec{2026, 12, 0, 18, 10, 0, 0, c.ms})) << c.overshoot;
  }
}

}  // namespace
}  // namespace zv
