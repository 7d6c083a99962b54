// Separable test functions over all Dim coordinates of a position, for the benchmarks that
// sweep Dim (the catalogue's functions read two or four coordinates). Their cost grows
// linearly in Dim. Rastrigin is the usual yardstick; the sphere costs next to nothing, so a
// step on it is almost all the optimizer's own overhead.
#pragma once

#include <cmath>
#include <cstddef>

namespace fringe_bench {

inline double rastrigin(const double* x, std::size_t Dim) {
  double sum = 0;
  for (std::size_t i = 0; i < Dim; ++i) {
    sum += x[i] * x[i] - 10 * std::cos(6.283185307179586 * x[i]);
  }
  return sum + 10.0 * static_cast<double>(Dim);
}

inline double sphere(const double* x, std::size_t Dim) {
  double sum = 0;
  for (std::size_t i = 0; i < Dim; ++i) sum += x[i] * x[i];
  return sum;
}

// The box of both.
inline constexpr double kRastriginLower = -5.12;
inline constexpr double kRastriginUpper = 5.12;

}  // namespace fringe_bench
