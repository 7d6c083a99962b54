/*
 * Writes doubles and counts as text. The double formatters first ask nonfinite_text for inf, -inf
 * or nan and format digits only when it returns length 0; json_real_text writes null for such
 * values instead. NumberText carries its characters and their count in itself, while the other
 * formatters return a std::string.
 */
#include "experiment/number_format.hpp"

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

namespace fringe::experiment {

namespace {

// "inf", "-inf" or "nan" into `out`; returns the length, 0 for a finite value.
std::size_t nonfinite_text(double value, char* out) noexcept {
  const char* text = std::isnan(value)    ? "nan"
                     : !std::isinf(value) ? ""
                     : value > 0          ? "inf"
                                          : "-inf";
  // No terminating zero is copied, so callers must go by the returned length.
  const std::size_t size = std::strlen(text);
  std::memcpy(out, text, size);
  return size;
}

}  // namespace

NumberText general_text(double value, int precision) noexcept {
  NumberText text;
  text.size_ = nonfinite_text(value, text.data_);
  if (text.size_ == 0) {
    const auto end = std::to_chars(text.data_, text.data_ + sizeof text.data_, value,
                                   std::chars_format::general, precision);
    text.size_ = static_cast<std::size_t>(end.ptr - text.data_);
  }
  return text;
}

// A sign, 309 digits and the point leave room for 19 decimals in the buffer at the largest
// magnitudes; `decimals` must stay within that.
std::string fixed_text(double value, int decimals) {
  // The largest double has 309 digits before the point.
  char buffer[330];
  std::size_t size = nonfinite_text(value, buffer);
  if (size == 0) {
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    size = static_cast<std::size_t>(end.ptr - buffer);
  }
  return std::string(buffer, size);
}

NumberText json_real_text(double value) noexcept {
  NumberText text;
  if (!std::isfinite(value)) {
    // JSON has no number for infinity or NaN.
    std::memcpy(text.data_, "null", 4);
    text.size_ = 4;
    return text;
  }
  // The serializer's own routine (what dump calls for a double), so the bytes are its.
  char* end = nlohmann::detail::to_chars(text.data_, text.data_ + sizeof text.data_, value);
  text.size_ = static_cast<std::size_t>(end - text.data_);
  return text;
}

std::string shortest_text(double value) {
  char buffer[40];
  std::size_t size = nonfinite_text(value, buffer);
  if (size != 0) return std::string(buffer, size);
  size =
      static_cast<std::size_t>(std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer);
  std::string text(buffer, size);
  const std::size_t e = text.find('e');
  if (e == std::string::npos) return text;
  // The exponent loses its plus sign and leading zeros but keeps a minus and its last digit: 1e+05
  // becomes 1e5, and 1e-07 becomes 1e-7.
  std::size_t digits = e + 1;
  if (digits < text.size() && text[digits] == '+') text.erase(digits, 1);
  if (digits < text.size() && text[digits] == '-') ++digits;
  while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
  return text;
}

std::string count_text(long long count) {
  const std::string digits = std::to_string(count);
  // The sign is cut from the text instead of negating the number, which would overflow for the
  // lowest long long.
  const std::string_view body = std::string_view(digits).substr(count < 0 ? 1 : 0);
  const std::size_t kept = body.find_last_not_of('0') + 1;  // the digits before the zeros
  // 1500000 has 7 digits with 2 kept, giving 1.5e6. 1234560 would give 1.23456e6, longer than the
  // plain digits, so the last line returns those.
  if (count == 0 || body.size() <= 6 || kept == body.size()) return digits;
  std::string text(count < 0 ? "-" : "");
  text += body[0];
  if (kept > 1) text.append(".").append(body.substr(1, kept - 1));
  text.append("e").append(std::to_string(body.size() - 1));
  return text.size() < digits.size() ? text : digits;
}

// 17 significant digits are enough for any finite double to read back exactly; 6 are not.
std::string real17(double value) { return general_text(value, 17).str(); }
std::string real6(double value) { return general_text(value, 6).str(); }

}  // namespace fringe::experiment
