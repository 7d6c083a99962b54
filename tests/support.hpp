// Helpers shared by the test programs: bitwise comparison of reals and results, and small
// objectives with ties, NaN and infinities where a run must still be exact.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include <fringe/ydse.hpp>

namespace fringe::testing {

// Bitwise equality, so that -0.0 and +0.0 or two NaNs are told apart where they differ.
inline bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Every field of two run results equal, reals bit for bit.
inline void expect_same_result(const RunResult& got, const RunResult& want) {
  EXPECT_TRUE(same_bits(got.best_fitness, want.best_fitness))
      << got.best_fitness << " vs " << want.best_fitness;
  ASSERT_EQ(got.best_position.size(), want.best_position.size());
  for (std::size_t j = 0; j < want.best_position.size(); ++j) {
    EXPECT_TRUE(same_bits(got.best_position[j], want.best_position[j])) << "coordinate " << j;
  }
  EXPECT_EQ(got.evaluations, want.evaluations);
  EXPECT_EQ(got.repaired, want.repaired);
  EXPECT_EQ(got.iterations, want.iterations);
  EXPECT_EQ(got.stop, want.stop);
  EXPECT_EQ(got.target_evaluations, want.target_evaluations);
  ASSERT_EQ(got.history.size(), want.history.size());
  for (std::size_t t = 0; t < want.history.size(); ++t) {
    EXPECT_TRUE(same_bits(got.history[t], want.history[t])) << "history entry " << t;
  }
}

inline double sphere(std::span<const double> x) {
  double sum = 0;
  for (double v : x) sum += v * v;
  return sum;
}
// Coarse values: many ties, so the ranking's order among equals matters.
inline double terraced(std::span<const double> x) { return std::floor(sphere(x) * 4); }
// NaN on part of the box, +inf on another: NaN must rank after every number.
inline double holed(std::span<const double> x) {
  if (x[0] > 0.5) return std::numeric_limits<double>::quiet_NaN();
  if (x.size() > 1 && x[1] > 1) return std::numeric_limits<double>::infinity();
  return sphere(x);
}

}  // namespace fringe::testing
