// Numbers read from what a user typed or from a recorded file: the whole text is one
// decimal number in the type's range, or it is refused. Nothing is clamped, wrapped or
// rounded to fit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace fringe::experiment {

// A decimal integer: an optional '-' then digits only (no '+', spaces, "0x" or exponent).
// Empty when the text is anything else or lies outside [least, most].
std::optional<long long> parse_whole(std::string_view text, long long least, long long most);

// A count as a user writes one: digits, or a decimal number in exponent form whose value is
// whole ("1e5", "2.5e3", "1E4"; not "1.5", "1e-1"). Empty when the text is anything else or
// the value lies outside [least, most] (least >= 0).
std::optional<long long> parse_count(std::string_view text, long long least, long long most);

// As parse_whole, for 0 to 2^64 - 1: digits only.
std::optional<std::uint64_t> parse_unsigned_whole(std::string_view text);

// A finite decimal real: what strtod reads from the whole text, with no leading space, no
// hexadecimal form, no "inf"/"nan" and no overflow to infinity. Empty otherwise.
std::optional<double> parse_finite_real(std::string_view text);

// As parse_finite_real, but "inf", "-inf" and "nan" (as the tool writes them) are read too.
std::optional<double> parse_real_as_written(std::string_view text);

}  // namespace fringe::experiment
