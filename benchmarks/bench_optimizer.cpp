// Micro-benchmarks of the optimizer: one objective evaluation, the ranking, one whole run
// with the settings of fringe_bench, and one iteration over a grid of population sizes and
// dimensions. Inputs are built outside the timed loops.
#include <benchmark/benchmark.h>

#include <optional>
#include <span>
#include <vector>

#include "benchmarks/separable.hpp"
#include <fringe/objectives.hpp>
#include <fringe/population.hpp>
#include <fringe/ydse.hpp>

namespace {

void BM_MF_f7(benchmark::State& state) {
  fringe::RandomStream rng;
  std::vector<double> points(2 * 1024);
  for (double& v : points) v = rng.unit() * 4 - 2;
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fringe::MF_f7(points.data() + k));
    k = (k + 2) & (points.size() - 1);
  }
}
BENCHMARK(BM_MF_f7);

// The ranking through its allocating interface, as the model calls it.
void BM_sort_and_index_pop_fitness_new(benchmark::State& state) {
  const int NP = static_cast<int>(state.range(0));
  constexpr int Dim = 2;
  fringe::RandomStream rng;
  fringe::Population S(NP, Dim);
  fringe::initialization(S, Dim, NP, -2, 2, rng);
  std::vector<double> fitness(static_cast<std::size_t>(NP)), work(fitness.size());
  for (int i = 0; i < NP; ++i) fitness[static_cast<std::size_t>(i)] = fringe::MF_f7(S[i]);
  for (auto _ : state) {
    work = fitness;
    fringe::Population X = fringe::sort_and_index_pop_fitness(S, work.data(), Dim, NP);
    benchmark::DoNotOptimize(X[0]);
  }
  state.SetItemsProcessed(state.iterations() * NP);
}
BENCHMARK(BM_sort_and_index_pop_fitness_new)->Arg(30)->Arg(1000);

// One run of fringe_bench's settings (30 fringes, 1000 iterations, [-2, 2]^2, MF_f7), the
// report left out.
void BM_YDSE_run_MF_f7(benchmark::State& state) {
  const fringe::RunSettings settings;  // the defaults are fringe_bench's
  fringe::RandomStream rng;
  for (auto _ : state) {
    fringe::RunResult result = fringe::run_ydse(fringe::MF_f7, settings, rng);
    benchmark::DoNotOptimize(result.best_fitness);
  }
  state.SetItemsProcessed(state.iterations() * settings.NP * settings.Max_iter);
}
BENCHMARK(BM_YDSE_run_MF_f7)->Unit(benchmark::kMillisecond);

// Time per evaluation step: the counter shows seconds per evaluation (n = nanoseconds).
benchmark::Counter per_evaluation(double evaluations_per_iteration) {
  return benchmark::Counter(
      evaluations_per_iteration,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The cost of the objective alone, on points spread over its box: fn(x, Dim).
template <double (*fn)(const double*, std::size_t)>
void BM_objective(benchmark::State& state) {
  const auto Dim = static_cast<std::size_t>(state.range(0));
  constexpr std::size_t kPoints = 64;
  fringe::RandomStream rng;
  std::vector<double> points(kPoints * Dim);
  for (double& v : points) v = rng.unit() * 10.24 - 5.12;
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn(points.data() + k * Dim, Dim));
    k = (k + 1) % kPoints;
  }
  state.counters["per_eval"] = per_evaluation(1);
}
BENCHMARK(BM_objective<fringe_bench::rastrigin>)
    ->Name("BM_rastrigin")
    ->ArgName("Dim")
    ->Arg(2)
    ->Arg(10)
    ->Arg(50);
BENCHMARK(BM_objective<fringe_bench::sphere>)
    ->Name("BM_sphere")
    ->ArgName("Dim")
    ->Arg(2)
    ->Arg(10)
    ->Arg(50);

// One iteration of a run (ydse_iteration, the loop body of run_ydse: ranking, NP moves, bound
// repair, NP evaluations and the selection) on fn over Dim coordinates, for (NP, Dim) in
// {30, 100, 1000} x {2, 10, 50}. Iterations follow each other as in a run of 1000
// iterations; when one run is over, a fresh one is set up outside the timing. The counter
// per_eval is the time of one evaluation step (an iteration over NP).
template <double (*fn)(const double*, std::size_t)>
void BM_YDSE_iteration(benchmark::State& state) {
  fringe::RunSettings settings;
  settings.NP = static_cast<int>(state.range(0));
  settings.Dim = static_cast<int>(state.range(1));
  settings.LB = fringe_bench::kRastriginLower;
  settings.UB = fringe_bench::kRastriginUpper;
  fringe::validate_run_settings(settings);
  const auto Dim = static_cast<std::size_t>(settings.Dim);
  auto objective = [Dim](const double* x) { return fn(x, Dim); };
  auto never = [](const fringe::YdseState&) { return false; };
  fringe::RandomStream rng;

  std::optional<fringe::YdseState> run;
  auto start_run = [&] {
    run.emplace(settings);
    fringe::ydse_setup(*run, objective, rng, never);
  };
  start_run();
  int iter = 1;
  for (auto _ : state) {
    if (iter == settings.Max_iter) {
      state.PauseTiming();
      start_run();
      iter = 1;
      state.ResumeTiming();
    }
    fringe::ydse_iteration(*run, iter++, objective, rng, never);
    benchmark::DoNotOptimize(run->Best_Fringe_Fitness);
  }
  state.counters["per_eval"] = per_evaluation(settings.NP);
}
BENCHMARK(BM_YDSE_iteration<fringe_bench::rastrigin>)
    ->Name("BM_YDSE_iteration_rastrigin")
    ->ArgNames({"NP", "Dim"})
    ->ArgsProduct({{30, 100, 1000}, {2, 10, 50}});
BENCHMARK(BM_YDSE_iteration<fringe_bench::sphere>)
    ->Name("BM_YDSE_iteration_sphere")
    ->ArgNames({"NP", "Dim"})
    ->ArgsProduct({{30, 100, 1000}, {2, 10, 50}});

// Whole runs in high dimensions: 30 fringes, 100 iterations, a sphere over
// [-5.12, 5.12]^Dim for Dim 2, 64 and 1024. Above a few coordinates the bound repair and the
// draws of h take most of an iteration. The counter per_eval is the time of one evaluation
// step.
void BM_YDSE_run_sphere_dim(benchmark::State& state) {
  fringe::RunSettings settings;
  settings.Max_iter = 100;
  settings.Dim = static_cast<int>(state.range(0));
  settings.LB = fringe_bench::kRastriginLower;
  settings.UB = fringe_bench::kRastriginUpper;
  const auto Dim = static_cast<std::size_t>(settings.Dim);
  auto objective = [Dim](const double* x) { return fringe_bench::sphere(x, Dim); };
  fringe::RandomStream rng;
  for (auto _ : state) {
    fringe::RunResult result = fringe::run_ydse(objective, settings, rng);
    benchmark::DoNotOptimize(result.best_fitness);
  }
  state.counters["per_eval"] = per_evaluation(double(settings.NP) * settings.Max_iter);
}
BENCHMARK(BM_YDSE_run_sphere_dim)->ArgName("Dim")->Arg(2)->Arg(64)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
