/*
 * Turns text into numbers strictly: the whole text must form the number, and malformed or
 * out-of-range input gives nullopt, not a partial or clamped value. The signed parser strips a
 * minus sign and hands the digits to the unsigned one, then applies the caller's bounds. The
 * parser for written reals accepts three non-finite words and passes other text to the finite
 * parser.
 */
#include "cli/numbers.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace fringe::cli {

namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned_whole(std::string_view text) {
  if (!all_digits(text)) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently. At value
    // 1844674407370955161 the digit 5 still fits and gives the largest 64-bit value, while the
    // digit 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<long long> parse_whole(std::string_view text, long long least, long long most) {
  const bool negative = !text.empty() && text.front() == '-';
  const std::optional<std::uint64_t> magnitude =
      parse_unsigned_whole(negative ? text.substr(1) : text);
  if (!magnitude) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<long long>::max());
  long long value = 0;
  if (negative) {
    // The negative range reaches one further than the positive. That last magnitude does not fit a
    // long long, so it cannot be converted and then negated and is mapped to the minimum directly.
    if (*magnitude > kMax + 1) return std::nullopt;
    value = *magnitude == kMax + 1 ? std::numeric_limits<long long>::min()
                                   : -static_cast<long long>(*magnitude);
  } else {
    if (*magnitude > kMax) return std::nullopt;
    value = static_cast<long long>(*magnitude);
  }
  if (value < least || value > most) return std::nullopt;
  return value;
}

std::optional<double> parse_finite_real(std::string_view text) {
  // Only a sign, digits, one point and an exponent: strtod would also take "0x1p3",
  // "infinity", "nan(...)" and leading spaces.
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) {
      return std::nullopt;
    }
  }
  const std::string copy(text);
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // Text such as "1e" or "1.2.3" passes the character filter, but strtod stops before its end.
  if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
  // Underflow to a subnormal or zero is exact enough to keep; overflow was refused above.
  return value;
}

std::optional<double> parse_real_as_written(std::string_view text) {
  if (text == "inf") return std::numeric_limits<double>::infinity();
  if (text == "-inf") return -std::numeric_limits<double>::infinity();
  if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
  return parse_finite_real(text);
}

}  // namespace fringe::cli
