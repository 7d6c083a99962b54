// What the comparison harness adds to pagmo2: one run of a pagmo2 algorithm called directly
// (evolve on a plain user-defined problem) against the same algorithm, problem and number of
// evaluations through fringe::run_algorithm (recorder, budget, restarts, the record). The
// counter per_eval is the time of one evaluation, everything included; the ratio of the two
// per_eval figures of one algorithm is the harness's cost. The sphere is the cheapest
// objective, so the harness's share is the largest there, most of all in 2 coordinates
// (the `/dim:2` benchmarks); Rastrigin in 10 is a cheap objective of the usual kind.
//
// The direct run takes the seeds the harness derives from seed 1, both runs the stopping
// tolerances off, and the direct run's evaluation count (pagmo2's own counter) is the
// harness's budget, so both runs make the same evaluations of the same points: 10,000 for
// most (one evolve), 25 evolves of 401 for simulated_annealing (the harness, too, evolves
// again what an evolve returned).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fringe/algorithms.hpp>
#include <pagmo/algorithm.hpp>
#include <pagmo/algorithms/bee_colony.hpp>
#include <pagmo/algorithms/cmaes.hpp>
#include <pagmo/algorithms/compass_search.hpp>
#include <pagmo/algorithms/de.hpp>
#include <pagmo/algorithms/de1220.hpp>
#include <pagmo/algorithms/gwo.hpp>
#include <pagmo/algorithms/pso.hpp>
#include <pagmo/algorithms/pso_gen.hpp>
#include <pagmo/algorithms/sade.hpp>
#include <pagmo/algorithms/sga.hpp>
#include <pagmo/algorithms/simulated_annealing.hpp>
#include <pagmo/algorithms/xnes.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <pagmo/types.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "benchmarks/separable.hpp"

namespace {

constexpr std::size_t kDim = 10;  // the benchmarks without a /dim: suffix
constexpr unsigned kPopulation = 20;
constexpr unsigned kGenerations = 499;  // 20 + 499 * 20 = 10000 evaluations for most
constexpr unsigned long long kEvaluations = kPopulation + kGenerations * kPopulation;

using Function = double (*)(const double*, std::size_t);

struct Direct {
  Function fn = fringe_bench::sphere;
  std::size_t dim = kDim;
  [[nodiscard]] pagmo::vector_double fitness(const pagmo::vector_double& x) const {
    return {fn(x.data(), dim)};
  }
  [[nodiscard]] std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
    return {pagmo::vector_double(dim, fringe_bench::kRastriginLower),
            pagmo::vector_double(dim, fringe_bench::kRastriginUpper)};
  }
};

// The algorithm with pagmo2's defaults (cmaes and xnes kept in the box, as the harness
// does), with a fixed generation count and the tolerances off (0), as the harness is given.
pagmo::algorithm direct_algorithm(const std::string& name, unsigned seed) {
  if (name == "de")
    return pagmo::algorithm(pagmo::de(kGenerations, 0.8, 0.9, 2u, 0., 0., seed));
  if (name == "sade")
    return pagmo::algorithm(pagmo::sade(kGenerations, 2u, 1u, 0., 0., false, seed));
  if (name == "de1220") {
    return pagmo::algorithm(pagmo::de1220(kGenerations,
                                          pagmo::de1220_statics<void>::allowed_variants, 1u,
                                          0., 0., false, seed));
  }
  if (name == "pso") {
    return pagmo::algorithm(
        pagmo::pso(kGenerations, 0.7298, 2.05, 2.05, 0.5, 5u, 2u, 4u, false, seed));
  }
  if (name == "pso_gen") {
    return pagmo::algorithm(
        pagmo::pso_gen(kGenerations, 0.7298, 2.05, 2.05, 0.5, 5u, 2u, 4u, false, seed));
  }
  if (name == "cmaes") {
    return pagmo::algorithm(
        pagmo::cmaes(kGenerations, -1, -1, -1, -1, 0.5, 0., 0., false, true, seed));
  }
  if (name == "xnes") {
    return pagmo::algorithm(
        pagmo::xnes(kGenerations, -1, -1, -1, -1, 0., 0., false, true, seed));
  }
  if (name == "gwo") return pagmo::algorithm(pagmo::gwo(kGenerations, seed));
  if (name == "bee_colony") return pagmo::algorithm(pagmo::bee_colony(kGenerations, 20u, seed));
  if (name == "simulated_annealing") {
    return pagmo::algorithm(pagmo::simulated_annealing(10., .1, 10u, 1u, 20u, 1., seed));
  }
  if (name == "compass_search") {
    return pagmo::algorithm(
        pagmo::compass_search(kEvaluations, 0.1, 0., 0.5));
  }
  return pagmo::algorithm(pagmo::sga(kGenerations, .90, 1., .02, 1., 2u, "exponential",
                                     "polynomial", "tournament", seed));
}

