// The number rules of the settings store: which stored texts are numbers,
// how a number is made whole at a width, and how a whole number is written.
#include <algorithm>
#include <limits>
#include <string>

#include "settings/settings_table.h"

namespace zv {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The largest magnitude a 64-bit whole number can have (that of its lowest).
constexpr std::uint64_t kMostMagnitude = 9223372036854775808u;

template <typename Int>
std::optional<Int> AtWidth(const StoredNumber& n) {
  if (n.beyond || n.whole < std::numeric_limits<Int>::min() || n.whole > std::numeric_limits<Int>::max())
    return std::nullopt;
  return static_cast<Int>(n.whole);
}

}  // namespace

std::optional<StoredNumber> NumericText(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  std::size_t i = begin;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;             // the mantissa's digits, the point left out
  long long integerDigits = -1;   // how many come before the point; -1: no point
  for (; i < end; ++i) {
    if (IsDigit(text[i])) {
      digits += text[i];
    } else if (text[i] == '.' && integerDigits < 0) {
      integerDigits = static_cast<long long>(digits.size());
    } else {
      break;
    }
  }
  if (digits.empty()) return std::nullopt;
  if (integerDigits < 0) integerDigits = static_cast<long long>(digits.size());
  long long exponent = 0;
  if (i < end && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool expNegative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
    int expDigits = 0;
    for (; i < end && IsDigit(text[i]); ++i, ++expDigits)
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');  // far beyond 64 bits
    if (expDigits == 0) return std::nullopt;
    if (expNegative) exponent = -exponent;
  }
  if (i != end) return std::nullopt;

  // Exactly as the digits say, with no rounding on the way: the whole part
  // is the digits before the point once the exponent has moved it (zeros
  // past the last digit), and the rest decides the rounding.
  const long long point = integerDigits + exponent;
  const auto digitAt = [&](long long place) {  // the digit at `place` from the first, 0 outside
    return place >= 0 && place < static_cast<long long>(digits.size()) ? digits[place] - '0' : 0;
  };
  StoredNumber n;
  std::uint64_t magnitude = 0;
  for (long long place = 0; place < point; ++place) {
    const int digit = digitAt(place);
    // Past the last digit only zeros follow, which leave a zero as it is.
    if (magnitude == 0 && digit == 0 && place >= static_cast<long long>(digits.size())) break;
    if (magnitude > (kMostMagnitude - digit) / 10) {
      n.beyond = true;
      break;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (!n.beyond) {
    // Half to the even neighbour.
    const int first = digitAt(point);
    bool rest = false;
    for (long long place = std::max(point + 1, 0LL); place < static_cast<long long>(digits.size()); ++place)
      rest = rest || digits[place] != '0';
    if (first > 5 || (first == 5 && (rest || magnitude % 2 == 1))) {
      if (magnitude == kMostMagnitude) n.beyond = true;
      else ++magnitude;
    }
  }
  if (!n.beyond && !negative && magnitude == kMostMagnitude) n.beyond = true;
  if (n.beyond) {
    n.whole = negative ? -1 : 1;
  } else if (negative) {
    n.whole = magnitude == kMostMagnitude ? std::numeric_limits<std::int64_t>::min()
                                          : -static_cast<std::int64_t>(magnitude);
  } else {
    n.whole = static_cast<std::int64_t>(magnitude);
  }
  return n;
}

std::optional<std::int32_t> Whole32(const StoredNumber& n) { return AtWidth<std::int32_t>(n); }
std::optional<std::int16_t> Whole16(const StoredNumber& n) { return AtWidth<std::int16_t>(n); }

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
