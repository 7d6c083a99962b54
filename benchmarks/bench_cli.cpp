// The command-line tool's experiment pool: 30 runs of MF_f7 with the defaults of
// `fringe run` (NP 30, Max_iter 1000, target = minimum + 1e-8), on one thread and on all
// cores. Wall time is what is compared: the ratio of the two is the pool's speed-up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "cli/experiment.hpp"
#include "objectives/objectives.hpp"

namespace {

void BM_Experiment_MF_f7_30_runs(benchmark::State& state) {
  const fringe::CatalogueEntry& entry = fringe::find_objective("MF_f7");
  std::vector<fringe::cli::ObjectivePlan> plans(1);
  plans[0].entry = &entry;
  plans[0].settings.Dim = entry.coordinates;
  plans[0].settings.LB = entry.lower;
  plans[0].settings.UB = entry.upper;
  plans[0].settings.target = entry.minimum + 1e-8;
  const int jobs = static_cast<int>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(fringe::cli::run_experiment(plans, 30, 1, jobs));
  }
}
BENCHMARK(BM_Experiment_MF_f7_30_runs)
    ->Arg(1)
    ->Arg(static_cast<int>(std::max(1U, std::thread::hardware_concurrency())))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
