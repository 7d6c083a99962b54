// Rastrigin over all Dim coordinates of a position, for the benchmarks that sweep Dim (the
// catalogue's MV_f29 reads four coordinates only). Separable: its cost grows linearly in Dim.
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

inline constexpr double kRastriginLower = -5.12;
inline constexpr double kRastriginUpper = 5.12;

}  // namespace fringe_bench
