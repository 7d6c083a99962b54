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
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/records.hpp"
#include "experiment/run_control.hpp"
#include "experiment/seed_mix.hpp"
#include "experiment/settings.hpp"

namespace fringe::experiment {

// The model's name among the algorithms, as every output spells it.
inline constexpr std::string_view kModelAlgorithm = "ydse";

// What an algorithm of a comparison is: the model (run as the tool runs it without
// --algorithm, on its own seeds, stating its repairs and iterations), fringe's uniform random
// search, one of pagmo2's, a program's own, or restarts of one of these (ipop-de).
enum class AlgorithmKind { model, random_search, pagmo, user, restarts };

// An algorithm named once, when a comparison's settings are read: its name as every output
// spells it, its kind, and what the manifests state of it (the same for every run); nothing
// downstream compares names.
struct AlgorithmId {
  std::string name;
  AlgorithmKind kind = AlgorithmKind::pagmo;
  std::string description{};    // algorithm_description; empty for a name this build lacks
  std::string pagmo_version{};  // the build's pagmo2 for its algorithms, empty otherwise
  // A sweep point (experiment/sweep.hpp) runs `base` with its swept values (parameter,
  // value as its name spells them) in place of the campaign's; its seeds are those of
  // `base`, so that its runs are a plain run's of that setting. Elsewhere base is the name
  // and nothing is swept.
  std::string base{};
  std::vector<std::pair<std::string, std::string>> swept{};
  bool is_model() const { return kind == AlgorithmKind::model; }
  bool is_sweep_point() const { return base != name; }
  bool operator==(const AlgorithmId&) const = default;
};

// The algorithm called `name` (any name run_algorithm may know; with `registry`, its
// algorithms are of kind user).
AlgorithmId algorithm_id(std::string_view name, const AlgorithmRegistry* registry = nullptr);

// `plan` as `algorithm` runs it: a sweep point's population and model constants in place of
// the plan's. A point that sweeps np runs as a plain run of --np V --budget B with B the
// comparison's `budget` (--budget, or --np times --max-iter): its Max_iter raised from
// `iters` to ceil(B / V) where that is more, as make_plans makes that run's plan.
ObjectivePlan plan_of(const AlgorithmId& algorithm, const ObjectivePlan& plan, int iters,
                      long long budget);

// The parameters the model's run from `seed` on `plan` states, in the order of its
// record: NP, Max_iter, LB, UB, and its stream state (or on mt64 its stream's seed).
std::vector<std::pair<std::string, std::string>> model_parameters(const ObjectivePlan& plan,
                                                                  std::uint64_t seed);

// The parameters `record`, a run of `algorithm` on `plan`, states: its own, or the model's.
std::vector<std::pair<std::string, std::string>> stated_parameters(const AlgorithmId& algorithm,
                                                                   const ObjectivePlan& plan,
                                                                   const RunRecord& record);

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

// Where task `index` of a comparison belongs.
struct TaskPlace {
  std::size_t algorithm = 0;
  std::size_t plan = 0;
  int run = 0;
};

// A comparison before any run: what every run is given. Task u of A algorithms, P plans and
// R runs is algorithm u / (P R), plan u / R % P, run u % R: the order of every output.
struct ComparisonFrame {
  std::vector<AlgorithmId> algorithms;
  std::vector<double> ladder;  // errors, largest first
  std::vector<ObjectivePlan> plans;
  int runs = 1;                // per (algorithm, plan)
  int iters = 1000;            // --max-iter, which a sweep point's Max_iter is raised from
  long long budget = 0;        // per run; 0 when it is budget_per_n times each plan's n
  long long budget_per_n = 0;  // --budget Kn: K; 0 otherwise
  // The evaluations a run on `plan` is given.
  long long budget_of(const ObjectivePlan& plan) const {
    return budget_per_n > 0 ? budget_per_n * plan.settings.Dim : budget;
  }
  // The evaluations a run of `algorithm` on `plan` may make: the model's planned_evaluations
  // (its Max_iter raised), the others' budget_of.
  long long run_budget(const AlgorithmId& algorithm, const ObjectivePlan& plan) const;
  // plan_of for `algorithm` on `plan` with this frame's budget.
  ObjectivePlan plan_of(const AlgorithmId& algorithm, const ObjectivePlan& plan) const {
    return experiment::plan_of(algorithm, plan, iters, budget_of(plan));
  }
  long long tasks() const {
    return static_cast<long long>(algorithms.size() * plans.size()) * runs;
  }
  TaskPlace place(long long index) const;
  // The task of run `run` of `algorithm` on `plan`.
  long long task(std::size_t algorithm, std::size_t plan, int run) const {
    return (static_cast<long long>(algorithm * plans.size() + plan)) * runs + run;
  }
  // The threads pagmo2's algorithms run on, kept from run to run.
  std::shared_ptr<AlgorithmThreads> threads = std::make_shared<AlgorithmThreads>();
  // The program's own algorithms (ExperimentSettings::registry).
  std::shared_ptr<const AlgorithmRegistry> registry;
};

// Checks that every algorithm can take every plan's box, dimension and population; throws
// UsageError "--algorithm NAME: reason" for the first that cannot.
void check_algorithms(const ExperimentSettings& settings, const std::vector<ObjectivePlan>& plans);

// The frame of a comparison of `algorithms` (names) on `plans` with `settings.runs` runs
// each: the plans with ydse's Max_iter raised to ceil(budget / NP) where that is more, and
// the budget.
ComparisonFrame comparison_frame(const ExperimentSettings& settings,
                                 std::vector<ObjectivePlan> plans,
                                 const std::vector<std::string>& algorithms,
                                 std::vector<double> ladder);

// Task `index` of `frame` (its place above): the model's record as run_one makes it with its
// trace, or another algorithm's, its parameters as it states them. Throws RunStopped once
// `stop` is set.
RunRecord run_comparison_task(const ExperimentSettings& settings, const ComparisonFrame& frame,
                              long long index, const std::atomic<bool>& stop);

// Where each finished run goes: called with its task index from the pool's threads, several
// at once, as the runs finish, in any order. May throw (the comparison then fails with it).
using RunSink = std::function<void(long long index, RunRecord&& run)>;

// How a comparison's pool of runs ended.
struct ComparisonEnd {
  double wall_seconds = 0;
  int jobs = 1;              // threads used (over every rank and shard of a campaign)
  bool interrupted = false;  // stopped before every run was made
};

// Every task of `frame` through one pool of `settings.jobs` threads, each run handed to
// `sink` as it finishes; nothing of a run is kept here. Every algorithm gets its budget and
// stops once the best reaches the plan's target. ydse runs exactly as without --algorithm,
// its plan's Max_iter raised to ceil(budget / NP) where that is more, so that the budget
// ends its run too. Records are the same for any number of threads. Rethrows the first
// exception of a run or of `sink`.
ComparisonEnd run_comparison(const ExperimentSettings& settings, const ComparisonFrame& frame,
                             const RunSink& sink, const ProgressCallback& progress = {},
                             const InterruptCheck& interrupted = {});

// True when the command asks for the comparison's runs (--algorithm, --targets, the result
// file of --format json, or the iohprofiler or coco folder) rather than the model's records
// alone (the text and the CSV).
bool wants_algorithms(const ExperimentSettings& settings);

// A comparison checked and ready to run: the settings as it runs them (--algorithm ydse when
// none was named, --plot moved to plot_path), the plans and the target ladder. Without
// --algorithm the model's runs may have an absolute --target (where they stop) and a
// --history; with it, neither.
struct ComparisonRequest {
  ExperimentSettings settings;
  std::vector<ObjectivePlan> plans;
  std::vector<double> ladder;
  std::string plot_path;
};

// Checks the settings of a comparison and makes its plans; throws UsageError for bad input.
ComparisonRequest prepare_comparison(const ExperimentSettings& settings);

// The frame of a prepared comparison.
ComparisonFrame comparison_frame(const ComparisonRequest& request);

}  // namespace fringe::experiment
