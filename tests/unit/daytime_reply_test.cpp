// Reading the daytime line: fields around the first colon, outcomes, advance.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/sim/sim.h"
#include "sync/daytime/daytime_reply.h"
#include "sync/run_state.h"

namespace zv {
namespace {

const std::string kLine = "60284 23-12-06 21:07:45 00 0 0 812.3 UTC(NIST) *";

std::string Buffer(const std::string& text) {
  std::string b = text;
  b.resize(kReplyBufferLength, ' ');
  return b;
}

class DaytimeReply : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    TimeError = -1;
    AdvanceTenths = 4242;
  }
};

TEST_F(DaytimeReply, WorkedExampleWithAndWithoutLeadingLineFeed) {
  for (const std::string& text : {kLine, "\n" + kLine}) {
    TimeError = -1;
    AdvanceTenths = 0;
    const DateTime t = ParseDaytimeReply(Buffer(text));
    EXPECT_EQ(TimeError, 0);
    EXPECT_EQ(AdvanceTenths, 8123);
    EXPECT_EQ(t, (DateTime{2023, 12, 6, 21, 7, 45}));
  }
}

TEST_F(DaytimeReply, BadRepliesGiveOutcomeOneOrTwoAndKeepTheAdvance) {
  struct Case {
    std::string text;
    int outcome;
  };
  const Case cases[] = {
      {"", 1},                                                       // blank buffer
      {"No colon here at all", 1},
      {"2-12-06 21:07:45 00 0 0 812.3 UTC(NIST) *", 1},              // first colon at 11
      {"60284 23-12-06 21:07:60 00 0 0 812.3 UTC(NIST) *", 1},       // leap second
      {"60284 23-12-06 24:07:45 00 0 0 812.3 UTC(NIST) *", 1},
      {"60284 23-12-06 21:60:45 00 0 0 812.3 UTC(NIST) *", 1},
      {"60284 23-02-29 21:07:45 00 0 0 812.3 UTC(NIST) *", 1},       // not a leap year
      {"60284 23-13-06 21:07:45 00 0 0 812.3 UTC(NIST) *", 1},
      {"60284 23-00-06 21:07:45 00 0 0 812.3 UTC(NIST) *", 1},
      {"60284 23-04-31 21:07:45 00 0 0 812.3 UTC(NIST) *", 1},
      {"60284 23-12-00 21:07:45 00 0 0 812.3 UTC(NIST) *", 1},
      {"60284 23-12- 6 21:07:45 00 0 0 812.3 UTC(NIST) *", 1},       // blank for a zero
      {"60284 23-12-06  1:07:45 00 0 0 812.3 UTC(NIST) *", 1},
      {"60284 23-12-06 21:07:4  00 0 0 812.3 UTC(NIST) *", 1},
      {"60284 23-12/06 21:07:45 00 0 0 812.3 UTC(NIST) *", 1},       // wrong separators
      {"60284 23-12-06 21:07.45 00 0 0 812.3 UTC(NIST) *", 1},
      {"60284 +3-12-06 21:07:45 00 0 0 812.3 UTC(NIST) *", 1},
      {"Server: proxy\r\n" + kLine, 1},                              // an earlier colon
      {"60284 23-12-06 21:07:45 00 0 1 812.3 UTC(NIST) *", 2},       // unhealthy
      {"60284 23-12-06 21:07:45 00 0 2 812.3 UTC(NIST) *", 2},
      {"60284 23-12-06 21:07:45 00 0 4 812.3 UTC(NIST) *", 2},
      // Cut off: a blank or a stray byte where a field should stand says
      // nothing of the server's health.
      {"60284 23-12-06 21:07:45", 1},                                // cut after the seconds
      {"60284 23-12-06 21:07:45 00 0", 1},                           // cut before the health
      {"60284 23-12-06 21:07:45 00 0 1", 1},                         // unhealthy, yet cut off
      {"60284 23-12-06 21:07:45 00 0 0", 1},                         // cut after the health
      {"60284 23-12-06 21:07:45 00 0 x 812.3 UTC(NIST) *", 1},
      {"60284 23-12-06 21:07:45 00 0 2 81", 1},
      {"60284 23-12-06 21:07:45 00 0 0 8x2.3 UTC(NIST) *", 1},       // advance not a number
      {"60284 23-12-06 21:07:45 00 0 0 81 .3 UTC(NIST) *", 1},
      {"60284 23-12-06 21:07:45 00 0 0 8-2.3 UTC(NIST) *", 1},
      {"60284 23-12-06 21:07:45 00 0 0 812.  UTC(NIST) *", 1},
      {"60284 23-12-06 21:07:45 00 0 0  - .3 UTC(NIST) *", 1},
  };
  for (const Case& c : cases) {
    AdvanceTenths = 4242;
    TimeError = -1;
    ParseDaytimeReply(Buffer(c.text));
    EXPECT_EQ(TimeError, c.outcome) << c.text;
    EXPECT_EQ(AdvanceTenths, 4242) << c.text;
  }
}

