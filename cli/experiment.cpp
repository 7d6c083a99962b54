/*
 * Makes every run of every plan on a pool of threads and gathers the records by objective and run
 * index. The runs are numbered from 0, workers claim numbers from a shared counter and pass each
 * to run_one, while the calling thread wakes to report progress and poll for an interrupt. One
 * stop flag ends the work early, whether an interrupt, a failed run or a thread that could not
 * start raised it. The mutex guards the count of active workers and the first failure; the other
 * shared tallies are atomics.
 */
#include "cli/experiment.hpp"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "cli/history.hpp"
#include "cli/seed_mix.hpp"

namespace fringe::cli {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Blocks SIGINT, SIGTERM and SIGHUP on the calling thread while alive, so threads started meanwhile
// inherit the mask; restores the previous mask afterwards.
class BlockInterrupts {
 public:
  BlockInterrupts() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    // The old mask is kept, not assumed empty, so a signal the caller had already blocked stays
    // blocked afterwards.
    pthread_sigmask(SIG_BLOCK, &block, &previous_);
  }
  BlockInterrupts(const BlockInterrupts&) = delete;
  BlockInterrupts& operator=(const BlockInterrupts&) = delete;
  ~BlockInterrupts() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

}  // namespace

long long planned_evaluations(const ObjectivePlan& plan) {
  // Widened before the product, which is then formed in long long. NP 30 and Max_iter 1000 give
  // 30000; a budget of 20000 lowers that to 20000, one of 50000 changes nothing.
  const long long all = static_cast<long long>(plan.settings.NP) * plan.settings.Max_iter;
  return plan.settings.budget ? std::min(all, *plan.settings.budget) : all;
}

RunRecord run_one(const ObjectivePlan& plan, int k, std::uint32_t start_state,
                  const std::atomic<bool>* stop, double checked_work) {
  RunSettings settings = plan.settings;
  settings.record_history = !plan.checkpoints.empty();
  RandomStream stream(start_state);
  RunRecord record;
  record.run = k;
  record.start_state = start_state;
  // NP 40, Max_iter 1000 and Dim 100 give 4.0e6, which just reaches the default threshold. The
  // product is taken in double, so large settings cannot overflow an integer.
  const double work = static_cast<double>(settings.NP) * settings.Max_iter * settings.Dim;
  if (stop != nullptr && work >= checked_work) {
    // The same function through its pointer, the same stream: the same numbers, with a look
    // at the flag before each evaluation.
    const CatalogueFunction evaluate = plan.entry->evaluate;
    settings.coordinates_read = plan.entry->coordinates;
    record.result = run_ydse(
        [evaluate, stop](const double* x, RandomStream& rng) {
          // The exception unwinds through run_ydse, so no partial record is returned. Relaxed
          // order is enough because the flag publishes no other data.
          if (stop->load(std::memory_order_relaxed)) throw RunStopped{};
          return evaluate(x, rng);
        },
        settings, stream);
  } else {
    record.result = plan.entry->run(settings, stream);
  }
  if (settings.record_history) {
    record.at_checkpoints = best_at_checkpoints(record.result.history, settings.NP,
                                                record.result.evaluations, plan.checkpoints);
    // Give the memory back, not only the values (`= {}` keeps the capacity): the records
    // of finished runs must not grow with their iterations.
    std::vector<double>().swap(record.result.history);
  }
  return record;
}

