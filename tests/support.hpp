// Helpers shared by the test programs.
#pragma once

#include <fringe/random.hpp>
#include <vector>

namespace fringe_test {

// n coordinates drawn uniformly from [lower, upper] on `rng`.
inline std::vector<double> random_point(fringe::RandomStream& rng, int n, double lower,
                                        double upper) {
  std::vector<double> x(static_cast<std::size_t>(n));
  for (double& v : x) v = lower + rng.unit() * (upper - lower);
  return x;
}

}  // namespace fringe_test
