/*
 * Estimates the time left from finished tasks. finish adds to each kind's atomic totals,
 * seconds_to_come turns them into seconds of work, and seconds_left subtracts the time running
 * tasks have used and divides by the threads.
 */
#include "experiment/work_meter.hpp"

#include <algorithm>

namespace fringe::experiment {

void WorkMeter::finish(std::size_t kind, double cost, double spent, double seconds) {
  Kind& k = kinds_[kind];
  add(k.seconds, seconds);
  add(k.spent, spent);
  add(k.finished, cost);
}

double WorkMeter::seconds_to_come() const {
  double all_spent = 0, all_seconds = 0;
  for (const Kind& k : kinds_) {
    all_spent += k.spent.load(std::memory_order_relaxed);
    all_seconds += k.seconds.load(std::memory_order_relaxed);
  }
  if (!(all_spent > 0)) return 0;
  double to_come = 0;
  for (const Kind& k : kinds_) {
    const double finished = k.finished.load(std::memory_order_relaxed);
    const double spent = k.spent.load(std::memory_order_relaxed);
    const double seconds = k.seconds.load(std::memory_order_relaxed);
    // Corrects the plan by experience: 100 planned and 40 spent scale the remaining work by 0.4.
    const double share = finished > 0 ? spent / finished : 1.0;
    // A kind with nothing spent yet borrows the rate of all kinds together.
    const double rate = spent > 0 ? seconds / spent : all_seconds / all_spent;
    to_come += std::max(0.0, k.planned - finished) * share * rate;
  }
  return to_come;
}

std::optional<double> seconds_left(const ProgressState& state) {
  if (state.runs_done <= 0 || state.runs_done >= state.runs_total) return std::nullopt;
  // Two runs left on 8 threads divide by 2.
  const double threads = static_cast<double>(
      std::clamp<long long>(state.runs_total - state.runs_done, 1, std::max(1, state.threads)));
  return std::max(0.0, state.seconds_to_come - state.seconds_running) / threads;
}

}  // namespace fringe::experiment