ExperimentOutcome run_experiment(std::span<const ObjectivePlan> plans, int runs, std::uint64_t seed,
                                 int jobs, const ProgressCallback& progress,
                                 const InterruptCheck& interrupted) {
  ExperimentOutcome outcome;
  const long long total = static_cast<long long>(plans.size()) * runs;
  outcome.records.resize(plans.size());
  // Sized before any thread starts: workers keep references into these vectors, which a later
  // resize could invalidate.
  for (auto& slots : outcome.records) slots.resize(static_cast<std::size_t>(runs));
  // Per run, not per objective: each slot is written by the one thread that made the run.
  std::vector<double> seconds(static_cast<std::size_t>(total), 0.0);

  std::atomic<long long> next{0};
  std::atomic<long long> done{0};
  std::atomic<long long> evaluations_done{0};
  long long evaluations_planned = 0;
  for (const ObjectivePlan& plan : plans) evaluations_planned += planned_evaluations(plan) * runs;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable finished;
  int active = 0;
  std::exception_ptr failure;

  auto worker = [&] {
    for (;;) {
      if (stop.load(std::memory_order_relaxed)) break;
      const long long index = next.fetch_add(1, std::memory_order_relaxed);
      if (index >= total) break;
      // With 30 runs per plan, index 65 is run 5 of objective 2. If runs is 0, total is 0 too and
      // the break above comes before this division.
      const auto o = static_cast<std::size_t>(index / runs);
      const int k = static_cast<int>(index % runs);
      const ObjectivePlan& plan = plans[o];
      try {
        const Clock::time_point start = Clock::now();
        RunRecord& slot = outcome.records[o][static_cast<std::size_t>(k)];
        slot = run_one(
            plan, k, run_start_state(seed, plan.entry->name, static_cast<std::uint64_t>(k)), &stop);
        seconds[static_cast<std::size_t>(index)] = seconds_since(start);
        evaluations_done.fetch_add(slot.result.evaluations, std::memory_order_relaxed);
      } catch (const RunStopped&) {
        // Leaves without counting the run in done, which is how the outcome later shows as
        // interrupted.
        break;
      } catch (...) {
        // An exception escaping a thread would terminate the program, so the first is kept for the
        // calling thread and later ones are dropped.
        const std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        stop.store(true, std::memory_order_relaxed);
        break;
      }
      done.fetch_add(1, std::memory_order_relaxed);
    }
    // Decrementing under the lock keeps the waiting thread from missing the change between its
    // test of active and its sleep.
    const std::lock_guard lock(mutex);
    --active;
    finished.notify_all();
  };

  // 8 jobs for 3 runs become 3, and 0 jobs become 1. With no runs the upper bound is still 1, as
  // clamp needs, and the single worker leaves at once.
  outcome.jobs = static_cast<int>(std::clamp<long long>(jobs, 1, std::max(total, 1LL)));
  const Clock::time_point start = Clock::now();
  std::vector<std::jthread> threads;
  {
    const BlockInterrupts blocked;
    // Held until all threads are started: a worker that ends early waits here before its
    // decrement, so active is already set and, after a failed start, corrected.
    const std::lock_guard lock(mutex);
    active = outcome.jobs;
    threads.reserve(static_cast<std::size_t>(outcome.jobs));
    try {
      for (int t = 0; t < outcome.jobs; ++t) threads.emplace_back(worker);
    } catch (const std::system_error& e) {
      // Stop the ones started; they finish the run they hold, then leave.
      stop.store(true);
      // If 5 of 8 threads started, 3 are taken off and the wait below expects 5.
      active -= outcome.jobs - static_cast<int>(threads.size());
      failure = std::make_exception_ptr(
          std::runtime_error("cannot start thread " + std::to_string(threads.size() + 1) + " of " +
                             std::to_string(outcome.jobs) + ": " + e.what()));
    }
  }
  auto report = [&](double elapsed) {
    if (!progress) return;
    ProgressState state;
    state.runs_done = done.load(std::memory_order_relaxed);
    state.runs_total = total;
    state.evaluations_done = evaluations_done.load(std::memory_order_relaxed);
    state.evaluations_planned = evaluations_planned;
    state.elapsed = elapsed;
    progress(state);
  };
  {
    std::unique_lock lock(mutex);
    while (!finished.wait_for(lock, std::chrono::milliseconds(200), [&] { return active == 0; })) {
      // Released during the callbacks so that finishing workers can sign off meanwhile.
      lock.unlock();
      report(seconds_since(start));
      if (interrupted && interrupted()) stop.store(true, std::memory_order_relaxed);
      lock.lock();
    }
  }
  threads.clear();  // joins
  outcome.wall_seconds = seconds_since(start);
  if (interrupted && interrupted()) stop.store(true);
  if (failure) std::rethrow_exception(failure);
  // Judged by the runs made, not by the flag: an interrupt arriving after the last run leaves this
  // false.
  outcome.interrupted = done.load() < total;
  report(outcome.wall_seconds);

  outcome.run_seconds.assign(plans.size(), 0.0);
  for (long long index = 0; index < total; ++index) {
    outcome.run_seconds[static_cast<std::size_t>(index / runs)] +=
        seconds[static_cast<std::size_t>(index)];
  }
  return outcome;
}

}  // namespace fringe::cli
