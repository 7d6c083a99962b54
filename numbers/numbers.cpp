/*
 * Turns text into integers and reals, and integers back into text, without keeping any state
 * between calls. The readers return an empty optional for refused text. Counts are reduced to
 * plain digits, so the header's integer readers make the final range check, while reals are
 * screened by character before strtod sees them.
 */
#include "numbers/numbers.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace fringe {

std::optional<std::uint64_t> parse_canonical_whole(std::string_view text) {
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  return parse_unsigned_whole(text);
}

// Works on the digits as text, so no rounding can enter: "2.5e3" gives digits "25" and a shift of
// 3 - 1 = 2, hence "2500".
std::optional<long long> parse_count(std::string_view text, long long least, long long most) {
  std::string digits;
  long long fraction = 0;  // digits after the point
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) digits += text[i];
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++fraction)
      digits += text[i];
  }
  if (digits.empty()) return std::nullopt;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    const std::size_t first = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      // The cap keeps a very long exponent from overflowing.
      exponent = std::min(exponent * 10 + (text[i] - '0'), 100000LL);
    }
    if (i == first) return std::nullopt;
    if (negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;
  long long shift = exponent - fraction;
  // Trailing zeros can absorb a negative shift: "1.50e1" starts as "150" with shift -1 and becomes
  // "15" with shift 0.
  while (shift < 0 && !digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++shift;
  }
  if (shift < 0) return std::nullopt;  // not whole
  const std::size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos) {
    return least <= 0 && 0 <= most ? std::optional<long long>(0) : std::nullopt;
  }
  digits.erase(0, lead);
  // Checked before the zeros are appended, so a huge exponent can't build a huge string. Some
  // 19-digit values still exceed the type, and parse_whole refuses those.
  if (static_cast<long long>(digits.size()) + shift > 19) return std::nullopt;  // past 2^63
  digits.append(static_cast<std::size_t>(shift), '0');
  return parse_whole(digits, least, most);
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
  // strtod needs a terminating null, which a string_view doesn't promise.
  const std::string copy(text);
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // The end test refuses text that passes the character screen but isn't one number, such as "1-2"
  // or "1e".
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

std::string hex16(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  // Fills from the right, lowest four bits first, so unused places keep their '0'.
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return text;
}

std::string ranges_text(const std::vector<long long>& values, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < values.size();) {
    // i is the first index of a run and j its last.
    std::size_t j = i;
    while (j + 1 < values.size() && values[j + 1] == values[j] + 1) ++j;
    if (!text.empty()) text += separator;
    text += std::to_string(values[i]);
    if (j > i) text.append("-").append(std::to_string(values[j]));
    i = j + 1;
  }
  return text;
}

}  // namespace fringe
