// The values of the two real draws for every integer a stream yields, so that a draw is one
// load instead of a conversion, a division and, for the signed draw, two more operations.
// Internal to <fringe/random.hpp>.
#pragma once

#include <array>

namespace fringe::detail {

inline constexpr int kDrawValues = 32768;  // integers 0 .. 32767

// kUnitDraw[k] = k / 32767.0 and kSignedDraw[k] = 2 * (k / 32767.0) - 1, each rounded as
// that expression is at run time (the constant evaluation rounds every operation to nearest,
// as the processor does). Immutable data, filled at compile time in optimizer/random.cpp:
// not state, so the process-wide stream stays the only global the model has.
extern const std::array<double, kDrawValues> kUnitDraw;
extern const std::array<double, kDrawValues> kSignedDraw;

}  // namespace fringe::detail
