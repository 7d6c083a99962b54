// How the tool writes numbers: printf's forms (%.17g, %.6g, %.1f, ...) made by
// std::to_chars, which gives the same characters without printf's parsing of a format or its
// locale, and JSON's reals in the form nlohmann's serializer gives them. No allocation but for
// the fixed form, whose length has no small bound.
#pragma once

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>

namespace fringe::experiment {

// The characters of one number, held in place.
class NumberText {
 public:
  std::string_view view() const noexcept { return {data_, size_}; }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(view()); }

 private:
  friend NumberText general_text(double value, int precision) noexcept;
  friend NumberText json_real_text(double value) noexcept;
  template <std::integral T>
  friend NumberText whole_text(T value) noexcept;

  char data_[40];
  std::size_t size_ = 0;
};

// `value` as printf's "%.Pg" with P = `precision` (1 to 17) writes it; "inf", "-inf" and
// "nan" (no sign, as the tool has always written a NaN) for the others.
NumberText general_text(double value, int precision) noexcept;

// `value` with 17 significant digits (as "%.17g": reads back as the same double); "inf",
// "-inf" and "nan" for the others.
std::string real17(double value);
// `value` with 6 significant digits (as "%.6g"), for tables.
std::string real6(double value);

// The fewest digits that read back as `value` (std::to_chars' shortest form), the exponent
// without '+' or leading zeros, as a person types it: "0.1", "100", "1e-8", "1e18",
// "2.5e-7"; "inf", "-inf", "nan" for the others. For messages, not for stored files.
std::string shortest_text(double value);

// A count as a person types it: its digits, or where it has more than six and that is
// shorter, the digits before its trailing zeros times a power of ten ("1e18", "2.5e9");
// "30000", "123456789".
std::string count_text(long long count);

// `value` as printf's "%.Nf" with N = `decimals` (0 to 17) writes it, every digit of the
// integer part included; "inf", "-inf", "nan" for the others.
std::string fixed_text(double value, int decimals);

// A finite `value` as a JSON number, exactly as nlohmann::json's dump writes a double: the
// shortest digits its Grisu2 finds that read back as the same double, "0.0"-style for
// whole values, an exponent ("1e+21", "1e-05") outside 1e-5 to 1e15. Not std::to_chars:
// about one value in two thousand gets a digit more from Grisu2, and files written so far
// keep their bytes. "null" for infinities and NaN.
NumberText json_real_text(double value) noexcept;

// An integer in decimal, as std::to_string gives it.
template <std::integral T>
NumberText whole_text(T value) noexcept {
  NumberText text;
  text.size_ = static_cast<std::size_t>(
      std::to_chars(text.data_, text.data_ + sizeof text.data_, value).ptr - text.data_);
  return text;
}

}  // namespace fringe::experiment
