/*
 * Makes the runs of a set of objective plans on a task pool and gathers the results by objective.
 * run_experiment numbers the runs from 0 to plans x runs - 1, derives each start state from the
 * seed, the problem's stream name and the run's own number, and calls run_one, which chooses how
 * the problem is evaluated and fills a RunRecord. Each result goes to its own slot, whole or cut
 * down to a RecordDigest, so the order in which threads finish does not matter. The stop flag
 * reaches a run through its objective, which throws RunStopped.
 */
#include "experiment/experiment.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "experiment/history.hpp"
#include "experiment/number_format.hpp"
#include "experiment/problems.hpp"
#include "experiment/seed_mix.hpp"
#include "experiment/task_pool.hpp"

namespace fringe::experiment {

namespace {

using Clock = std::chrono::steady_clock;

// The clock is monotonic, so a change of the system time during a run cannot distort its seconds.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

// A missing target_evaluations becomes -1, which no count of evaluations can be. start_state keeps
// the low 32 bits of the seed: the whole state of a RandomStream run, but only part of an mt64
// seed (4294967301 becomes 5).
RecordDigest digest_of(const RunRecord& record) {
  RecordDigest d;
  d.best_fitness = record.best_fitness;
  d.evaluations = record.evaluations;
  d.repaired = record.repaired;
  d.target_evaluations = record.target_evaluations.value_or(-1);
  d.start_state = static_cast<std::uint32_t>(record.seed);
  d.end_state = record.end_state;
  return d;
}

// The span points either into `outcome` or into `scratch`, so both must outlive it, and a later
// call with the same `scratch` may invalidate it. Stored digests are preferred; otherwise they are
// computed from the records. An `o` beyond both lists gives an empty span.
std::span<const RecordDigest> run_digests(const ExperimentOutcome& outcome, std::size_t o,
                                          std::vector<RecordDigest>& scratch) {
  if (o < outcome.digests.size() && !outcome.digests[o].empty()) return outcome.digests[o];
  scratch.clear();
  if (o < outcome.records.size()) {
    scratch.reserve(outcome.records[o].size());
    for (const RunRecord& r : outcome.records[o]) scratch.push_back(digest_of(r));
  }
  return scratch;
}

// NP is widened before the product, which could overflow an int. With NP 30 and Max_iter 500 a
// budget of 10000 gives 10000, and no budget gives 15000.
long long planned_evaluations(const ObjectivePlan& plan) {
  const long long all = static_cast<long long>(plan.settings.NP) * plan.settings.Max_iter;
  return plan.settings.budget ? std::min(all, *plan.settings.budget) : all;
}

// Returns at the first plan whose iterations end before its budget, so one note stands for the
// whole campaign. NP 30 with Max_iter 500 falls short of a budget of 20000, but not of one of
// exactly 15000. An empty string means that no plan falls short.
std::string budget_shortfall_note(std::span<const ObjectivePlan> plans) {
  for (const ObjectivePlan& plan : plans) {
    const RunSettings& r = plan.settings;
    const long long all = static_cast<long long>(r.NP) * r.Max_iter;
    if (!r.budget || all >= *r.budget) continue;
    return "note: runs on " + stream_name(*plan.problem) +
           " stop after NP x Max_iter = " + std::to_string(all) +
           " evaluations, below the budget of " + count_text(*r.budget) + " (stop \"iterations\")";
  }
  return {};
}

// Takes the dimension as the relative cost of one evaluation, and at least 1 so that no task
// weighs nothing.
double evaluation_weight(const ObjectivePlan& plan) { return std::max(1, plan.settings.Dim); }

// Makes run `k` of a plan. RunStopped is not caught here, so a stopped run leaves no record.
// `start_state` must suit the plan's generator: 64 bits for mt64, otherwise a 32-bit state.
RunRecord run_one(const ObjectivePlan& plan, int k, std::uint64_t start_state,
                  const std::atomic<bool>* stop, double checked_work, bool trace) {
  RunRecord record;
  RunSettings settings = plan.settings;
  // A traced run's history is read off its trace, where one is wanted at all.
  settings.record_history = !plan.checkpoints.empty() && !trace;
  // The run writes here through settings.trace, so the vector has to live until the run ends; it
  // is then moved into the record.
  std::vector<Improvement> improvements;
  settings.trace = trace ? &improvements : nullptr;
  record.run = k;
  record.seed = start_state;
  // Computed in double, since the product of three ints may overflow. A run with less work than
  // checked_work is not watched and goes on to its end even when the flag is set.
  const double work = static_cast<double>(settings.NP) * settings.Max_iter * settings.Dim;
  const bool watch = stop != nullptr && work >= checked_work;
  const Problem& problem = *plan.problem;
  RunResult result;
  if (!problem.noisy() && (watch || plan.generator == Generator::mt64)) {
    // The problem, watched with a look at the flag before each evaluation or each
    // iteration's batch of them, or on the mt64 stream, which the direct runs do not take:
    // the same numbers as the direct run.
    struct Watched {
      const Problem& problem;
      const std::atomic<bool>* stop;  // null: not watched
      std::vector<double> work;
      RandomStream unused;  // not drawn from: the row is not noisy
      double operator()(const double* x) {
        // Relaxed order is enough: the flag publishes no other data that this code reads.
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw RunStopped{};
        return problem.evaluate(x, work.data(), unused);
      }
      // One look serves the whole batch, so after the flag is set the batch under way is still
      // finished.
      void batch(const double* x, int count, double* values) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw RunStopped{};
        problem.evaluate_batch(x, static_cast<std::size_t>(count), values, work.data(), unused);
      }
    };
    Watched objective{problem, watch ? stop : nullptr,
                      std::vector<double>(problem.batch_work_size()), {}};
    settings.coordinates_read = problem.n();
    // The mt64 stream takes all 64 bits of the start state, the RandomStream 32. An end state is
    // recorded only for the latter; an mt64 run leaves record.end_state at its default.
    if (plan.generator == Generator::mt64) {
      Mt64Stream stream(start_state);
      result = run_ydse(objective, settings, stream);
    } else {
      RandomStream stream(static_cast<std::uint32_t>(start_state));
      result = run_ydse(objective, settings, stream);
      record.end_state = stream.state();
    }
  } else if (plan.generator == Generator::mt64) {
    // The problem's evaluation through a lambda: its direct runs take the model's stream
    // only. A noisy row is refused with this generator (its noise is drawn from a
    // RandomStream), so `unused` is never drawn from.
    std::vector<double> scratch(problem.work_size());
    RandomStream unused;
    Mt64Stream stream(start_state);
    settings.coordinates_read = problem.n();
    result = run_ydse(
        [&problem, &scratch, &unused, stop, watch](const double* x) {
          // `watch` is tested first because it implies that `stop` is not null.
          if (watch && stop->load(std::memory_order_relaxed)) throw RunStopped{};
          return problem.evaluate(x, scratch.data(), unused);
        },
        settings, stream);
  } else {
    RandomStream stream(static_cast<std::uint32_t>(start_state));
    if (watch) {
      // The same function through its pointer, the same stream: the same numbers, with a
      // look at the flag before each evaluation.
      std::vector<double> scratch(problem.work_size());
      settings.coordinates_read = problem.n();
      result = run_ydse(
          [&problem, &scratch, stop](const double* x, RandomStream& rng) {
            if (stop->load(std::memory_order_relaxed)) throw RunStopped{};
            // A noisy problem draws from `rng`, the stream the run itself uses, so its noise and
            // the model's draws form one sequence that the start state fixes.
            return problem.evaluate(x, scratch.data(), rng);
          },
          settings, stream);
    } else {
      result = problem.run(settings, stream);
    }
    record.end_state = stream.state();
  }
  record.best_position = std::move(result.best_position);
  record.best_fitness = result.best_fitness;
  record.evaluations = result.evaluations;
  record.target_evaluations = result.target_evaluations;
  record.repaired = result.repaired;
  record.iterations = result.iterations;
  record.stop = result.stop;
  record.trace = std::move(improvements);
  // True only for a run without a trace, so the vector moved in just above is empty and nothing is
  // lost by replacing it.
  if (settings.record_history) {
    // The history (released with `result`) as the steps of its checkpoints' values.
    record.trace = checkpoint_steps(
        best_at_checkpoints(result.history, settings.NP, result.evaluations, plan.checkpoints),
        result.evaluations, plan.checkpoints);
  }
  return record;
}

// Makes `runs` runs of every plan. Exactly one of outcome.records and outcome.digests is filled,
// by keep_records; digests spare the memory of positions and traces. After an interruption the
// slots of unfinished runs keep their default values and 0 seconds.
ExperimentOutcome run_experiment(std::span<const ObjectivePlan> plans, int runs, std::uint64_t seed,
                                 int jobs, const ProgressCallback& progress,
                                 const InterruptCheck& interrupted, bool keep_records) {
  ExperimentOutcome outcome;
  const long long total = static_cast<long long>(plans.size()) * runs;
  // Built before the pool starts, so that the workers only read the names.
  std::vector<std::string> stream_names;
  for (const ObjectivePlan& plan : plans) stream_names.push_back(stream_name(*plan.problem));
  if (keep_records) {
    outcome.records.assign(plans.size(), std::vector<RunRecord>(static_cast<std::size_t>(runs)));
  } else {
    outcome.digests.assign(plans.size(), std::vector<RecordDigest>(static_cast<std::size_t>(runs)));
  }
  // Per run, not per objective: each slot is written by the one thread that made the run.
  std::vector<double> seconds(static_cast<std::size_t>(total), 0.0);

  const PoolOutcome pool = run_tasks(
      total, jobs,
      [&](long long index, const std::atomic<bool>& stop) {
        // Runs of one objective are neighbours: with 30 runs each, index 64 is objective 2, run 4.
        const auto o = static_cast<std::size_t>(index / runs);
        const int k = static_cast<int>(index % runs);
        const ObjectivePlan& plan = plans[o];
        const Clock::time_point start = Clock::now();
        const auto key = static_cast<std::uint64_t>(k);
        // The start state depends on the seed, the stream name and k, not on the thread or the
        // objective's place in the list, so another number of jobs gives the same runs.
        RunRecord record = run_one(plan, k,
                                   plan.generator == Generator::mt64
                                       ? run_seed(seed, stream_names[o], key)
                                       : std::uint64_t{run_start_state(seed, stream_names[o], key)},
                                   &stop);
        seconds[static_cast<std::size_t>(index)] = seconds_since(start);
        const long long evaluations = record.evaluations;
        if (keep_records) {
          outcome.records[o][static_cast<std::size_t>(k)] = std::move(record);
        } else {
          outcome.digests[o][static_cast<std::size_t>(k)] = digest_of(record);
        }
        return evaluations;
      },
      [&](long long index) {
        const auto o = static_cast<std::size_t>(index / runs);
        // These are planned evaluations; a run that reaches its target early makes fewer, and the
        // task above returns the actual count.
        return TaskCost{o, planned_evaluations(plans[o]), evaluation_weight(plans[o])};
      },
      progress, interrupted);
  outcome.jobs = pool.jobs;
  outcome.wall_seconds = pool.wall_seconds;
  outcome.interrupted = !pool.complete;

  // Summed after the pool has ended, so no two threads add to one objective's total. This is time
  // summed over runs, which can exceed wall_seconds when several jobs work at once.
  outcome.run_seconds.assign(plans.size(), 0.0);
  for (long long index = 0; index < total; ++index) {
    outcome.run_seconds[static_cast<std::size_t>(index / runs)] +=
        seconds[static_cast<std::size_t>(index)];
  }
  return outcome;
}

std::string_view program_version() noexcept { return FRINGE_VERSION; }

}  // namespace fringe::experiment
