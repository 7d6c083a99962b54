// The words of a work unit's record line: reals as the 16 hex digits of their bits, read
// back exactly, and a reader that refuses anything else than what was written.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "numbers/numbers.hpp"

namespace fringe::experiment {

// The 16 hex digits of the bits of `value`, most significant first.
inline std::string bits(double value) {
  std::uint64_t u = 0;
  std::memcpy(&u, &value, sizeof u);
  return hex16(u);
}

// Reads the words of a record one at a time, refusing anything else than what was written.
// Words are separated by white space, as a stream reads them. Views `line`: it must outlive
// the reader.
class Words {
 public:
  explicit Words(std::string_view line) : rest_(line) {}
  explicit Words(std::string&&) = delete;

  std::string word(const char* what) { return std::string(next(what)); }
  // The next word as a view of the line.
  std::string_view view(const char* what) { return next(what); }
  template <typename T>
  T whole(const char* what) {
    // The form written, up to 18 digits (no overflow), read in one pass; anything else as
    // the word it is.
    std::size_t i = skipped_space();
    std::uint64_t digits = 0;
    const std::size_t first = i;
    while (i < rest_.size() && i - first < 19 && rest_[i] >= '0' && rest_[i] <= '9') {
      digits = digits * 10 + static_cast<std::uint64_t>(rest_[i++] - '0');
    }
    if (i > first && i - first < 19 && (i == rest_.size() || is_space(rest_[i])) &&
        digits <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      rest_.remove_prefix(i);
      return static_cast<T>(digits);
    }
    const std::string_view w = next(what);
    const std::optional<T> value = parse_whole<T>(w);
    if (!value) {
      throw std::invalid_argument(std::string("record's ") + what + " '" + std::string(w) +
                                  "' is not a number");
    }
    return *value;
  }
  double real(const char* what) {
    // The form written, 16 hex digits, read in one pass; anything else as the word it is.
    if (const std::size_t i = skipped_space();
        rest_.size() - i >= 16 && (rest_.size() - i == 16 || is_space(rest_[i + 16]))) {
      std::uint64_t u = 0;
      unsigned seen = 0;  // the digits' values or'ed: 16 or more where one was no digit
      for (std::size_t k = 0; k < 16; ++k) {
        const unsigned digit = kHexDigits[static_cast<unsigned char>(rest_[i + k])];
        seen |= digit;
        u = u << 4 | (digit & 15u);
      }
      if (seen < 16) {
        rest_.remove_prefix(i + 16);
        double value = 0;
        std::memcpy(&value, &u, sizeof value);
        return value;
      }
    }
    const std::string_view w = next(what);
    const std::optional<std::uint64_t> u = w.size() == 16 ? parse_hex(w) : std::nullopt;
    if (!u) {
      throw std::invalid_argument(std::string("record's ") + what + " '" + std::string(w) +
                                  "' is not a real");
    }
    double value = 0;
    std::memcpy(&value, &*u, sizeof value);
    return value;
  }
  std::vector<double> reals(const char* what) {
    const auto n = whole<std::size_t>(what);
    if (n > 1'000'000) throw std::invalid_argument(std::string("record's ") + what + " too long");
    std::vector<double> values(n);
    for (double& v : values) v = real(what);
    return values;
  }
  void end() {
    const std::string_view w = next_word(rest_);
    if (!w.empty()) {
      throw std::invalid_argument("record has more than its fields: '" + std::string(w) + "'");
    }
  }

 private:
  static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  // The value of each byte as a hex digit of either case, 16 for any other byte.
  static constexpr auto kHexDigits = [] {
    std::array<unsigned char, 256> table{};
    for (unsigned c = 0; c < 256; ++c) {
      table[c] = c >= '0' && c <= '9'   ? static_cast<unsigned char>(c - '0')
                 : c >= 'a' && c <= 'f' ? static_cast<unsigned char>(c - 'a' + 10)
                 : c >= 'A' && c <= 'F' ? static_cast<unsigned char>(c - 'A' + 10)
                                        : 16;
    }
    return table;
  }();
  // Where the next word starts in rest_.
  std::size_t skipped_space() const {
    std::size_t i = 0;
    while (i < rest_.size() && is_space(rest_[i])) ++i;
    return i;
  }
  std::string_view next(const char* what) {
    const std::string_view w = next_word(rest_);
    if (w.empty()) throw std::invalid_argument(std::string("record ends before its ") + what);
    return w;
  }
  std::string_view rest_;
};

}  // namespace fringe::experiment