// simulated_annealing and compass_search work on one individual, as the harness gives them.
unsigned population_of(const std::string& name) {
  return name == "simulated_annealing" || name == "compass_search" ? 1u : kPopulation;
}

// The harness's seeds for seed 1: the halves of splitmix64(1).
constexpr std::uint64_t kSeeds = [] {
  std::uint64_t x = 1 + 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}();

unsigned long long direct_run(const std::string& name, Function fn, std::size_t dim) {
  pagmo::population pop(pagmo::problem(Direct{fn, dim}), population_of(name),
                        static_cast<unsigned>(kSeeds & 0xFFFFFFFFu));
  pagmo::algorithm algorithm = direct_algorithm(name, static_cast<unsigned>(kSeeds >> 32));
  for (unsigned long long made = 0; made < kEvaluations;) {
    pop = algorithm.evolve(pop);
    if (pop.get_problem().get_fevals() == made) break;
    made = pop.get_problem().get_fevals();
  }
  benchmark::DoNotOptimize(pop.champion_f());
  return pop.get_problem().get_fevals();
}

void per_eval(benchmark::State& state, unsigned long long evaluations) {
  state.counters["per_eval"] = benchmark::Counter(
      static_cast<double>(evaluations),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["evaluations"] = static_cast<double>(evaluations);
}

void BM_direct(benchmark::State& state, std::string name, Function fn, std::size_t dim) {
  unsigned long long evaluations = 0;
  for (auto _ : state) evaluations = direct_run(name, fn, dim);
  per_eval(state, evaluations);
}

// The same direct run on a thread started for it, as a campaign's runs are on threads of
// its pool: glibc's allocator costs a little more on any thread but the main one (each free
// finds its chunk's arena), and pagmo2 allocates several vectors per evaluation.
void BM_direct_on_thread(benchmark::State& state, std::string name, Function fn,
                         std::size_t dim) {
  unsigned long long evaluations = 0;
  for (auto _ : state) {
    std::thread([&] { evaluations = direct_run(name, fn, dim); }).join();
  }
  per_eval(state, evaluations);
}

void BM_harness(benchmark::State& state, std::string name, Function fn, std::size_t dim) {
  const auto budget = static_cast<long long>(direct_run(name, fn, dim));
  const fringe::BoxProblem problem = fringe::box_problem(
      [fn](std::span<const double> x) { return fn(x.data(), x.size()); }, static_cast<int>(dim),
      fringe_bench::kRastriginLower, fringe_bench::kRastriginUpper);
  // pagmo2's algorithms run on a watched thread, kept from run to run as a campaign keeps it.
  fringe::AlgorithmThreads threads;
  fringe::AlgorithmSettings settings{
      .budget = budget, .np = kPopulation, .seed = 1, .stopping_tolerance = 0};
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
    for (const std::size_t dim : {kDim, std::size_t{2}}) {
      const std::string suffix = dim == kDim ? "" : "/dim:" + std::to_string(dim);
      for (const std::string name : {"de", "sade", "de1220", "pso", "pso_gen", "cmaes", "xnes",
                                     "gwo", "bee_colony", "sga", "simulated_annealing",
                                     "compass_search"}) {
        // Wall time: the harness's run is on another thread than the benchmark's.
        benchmark::RegisterBenchmark(("BM_direct/" + name + "/" + label + suffix).c_str(),
                                     BM_direct, name, fn, dim)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_direct_on_thread/" + name + "/" + label + suffix).c_str(),
                                     BM_direct_on_thread, name, fn, dim)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_harness/" + name + "/" + label + suffix).c_str(),
                                     BM_harness, name, fn, dim)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
