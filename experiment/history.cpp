/*
 * Reduces a run's convergence to its best values at a shared list of evaluation counts, and those
 * values to the steps where they change. The counts are made first, either overload of
 * best_at_checkpoints reads a run against them, and checkpoint_steps compresses the result. NaN
 * marks a count with no value yet.
 */
#include "experiment/history.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace fringe::experiment {

std::vector<long long> checkpoints(int NP, int Max_iter, std::optional<long long> budget) {
  long long last = static_cast<long long>(NP) * Max_iter;
  if (budget && *budget < last) last = *budget;
  std::vector<long long> counts;
  for (int j = 0;; ++j) {
    const auto m = static_cast<long long>(std::llround(std::pow(10.0, j / 10.0)));
    const long long c = m * NP;
    // Stopping at equality keeps the final count from appearing twice; with NP 30 and a budget of
    // 20 the list is just 20.
    if (c >= last) break;
    // Rounding repeats small multiples (j = 0 and 1 both give 1, j = 2 and 3 both give 2), always
    // next to each other, so checking the last entry is enough.
    if (counts.empty() || counts.back() != c) counts.push_back(c);
  }
  counts.push_back(last);
  return counts;
}

std::vector<double> best_at_checkpoints(std::span<const double> history, int NP,
                                        long long evaluations,
                                        std::span<const long long> checkpoints) {
  std::vector<double> values;
  values.reserve(checkpoints.size());
  const auto entries = static_cast<long long>(history.size());
  for (const long long c : checkpoints) {
    if (entries == 0) {
      values.push_back(std::numeric_limits<double>::quiet_NaN());
      continue;
    }
    // Tested before the division, so a run that ended within its first NP evaluations still
    // reports its best instead of NaN.
    if (c >= evaluations) {
      values.push_back(history.back());
      continue;
    }
    // Last t with NP*(t+1) <= c (c < evaluations, so min(...) is NP*(t+1) there).
    const long long t = c / NP - 1;
    // With NP 30, c = 70 gives t = 1, the entry covering 60 evaluations, while c = 20 gives -1.
    if (t < 0) {
      values.push_back(std::numeric_limits<double>::quiet_NaN());
    } else {
      values.push_back(history[static_cast<std::size_t>(std::min(t, entries - 1))]);
    }
  }
  return values;
}

std::vector<double> best_at_checkpoints(std::span<const Improvement> trace, long long evaluations,
                                        std::span<const long long> checkpoints) {
  std::vector<double> values;
  values.reserve(checkpoints.size());
  std::size_t next = 0;  // the first improvement past the count in hand
  for (const long long c : checkpoints) {
    // The cursor never moves back, so the checkpoints must be in ascending order.
    const long long within = std::min(c, evaluations);
    while (next < trace.size() && trace[next].evaluation <= within) ++next;
    values.push_back(next == 0 ? std::numeric_limits<double>::quiet_NaN() : trace[next - 1].best);
  }
  return values;
}

std::vector<Improvement> checkpoint_steps(std::span<const double> values, long long evaluations,
                                          std::span<const long long> checkpoints) {
  auto bits_of = [](double v) {
    std::uint64_t u = 0;
    std::memcpy(&u, &v, sizeof u);
    return u;
  };
  std::vector<Improvement> steps;
  // Comparing bits lets a leading NaN equal itself and add no step, and keeps 0.0 and -0.0
  // distinct.
  std::uint64_t held = bits_of(std::numeric_limits<double>::quiet_NaN());
  const std::size_t n = std::min(values.size(), checkpoints.size());
  for (std::size_t c = 0; c < n; ++c) {
    if (bits_of(values[c]) == held) continue;
    held = bits_of(values[c]);
    // A change first seen at count 120 of a 95-evaluation run is stored at 95, where the trace
    // overload's own clamp still reaches it.
    steps.push_back({std::min(checkpoints[c], evaluations), values[c]});
  }
  return steps;
}

}  // namespace fringe::experiment
