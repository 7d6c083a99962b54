// What the comparison harness adds to pagmo2: one run of a pagmo2 algorithm called directly
// (evolve on a plain user-defined problem) against the same algorithm, problem and number of
// evaluations through fringe::run_algorithm (recorder, budget, restarts, the record). The
// counter per_eval is the time of one evaluation, everything included; the ratio of the two
// per_eval figures of one algorithm is the harness's cost. The sphere in 10 coordinates is
// the cheapest objective, so the harness's share is the largest there; Rastrigin in 10 is a
// cheap objective of the usual kind.
//
// The direct run takes the seeds the harness derives from seed 1 and its evaluation count
// (pagmo2's own counter) is the harness's budget, so both runs make the same evaluations of
// the same points.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fringe/algorithms.hpp>
#include <pagmo/algorithm.hpp>
#include <pagmo/algorithms/cmaes.hpp>
#include <pagmo/algorithms/de.hpp>
#include <pagmo/algorithms/gwo.hpp>
#include <pagmo/algorithms/pso.hpp>
#include <pagmo/algorithms/sade.hpp>
#include <pagmo/algorithms/sga.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <pagmo/types.hpp>
#include <string>
#include <utility>
#include <vector>

#include "benchmarks/separable.hpp"

namespace {

constexpr std::size_t kDim = 10;
constexpr unsigned kPopulation = 20;
constexpr unsigned kGenerations = 499;  // 20 + 499 * 20 = 10000 evaluations for most

using Function = double (*)(const double*, std::size_t);

struct Direct {
  Function fn = fringe_bench::sphere;
  [[nodiscard]] pagmo::vector_double fitness(const pagmo::vector_double& x) const {
    return {fn(x.data(), kDim)};
  }
  [[nodiscard]] std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
    return {pagmo::vector_double(kDim, fringe_bench::kRastriginLower),
            pagmo::vector_double(kDim, fringe_bench::kRastriginUpper)};
  }
};

// The algorithm with pagmo2's defaults (cmaes kept in the box, as the harness does), with a
// fixed generation count. Its tolerances are pagmo2's 1e-6: where they end the direct run,
// the harness (whose tolerances sit lower) has made the same draws and evaluations up to
// there, and its budget ends it at the same evaluation.
pagmo::algorithm direct_algorithm(const std::string& name, unsigned seed) {
  if (name == "de")
    return pagmo::algorithm(pagmo::de(kGenerations, 0.8, 0.9, 2u, 1e-6, 1e-6, seed));
  if (name == "sade")
    return pagmo::algorithm(pagmo::sade(kGenerations, 2u, 1u, 1e-6, 1e-6, false, seed));
  if (name == "pso") {
    return pagmo::algorithm(
        pagmo::pso(kGenerations, 0.7298, 2.05, 2.05, 0.5, 5u, 2u, 4u, false, seed));
  }
  if (name == "cmaes") {
    return pagmo::algorithm(
        pagmo::cmaes(kGenerations, -1, -1, -1, -1, 0.5, 1e-6, 1e-6, false, true, seed));
  }
  if (name == "gwo") return pagmo::algorithm(pagmo::gwo(kGenerations, seed));
  return pagmo::algorithm(pagmo::sga(kGenerations, .90, 1., .02, 1., 2u, "exponential",
                                     "polynomial", "tournament", seed));
}

// The harness's seeds for seed 1: the halves of splitmix64(1).
constexpr std::uint64_t kSeeds = [] {
  std::uint64_t x = 1 + 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}();

unsigned long long direct_run(const std::string& name, Function fn) {
  pagmo::population pop(pagmo::problem(Direct{fn}), kPopulation,
                        static_cast<unsigned>(kSeeds & 0xFFFFFFFFu));
  pop = direct_algorithm(name, static_cast<unsigned>(kSeeds >> 32)).evolve(pop);
  benchmark::DoNotOptimize(pop.champion_f());
  return pop.get_problem().get_fevals();
}

void per_eval(benchmark::State& state, unsigned long long evaluations) {
  state.counters["per_eval"] = benchmark::Counter(
      static_cast<double>(evaluations),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["evaluations"] = static_cast<double>(evaluations);
}

void BM_direct(benchmark::State& state, std::string name, Function fn) {
  unsigned long long evaluations = 0;
  for (auto _ : state) evaluations = direct_run(name, fn);
  per_eval(state, evaluations);
}

void BM_harness(benchmark::State& state, std::string name, Function fn) {
  const auto budget = static_cast<long long>(direct_run(name, fn));
  const fringe::BoxProblem problem = fringe::box_problem(
      [fn](std::span<const double> x) { return fn(x.data(), x.size()); }, static_cast<int>(kDim),
      fringe_bench::kRastriginLower, fringe_bench::kRastriginUpper);
  // pagmo2's algorithms run on a watched thread, kept from run to run as a campaign keeps it.
  fringe::AlgorithmThreads threads;
  fringe::AlgorithmSettings settings{.budget = budget, .np = kPopulation, .seed = 1};
  settings.threads = &threads;
  long long evaluations = 0;
  for (auto _ : state) {
    const fringe::AlgorithmRecord record = fringe::run_algorithm(name, problem, settings);
    benchmark::DoNotOptimize(record.best_value);
    evaluations = record.evaluations;
  }
  if (evaluations != budget) state.SkipWithError("the harness made another number of evaluations");
  per_eval(state, static_cast<unsigned long long>(evaluations));
}

const bool registered = [] {
  for (const auto& [label, fn] : {std::pair{"sphere", Function{fringe_bench::sphere}},
                                  std::pair{"rastrigin", Function{fringe_bench::rastrigin}}}) {
    for (const std::string name : {"de", "sade", "pso", "cmaes", "gwo", "sga"}) {
      // Wall time: the harness's run is on another thread than the benchmark's.
      benchmark::RegisterBenchmark(("BM_direct/" + name + "/" + label).c_str(), BM_direct, name, fn)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("BM_harness/" + name + "/" + label).c_str(), BM_harness, name,
                                   fn)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
