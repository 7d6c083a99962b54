// The values of the two real draws for every integer a stream yields, so that a draw is one
// load instead of a conversion, a division and, for the signed draw, two more operations.
// Internal to <fringe/random.hpp>.
#pragma once

#include <array>

namespace fringe::detail {

inline constexpr int kDrawValues = 32768;  // integers 0 .. 32767

// unit[k] = k / 32767.0 and signed_unit[k] = 2 * (k / 32767.0) - 1, each rounded as that
// expression is at run time (the constant evaluation rounds every operation to nearest, as
// the processor does). One object, so that code drawing both kinds reaches both tables from
// one address. Immutable data, filled at compile time in optimizer/random.cpp: not state, so
// the process-wide stream stays the only global the model has.
struct DrawTables {
  std::array<double, kDrawValues> unit;
  std::array<double, kDrawValues> signed_unit;
};
extern const DrawTables kDrawTables;

}  // namespace fringe::detail
