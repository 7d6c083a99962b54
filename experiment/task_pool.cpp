#include "experiment/task_pool.hpp"

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "experiment/work_meter.hpp"
#include "experiment/settings.hpp"

namespace fringe::experiment {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// SIGINT, SIGTERM and SIGHUP blocked on the calling thread while alive, so threads started
// meanwhile inherit the mask.
class BlockInterrupts {
 public:
  BlockInterrupts() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &block, &previous_);
  }
  BlockInterrupts(const BlockInterrupts&) = delete;
  BlockInterrupts& operator=(const BlockInterrupts&) = delete;
  ~BlockInterrupts() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

}  // namespace

PoolOutcome run_tasks(long long total, int jobs,
                      const std::function<long long(long long, const std::atomic<bool>&)>& task,
                      const std::function<TaskCost(long long)>& cost,
                      const ProgressCallback& progress, const InterruptCheck& interrupted) {
  PoolOutcome outcome;
  std::atomic<long long> next{0}, done{0};
  std::size_t kinds = 0;
  if (progress) {
    for (long long index = 0; index < total; ++index) kinds = std::max(kinds, cost(index).kind + 1);
  }
  WorkMeter meter(kinds);
  if (progress) {
    for (long long index = 0; index < total; ++index) {
      const TaskCost c = cost(index);
      meter.plan(c.kind, static_cast<double>(c.evaluations) * c.per_evaluation);
    }
  }
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable finished;
  int active = 0;
  std::exception_ptr failure;

  outcome.jobs = static_cast<int>(std::clamp<long long>(jobs, 1, std::max(total, 1LL)));
  const Clock::time_point start = Clock::now();
  // When each thread's run under way began, in seconds since the start; -1 when it has none.
  std::vector<std::atomic<double>> began(static_cast<std::size_t>(outcome.jobs));
  for (auto& b : began) b.store(-1);

  auto worker = [&](std::size_t thread) {
    for (;;) {
      if (stop.load(std::memory_order_relaxed)) break;
      const long long index = next.fetch_add(1, std::memory_order_relaxed);
      if (index >= total) break;
      const TaskCost planned = progress ? cost(index) : TaskCost{};
      const double planned_cost = static_cast<double>(planned.evaluations) * planned.per_evaluation;
      const double from = progress ? seconds_since(start) : 0.0;
      if (progress) {
        meter.start(planned.kind, planned_cost);
        began[thread].store(from, std::memory_order_relaxed);
      }
      try {
        const long long made = task(index, stop);
        if (progress) {
          meter.finish(planned.kind, planned_cost,
                       static_cast<double>(made) * planned.per_evaluation,
                       seconds_since(start) - from);
          began[thread].store(-1, std::memory_order_relaxed);
        }
      } catch (const RunStopped&) {
        break;
      } catch (...) {
        const std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        stop.store(true, std::memory_order_relaxed);
        break;
      }
      done.fetch_add(1, std::memory_order_relaxed);
    }
    const std::lock_guard lock(mutex);
    --active;
    finished.notify_all();
  };

  std::vector<std::jthread> threads;
  {
    const BlockInterrupts blocked;
    const std::lock_guard lock(mutex);
    active = outcome.jobs;
    threads.reserve(static_cast<std::size_t>(outcome.jobs));
    try {
      for (int t = 0; t < outcome.jobs; ++t) threads.emplace_back(worker, std::size_t(t));
    } catch (const std::system_error& e) {
      stop.store(true);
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
    state.seconds_to_come = meter.seconds_to_come();
    for (const auto& b : began) {
      const double from = b.load(std::memory_order_relaxed);
      if (from >= 0) state.seconds_running += std::max(0.0, elapsed - from);
    }
    state.threads = outcome.jobs;
    state.elapsed = elapsed;
    progress(state);
  };
  {
    std::unique_lock lock(mutex);
    while (!finished.wait_for(lock, std::chrono::milliseconds(200), [&] { return active == 0; })) {
      lock.unlock();
      report(seconds_since(start));
      if (interrupted && interrupted()) stop.store(true, std::memory_order_relaxed);
      lock.lock();
    }
  }
  threads.clear();  // joins
  outcome.wall_seconds = seconds_since(start);
  if (failure) std::rethrow_exception(failure);
  outcome.complete = done.load() == total && !(interrupted && interrupted());
  report(outcome.wall_seconds);
  return outcome;
}

int usable_cores(int processes_on_node) {
  const unsigned machine = std::max(1U, std::thread::hardware_concurrency());
  unsigned cores = machine / static_cast<unsigned>(std::max(1, processes_on_node));
  cpu_set_t mask;
  CPU_ZERO(&mask);
  // Fails only where the machine has more CPUs than a cpu_set_t holds: then the share alone.
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
    cores = std::min(cores, static_cast<unsigned>(CPU_COUNT(&mask)));
  }
  return static_cast<int>(std::clamp(cores, 1U, static_cast<unsigned>(kMaxJobs)));
}

}  // namespace fringe::experiment
