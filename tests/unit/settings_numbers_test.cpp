// The number rules of the settings store: numeric text, rounding at a width,
// and whole numbers as text.
#include <gtest/gtest.h>

#include <limits>

#include "settings/settings_table.h"

namespace zv {
namespace {

constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
const StoredNumber kBeyond{1, true}, kBeyondBelow{-1, true};

struct NumericCase {
  const char* text;
  std::optional<StoredNumber> value;
};

void ExpectNumbers(std::initializer_list<NumericCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    const auto got = NumericText(c.text);
    ASSERT_EQ(got.has_value(), c.value.has_value());
    if (c.value) {
      EXPECT_EQ(got->whole, c.value->whole);
      EXPECT_EQ(got->beyond, c.value->beyond);
    }
  }
}

StoredNumber W(std::int64_t v) { return {v, false}; }

TEST(NumericText, TellsNumbersFromOtherText) {
  ExpectNumbers({
      {"12", W(12)},     {"-1", W(-1)},    {"2.5", W(2)},  {".5", W(0)},   {"1E3", W(1000)},
      {" 3 ", W(3)},     {"\t7\t", W(7)},  {"+4", W(4)},   {"5.", W(5)},   {"1e-2", W(0)},
      {"-2.5E+1", W(-25)}, {"0", W(0)},    {"007", W(7)},  {"-0", W(0)},
      {"", std::nullopt},     {"   ", std::nullopt},  {"abc", std::nullopt},
      {"1.2.3", std::nullopt}, {"12abc", std::nullopt}, {"-", std::nullopt},
      {"+", std::nullopt},    {".", std::nullopt},    {"1E", std::nullopt},
      {"1E+", std::nullopt},  {"E3", std::nullopt},   {"1 2", std::nullopt},
      {"--1", std::nullopt},  {"1,000", std::nullopt}, {"&h10", std::nullopt},
      {"- 1", std::nullopt},  {"1e3.5", std::nullopt},
  });
}

TEST(NumericText, RoundsHalfToEvenExactlyAsTheDigitsSay) {
  ExpectNumbers({
      {"2.5", W(2)},   {"3.5", W(4)},    {"-0.5", W(0)},  {"-1.5", W(-2)},  {"0.5", W(0)},
      {"1.5", W(2)},   {"2.4999", W(2)}, {"2.5001", W(3)}, {"-2.6", W(-3)}, {"25E-1", W(2)},
      {"35e-1", W(4)}, {".05E1", W(0)},  {"0.0000015E6", W(2)},
      // Digits a binary fraction would lose still count.
      {"2.50000000000000000000001", W(3)}, {"0.50000000000000000000000000001", W(1)},
      {"2.49999999999999999999999", W(2)}, {"2147483646.4999999999999999", W(2147483646)},
      {"2147483647.4999999999999999", W(2147483647)},
      {"9007199254740993", W(9007199254740993)},  // 2^53 + 1, no double holds it
      {"0.4999999999999999999999E1", W(5)}, {"1E-400", W(0)}, {"1000E-330", W(0)},
      {"5E-1", W(0)}, {"15E-1", W(2)}, {"0E99999999", W(0)}, {"000.000E+5", W(0)},
  });
}

TEST(NumericText, SixtyFourBitsAndBeyond) {
  ExpectNumbers({
      {"9223372036854775807", W(kMost)},
      {"9223372036854775807.4", W(kMost)},
      {"9223372036854775807.5", kBeyond},  // even is one past the most
      {"9223372036854775808", kBeyond},
      {"-9223372036854775808", W(kLeast)},
      {"-9223372036854775808.5", W(kLeast)},  // already even
      {"-9223372036854775808.6", kBeyondBelow},
      {"-9223372036854775809", kBeyondBelow},
      {"92233720368547758070E-1", W(kMost)},
      {"0.9223372036854775807E19", W(kMost)},
      {"1E18", W(1000000000000000000)},
      {"1E19", kBeyond},
      {"00000000000000000000000000001", W(1)},
      {"1E400", kBeyond},   {"-1E400", kBeyondBelow}, {"0.01E311", kBeyond},
      {"0.0001E309", kBeyond}, {"1E99999999999999999999", kBeyond},
      {"1E-99999999999999999999", W(0)},
  });
}

TEST(Whole, ChecksTheWidth) {
  const struct {
    StoredNumber n;
    std::optional<std::int32_t> w32;
    std::optional<std::int16_t> w16;
  } cases[] = {
      {W(7), 7, 7},
      {W(0), 0, 0},
      {W(32767), 32767, 32767},
      {W(32768), 32768, std::nullopt},
      {W(-32768), -32768, -32768},
      {W(-32769), -32769, std::nullopt},
      {W(2147483647), 2147483647, std::nullopt},
      {W(2147483648), std::nullopt, std::nullopt},
      {W(-2147483648LL), std::numeric_limits<std::int32_t>::min(), std::nullopt},
      {W(-2147483649LL), std::nullopt, std::nullopt},
      {W(kMost), std::nullopt, std::nullopt},
      {W(kLeast), std::nullopt, std::nullopt},
      {kBeyond, std::nullopt, std::nullopt},
      {kBeyondBelow, std::nullopt, std::nullopt},
      {{0, true}, std::nullopt, std::nullopt},  // beyond whatever its sign
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("whole " + std::to_string(c.n.whole) + (c.n.beyond ? " beyond" : ""));
    EXPECT_EQ(Whole32(c.n), c.w32);
    EXPECT_EQ(Whole16(c.n), c.w16);
  }
}

TEST(NumericText, EveryWrittenNumberReadsBackAsItself) {
  // The extremes of every width the store is read at, and their neighbours.
  for (const std::int64_t v : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}, std::int64_t{32767},
                               std::int64_t{-32768}, std::int64_t{32768}, std::int64_t{-32769},
                               std::int64_t{2147483647}, std::int64_t{-2147483647} - 1,
                               std::int64_t{2147483648}, std::int64_t{-2147483649}, kMost, kLeast,
                               kMost - 1, kLeast + 1}) {
    SCOPED_TRACE(v);
    const auto n = NumericText(NumberText(v));
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->whole, v);
    EXPECT_FALSE(n->beyond);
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
