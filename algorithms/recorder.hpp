// The recorder every run evaluates through, and the entry to pagmo2's algorithms. Internal
// to fringe::algorithms.
#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <fringe/algorithms.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <string_view>
#include <utility>
#include <vector>

namespace fringe::detail {

// Counts evaluations, keeps the best and its improvements, and marks the targets reached.
// With `stops`, the evaluation past the budget throws BudgetSpent (the objective is not
// called) and the one reaching the last target throws TargetsReached after it is recorded;
// without, the algorithm is trusted to stop by itself. Whatever `stops`, an evaluation once
// close() was called throws Closed without calling the objective, and so does one once
// settings.stop is raised unless the recorder is `watched`: then another thread may call
// close() and read the counts below, and it is that thread which looks at settings.stop.
//
// Watched, an evaluation raises `evaluating_` before it looks at `closing_`, and close()
// raises `closing_` before it looks at `evaluating_` (both sequentially consistent): either
// the evaluation sees the close and throws, or close() sees the evaluation and waits for it
// to end. No lock is taken per evaluation.
class Recorder {
 public:
  struct BudgetSpent {};
  struct TargetsReached {};
  struct Closed {};

  Recorder(const BoxProblem& problem, const AlgorithmSettings& settings, bool stops,
           bool watched = false);

  double evaluate(std::span<const double> x) {
    if (watched_) return evaluate_watched(x);
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) throw Closed{};
    return count(x);
  }
  // evaluate() for a watched recorder whose watcher looks at settings.stop itself and
  // close()s it once the stop is raised (the harness around pagmo2 looks every 20 ms): the
  // evaluation leaves the flag to the watcher and only meets its close().
  // `x` a span, or the vector pagmo2 hands: that is read again after the objective, so the
  // call keeps one register alive across it instead of two.
  template <class Point>
  double evaluate_watched(const Point& x) {
    evaluating_.store(true);
    const Lowered lowered(evaluating_);
    if (closing_.load()) throw Closed{};
    return count(x);
  }
  // Throws Closed as the next evaluation would for a stop asked for or a close().
  void check_stop() const {
    if (closing_.load() || (stop_ != nullptr && stop_->load(std::memory_order_relaxed))) {
      throw Closed{};
    }
  }
  [[nodiscard]] long long evaluations() const noexcept { return record_.evaluations; }
  [[nodiscard]] long long budget() const noexcept { return budget_; }

  // For a watcher on another thread: whether an evaluation is under way, and how many
  // were made. Safe from any thread (as of a moment ago).
  [[nodiscard]] bool evaluating() const noexcept {
    return evaluating_.load(std::memory_order_relaxed);
  }
  [[nodiscard]] long long evaluations_made() const noexcept {
    return made_.load(std::memory_order_relaxed);
  }
  // Waits for the evaluation under way, if any, to end; no evaluation follows (each throws
  // Closed), and nothing writes the record any more. The watcher's way to leave an algorithm
  // behind: once it returns, the objective is never called again. Watched recorders only.
  void close();
  [[nodiscard]] bool all_targets_reached() const noexcept {
    return !order_.empty() && next_ == order_.size();
  }
  // The record so far; the run fills in the names, parameters and stop.
  AlgorithmRecord& record() noexcept { return record_; }

 private:
  // Lowers the flag however the evaluation ends (a return, or what it throws).
  struct Lowered {
    std::atomic<bool>& flag;
    explicit Lowered(std::atomic<bool>& f) noexcept : flag(f) {}
    Lowered(const Lowered&) = delete;
    Lowered& operator=(const Lowered&) = delete;
    ~Lowered() { flag.store(false, std::memory_order_release); }
  };

