// fringe_floor: the calls no exact run of fringe_bench can avoid, and nothing else. The
// thirty runs of fringe_bench (30 fringes, 1000 iterations, Goldstein-Price over [-2, 2]^2)
// make 900,000 objective evaluations (30 per run at set-up, 30 in each of 999 iterations),
// 479,520 calls of std::pow (the central and the 15 dark fringes of every iteration) and
// consume 5,169,404 integers of the random stream (the bound repair's included). This
// program makes exactly those calls, on arguments taken from the same kind of stream:
// under callgrind its instruction count is the floor the run is measured against
// (benchmarks/README.md, "Run speed"). It prints a checksum so that no call is left out.
#include <cmath>
#include <cstdio>

#include <fringe/objectives.hpp>
#include <fringe/random.hpp>

int main() {
  constexpr long long kEvaluations = 900'000;
  constexpr long long kPowers = 479'520;
  constexpr long long kDraws = 5'169'404;
  constexpr int kIterations = 999;  // Max_iter - 1: the base of every power
  // Two draws make each evaluated position, one the exponent of each power; the rest are
  // consumed as integers.
  constexpr long long kOtherDraws = kDraws - 2 * kEvaluations - kPowers;
  static_assert(kOtherDraws > 0);

  fringe::RandomStream rng;
  double sum = 0;
  for (long long k = 0; k < kEvaluations; ++k) {
    const double x[2] = {rng.unit() * 4 - 2, rng.unit() * 4 - 2};
    sum += fringe::MF_f7(x);
  }
  constexpr int kPowersPerIteration = 16;
  static_assert(kPowers % (kIterations * kPowersPerIteration) == 0);
  for (long long run = 0; run < kPowers / (kIterations * kPowersPerIteration); ++run) {
    for (int iter = 1; iter <= kIterations; ++iter) {
      for (int k = 0; k < kPowersPerIteration; ++k) sum += std::pow(iter, rng.signed_unit());
    }
  }
  // Integers whose value is not needed only move the state on; the final state shows they
  // were all taken.
  for (long long k = 0; k < kOtherDraws; ++k) rng.next_int();
  std::printf("%.17g %u\n", sum, static_cast<unsigned>(rng.state()));
  return 0;
}
