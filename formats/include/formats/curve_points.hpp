// The evaluation counts at which a convergence curve is read: the pages' curves, the
// comparison's plot data and the sketch of its runs all keep a run's errors at these.
#pragma once

#include <vector>

#include "formats/layer.hpp"

namespace fringe::formats {

// Evaluations round(10^(i/10)): the points of convergence curves (see curve_points).
long long curve_grid(int i);

// Evaluation counts at which convergence curves are drawn: 1, then ten a decade (rounded,
// repeats dropped) below `last`, then `last` (at least 1).
std::vector<long long> curve_points(long long last);

}  // namespace fringe::formats
