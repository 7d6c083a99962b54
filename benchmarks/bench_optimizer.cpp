// Micro-benchmarks of the optimizer: one objective evaluation, the ranking, and one whole
// run with the settings of fringe_bench. Inputs are built outside the timed loops.
#include <benchmark/benchmark.h>

#include <vector>

#include "objectives/objectives.hpp"
#include "optimizer/population.hpp"
#include "optimizer/ydse.hpp"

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

// One ranking of NP fringes of two coordinates, into buffers reused across calls.
void BM_sort_and_index_pop_fitness(benchmark::State& state) {
  const int NP = static_cast<int>(state.range(0));
  constexpr int Dim = 2;
  fringe::RandomStream rng;
  fringe::Population S(NP, Dim), X;
  fringe::initialization(S, Dim, NP, -2, 2, rng);
  std::vector<double> fitness(static_cast<std::size_t>(NP)), work(fitness.size());
  for (int i = 0; i < NP; ++i) fitness[static_cast<std::size_t>(i)] = fringe::MF_f7(S[i]);
  fringe::RankScratch scratch;
  for (auto _ : state) {
    work = fitness;
    fringe::sort_and_index_pop_fitness(S, work.data(), Dim, NP, X, scratch);
    benchmark::DoNotOptimize(X[0]);
  }
  state.SetItemsProcessed(state.iterations() * NP);
}
BENCHMARK(BM_sort_and_index_pop_fitness)->Arg(30)->Arg(1000);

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

}  // namespace

BENCHMARK_MAIN();
