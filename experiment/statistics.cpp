/*
 * Condenses the runs of an experiment into figures for a report. summarise reduces records to
 * digests, counts successes and evaluations, and has spread_of describe the fitness and the error
 * above the known minimum. convergence_band instead works across runs, taking quartiles of that
 * error at each checkpoint. NaN is handled differently by the two: spread_of lets it show in the
 * results, while the band leaves it out.
 */
#include "experiment/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "experiment/history.hpp"

namespace fringe::experiment {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Strict weak order with NaN after every number.
bool nan_last_less(double a, double b) {
  // With plain <, NaN would seem equivalent to every number, which breaks the ordering std::sort
  // requires. Here two NaNs are equivalent only to each other.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// Quantile p of sorted finite-or-infinite values (no NaN), by linear interpolation.
double quantile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return kNaN;
  // For 10, 20, 30, 40 and p = 0.25 the position is 0.75, so the result is 10 + 0.75 * 10 = 17.5.
  const double position = p * static_cast<double>(sorted.size() - 1);
  const auto lower = static_cast<std::size_t>(std::floor(position));
  const std::size_t upper = std::min(lower + 1, sorted.size() - 1);
  const double fraction = position - static_cast<double>(lower);
  // Needed when a finite value sits next to an infinite one: 0 times infinity would turn the exact
  // answer into NaN.
  if (fraction == 0) return sorted[lower];
  return sorted[lower] + fraction * (sorted[upper] - sorted[lower]);
}

}  // namespace

Spread spread_of(std::span<const double> values) {
  Spread s;
  if (values.empty()) return {kNaN, kNaN, kNaN, kNaN, kNaN};
  std::vector<double> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end(), nan_last_less);
  const std::size_t n = sorted.size();
  // As NaN sorts last, `best` is NaN only if every value is, while a single NaN already makes
  // `worst` NaN. The mean and the deviation become NaN too.
  s.best = sorted.front();
  s.worst = sorted.back();
  s.median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  double sum = 0;
  for (const double v : values) sum += v;
  s.mean = sum / static_cast<double>(n);
  if (n == 1) {
    // One value has no n - 1 to divide by; its deviation is taken as 0.
    s.std = std::isnan(s.mean) ? kNaN : 0;
  } else {
    double squares = 0;
    for (const double v : values) squares += (v - s.mean) * (v - s.mean);
    s.std = std::sqrt(squares / static_cast<double>(n - 1));
  }
  return s;
}

bool below_known_minimum(double best, double known_minimum, double tolerance) {
  // The comparison is strict, and false for a NaN `best`.
  return best < known_minimum - tolerance;
}

Summary summarise(std::span<const RunRecord> records, double known_minimum, double tolerance) {
  std::vector<RecordDigest> runs;
  runs.reserve(records.size());
  for (const RunRecord& r : records) runs.push_back(digest_of(r));
  return summarise(std::span<const RecordDigest>(runs), known_minimum, tolerance);
}

Summary summarise(std::span<const RecordDigest> runs, double known_minimum, double tolerance) {
  Summary summary;
  summary.runs = static_cast<int>(runs.size());
  std::vector<double> fitness, error;
  fitness.reserve(runs.size());
  error.reserve(runs.size());
  double to_success = 0;
  for (const RecordDigest& r : runs) {
    fitness.push_back(r.best_fitness);
    error.push_back(r.best_fitness - known_minimum);
    summary.evaluations += r.evaluations;
    summary.repaired += r.repaired;
    // A run below the known minimum by more than the tolerance is counted apart and is no success,
    // even if it reached the target. Its evaluations still count in the total.
    if (below_known_minimum(r.best_fitness, known_minimum, tolerance)) {
      ++summary.below_minimum;
    } else if (r.target_evaluations >= 0) {
      ++summary.successes;
      to_success += static_cast<double>(r.target_evaluations);
    }
  }
  summary.fitness = spread_of(fitness);
  summary.error = spread_of(error);
  summary.success_rate =
      summary.runs == 0 ? 0 : static_cast<double>(summary.successes) / summary.runs;
  // Runs of 100, 200 and 1000 evaluations, of which the first two succeed at their last
  // evaluation, give a mean to success of 150 but an ert of 1300 / 2 = 650, because the failed
  // run's cost is included.
  if (summary.successes > 0) {
    summary.mean_evaluations_to_success = to_success / summary.successes;
    summary.ert = static_cast<double>(summary.evaluations) / summary.successes;
  } else {
    summary.ert = std::numeric_limits<double>::infinity();
  }
  return summary;
}

ConvergenceBand convergence_band(std::span<const RunRecord> records,
                                 std::span<const long long> checkpoints, double known_minimum) {
  ConvergenceBand band;
  if (records.empty()) return band;
  const std::size_t columns = checkpoints.size();
  std::vector<std::vector<double>> at;  // [run][checkpoint]
  at.reserve(records.size());
  for (const RunRecord& r : records) {
    // Each row must hold one value per checkpoint, as the loop below indexes it by column.
    at.push_back(best_at_checkpoints(r.trace, r.evaluations, checkpoints));
  }
  std::vector<double> column;
  column.reserve(records.size());
  for (std::size_t c = 0; c < columns; ++c) {
    column.clear();
    for (const std::vector<double>& values : at) {
      const double v = values[c];
      // NaN is dropped here because the plain sort and quantile cannot take it. A column left
      // empty gives NaN for its three quartiles, which keeps the band aligned with the
      // checkpoints.
      if (!std::isnan(v)) column.push_back(v - known_minimum);
    }
    std::sort(column.begin(), column.end());
    band.q1.push_back(quantile(column, 0.25));
    band.median.push_back(quantile(column, 0.5));
    band.q3.push_back(quantile(column, 0.75));
  }
  return band;
}

}  // namespace fringe::experiment
