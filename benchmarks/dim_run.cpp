// fringe_dim_run DIM: one run of 30 fringes and 100 iterations on a sphere over
// [-5.12, 5.12]^DIM from the unseeded stream, printing the best fitness, the evaluations
// and the re-drawn coordinates. Made to be counted under callgrind (benchmarks/README.md,
// "Run speed"), where a whole program shows how the instructions split between the bound
// repair, the draws and the rest.
#include <cstdio>
#include <cstdlib>

#include "benchmarks/separable.hpp"
#include <fringe/ydse.hpp>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fringe_dim_run DIM\n");
    return 2;
  }
  fringe::RunSettings settings;
  settings.Max_iter = 100;
  settings.Dim = std::atoi(argv[1]);
  settings.LB = fringe_bench::kRastriginLower;
  settings.UB = fringe_bench::kRastriginUpper;
  const auto Dim = static_cast<std::size_t>(settings.Dim);
  fringe::RandomStream rng;
  const fringe::RunResult result = fringe::run_ydse(
      [Dim](const double* x) { return fringe_bench::sphere(x, Dim); }, settings, rng);
  std::printf("%.17g %lld %lld\n", result.best_fitness, result.evaluations, result.repaired);
  return 0;
}
