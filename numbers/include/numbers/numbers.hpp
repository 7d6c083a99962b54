// Numbers read from text, the one reader of them in every layer (fringe::numbers): what a
// user typed, records, journals, shard files and data files. The whole text is one number
// in the type's range, or it is refused. Nothing is clamped, wrapped or rounded to fit.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace fringe {

// A decimal integer: an optional '-' then digits only (no '+', spaces, "0x" or exponent).
// Empty when the text is anything else or lies outside [least, most].
inline std::optional<long long> parse_whole(std::string_view text, long long least,
                                            long long most);

// A count as a user writes one: digits, or a decimal number in exponent form whose value is
// whole ("1e5", "2.5e3", "1E4"; not "1.5", "1e-1"). Empty when the text is anything else or
// the value lies outside [least, most] (least >= 0).
std::optional<long long> parse_count(std::string_view text, long long least, long long most);

// As parse_whole, for 0 to 2^64 - 1: digits only.
inline std::optional<std::uint64_t> parse_unsigned_whole(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

inline std::optional<long long> parse_whole(std::string_view text, long long least,
                                            long long most) {
  const bool negative = !text.empty() && text.front() == '-';
  const std::optional<std::uint64_t> magnitude =
      parse_unsigned_whole(negative ? text.substr(1) : text);
  if (!magnitude) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<long long>::max());
  long long value = 0;
  if (negative) {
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

// A whole number in the range of the integer type T: parse_whole for a signed type,
// parse_unsigned_whole (digits only) for an unsigned one. Nothing is narrowed.
template <class T>
std::optional<T> parse_whole(std::string_view text) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 8);
  if constexpr (std::is_unsigned_v<T>) {
    const std::optional<std::uint64_t> value = parse_unsigned_whole(text);
    if (!value || *value > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(*value);
  } else {
    const std::optional<long long> value =
        parse_whole(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    if (!value) return std::nullopt;
    return static_cast<T>(*value);
  }
}

// A count in the one spelling a program writes it: digits, with no leading zero but "0"
// itself ("07" is refused). Empty otherwise or past 2^64 - 1.
std::optional<std::uint64_t> parse_canonical_whole(std::string_view text);

// 1 to 16 hexadecimal digits of either case, nothing else (no sign, no "0x").
inline std::optional<std::uint64_t> parse_hex(std::string_view text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value << 4 | digit;
  }
  return value;
}

// Whether `text` is `value` as hex16 writes it: 16 lowercase hex digits. Makes no string.
inline bool is_hex16_of(std::string_view text, std::uint64_t value) {
  if (text.size() != 16) return false;
  for (int i = 15; i >= 0; --i, value >>= 4) {
    const auto d = static_cast<unsigned>(value & 15);
    if (text[static_cast<std::size_t>(i)] != static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10))
      return false;
  }
  return true;
}

// `value` as 16 lowercase hex digits, the form parse_hex reads back (checksums, reals' bits).
std::string hex16(std::uint64_t value);

// Whole numbers as ranges: each run of values one more than the one before is written
// "first-last" (a run of one as the number alone), the runs joined by `separator`, so
// {1, 2, 3, 4, 5, 7, 31, ..., 40} with ", " is "1-5, 7, 31-40". The values are taken in the
// order given (ascending, no repeats, for ranges a reader takes as the set).
std::string ranges_text(const std::vector<long long>& values, std::string_view separator);

// The first word of `line` (a run of bytes other than white space: ' ', '\t' to '\r', as a
// stream reads words), after the white space before it; `line` keeps what follows the
// word. Empty when only white space is left. Views `line`'s text.
inline std::string_view next_word(std::string_view& line) {
  const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t first = 0;
  while (first < line.size() && is_space(line[first])) ++first;
  std::size_t last = first;
  while (last < line.size() && !is_space(line[last])) ++last;
  const std::string_view word = line.substr(first, last - first);
  line.remove_prefix(last);
  return word;
}

// A finite decimal real: what strtod reads from the whole text, with no leading space, no
// hexadecimal form, no "inf"/"nan" and no overflow to infinity. Empty otherwise.
std::optional<double> parse_finite_real(std::string_view text);

// As parse_finite_real, but "inf", "-inf" and "nan" (as the tool writes them) are read too.
std::optional<double> parse_real_as_written(std::string_view text);

}  // namespace fringe
