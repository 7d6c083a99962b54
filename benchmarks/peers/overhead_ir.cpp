// fringe_overhead_ir ydse|de DIM EVALS: one run of the model (30 fringes, a budget of EVALS
// evaluations) or of pagmo2's DE called directly (population 30, its defaults, tolerances
// off, the generations EVALS buys) on the sphere over [-5.12, 5.12]^DIM, the objective a
// function of its own that is never inlined, so that callgrind tells its instructions from
// the optimizer's. Prints the best value and the evaluations. benchmarks/overhead_ir.sh runs
// it at two budgets and takes the difference.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fringe/ydse.hpp>
#include <pagmo/algorithm.hpp>
#include <pagmo/algorithms/de.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <pagmo/types.hpp>
#include <utility>

#include "benchmarks/separable.hpp"

namespace {

[[gnu::noinline]] double objective(const double* x, std::size_t n) {
  return fringe_bench::sphere(x, n);
}

struct Sphere {
  std::size_t dim = 2;
  [[nodiscard]] pagmo::vector_double fitness(const pagmo::vector_double& x) const {
    return {objective(x.data(), dim)};
  }
  [[nodiscard]] std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
    return {pagmo::vector_double(dim, fringe_bench::kRastriginLower),
            pagmo::vector_double(dim, fringe_bench::kRastriginUpper)};
  }
};

constexpr int kPopulation = 30;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "ydse") != 0 && std::strcmp(argv[1], "de") != 0)) {
    std::fprintf(stderr, "usage: fringe_overhead_ir ydse|de DIM EVALS\n");
    return 2;
  }
  const int dim = std::atoi(argv[2]);
  const long long evaluations = std::atoll(argv[3]);
  const auto n = static_cast<std::size_t>(dim);
  if (std::strcmp(argv[1], "ydse") == 0) {
    fringe::RunSettings settings;
    settings.NP = kPopulation;
    settings.Dim = dim;
    settings.LB = fringe_bench::kRastriginLower;
    settings.UB = fringe_bench::kRastriginUpper;
    settings.Max_iter = static_cast<int>(evaluations / kPopulation + 1);
    settings.budget = evaluations;
    fringe::RandomStream rng(1);
    const fringe::RunResult result =
        fringe::run_ydse([n](const double* x) { return objective(x, n); }, settings, rng);
    std::printf("%.17g %lld\n", result.best_fitness, result.evaluations);
    return 0;
  }
  pagmo::population population(pagmo::problem(Sphere{n}), kPopulation, 1u);
  const auto generations = static_cast<unsigned>(evaluations / kPopulation - 1);
  population = pagmo::algorithm(pagmo::de(generations, 0.8, 0.9, 2u, 0., 0., 2u)).evolve(population);
  std::printf("%.17g %llu\n", population.champion_f()[0],
              static_cast<unsigned long long>(population.get_problem().get_fevals()));
  return 0;
}
