// The words of a work unit's record line: reals as the 16 hex digits of their bits, read
// back exactly, and a reader that refuses anything else than what was written.
#pragma once

#include <cstdint>
#include <cstring>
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
    const std::string_view w = next(what);
    const std::optional<T> value = parse_whole<T>(w);
    if (!value) {
      throw std::invalid_argument(std::string("record's ") + what + " '" + std::string(w) +
                                  "' is not a number");
    }
    return *value;
  }
  double real(const char* what) {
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
  std::string_view next(const char* what) {
    const std::string_view w = next_word(rest_);
    if (w.empty()) throw std::invalid_argument(std::string("record ends before its ") + what);
    return w;
  }
  std::string_view rest_;
};

}  // namespace fringe::experiment
