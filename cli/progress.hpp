// The progress display: one line on standard error, rewritten in place, shown only on a
// terminal.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/experiment.hpp"

namespace fringe::cli {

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

// "fringe: 12/30 runs, 1.5 s elapsed, about 2.1 s left", time left by seconds_left.
std::string progress_line(const ProgressState& state);

// Draws progress_line on `out` (a terminal) when `shown`; clears it when done or destroyed.
class ProgressDisplay {
 public:
  ProgressDisplay(std::ostream& out, bool shown) : out_(out), shown_(shown) {}
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;
  ~ProgressDisplay() { finish(); }

  void operator()(const ProgressState& state);
  // Clears the line, so what follows starts on a clean one.
  void finish();

 private:
  std::ostream& out_;
  bool shown_;
  bool drawn_ = false;
};

}  // namespace fringe::cli
