// Runs of several algorithms on the same functions, budgets and seeds (`--algorithm`).
//
// Seeds: run k of ydse on function NAME starts its stream at run_start_state(seed, NAME, k)
// (with --generator mt64: its Mt64Stream seeded with run_seed(seed, NAME, k)), as without
// --algorithm, so its records are the same. Another algorithm A gets
//
//   h    = FNV-1a-64 over the bytes of NAME, then over the byte '/' and the bytes of A, then
//          over k as 8 bytes, least significant first
//   seed = splitmix64(splitmix64(S) ^ h)      (all 64 bits; run_algorithm splits them)
//
// so no two algorithms share a seed and adding one changes no other's runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <fringe/algorithms.hpp>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/seed_mix.hpp"
#include "experiment/settings.hpp"

namespace fringe::experiment {

// The mix above in one line, for manifests.
inline constexpr std::string_view kAlgorithmSeedMixDescription =
    "ydse: state as seed_mix; algorithm A: seed = splitmix64(splitmix64(seed) ^ fnv1a64(name "
    "bytes, '/', A bytes, then k as 8 little-endian bytes))";

// The evaluations every algorithm gets per run on `plan`: --budget (K n for --budget Kn, the
// plan's budget), or NP * Max_iter.
long long comparison_budget(const ExperimentSettings& settings, const ObjectivePlan& plan);

// The tolerance of every algorithm's own stopping rules in the comparison: stopping_tolerance
// of the smallest error it measures, the smallest of --tol and the ladder's errors.
double comparison_stopping_tolerance(const ExperimentSettings& settings,
                                     std::span<const double> ladder);

// One run of one algorithm on one function.
struct AlgorithmRun {
  int run = 0;
  std::uint64_t seed = 0;  // ydse: its LCG's start state, or its Mt64Stream's seed
  AlgorithmRecord record;
  // ydse only: what the model's own run reports beside the recorder.
  long long repaired = 0;
  int iterations = 0;
  std::optional<long long> target_evaluations;  // when the best reached the run's target
};

// "budget", "target" or "algorithm": how a run of an algorithm ended, as records spell it.
std::string_view algorithm_stop_name(AlgorithmStop stop);

// Everything the comparison made; owned by the caller.
struct ComparisonOutcome {
  std::vector<std::string> algorithms;
  std::vector<double> ladder;  // errors, largest first
  std::vector<ObjectivePlan> plans;
  long long budget = 0;        // per run; 0 when it is budget_per_n times each plan's n
  long long budget_per_n = 0;  // --budget Kn: K; 0 otherwise
  // The evaluations of a run on `plan`.
  long long budget_of(const ObjectivePlan& plan) const {
    return budget_per_n > 0 ? budget_per_n * plan.settings.Dim : budget;
  }
  std::vector<std::vector<std::vector<AlgorithmRun>>> runs;  // [algorithm][plan][run]
  double wall_seconds = 0;
  int jobs = 1;
  bool interrupted = false;
  // The threads pagmo2's algorithms run on, kept from run to run.
  std::shared_ptr<AlgorithmThreads> threads = std::make_shared<AlgorithmThreads>();
};

// Checks that every algorithm can take every plan's box, dimension and population; throws
// UsageError "--algorithm NAME: reason" for the first that cannot.
void check_algorithms(const ExperimentSettings& settings, const std::vector<ObjectivePlan>& plans);

// The outcome before any run: the plans with ydse's Max_iter raised to ceil(budget / NP)
// where that is more, the budget, and an empty run for every (algorithm, plan, run).
ComparisonOutcome comparison_frame(const ExperimentSettings& settings,
                                   std::vector<ObjectivePlan> plans,
                                   std::vector<std::string> algorithms, std::vector<double> ladder);

// Task `index` of the comparison made from `frame`: algorithm index / (plans * runs), plan
// index / runs % plans, run index % runs. Throws RunStopped once `stop` is set.
AlgorithmRun run_comparison_task(const ExperimentSettings& settings,
                                 const ComparisonOutcome& frame, long long index,
                                 const std::atomic<bool>& stop);

// Every run of every algorithm on every plan, through one pool of `settings.jobs` threads.
// Every algorithm gets comparison_budget evaluations and stops once the best reaches the
// plan's target. ydse runs exactly as without --algorithm, its plan's Max_iter raised to
// ceil(budget / NP) where that is more, so that the budget ends its run too. Records are
// the same for any number of threads.
ComparisonOutcome run_comparison(const ExperimentSettings& settings,
                                 std::vector<ObjectivePlan> plans,
                                 std::vector<std::string> algorithms, std::vector<double> ladder,
                                 const ProgressCallback& progress = {},
                                 const InterruptCheck& interrupted = {});

// True when the command asks for the comparison's runs (--algorithm, --targets or the
// iohprofiler format) rather than the model's records alone.
bool wants_algorithms(const ExperimentSettings& settings);

// A comparison checked and ready to run: the settings as it runs them (--algorithm ydse when
// none was named, --plot moved to plot_path), the plans and the target ladder.
struct ComparisonRequest {
  ExperimentSettings settings;
  std::vector<ObjectivePlan> plans;
  std::vector<double> ladder;
  std::string plot_path;
};

// Checks the settings of a comparison and makes its plans; throws UsageError for bad input.
ComparisonRequest prepare_comparison(const ExperimentSettings& settings);

}  // namespace fringe::experiment