  // The evaluation itself, counted and recorded; `x` a span or a vector.
  template <class Point>
  double count(const Point& x) {
    if (record_.evaluations >= limit_) throw BudgetSpent{};
    const double value = problem_.objective(std::span<const double>(x));
    const long long evaluation = ++record_.evaluations;
    made_.store(evaluation, std::memory_order_relaxed);
    // False for NaN.
    if (value < record_.best_value) improved(std::span<const double>(x), value, evaluation);
    return value;
  }
  // The best, its trace and the targets after an improvement; throws TargetsReached when
  // the run stops at its last target.
  void improved(std::span<const double> x, double value, long long evaluation);

  const BoxProblem& problem_;
  long long budget_;
  long long limit_;  // the budget with `stops`, otherwise no limit
  bool stop_at_targets_;
  bool stops_;
  std::vector<double> targets_;
  std::vector<std::size_t> order_;  // target indices, highest target first
  std::size_t next_ = 0;            // first of order_ not reached yet
  AlgorithmRecord record_;
  const std::atomic<bool>* stop_;
  bool watched_;
  std::atomic<bool> closing_{false};     // raised by close()
  std::atomic<bool> evaluating_{false};  // watched: raised through each evaluation
  std::atomic<long long> made_{0};
};

// Tells, from looks at a run now and then, when it has made no evaluation, and had none
// under way, for `limit`.
class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;
  StallWatch(std::chrono::duration<double> limit, Clock::time_point start)
      : limit_(limit), quiet_since_(start) {}
  // One look: the evaluations made so far and whether one is under way, at `now`.
  bool stalled(long long made, bool evaluating, Clock::time_point now) {
    if (evaluating || made != seen_) {
      seen_ = made;
      quiet_since_ = now;
      return false;
    }
    return now - quiet_since_ >= limit_;
  }

 private:
  std::chrono::duration<double> limit_;
  long long seen_ = 0;
  Clock::time_point quiet_since_;
};

// Short runs follow each other closely: a thread that looks a while (up to 200 yields)
// before it sleeps spares the two wake-ups a run would cost, each longer than a short run.
template <class Ready>
void look_before_sleeping(const Ready& ready) {
  for (int look = 0; look < 200 && !ready(); ++look) std::this_thread::yield();
}

// A thread running the jobs posted to it, one at a time. Shared by the thread itself, so
// that one left behind (abandon) still owns what it touches; it ends after its job.
class Helper {
 public:
  Helper();
  // Runs `job` on the thread; the previous job must have ended.
  void post(std::function<void()> job);
  // Ends the thread, once its job (if any) has ended; waits for it.
  void finish();
  // Leaves the thread to itself: it ends once its job ends, if ever.
  void abandon();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// pagmo2's algorithms this harness offers, with the smallest population each accepts.
struct PagmoAlgorithm {
  std::string_view name;
  int minimum_population;  // 0: works on one individual, np ignored
};
std::span<const PagmoAlgorithm> pagmo_algorithms() noexcept;

#ifdef FRINGE_HAVE_PAGMO
// The run of pagmo2's algorithm `name`, through a recorder of its own, on a thread of its
// own watched from this one; the record with its names, parameters, version and stop.
// Throws Recorder::Closed once settings.stop is raised, AlgorithmStalled as the settings
// say, and what the objective threw.
AlgorithmRecord run_pagmo(std::string_view name, const BoxProblem& problem,
                          const AlgorithmSettings& settings);
// The parameters of pagmo2's algorithm `name`, as algorithm_parameters states them.
std::vector<std::pair<std::string, std::string>> pagmo_parameters(std::string_view name);
std::string pagmo_version_text();
// pagmo2's own name of its algorithm `name` (get_name()).
std::string pagmo_description(std::string_view name);
#endif

}  // namespace fringe::detail

namespace fringe {

struct AlgorithmThreads::Shelf {
  // An idle helper, or a new one.
  detail::Helper take();
  // Keeps `helper`, idle, for the next run.
  void give(detail::Helper helper);

  std::mutex mutex;
  std::vector<detail::Helper> idle;
};

}  // namespace fringe
