// Time-stamp texts of records and of now, and the calendar arithmetic below them.
#include <gtest/gtest.h>

#include "platform/sim/sim.h"
#include "schedule/date_time.h"
#include "schedule/time_stamp.h"

namespace zv {
namespace {

plat::SystemTime Rec(int y, int mo, int d, int h, int mi, int s, int ms) {
  return plat::SystemTime{static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(mo), 0,
                          static_cast<std::uint16_t>(d), static_cast<std::uint16_t>(h),
                          static_cast<std::uint16_t>(mi), static_cast<std::uint16_t>(s),
                          static_cast<std::uint16_t>(ms)};
}

TEST(TimeStamp, RecordsAreWrittenMonthFirstOnTheTwelveHourClock) {
  struct Case {
    plat::SystemTime r;
    const char* text;
  };
  const Case cases[] = {
      {Rec(2023, 12, 6, 16, 7, 46, 903), "12/6/23  4:07:46.903 PM"},
      {Rec(2024, 3, 1, 0, 5, 9, 7), "3/1/24  12:05:09.007 AM"},
      {Rec(2009, 1, 2, 3, 4, 5, 60), "1/2/09  3:04:05.060 AM"},
      {Rec(2023, 12, 25, 12, 0, 0, 0), "12/25/23  12:00:00.000 PM"},
      {Rec(2005, 10, 10, 23, 59, 59, 999), "10/10/05  11:59:59.999 PM"},
      {Rec(2000, 7, 4, 13, 0, 0, 5), "7/4/00  1:00:00.005 PM"},
      {Rec(2026, 1, 1, 11, 59, 59, 50), "1/1/26  11:59:59.050 AM"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeStampText(c.r), c.text);
}

TEST(TimeStamp, NowDropsTheFractionAndTakesMillisFromASecondReading) {
  sim::Reset();
  for (int ms : {0, 5, 50, 999}) {
    sim::SetLocalNow(Rec(2023, 12, 6, 16, 7, 46, ms));
    EXPECT_EQ(CurrentMillis(), (ms == 0 ? "000" : ms == 5 ? "005" : ms == 50 ? "050" : "999"));
  }
  sim::Log().clear();
  sim::SetLocalNow(Rec(2023, 12, 31, 23, 30, 59, 997));
  sim::SetTickPerRead(2);  // the second reading lies in the next second
  EXPECT_EQ(TimeStampNow(), "12/31/23  11:30:59.001 PM");
  EXPECT_EQ(sim::LogWith("GetLocalTime").size(), 2u);
}

TEST(TimeStamp, NextUpdateCrossesMidnightAndYearEnd) {
  sim::Reset();
  sim::SetLocalNow(Rec(2023, 12, 31, 23, 30, 0, 7));
  EXPECT_EQ(TimeStampNow(1), "1/1/24  12:30:00.007 AM");
  EXPECT_EQ(TimeStampNow(12), "1/1/24  11:30:00.007 AM");
  sim::SetLocalNow(Rec(2024, 2, 28, 23, 30, 0, 0));
  EXPECT_EQ(TimeStampNow(1), "2/29/24  12:30:00.000 AM");
  sim::SetLocalNow(Rec(2023, 2, 28, 13, 0, 0, 0));
  EXPECT_EQ(TimeStampNow(12), "3/1/23  1:00:00.000 AM");
}

// In a zone with summer time (Central European: UTC+1, and +2 in summer)
// the hours pass in UTC; local hours that the change skips or repeats are
// not counted as hours.
TEST(TimeStamp, NextUpdateAllowsForAChangeOfSummerTime) {
  struct Case {
    plat::SystemTime localNow;
    int hours;
    const char* text;
  };
  const Case cases[] = {
      // Spring: 02:00 local on 31 March 2024 jumps to 03:00.
      {Rec(2024, 3, 31, 0, 30, 0, 0), 2, "3/31/24  3:30:00.000 AM"},
      {Rec(2024, 3, 31, 1, 59, 59, 0), 1, "3/31/24  3:59:59.000 AM"},
      {Rec(2024, 3, 30, 22, 0, 0, 0), 12, "3/31/24  11:00:00.000 AM"},
      // Autumn: 03:00 local on 27 October 2024 falls back to 02:00.
      {Rec(2024, 10, 27, 1, 30, 0, 0), 2, "10/27/24  2:30:00.000 AM"},
      {Rec(2024, 10, 26, 23, 0, 0, 0), 12, "10/27/24  10:00:00.000 AM"},
      // No change between: as local hours.
      {Rec(2024, 7, 1, 23, 30, 0, 0), 1, "7/2/24  12:30:00.000 AM"},
      {Rec(2024, 12, 31, 23, 30, 0, 0), 1, "1/1/25  12:30:00.000 AM"},
  };
  for (const Case& c : cases) {
    sim::Reset();
    sim::SetUtcOffsetMinutes(60);
    sim::SetEuSummerTime(true);
    sim::SetLocalNow(c.localNow);
    EXPECT_EQ(TimeStampNow(c.hours), c.text) << c.text;
  }
}

TEST(DateTime, ValidityAndArithmetic) {
  EXPECT_TRUE(IsValidDate(2024, 2, 29));
  EXPECT_FALSE(IsValidDate(2023, 2, 29));
  EXPECT_FALSE(IsValidDate(1900, 2, 29));
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
  EXPECT_FALSE(IsValidDate(2023, 4, 31));
  EXPECT_FALSE(IsValidDate(2023, 13, 1));
  EXPECT_FALSE(IsValidTimeOfDay(23, 59, 60));
  EXPECT_EQ(AddSeconds({2024, 1, 1, 0, 0, 0}, -1), (DateTime{2023, 12, 31, 23, 59, 59}));
  EXPECT_EQ(AddSeconds({2024, 3, 1, 0, 0, 0}, -1), (DateTime{2024, 2, 29, 23, 59, 59}));
  EXPECT_EQ(AddSeconds({2100, 3, 1, 0, 0, 0}, -1), (DateTime{2100, 2, 28, 23, 59, 59}));
  EXPECT_EQ(AddHours({2023, 12, 31, 23, 30, 0}, 1), (DateTime{2024, 1, 1, 0, 30, 0}));
  EXPECT_EQ(AddHours({1, 1, 1, 5, 0, 0}, -5), (DateTime{1, 1, 1, 0, 0, 0}));
  // Whole round trip over four centuries, a day at a time.
  DateTime t{1999, 1, 1, 12, 0, 0};
  for (int i = 0; i < 146097; ++i) {
    const DateTime next = AddSeconds(t, 86400);
    ASSERT_TRUE(IsValid(next));
    ASSERT_EQ(ToSerialSeconds(next) - ToSerialSeconds(t), 86400);
    if (next.month == t.month) {
      ASSERT_EQ(next.day, t.day + 1);
    } else {
      ASSERT_EQ(t.day, DaysInMonth(t.year, t.month));
      ASSERT_EQ(next.day, 1);
    }
    t = next;
  }
  EXPECT_EQ(t, (DateTime{2399, 1, 1, 12, 0, 0}));
}

}  // namespace
}  // namespace zv
