// The number rules of the settings store: which stored texts are numbers,
// how a number is made whole at a width, and how a whole number is written.
#include <cerrno>
#include <cmath>
#include <cstdlib>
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

  // The text is checked above, so strtod (correctly rounded, in the C locale
  // this program never leaves) reads exactly it; out of range, the digits decide.
  const std::string number = text.substr(mantissaBegin, end - mantissaBegin);
  char* stop = nullptr;
  errno = 0;
  double value = std::strtod(number.c_str(), &stop);
  if (stop != number.c_str() + number.size()) return std::nullopt;
  if (errno == ERANGE && (std::isinf(value) || value == 0.0 || !std::isnormal(value))) {
    value = TooLarge(text.substr(mantissaBegin, mantissaEnd - mantissaBegin), exponent)
                ? std::numeric_limits<double>::infinity()
                : 0.0;
  }
  return negative ? -value : value;
}

std::optional<std::int32_t> Whole32(double value) { return Whole<std::int32_t>(value); }
std::optional<std::int16_t> Whole16(double value) { return Whole<std::int16_t>(value); }

std::optional<std::int64_t> StoredWhole(const std::string& text, std::int64_t lowest, std::int64_t highest) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  if (i == text.size() || lowest > highest) return std::nullopt;
  // A sign the range cannot hold: also keeps the bounds' arithmetic below in range.
  if (negative ? lowest > 0 : highest < 0) return std::nullopt;
  // Built towards its sign, so the most negative value is read too; every
  // step first checks that it stays inside the range.
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    const int digit = text[i] - '0';
    if (negative) {
      if (value < (lowest + digit) / 10) return std::nullopt;
      value = value * 10 - digit;
    } else {
      if (value > (highest - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
  }
  if (value < lowest || value > highest) return std::nullopt;
  return value;
}

std::string NumberText(std::int64_t value) { return std::to_string(value); }

}  // namespace zv