TEST_F(DaytimeReply, AdvanceTextIsReadWithoutItsDecimalPoint) {
  struct Case {
    const char* msAdv;
    int tenths;
  };
  const Case cases[] = {{"812.3", 8123}, {" 50.0", 500}, {"000.0", 0},
                        {"999.9", 9999}, {"  0.4", 4},   {"-50.0", -500}};
  for (const Case& c : cases) {
    const std::string line = std::string("60284 23-12-06 21:07:45 00 0 0 ") + c.msAdv + " UTC(NIST) *";
    ParseDaytimeReply(Buffer(line));
    EXPECT_EQ(TimeError, 0) << c.msAdv;
    EXPECT_EQ(AdvanceTenths, c.tenths) << c.msAdv;
  }
}

TEST_F(DaytimeReply, TwoDigitYearFollowsThePlatformWindow) {
  struct Case {
    int windowMax;
    const char* yy;
    int year;
  };
  const Case cases[] = {
      {0, "29", 2029},    {0, "30", 1930},    {0, "00", 2000},  // no setting: 1930..2029
      {2049, "30", 2030}, {2049, "49", 2049}, {2049, "50", 1950},
      {2049, "99", 1999}, {2099, "99", 2099}, {2099, "00", 2000},
      {99, "30", 30},     {9999, "99", 9999}, {9999, "00", 9900},  // the widest windows
      // Not a year a window can end with: as if there were no setting.
      {INT_MIN, "29", 2029}, {INT_MIN, "30", 1930}, {-1, "30", 1930}, {98, "00", 2000},
      {10000, "99", 1999},   {INT_MAX, "29", 2029},
  };
  for (const Case& c : cases) {
    sim::SetTwoDigitYearMaxValue(c.windowMax);
    // No day number, so that the window alone decides the century.
    const std::string line =
        std::string("      ") + c.yy + "-03-01 00:00:00 00 0 0 812.3 UTC(NIST) *";
    const DateTime t = ParseDaytimeReply(Buffer(line));
    EXPECT_EQ(TimeError, 0);
    EXPECT_EQ(t.year, c.year) << c.windowMax << " " << c.yy;
  }
  // 29 February only counts in the leap year the window picks.
  sim::SetTwoDigitYearMaxValue(0);
  ParseDaytimeReply(Buffer("51603 00-02-29 00:00:00 00 0 0 812.3 UTC(NIST) *"));
  EXPECT_EQ(TimeError, 0);
  sim::SetTwoDigitYearMaxValue(2099);  // 2000 stays a leap year; 2100 would not be
  ParseDaytimeReply(Buffer("51603 00-02-29 00:00:00 00 0 0 812.3 UTC(NIST) *"));
  EXPECT_EQ(TimeError, 0);
}

// The day number, when the line has five digits there, must name the same
// day as the date; NIST's lines always agree.
TEST_F(DaytimeReply, DayNumberThatSaysAnotherDayIsATimeError) {
  struct Case {
    std::string text;
    int outcome;
  };
  const Case cases[] = {
      {kLine, 0},
      {"60283 23-12-06 21:07:45 00 0 0 812.3 UTC(NIST) *", 1},  // a day early
      {"60285 23-12-06 21:07:45 00 0 0 812.3 UTC(NIST) *", 1},
      {"23759 23-12-07 21:07:45 00 0 0 812.3 UTC(NIST) *", 1},  // 6 December 1923
      {"60284 24-12-06 21:07:45 00 0 0 812.3 UTC(NIST) *", 1},  // the year disagrees
      {"60284 22-12-06 21:07:45 00 0 2 812.3 UTC(NIST) *", 1},
      {"51603 00-02-29 00:00:00 00 0 0 812.3 UTC(NIST) *", 0},
      {"51604 00-02-29 00:00:00 00 0 0 812.3 UTC(NIST) *", 1},
      {"47891 89-12-31 23:59:59 00 0 0 812.3 UTC(NIST) *", 0},  // 1989, within the window
      {"60283 23-12-06 21:07:45 00 0 2 812.3 UTC(NIST) *", 1},  // garbled before unhealthy
      // No five digits there: nothing to compare.
      {"      23-12-06 21:07:45 00 0 0 812.3 UTC(NIST) *", 0},
      {" 6284 23-12-06 21:07:45 00 0 0 812.3 UTC(NIST) *", 0},
      {"6o284 23-12-06 21:07:45 00 0 0 812.3 UTC(NIST) *", 0},
      {"\n60284 23-12-06 21:07:45 00 0 0 812.3 UTC(NIST) *", 0},
  };
  for (const Case& c : cases) {
    AdvanceTenths = 4242;
    ParseDaytimeReply(Buffer(c.text));
    EXPECT_EQ(TimeError, c.outcome) << c.text;
    EXPECT_EQ(AdvanceTenths, c.outcome == 0 ? 8123 : 4242) << c.text;
  }
}

