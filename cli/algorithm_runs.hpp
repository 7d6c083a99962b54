// Runs of several algorithms on the same functions, budgets and seeds (`--algorithm`), the
// result file that holds them, and its reader (for `fringe compare`).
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
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/seed_mix.hpp"
#include "cli/settings.hpp"
#include "compare/statistics.hpp"

namespace fringe::cli {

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

// The runs as the comparison's statistics see them, algorithms in order, then functions.
std::vector<compare::RunEntry> run_entries(const ComparisonOutcome& outcome);

// The comparison table's figures at the success error `tol`: the ERT of each algorithm per
// function and dimension, instances pooled, with its interval and the success interval, and
// the rank-sum tests with Holm's correction over the table (the result file's "comparison").
nlohmann::ordered_json comparison_section(std::span<const compare::RunEntry> entries, double tol);

// The result file: manifest (program, version, command line, seed mixes, settings with the
// generator ydse draws from, ladder, pagmo2's version, the algorithms with their parameters
// (their stopping tolerance among them; each run's in the run), the functions with id, dimension,
// instance, box, known minimum and budget), a summary per (algorithm, function) with ERT,
// its interval and the success rate with its interval at --tol, the ERT at every target of
// the ladder and the fixed-budget errors; "comparison": the table's figures (ERTs pooled
// over instances per function and n, the rank-sum tests with Holm's correction over the
// table, the family stated); and every run with its trace of improvements. Non-finite reals
// as null with KEY_nonfinite; an ERT without interval has null ends and "ert_no_interval".
nlohmann::ordered_json comparison_json(const ExperimentSettings& settings,
                                       const ComparisonOutcome& outcome);

// What `compare` needs of a result file.
struct ResultFile {
  std::string path;
  // seed, runs, tol, np, budget, generator ("lcg" for files from before it was recorded),
  // ladder, functions (name, dim, instance, budget, lower, upper, known_minimum)
  nlohmann::json manifest;
  std::vector<std::string> algorithms;
  // Every run, each taking its dimension, instance and known minimum from the listed
  // function of its (function, n, instance); in the order run_entries gives (algorithm as
  // listed, function as listed, run), whatever the order of the file.
  std::vector<compare::RunEntry> runs;
};

// Where a run of a result file belongs: its algorithm and function (their places in the
// manifest's lists) and its run index.
struct RunPlace {
  std::size_t algorithm = 0;
  std::size_t function = 0;
  int run = 0;
};

// Reads a file comparison_json wrote as a stream, holding one run at a time: calls
// `on_manifest` once with the manifest read (no runs in it), then `on_run` with every run
// in the order of the file, then checks that every run is there, and returns the manifest.
// The manifest (kind, settings, ladder, algorithms, functions) must come before "runs", as
// the tool writes it; a file with its runs first is refused as malformed. Refuses what
// read_result_file refuses, with the same line; the caller discards what it was handed
// when this throws.
ResultFile stream_result_file(
    const std::string& path, const std::function<void(const ResultFile&)>& on_manifest,
    const std::function<void(compare::RunEntry&&, const RunPlace&)>& on_run);

// Reads a file comparison_json wrote. Throws std::runtime_error with one line: the path is a
// folder, cannot be read, is not a result file, is malformed (a field missing, a function or
// algorithm listed twice, a run of one not listed, a run index twice or past the settings'
// runs), or does not hold every run its settings say of every listed algorithm on every
// listed function.
ResultFile read_result_file(const std::string& path);

// The same checks on a result file's document already read; `path` names it in nothing but
// the result's path field.
ResultFile result_file_of(const nlohmann::json& doc, const std::string& path);

// Empty when the files agree on functions, dimensions, instances, budgets, boxes, known
// minima, seeds, runs, tolerance and ladder, and no algorithm is in two of them; otherwise
// one line naming the first disagreement. Settings of the algorithms (np, generator) may
// differ.
std::string disagreement(const std::vector<ResultFile>& files);

}  // namespace fringe::cli
