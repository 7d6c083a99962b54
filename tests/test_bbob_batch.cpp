// Many points in one call against one at a time: BbobProblem::evaluate_batch and
// Problem::evaluate_batch give every point the single evaluation's value to the bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fringe/bbob.hpp>
#include <fringe/problem.hpp>
#include <fringe/random.hpp>
#include <limits>
#include <string>
#include <vector>

namespace {

// The same double, or both NaN.
bool same(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
         (std::isnan(a) && std::isnan(b));
}

// `count` points of n coordinates one after another: most uniform in [-5, 5], some out to
// [-8, 8] (the penalties), and, every few points, one coordinate that is infinite, NaN or so
// large that a rotation overflows (the checks the single evaluation makes).
std::vector<double> points(int n, std::size_t count, std::uint32_t seed) {
  fringe::RandomStream r(seed);
  std::vector<double> x(count * static_cast<std::size_t>(n));
  for (std::size_t p = 0; p < count; ++p) {
    const double reach = p % 3 == 2 ? 8.0 : 5.0;
    for (int i = 0; i < n; ++i) x[p * n + i] = reach * r.signed_unit();
    const double odd[] = {std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300, 1e155};
    if (p % 5 == 4) x[p * n + p % n] = odd[(p / 5) % 5];
  }
  return x;
}

TEST(BbobBatch, EveryPointIsItsSingleValueToTheBit) {
  const int dims[] = {2, 3, 5, 10, 20, 40};
  const long long instances[] = {1, 7, 71};
  // 1, odd sizes, one chunk exactly, one past it, several chunks.
  const std::size_t counts[] = {1, 3, 16, 17, 30, 45};
  for (const fringe::BbobFunction& f : fringe::bbob_functions()) {
    for (const int n : dims) {
      for (const long long k : instances) {
        const fringe::BbobProblem problem(f.id, n, k);
        std::vector<double> single_work(problem.work_size());
        std::vector<double> work(problem.batch_work_size());
        for (const std::size_t count : counts) {
          const std::vector<double> x =
              points(n, count, static_cast<std::uint32_t>(f.id * 1000 + n * 10 + k + count));
          std::vector<double> values(count);
          problem.evaluate_batch(x.data(), count, values.data(), work.data());
          for (std::size_t p = 0; p < count; ++p) {
            const double alone = problem.evaluate(x.data() + p * n, single_work.data());
            ASSERT_TRUE(same(values[p], alone))
                << f.name << " n=" << n << " k=" << k << " count=" << count << " point " << p
                << ": " << values[p] << " in the batch, " << alone << " alone";
          }
        }
      }
    }
  }
}

TEST(ProblemBatch, EveryRowGivesItsSingleValuesInOrder) {
  // A bbob row, a rotated and a plain suite row, a catalogue row, and the noisy one, whose
  // draws must come point by point from the stream.
  struct Case {
    const char* name;
    int n;
    long long k;
  };
  const Case cases[] = {{"bbob_f15", 10, 3}, {"rastrigin", 7, 2}, {"sphere", 5, 0},
                        {"MV_f29", 4, 1},    {"MV_f44", 4, 1},    {"bbob_f21", 3, 0}};
  for (const Case& c : cases) {
    const fringe::Problem problem(c.name, c.n, c.k);
    const std::size_t count = 19;
    std::vector<double> x = points(c.n, count, 11);
    for (double& v : x) {
      if (!std::isfinite(v) || std::fabs(v) > 8) v = 0.5;
      v = problem.lower() + (v + 8) / 16 * (problem.upper() - problem.lower());
    }
    std::vector<double> work(problem.batch_work_size());
    std::vector<double> values(count);
    fringe::RandomStream batch_stream(5);
    problem.evaluate_batch(x.data(), count, values.data(), work.data(), batch_stream);
    fringe::RandomStream single_stream(5);
    std::vector<double> single_work(problem.work_size());
    for (std::size_t p = 0; p < count; ++p) {
      const double alone = problem.evaluate(x.data() + p * c.n, single_work.data(), single_stream);
      ASSERT_TRUE(same(values[p], alone)) << c.name << " point " << p;
    }
    EXPECT_EQ(batch_stream.state(), single_stream.state()) << c.name;
  }
}

}  // namespace
