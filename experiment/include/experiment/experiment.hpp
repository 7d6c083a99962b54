// Independent runs of the optimizer on functions of either group, over a pool of threads.
//
// Run k on an objective starts its own stream from the seed mix of (seed,
// stream_name(problem), k) (experiment/seed_mix.hpp, experiment/problems.hpp): a
// fringe::RandomStream at run_start_state, or with the long-period generator an Mt64Stream
// seeded with run_seed. It shares nothing with any other run; each thread takes run indices
// from an atomic counter and writes only the result slot of the run it took.
// Results are stored by index, so they are the same for any number of threads and any order of
// completion.
#pragma once

#include <atomic>
#include <cstdint>
#include <fringe/objectives.hpp>
#include <fringe/problem.hpp>
#include <fringe/ydse.hpp>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "experiment/generator.hpp"
#include "experiment/records.hpp"
#include "experiment/run_control.hpp"

namespace fringe::experiment {

// Everything an experiment produced; owned by the caller. Each objective's runs are kept
// whole (`records`) or, by an experiment that keeps no records, as digests only.
struct ExperimentOutcome {
  std::vector<std::vector<RunRecord>> records;  // [objective][run], complete unless interrupted
  std::vector<std::vector<RecordDigest>> digests;  // [objective][run] where records are not kept
  std::vector<double> run_seconds;  // per objective: wall time of its runs, added up (s)
  double wall_seconds = 0;          // the whole experiment, start to last run (s)
  int jobs = 1;                     // threads used
  bool interrupted = false;         // stopped before every run was made
};

// Runs at least this long (NP * Max_iter * Dim) check the stop flag between evaluations;
// shorter ones end within a fraction of a second anyway and take the direct path.
inline constexpr double kCheckedRunWork = 4.0e6;

// The program's version, e.g. "0.1.0", as every record names it.
std::string_view program_version() noexcept;

// Run k on `plan` from `start_state` (an LCG state, or an Mt64Stream seed, by the plan's
// generator): problem->run with the plan's settings (a run on an Mt64Stream calls the
// problem's evaluation through a lambda), its history (where the plan has checkpoints) kept
// as the steps of its checkpoints' values in the record's trace. With `stop`, a long run
// (kCheckedRunWork) checks it as it goes and throws RunStopped once it is raised; the numbers
// are the same either way. With `trace`, the record's trace is every improvement of the best
// instead (RunSettings::trace), on the same path: the numbers are the same. Throws what
// problem->run throws.
RunRecord run_one(const ObjectivePlan& plan, int k, std::uint64_t start_state,
                  const std::atomic<bool>* stop = nullptr, double checked_work = kCheckedRunWork,
                  bool trace = false);

// The digests of objective `o`'s runs: those kept (a view into `outcome`), or made from its
// records into `scratch` (a view into it).
std::span<const RecordDigest> run_digests(const ExperimentOutcome& outcome, std::size_t o,
                                          std::vector<RecordDigest>& scratch);

// Evaluations a run on `plan` makes unless it stops early: min(NP * Max_iter, budget).
long long planned_evaluations(const ObjectivePlan& plan);

// One line for the first plan whose runs cannot make their budget, their Max_iter raised as
// far as an int goes ("note: runs on NAME stop after NP x Max_iter = E evaluations, below
// the budget of B (stop \"iterations\")"); empty when every budget can be spent.
std::string budget_shortfall_note(std::span<const ObjectivePlan> plans);

// The weight of one evaluation on `plan` in the estimate of time left: its coordinates (an
// evaluation and the step of an algorithm around it take about in proportion to n: 2.8 to 4
// times as long at n = 40 as at 10).
double evaluation_weight(const ObjectivePlan& plan);

// `runs` runs on every plan with `jobs` threads (at least 1, at most one per run). The
// worker threads block SIGINT, SIGTERM and SIGHUP, so a handler installed by the caller runs
// on the calling thread. When `interrupted` turns true no further run is started and long
// runs in progress stop (the interrupt's stop_flag); `interrupted` is then set in the
// outcome. Throws std::runtime_error at once when a thread cannot be started, and rethrows,
// on the calling thread, the first exception a run threw. Without `keep_records` only the
// runs' digests are kept (`records` stays empty): 40 bytes a run instead of about 200.
ExperimentOutcome run_experiment(std::span<const ObjectivePlan> plans, int runs, std::uint64_t seed,
                                 int jobs, const ProgressCallback& progress = {},
                                 const InterruptCheck& interrupted = {}, bool keep_records = true);

}  // namespace fringe::experiment
