// Independent runs of the optimizer on catalogue functions, over a pool of threads.
//
// Run k on an objective starts its own fringe::RandomStream at run_start_state(seed, name,
// k) and shares nothing with any other run; each thread takes run indices from an atomic
// counter and writes only the result slot of the run it took. Results are stored by index,
// so they are the same for any number of threads and any order of completion.
#pragma once

#include <atomic>
#include <cstdint>
#include <fringe/objectives.hpp>
#include <fringe/ydse.hpp>
#include <functional>
#include <span>
#include <vector>

namespace fringe::cli {

// What every run on one objective does. `settings` is handed to entry->run as is (with
// record_history set when `checkpoints` is not empty); `entry` points into the static
// catalogue.
struct ObjectivePlan {
  const CatalogueEntry* entry = nullptr;
  RunSettings settings;
  std::vector<long long> checkpoints;  // evaluation counts of the history; empty: none
  // A best more than this below the known minimum cannot be right (cancellation in a huge
  // box): such a run is flagged and never counted a success.
  double below_tolerance = 0;
};

// One finished run. `result.history` is released (no capacity left) once mapped onto the
// checkpoints.
struct RunRecord {
  int run = 0;                    // index k within its objective
  std::uint32_t start_state = 0;  // the stream state the run started from
  RunResult result;
  std::vector<double> at_checkpoints;  // best-so-far at each of the plan's checkpoints
};

// Everything an experiment produced; owned by the caller.
struct ExperimentOutcome {
  std::vector<std::vector<RunRecord>> records;  // [objective][run], complete unless interrupted
  std::vector<double> run_seconds;  // per objective: wall time of its runs, added up (s)
  double wall_seconds = 0;          // the whole experiment, start to last run (s)
  int jobs = 1;                     // threads used
  bool interrupted = false;         // stopped before every run was made
};

// Where an experiment stands: runs and evaluations done against planned.
struct ProgressState {
  long long runs_done = 0, runs_total = 0;
  long long evaluations_done = 0;     // by the runs finished
  long long evaluations_planned = 0;  // by all runs if none stops early: min(NP*Max_iter, budget)
  double elapsed = 0;                 // seconds since the start
};

// Called on the calling thread about five times a second while runs are made, and once at
// the end.
using ProgressCallback = std::function<void(const ProgressState&)>;
// Polled on the calling thread as often as the progress; true stops handing out runs.
using InterruptCheck = std::function<bool()>;

// Thrown out of a run that saw `stop` raised; the run is lost.
struct RunStopped {};

// Runs at least this long (NP * Max_iter * Dim) check the stop flag between evaluations;
// shorter ones end within a fraction of a second anyway and take the direct path.
inline constexpr double kCheckedRunWork = 4.0e6;

// Run k on `plan` from the stream state `start_state`: entry->run with the plan's settings,
// the history mapped onto the checkpoints. With `stop`, a long run (kCheckedRunWork) checks
// it as it goes and throws RunStopped once it is raised; the numbers are the same either
// way. Throws what entry->run throws.
RunRecord run_one(const ObjectivePlan& plan, int k, std::uint32_t start_state,
                  const std::atomic<bool>* stop = nullptr, double checked_work = kCheckedRunWork);

// Evaluations a run on `plan` makes unless it stops early: min(NP * Max_iter, budget).
long long planned_evaluations(const ObjectivePlan& plan);

// `runs` runs on every plan with `jobs` threads (at least 1, at most one per run). The
// worker threads block SIGINT, SIGTERM and SIGHUP, so a handler installed by the caller runs
// on the calling thread. When `interrupted` turns true no further run is started and long
// runs in progress stop (the interrupt's stop_flag); `interrupted` is then set in the
// outcome. Throws std::runtime_error at once when a thread cannot be started, and rethrows,
// on the calling thread, the first exception a run threw.
ExperimentOutcome run_experiment(std::span<const ObjectivePlan> plans, int runs, std::uint64_t seed,
                                 int jobs, const ProgressCallback& progress = {},
                                 const InterruptCheck& interrupted = {});

}  // namespace fringe::cli
