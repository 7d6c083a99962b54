// Statistics over the runs of one objective, the way papers tabulate them.
#pragma once

#include <optional>
#include <span>

#include "experiment/records.hpp"

namespace fringe::experiment {

// Five numbers over a sample. NaN values rank after every number (so `worst` is NaN when
// one is present); mean and standard deviation then are NaN too. An empty sample gives NaN
// everywhere.
struct Spread {
  double best = 0;    // smallest
  double worst = 0;   // largest
  double mean = 0;    // sum in index order / n
  double median = 0;  // middle value, or the mean of the two middle values
  double std = 0;     // sample standard deviation (divisor n - 1; 0 for a single value)
};

Spread spread_of(std::span<const double> values);

struct Summary {
  int runs = 0;
  int successes = 0;        // runs whose best reached the target
  double success_rate = 0;  // successes / runs, in [0, 1]
  Spread fitness;           // final best fitness
  Spread error;             // final best fitness - known minimum
  // Mean of the evaluations at which successful runs reached the target; empty if none did.
  std::optional<double> mean_evaluations_to_success;
  // Expected running time: evaluations made by all runs, successful or not, divided by the
  // number of successes; +infinity when none succeeded.
  double ert = 0;
  long long evaluations = 0;  // made by all runs
  long long repaired = 0;     // coordinates repaired by all runs
  int below_minimum = 0;      // runs whose best is below the known minimum (not successes)
};

// True when `best` lies more than `tolerance` below `known_minimum`: no true value does, so
// it is a numerical artefact.
bool below_known_minimum(double best, double known_minimum, double tolerance);

// The summary of `records` (one objective's runs) against `known_minimum`. A run succeeded
// when it recorded target evaluations and its best is not below_known_minimum.
Summary summarise(std::span<const RecordDigest> runs, double known_minimum, double tolerance = 0);
// The same, of whole records.
Summary summarise(std::span<const RunRecord> records, double known_minimum, double tolerance = 0);

// Median, first and third quartiles of the runs' best at each of `checkpoints` (read off
// their traces, best_at_checkpoints) over the runs (linear
// interpolation between order statistics, NaN entries left out; NaN where none is left).
// Errors are taken against `known_minimum`. Each vector has one value per checkpoint.
struct ConvergenceBand {
  std::vector<double> q1, median, q3;
};
ConvergenceBand convergence_band(std::span<const RunRecord> records,
                                 std::span<const long long> checkpoints, double known_minimum);

}  // namespace fringe::experiment
