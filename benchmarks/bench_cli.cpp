// The command-line tool's experiment pool: 30 runs of MF_f7 with fringe_bench's workload
// (NP 30, Max_iter 1000, [-2, 2]^2, no early stop) on 1, 2, 4 and 8 threads and on all
// cores. Wall time is what is compared: the ratio to one thread is the pool's speed-up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fringe/objectives.hpp>
#include <fringe/problem.hpp>
#include <memory>
#include <thread>
#include <vector>

#include "experiment/experiment.hpp"

namespace {

void BM_Experiment_MF_f7_30_runs(benchmark::State& state) {
  const fringe::CatalogueEntry& entry = fringe::find_objective("MF_f7");
  std::vector<fringe::experiment::ObjectivePlan> plans(1);
  plans[0].problem = std::make_shared<const fringe::Problem>("MF_f7", entry.coordinates);
  plans[0].settings.Dim = entry.coordinates;
  plans[0].settings.LB = entry.lower;
  plans[0].settings.UB = entry.upper;
  const int jobs = static_cast<int>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(fringe::experiment::run_experiment(plans, 30, 1, jobs));
  }
  state.counters["jobs"] = jobs;
}

void job_counts(benchmark::internal::Benchmark* b) {
  const int cores = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
  for (int jobs : {1, 2, 4, 8}) {
    if (jobs < cores) b->Arg(jobs);
  }
  b->Arg(cores);
}
BENCHMARK(BM_Experiment_MF_f7_30_runs)
    ->Apply(job_counts)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
