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

#include "experiment/settings.hpp"
#include "experiment/work_meter.hpp"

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

using Task = std::function<long long(long long, const std::atomic<bool>&)>;

// One run_tasks: the tasks, and what its threads share while they run them.
class TaskPool {
 public:
  TaskPool(long long total, int jobs, const Task& task,
           const std::function<TaskCost(long long)>& cost, const ProgressCallback& progress,
           const InterruptCheck& interrupted)
      : total_(total),
        jobs_(static_cast<int>(std::clamp<long long>(jobs, 1, std::max(total, 1LL)))),
        task_(task),
        cost_(cost),
        progress_(progress),
        interrupted_(interrupted),
        meter_(kinds()),
        began_(static_cast<std::size_t>(jobs_)) {
    if (progress_) {
      for (long long index = 0; index < total_; ++index) {
        const TaskCost c = cost_(index);
        meter_.plan(c.kind, static_cast<double>(c.evaluations) * c.per_evaluation);
      }
    }
    for (auto& b : began_) b.store(-1);
  }

  PoolOutcome run() {
    PoolOutcome outcome;
    outcome.jobs = jobs_;
    start_ = Clock::now();
    std::vector<std::jthread> threads;
    start_threads(threads);
    wait();
    threads.clear();  // joins
    outcome.wall_seconds = seconds_since(start_);
    if (failure_) std::rethrow_exception(failure_);
    outcome.complete = done_.load() == total_ && !(interrupted_ && interrupted_());
    report(outcome.wall_seconds);
    return outcome;
  }

 private:
  // The kinds of task the meter keeps apart (none without a progress).
  std::size_t kinds() const {
    std::size_t kinds = 0;
    if (progress_) {
      for (long long index = 0; index < total_; ++index) {
        kinds = std::max(kinds, cost_(index).kind + 1);
      }
    }
    return kinds;
  }

  // Thread `thread`'s loop: takes the next task until none is left or the pool stops.
  void work(std::size_t thread) {
    for (;;) {
      if (stop_.load(std::memory_order_relaxed)) break;
      const long long index = next_.fetch_add(1, std::memory_order_relaxed);
      if (index >= total_) break;
      const TaskCost planned = progress_ ? cost_(index) : TaskCost{};
      const double planned_cost = static_cast<double>(planned.evaluations) * planned.per_evaluation;
      const double from = progress_ ? seconds_since(start_) : 0.0;
      if (progress_) {
        meter_.start(planned.kind, planned_cost);
        began_[thread].store(from, std::memory_order_relaxed);
      }
      try {
        const long long made = task_(index, stop_);
        if (progress_) {
          meter_.finish(planned.kind, planned_cost,
                        static_cast<double>(made) * planned.per_evaluation,
                        seconds_since(start_) - from);
          began_[thread].store(-1, std::memory_order_relaxed);
        }
      } catch (const RunStopped&) {
        break;
      } catch (...) {
        const std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        stop_.store(true, std::memory_order_relaxed);
        break;
      }
      done_.fetch_add(1, std::memory_order_relaxed);
    }
    const std::lock_guard lock(mutex_);
    --active_;
    finished_.notify_all();
  }

  // Starts the threads (the interrupts blocked, so they inherit the mask). A thread that
  // cannot be started stops the pool and is its failure.
  void start_threads(std::vector<std::jthread>& threads) {
    const BlockInterrupts blocked;
    const std::lock_guard lock(mutex_);
    active_ = jobs_;
    threads.reserve(static_cast<std::size_t>(jobs_));
    try {
      for (int t = 0; t < jobs_; ++t) {
        threads.emplace_back([this](std::size_t thread) { work(thread); }, std::size_t(t));
      }
    } catch (const std::system_error& e) {
      stop_.store(true);
      active_ -= jobs_ - static_cast<int>(threads.size());
      failure_ = std::make_exception_ptr(
          std::runtime_error("cannot start thread " + std::to_string(threads.size() + 1) + " of " +
                             std::to_string(jobs_) + ": " + e.what()));
    }
  }

  // Until every thread has left: the progress and the interrupt check, about five times a
  // second, on the calling thread.
  void wait() {
    std::unique_lock lock(mutex_);
    const auto all_left = [&] { return active_ == 0; };
    while (!finished_.wait_for(lock, std::chrono::milliseconds(200), all_left)) {
      lock.unlock();
      report(seconds_since(start_));
      if (interrupted_ && interrupted_()) stop_.store(true, std::memory_order_relaxed);
      lock.lock();
    }
  }

  void report(double elapsed) {
    if (!progress_) return;
    ProgressState state;
    state.runs_done = done_.load(std::memory_order_relaxed);
    state.runs_total = total_;
    state.seconds_to_come = meter_.seconds_to_come();
    for (const auto& b : began_) {
      const double from = b.load(std::memory_order_relaxed);
      if (from >= 0) state.seconds_running += std::max(0.0, elapsed - from);
    }
    state.threads = jobs_;
    state.elapsed = elapsed;
    progress_(state);
  }

  const long long total_;
  const int jobs_;
  const Task& task_;
  const std::function<TaskCost(long long)>& cost_;
  const ProgressCallback& progress_;
  const InterruptCheck& interrupted_;
  WorkMeter meter_;
  std::atomic<long long> next_{0}, done_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable finished_;
  int active_ = 0;
  std::exception_ptr failure_;
  Clock::time_point start_;  // when the first thread was started
  // When each thread's run under way began, in seconds since the start; -1 when it has none.
  std::vector<std::atomic<double>> began_;
};

}  // namespace

PoolOutcome run_tasks(long long total, int jobs, const Task& task,
                      const std::function<TaskCost(long long)>& cost,
                      const ProgressCallback& progress, const InterruptCheck& interrupted) {
  TaskPool pool(total, jobs, task, cost, progress, interrupted);
  return pool.run();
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
