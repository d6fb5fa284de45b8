// The number rules of the settings store: which stored texts are numbers,
// how a number is made whole at a width, and how a whole number is written.
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "settings/settings_table.h"

namespace zv {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Whether a decimal mantissa (digits, at most one point) with an exponent
// that the double range cannot hold lies above it (true) or below it.
bool TooLarge(const std::string& mantissa, long long exponent) {
  const std::size_t point = mantissa.find('.');
  const long long intDigits =
      static_cast<long long>(point == std::string::npos ? mantissa.size() : point);
  long long place = intDigits;  // decimal place of the next digit, 1 = units
  for (char c : mantissa) {
    if (c == '.') continue;
    if (c != '0') return place + exponent > 0;
    --place;
  }
  return false;
}

// Half to the even neighbour, whatever the platform's rounding mode is.
double RoundHalfEven(double value) {
  const double below = std::floor(value);
  const double diff = value - below;
  if (diff < 0.5) return below;
  if (diff > 0.5) return below + 1;
  return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

template <typename Int>
std::optional<Int> Whole(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double r = RoundHalfEven(value);
  if (r < static_cast<double>(std::numeric_limits<Int>::min()) ||
      r > static_cast<double>(std::numeric_limits<Int>::max()))
    return std::nullopt;
  return static_cast<Int>(r);
}

}  // namespace

std::optional<double> NumericText(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  std::size_t i = begin;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t mantissaBegin = i;
  int digits = 0;
  bool point = false;
  for (; i < end; ++i) {
    if (IsDigit(text[i])) {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  const std::size_t mantissaEnd = i;
  long long exponent = 0;
  if (i < end && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool expNegative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
    int expDigits = 0;
    for (; i < end && IsDigit(text[i]); ++i, ++expDigits)
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');  // far beyond any double
    if (expDigits == 0) return std::nullopt;
    if (expNegative) exponent = -exponent;
  }
  if (i != end) return std::nullopt;

  double value = 0;
  const auto result =
      std::from_chars(text.data() + mantissaBegin, text.data() + end, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    value = TooLarge(text.substr(mantissaBegin, mantissaEnd - mantissaBegin), exponent)
                ? std::numeric_limits<double>::infinity()
                : 0.0;
  } else if (result.ec != std::errc() || result.ptr != text.data() + end) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<std::int32_t> Whole32(double value) { return Whole<std::int32_t>(value); }
std::optional<std::int16_t> Whole16(double value) { return Whole<std::int16_t>(value); }

std::string NumberText(std::int64_t value) { return std::to_string(value); }

}  // namespace zv
