// pagmo2's DE measured the way fringe_benchmarks measures an iteration of our run: time per
// evaluation step on Rastrigin and on the sphere over Dim coordinates (the same functions,
// from benchmarks/separable.hpp), population 100. One timed call evolves 100 generations,
// that is 100 * 100 evaluations; the counter per_eval is the time of one of them, pagmo's
// own work included. Subtract the function's own time (fringe_benchmarks' BM_rastrigin,
// BM_sphere) for pagmo's overhead per evaluation.
#include <benchmark/benchmark.h>

#include <pagmo/algorithm.hpp>
#include <pagmo/algorithms/de.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <pagmo/types.hpp>
#include <utility>
#include <vector>

#include "benchmarks/separable.hpp"

namespace {

template <double (*fn)(const double*, std::size_t)>
struct Separable {
  std::size_t Dim = 2;
  [[nodiscard]] pagmo::vector_double fitness(const pagmo::vector_double& x) const {
    return {fn(x.data(), Dim)};
  }
  [[nodiscard]] std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
    return {pagmo::vector_double(Dim, fringe_bench::kRastriginLower),
            pagmo::vector_double(Dim, fringe_bench::kRastriginUpper)};
  }
};

template <double (*fn)(const double*, std::size_t)>
void BM_pagmo_de_generation(benchmark::State& state) {
  constexpr unsigned kPopulation = 100;
  constexpr unsigned kGenerations = 100;
  const auto Dim = static_cast<std::size_t>(state.range(0));
  // Tolerances 0: DE never stops early, every call makes all its evaluations.
  const pagmo::algorithm algorithm(pagmo::de(kGenerations, 0.8, 0.9, 2u, 0.0, 0.0, 1u));
  pagmo::population pop(pagmo::problem(Separable<fn>{Dim}), kPopulation, 1u);
  for (auto _ : state) {
    pop = algorithm.evolve(std::move(pop));
    benchmark::DoNotOptimize(pop.champion_f());
  }
  state.counters["per_eval"] =
      benchmark::Counter(kPopulation * kGenerations, benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_pagmo_de_generation<fringe_bench::rastrigin>)
    ->Name("BM_pagmo_de_rastrigin")
    ->ArgName("Dim")
    ->Arg(2)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pagmo_de_generation<fringe_bench::sphere>)
    ->Name("BM_pagmo_de_sphere")
    ->ArgName("Dim")
    ->Arg(2)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
