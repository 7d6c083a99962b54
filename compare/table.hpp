// The comparison table as text: per function and dimension, each algorithm's ERT with its
// bootstrap interval and its success rate with a Wilson interval at one target, then the
// Mann-Whitney U test on final errors for every pair of algorithms, Holm-corrected across
// the functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "compare/statistics.hpp"

namespace fringe::compare {

struct TableOptions {
  double target_error = 1e-8;  // the error a run must reach to count as a success
  int resamples = 1000;        // bootstrap samples per ERT
  std::uint64_t seed = 1;      // the bootstrap's seed, so the table repeats
  double level = 0.95;         // of every interval
  double alpha = 0.05;         // the tests' significance level, after Holm's correction
};

// The table of `runs` (any algorithms, functions, dimensions and instances, in any order;
// instances of a function pool together, each row saying how many instances and runs it
// pools). Algorithms appear in their order of first appearance, functions by (function_id,
// dim). Columns are as wide as their widest entry. Ends with a line stating the methods.
std::string comparison_table(std::span<const RunEntry> runs, const TableOptions& options = {});

// The fixed-budget view as text: per function, dimension and algorithm, the median error
// and its quartiles [q1, q3] over the runs after 10 dim, 100 dim, ... evaluations, the same
// budgets for every algorithm: up to the runs' budget (RunEntry::budget), or the longest
// run of any algorithm where that is less or not known. A run that ended before a budget
// counts with the error it ended at.
std::string fixed_budget_table(std::span<const RunEntry> runs);

// The runtime ECDF of each algorithm as gnuplot data: a block per algorithm (in order of
// first appearance) headed "# ALGORITHM", rows "x fraction" with x in evaluations or
// evaluations / dim, blocks separated by two blank lines (gnuplot's index); the steps are
// runtime_ecdf's of the algorithm's runs over all functions.
std::string ecdf_data(std::span<const RunEntry> runs, std::span<const double> ladder,
                      bool per_dimension);

}  // namespace fringe::compare
