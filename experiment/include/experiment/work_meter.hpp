// The estimate of the time a pool of runs has left, learnt as its runs finish.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <vector>

#include "experiment/run_control.hpp"

namespace fringe::experiment {

// What a pool of runs is expected to take, learnt as runs finish. Runs are of kinds (runs
// alike: one algorithm on one problem), each planned with a cost (its budget times a weight
// per evaluation). A run not finished is expected to cost its planned cost times the share
// its kind's finished runs spent (all of it while none has), so runs that stop early, e.g. at
// a target, leave no unused budget counted as work to come; and to take the time per unit of
// cost its kind's finished runs took (that of all finished runs while none has). plan() every
// run first, on one thread; then start() and finish() may come from any thread.
class WorkMeter {
 public:
  explicit WorkMeter(std::size_t kinds) : kinds_(kinds) {}
  void plan(std::size_t kind, double cost) { kinds_[kind].planned += cost; }
  void start(std::size_t kind, double cost) { add(kinds_[kind].started, cost); }
  // `spent`: what the run did cost, in the unit of `cost`; `seconds`: the time it took.
  void finish(std::size_t kind, double cost, double spent, double seconds);
  // Thread-seconds the runs not finished are expected to take in all (0 before any run has
  // finished).
  double seconds_to_come() const;

 private:
  static void add(std::atomic<double>& to, double value) {
    to.fetch_add(value, std::memory_order_relaxed);
  }
  struct Kind {
    double planned = 0;
    std::atomic<double> started{0}, finished{0}, spent{0}, seconds{0};
  };
  std::vector<Kind> kinds_;
};

// Seconds left: the thread-seconds to come less those the runs under way have had, shared by
// the threads (no more of them than runs not finished). Empty until a run has finished, and
// once all have.
std::optional<double> seconds_left(const ProgressState& state);

}  // namespace fringe::experiment