// A five-digit day number gives the century; the window only serves a line
// without one. Day numbers from NIST's own calendar: MJD 51544 is 1 January
// 2000, and each line here counts on from a date worked by hand.
TEST_F(DaytimeReply, DayNumberGivesTheCenturyWhateverTheWindow) {
  struct Case {
    int windowMax;
    std::string text;
    DateTime t;
  };
  const Case cases[] = {
      {2029, "62502 30-01-01 00:00:00 00 0 0 812.3 UTC(NIST) *", {2030, 1, 1, 0, 0, 0}},
      {0, "62502 30-01-01 00:00:00 00 0 0 812.3 UTC(NIST) *", {2030, 1, 1, 0, 0, 0}},
      {2029, "62501 29-12-31 23:59:59 00 0 0 812.3 UTC(NIST) *", {2029, 12, 31, 23, 59, 59}},
      {2099, "23759 23-12-06 21:07:45 00 0 0 812.3 UTC(NIST) *", {1923, 12, 6, 21, 7, 45}},
      // Across the turn of 2099 to 2100, which is no leap year.
      {2049, "88068 99-12-31 23:59:59 00 0 0 812.3 UTC(NIST) *", {2099, 12, 31, 23, 59, 59}},
      {2049, "88069 00-01-01 00:00:00 00 0 0 812.3 UTC(NIST) *", {2100, 1, 1, 0, 0, 0}},
      {2099, "88069 00-01-01 00:00:00 00 0 0 812.3 UTC(NIST) *", {2100, 1, 1, 0, 0, 0}},
      {2049, "88127 00-02-28 12:00:00 00 0 0 812.3 UTC(NIST) *", {2100, 2, 28, 12, 0, 0}},
      {2049, "88128 00-03-01 12:00:00 00 0 0 812.3 UTC(NIST) *", {2100, 3, 1, 12, 0, 0}},
  };
  for (const Case& c : cases) {
    sim::SetTwoDigitYearMaxValue(c.windowMax);
    TimeError = -1;
    const DateTime t = ParseDaytimeReply(Buffer(c.text));
    EXPECT_EQ(TimeError, 0) << c.text;
    EXPECT_EQ(t, c.t) << c.text;
  }
  // 29 February 2100 does not exist, whatever the window would have made of 00.
  sim::SetTwoDigitYearMaxValue(2049);
  ParseDaytimeReply(Buffer("88128 00-02-29 12:00:00 00 0 0 812.3 UTC(NIST) *"));
  EXPECT_EQ(TimeError, 1);
  // Without a day number the window still decides: 2029 reads 30 as 1930.
  sim::SetTwoDigitYearMaxValue(2029);
  const DateTime t = ParseDaytimeReply(Buffer("      30-01-01 00:00:00 00 0 0 812.3 UTC(NIST) *"));
  EXPECT_EQ(TimeError, 0);
  EXPECT_EQ(t.year, 1930);
}

TEST_F(DaytimeReply, ColonNearTheEndOfTheBufferReadsBlanksBeyondIt) {
  // A colon as the last character, and a whole line cut off by the buffer's end.
  std::string last(kReplyBufferLength, ' ');
  last.back() = ':';
  ParseDaytimeReply(last);
  EXPECT_EQ(TimeError, 1);

  std::string cut(kReplyBufferLength - 23, ' ');
  cut += kLine.substr(0, 23);  // "... 21:07:45" ends the buffer
  ASSERT_EQ(cut.size(), kReplyBufferLength);
  ParseDaytimeReply(cut);
  EXPECT_EQ(TimeError, 1);  // the health digit lies beyond the end: not a whole line

  // A short text (not padded) is read the same way.
  ParseDaytimeReply(kLine.substr(0, 30));
  EXPECT_EQ(TimeError, 1);  // healthy, but the advance is all blanks
}

}  // namespace
}  // namespace zv
