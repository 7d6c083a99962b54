// The comparison table: per function and dimension, each algorithm's ERT with COCO's
// dispersion and its confidence interval, and its success rate with a Wilson interval at one
// target, pooled over instances, then
// for every pair of algorithms the rank-sum test on runtimes to that target (runtime_test),
// Holm-corrected over every test of the table.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compare/reference.hpp"
#include "compare/statistics.hpp"

namespace fringe::compare {

struct TableOptions {
  double target_error = 1e-8;  // the error a run must reach to count as a success
  double level = 0.95;         // of every interval
  double alpha = 0.05;         // the tests' significance level, after Holm's correction
  bool cocopp_ranksum = false;  // each test's p as cocopp computes it (cocopp_ranksum)
  // The field's reference line (best_of, made at target_error among its errors), listed in
  // comparison_table after the rows of each function and dimension it holds and never
  // tested; none when null. The caller keeps it.
  const Reference* reference = nullptr;
};

// Runs handed to the table a (function_id, dim) group at a time, so that only one group's runs
// need be in memory at once: the table, the fixed-budget view and the solved fractions read
// nothing across groups but what they count.
class RunGroups {
 public:
  virtual ~RunGroups() = default;
  // Every algorithm of the runs, in order of first appearance.
  virtual std::vector<std::string> algorithms() const = 0;
  // Calls `visit` with the runs of each (function_id, dim), in increasing order of the pair,
  // each group's runs in their order; the pointers live until `visit` returns. Throws what
  // reading the runs back throws.
  virtual void for_each(
      const std::function<void(std::span<const RunEntry* const>)>& visit) const = 0;
};

// The runs of a span, grouped in memory; the span must outlive it.
class HeldRunGroups : public RunGroups {
 public:
  explicit HeldRunGroups(std::span<const RunEntry> runs);
  std::vector<std::string> algorithms() const override { return algorithms_; }
  void for_each(const std::function<void(std::span<const RunEntry* const>)>& visit) const override;

 private:
  std::vector<std::string> algorithms_;
  std::vector<std::vector<const RunEntry*>> groups_;  // by (function_id, dim)
};

// One algorithm on one function and dimension, its instances pooled.
struct PooledRow {
  std::string function;
  int function_id = 0;
  int dim = 0;
  std::string algorithm;
  std::vector<int> instances;  // increasing
  ErtEstimate ert;             // at the target error
  Interval success;            // Wilson's interval of ert.successes / ert.runs
  Dispersion dispersion;       // restart_dispersion at the target error
};

// One pair of algorithms on one function and dimension.
struct PairTest {
  std::string function;
  int function_id = 0;
  int dim = 0;
  std::string first, second;  // in the algorithms' order
  RuntimeTest test;           // first's runs as runtime_test's a
  std::size_t first_runs = 0, second_runs = 0;
  double first_ert = 0, second_ert = 0;  // at the target error
  double holm_p = 1;                     // adjusted over every test of the table
  // verdict_text of pair_verdict at alpha: "FIRST better", "SECOND better", "no significant
  // difference" or "no verdict: ranks favour X, ERT favours Y".
  std::string verdict;
};

// Everything the table shows: rows by (function_id, dim) then algorithm in order of first
// appearance, tests in the same order of groups then pairs (i < j).
struct ComparisonStatistics {
  std::vector<PooledRow> rows;
  std::vector<PairTest> tests;
  int pairs = 0;   // pairs of algorithms with at least one function in common
  int groups = 0;  // (function, dimension) groups with at least one test
};
ComparisonStatistics comparison_statistics(std::span<const RunEntry> runs,
                                           const TableOptions& options = {});
ComparisonStatistics comparison_statistics(const RunGroups& runs, const TableOptions& options = {});

// The family Holm's correction covers, in words ("all 4 tests of this table: 2 pairs of
// algorithms on 2 function-dimension groups"; "the one test of this table: ...").
std::string test_family(const ComparisonStatistics& statistics);

// The tests' p as cocopp computes them (TableOptions::cocopp_ranksum), in one line.
inline constexpr std::string_view kCocoppRanksumMethod =
    "p-values as cocopp's ranksumtest and significancetest give them (the same ranks, normal "
    "approximation without tie correction, p = 1 unless the one ahead by ranks has an ERT no "
    "larger and fewer evaluations per run on average)";

// How the tests are made, in one line, for tables and result files.
inline constexpr std::string_view kRuntimeTestMethod =
    "two-sided Mann-Whitney U on runtimes as COCO's post-processing: runs that reached the "
    "target rank by their evaluations to it, after them the others by their best error "
    "within the fewest evaluations of an unsuccessful run of either algorithm";

// The table of `runs` (any algorithms, functions, dimensions and instances, in any order;
// instances of a function pool together, each row saying how many instances and runs it
// pools). Algorithms appear in their order of first appearance, functions by (function_id,
// dim). Columns are as wide as their widest entry. Ends with a line stating the methods.
std::string comparison_table(std::span<const RunEntry> runs, const TableOptions& options = {});
std::string comparison_table(const RunGroups& runs, const TableOptions& options = {});

// The fixed-budget view as text: per function, dimension and algorithm, the median error
// and its quartiles [q1, q3] over the runs after 10 dim, 100 dim, ... evaluations, the same
// budgets for every algorithm: up to the runs' budget (RunEntry::budget), or the longest
// run of any algorithm where that is less or not known. A run that ended before a budget
// counts with the error it ended at.
std::string fixed_budget_table(std::span<const RunEntry> runs);
std::string fixed_budget_table(const RunGroups& runs);

// The runtime ECDF at the end of the runs, per dimension and algorithm: the fraction of the
// (run, target) pairs of every function at that dimension, `ladder`'s errors as targets,
// that the runs reached (runtime_ecdf's last fraction; every function counts by its runs).
struct SolvedFraction {
  int dim = 0;
  std::string algorithm;
  int functions = 0;  // functions at dim the algorithm ran
  int runs = 0;       // its runs there, all instances
  double fraction = 0;
};
// Dimensions increasing, then algorithms in order of first appearance. Owned by the caller.
std::vector<SolvedFraction> solved_fractions(std::span<const RunEntry> runs,
                                             std::span<const double> ladder);
std::vector<SolvedFraction> solved_fractions(const RunGroups& runs, std::span<const double> ladder);

// solved_fractions as text: a row per dimension with its functions and runs (the first
// algorithm's; a comparison's algorithms share them), a column per algorithm with its
// fraction to three decimals ("-" where it has no runs at that dimension).
std::string solved_fraction_table(std::span<const RunEntry> runs, std::span<const double> ladder);
std::string solved_fraction_table(const RunGroups& runs, std::span<const double> ladder);

// The runtime ECDF of each algorithm as gnuplot data: a block per algorithm (in order of
// first appearance) headed "# ALGORITHM", rows "x fraction" with x in evaluations or
// evaluations / dim, blocks separated by two blank lines (gnuplot's index); the steps are
// runtime_ecdf's of the algorithm's runs over all functions.
std::string ecdf_data(std::span<const RunEntry> runs, std::span<const double> ladder,
                      bool per_dimension);

}  // namespace fringe::compare
