// The number rules of the settings store: numeric text, rounding at a width,
// and whole numbers as text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "settings/settings_table.h"

namespace zv {
namespace {

struct NumericCase {
  const char* text;
  std::optional<double> value;
};

TEST(NumericText, TellsNumbersFromOtherText) {
  const NumericCase cases[] = {
      {"12", 12},       {"-1", -1},      {"2.5", 2.5},    {".5", 0.5},    {"1E3", 1000},
      {" 3 ", 3},       {"\t7\t", 7},    {"+4", 4},       {"5.", 5},      {"1e-2", 0.01},
      {"-2.5E+1", -25}, {"0", 0},        {"007", 7},
      {"", std::nullopt},     {"   ", std::nullopt},  {"abc", std::nullopt},
      {"1.2.3", std::nullopt}, {"12abc", std::nullopt}, {"-", std::nullopt},
      {"+", std::nullopt},    {".", std::nullopt},    {"1E", std::nullopt},
      {"1E+", std::nullopt},  {"E3", std::nullopt},   {"1 2", std::nullopt},
      {"--1", std::nullopt},  {"1,000", std::nullopt}, {"&h10", std::nullopt},
      {"- 1", std::nullopt},  {"1e3.5", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    const auto got = NumericText(c.text);
    ASSERT_EQ(got.has_value(), c.value.has_value());
    if (c.value) {
      EXPECT_DOUBLE_EQ(*got, *c.value);
    }
  }
}

TEST(NumericText, NumbersBeyondTheDoubleRangeStayNumeric) {
  // Numeric by their form; too large ones are infinite, so no width takes them.
  ASSERT_TRUE(NumericText("1E400").has_value());
  EXPECT_TRUE(std::isinf(*NumericText("1E400")));
  EXPECT_LT(*NumericText("-1E400"), 0);
  EXPECT_EQ(*NumericText("1E-400"), 0.0);
  EXPECT_TRUE(std::isinf(*NumericText("0.01E311")));
  EXPECT_DOUBLE_EQ(*NumericText("0.0001E309"), 1e305);
  EXPECT_EQ(*NumericText("1000E-330"), 0.0);
}

struct WholeCase {
  double value;
  std::optional<std::int32_t> w32;
  std::optional<std::int16_t> w16;
};

TEST(Whole, RoundsHalfToEvenAndChecksTheWidth) {
  const double inf = std::numeric_limits<double>::infinity();
  const WholeCase cases[] = {
      {2.5, 2, 2},
      {3.5, 4, 4},
      {-0.5, 0, 0},
      {-1.5, -2, -2},
      {0.5, 0, 0},
      {1.5, 2, 2},
      {2.4999, 2, 2},
      {2.5001, 3, 3},
      {-2.6, -3, -3},
      {7, 7, 7},
      {32767, 32767, 32767},
      {32767.5, 32768, std::nullopt},
      {32768, 32768, std::nullopt},
      {-32768, -32768, -32768},
      {-32768.5, -32768, -32768},
      {-32769, -32769, std::nullopt},
      {2147483647, 2147483647, std::nullopt},
      {2147483647.5, std::nullopt, std::nullopt},
      {2147483648.0, std::nullopt, std::nullopt},
      {-2147483648.0, std::numeric_limits<std::int32_t>::min(), std::nullopt},
      {-2147483648.5, std::numeric_limits<std::int32_t>::min(), std::nullopt},
      {-2147483649.0, std::nullopt, std::nullopt},
      {1e300, std::nullopt, std::nullopt},
      {inf, std::nullopt, std::nullopt},
      {-inf, std::nullopt, std::nullopt},
      {std::nan(""), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("value " + std::to_string(c.value));
    EXPECT_EQ(Whole32(c.value), c.w32);
    EXPECT_EQ(Whole16(c.value), c.w16);
  }
}

TEST(NumberText, WritesBareDecimalDigits) {
  EXPECT_EQ(NumberText(1), "1");
  EXPECT_EQ(NumberText(0), "0");
  EXPECT_EQ(NumberText(-1), "-1");
  EXPECT_EQ(NumberText(12), "12");
  EXPECT_EQ(NumberText(-32768), "-32768");
  EXPECT_EQ(NumberText(2147483647), "2147483647");
}

}  // namespace
}  // namespace zv
