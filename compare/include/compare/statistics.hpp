// The comparison's statistics over runs: target ladders, expected running time with its
// interval, Wilson intervals for success rates, the Mann-Whitney U test on runtimes with
// Holm's correction, runtime distributions and the fixed-budget view. Distributions come
// from Boost.Math.
#pragma once

#include <cstdint>
#include <fringe/algorithms.hpp>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fringe::compare {

// What every run of one algorithm on one problem instance shares, as the comparison and its
// data files see it: held once, pointed to by the entry of each of those runs.
struct RunGroup {
  std::string algorithm;  // e.g. "de"
  std::string function;   // the function's name, e.g. "MF_f7"
  int function_id = 0;    // positive, stable across versions (the caller's numbering)
  int dim = 0;
  int instance = 0;          // the problem's instance k (0: the plain function)
  double known_minimum = 0;  // errors are best - known_minimum
  double offset = 0;     // the instance's offset of the value (0 when not moved); IOHprofiler
                         // data hold values less it, on a scale every instance shares
  long long budget = 0;  // evaluations a run was given (0: unknown, its own length counts)
  std::string suite{};   // the function's suite as IOHprofiler's .info names it ("bbob" for
                         // COCO's functions); empty: iohprofiler_files' `suite`
  // What the data files state of the algorithm: its description, pagmo2's version (empty
  // for the others), and the parameters its first run states.
  std::string description{};
  std::string pagmo_version{};
  std::vector<std::pair<std::string, std::string>> parameters{};
};

// One run of one algorithm on one problem instance, as the comparison sees it: its group,
// and what the statistics read of the run itself.
struct RunEntry {
  std::shared_ptr<const RunGroup> group;  // never null
  long long evaluations = 0;       // the budget, unless a target or the algorithm ended the run
  double best_value = 0;           // the run's best
  std::vector<Improvement> trace;  // strict improvements, evaluations increasing

  const std::string& algorithm() const { return group->algorithm; }
  const std::string& function() const { return group->function; }
  int function_id() const { return group->function_id; }
  int dim() const { return group->dim; }
  int instance() const { return group->instance; }
  double known_minimum() const { return group->known_minimum; }
  double offset() const { return group->offset; }
  long long budget() const { return group->budget; }
  const std::string& suite() const { return group->suite; }
};

// The objective values of a ladder of errors above `known_minimum` (known_minimum + error,
// in the ladder's order): what AlgorithmSettings::targets takes.
std::vector<double> ladder_targets(std::span<const double> ladder, double known_minimum);

// Evaluations at which the run's best first had an error <= `error`; empty if never.
std::optional<long long> first_hit(const RunEntry& run, double error);

// The run's best error after its first `evaluations` evaluations; +inf before its first
// improvement. Past the run's end it is the final error.
double error_at(const RunEntry& run, long long evaluations);

// The run's final error (best - known_minimum).
double final_error(const RunEntry& run);

// What ERT needs of one run for one target: its evaluations to the target when it reached
// it, otherwise all its evaluations.
struct Runtime {
  long long evaluations = 0;
  bool reached = false;
};
std::vector<Runtime> runtimes(std::span<const RunEntry> runs, double error);
// The same over runs held elsewhere (here and below: pointers, none null, to runs the caller
// keeps), so that runs grouped for a table are not copied.
std::vector<Runtime> runtimes(std::span<const RunEntry* const> runs, double error);

// Expected running time: the evaluations of all runs / the number of runs that reached the
// target; +inf when none did (or there are no runs).
double ert(std::span<const Runtime> runs);

struct Interval {
  double lower = 0;
  double upper = 0;
};

// ERT and its confidence interval at `level`, from ERT = m_s + m_f (1 - p) / p: the success
// rate p by Wilson's score interval, m_s and m_f (the mean evaluations of the runs that
// reached the target and of those that did not) by Student's t intervals, each part at
// `level`. The lower end is the ERT of the parts' lower means and the upper rate, the upper
// end the ERT of their upper means and the lower rate; a mean's lower end is never below 1
// evaluation, which every run makes. A part of one run has no spread; with no unsuccessful
// run m_f is `failure_cost` (what such a run would cost, the budget; when 0, the most
// evaluations of any run), so that the upper end then charges the failures a rate at
// Wilson's lower end would bring, each at the budget. Without a success the interval is
// one-sided: from the ERT of a successful run of 1 evaluation at Wilson's upper rate to
// +inf. No interval with fewer than two runs (has_interval false, interval NaN). Coverage
// over all cases, by simulation: docs/comparisons.md ("Which figure for which question").
struct ErtEstimate {
  double ert = 0;
  Interval interval;
  bool has_interval = false;
  int successes = 0;
  int runs = 0;
};
ErtEstimate ert_with_interval(std::span<const Runtime> runs, double failure_cost = 0,
                              double level = 0.95);

// Why an estimate has no interval ("one run"; "no runs"); empty when it has one.
std::string_view no_interval_reason(const ErtEstimate& estimate);

// The method of ert_with_interval in one line, for tables and result files.
inline constexpr std::string_view kErtIntervalMethod =
    "ERT = m_s + m_f (1 - p) / p from its parts: Wilson's score interval for the success rate "
    "p, Student's t for the mean evaluations of successful (m_s) and unsuccessful (m_f) runs, "
    "each at the level, a mean never below 1 evaluation; where every run succeeded a failure "
    "costs the budget, without a success the upper end is infinite; none from one run";

// COCO's dispersion of an ERT, as cocopp's tables print it in parentheses beside the ERT:
// percentiles of runtimes with simulated restarts. A sample draws a run; while the drawn run
// did not reach the target it adds that run's evaluations and draws again, uniformly among
// all runs; the first successful run drawn adds its evaluations to the target and ends the
// sample. The first draws of the samples go through the runs in consecutive random
// permutations, as cocopp's do, so `samples` is rounded up to a multiple of the number of
// runs (and where every run succeeded the samples are each run's runtime, equally often).
// Percentiles as cocopp's `prctile`: index -0.5 + (q / 100) S into the S sorted samples,
// linear between neighbours, clamped at the ends. The draws come from a splitmix64 stream
// seeded by the runtimes themselves (in sorted order), so the same runs give the same
// figures in every output, in any order and on any number of threads. It describes how
// long a restarted algorithm takes, not how sure the ERT is: no confidence interval.
inline constexpr int kRestartSamples = 1000;
struct Dispersion {
  bool has = false;  // false without a success (then every figure NaN)
  int samples = 0;   // drawn
  double p10 = 0, p50 = 0, p90 = 0;
  double half_range() const { return (p90 - p10) / 2; }  // what cocopp prints
};
Dispersion restart_dispersion(std::span<const Runtime> runs, int samples = kRestartSamples);

// The dispersion's method in one line, for tables and result files.
inline constexpr std::string_view kDispersionMethod =
    "COCO's dispersion: half the 10th-90th percentile range of at least 1000 simulated restarts "
    "(a multiple of the runs; drawn as cocopp's, seeded by the runtimes, percentiles as its "
    "prctile); a spread of runtimes, not a confidence interval";

// The largest budget of `runs` (0 when none is known): the cost of an unsuccessful run.
long long largest_budget(std::span<const RunEntry> runs);
long long largest_budget(std::span<const RunEntry* const> runs);

// ert_with_interval of `runs` at error `error`, an unsuccessful run costing
// largest_budget(runs) when the runs hold none.
ErtEstimate ert_at(std::span<const RunEntry> runs, double error, double level = 0.95);
ErtEstimate ert_at(std::span<const RunEntry* const> runs, double error, double level = 0.95);

// ert_at of `runs` at every error of `ladder`, in its order.
std::vector<ErtEstimate> ert_per_target(std::span<const RunEntry> runs,
                                        std::span<const double> ladder, double level = 0.95);

// Wilson score interval for `successes` out of `trials` (>= 1) at `level`.
Interval wilson_interval(int successes, int trials, double level = 0.95);

// Two-sided Mann-Whitney U test of samples a and b (NaN counts as +inf). As scipy's
// mannwhitneyu with method "auto": the exact distribution when a sample has at most 8
// values and there are no ties, otherwise the normal approximation with the tie correction
// and the continuity correction. `u` is the statistic of a (how often a value of a exceeds
// one of b, ties counting half); a small u means a tends to be smaller. p is 1 when both
// samples hold one value repeated.
struct MannWhitney {
  double u = 0;
  double p = 1;
  bool exact = false;
};
MannWhitney mann_whitney_u(std::span<const double> a, std::span<const double> b);

// Two algorithms' runs compared at one target error as COCO's post-processing compares them:
// with `common_budget` the fewest evaluations of any run of either sample that did not reach
// the target, a run that reached it within common_budget evaluations ranks by its
// evaluations to it (fewer first); after all of those come the others, ranked by their best
// error within common_budget evaluations (smaller first; +inf before a first improvement).
// Without an unsuccessful run there is no common budget and runs rank by evaluations alone.
// `test` is mann_whitney_u of the two samples' ranks: a small u means a tends to be better.
struct RuntimeTest {
  MannWhitney test;
  std::optional<long long> common_budget;
};
RuntimeTest runtime_test(std::span<const RunEntry> a, std::span<const RunEntry> b, double error);
RuntimeTest runtime_test(std::span<const RunEntry* const> a, std::span<const RunEntry* const> b,
                         double error);

// runtime_test's U test on the runs' keys: (0, evaluations to the target) for a run that
// reached it within the common budget, (1, its error at that budget) for the others.
MannWhitney runtime_keys_test(std::span<const std::pair<int, double>> a,
                              std::span<const std::pair<int, double>> b);

// The verdict on two algorithms' runs at one target, the one every table, page and text of
// the comparison and the report states. The one ahead by ranks (`test.u` of the first below
// half of first_runs x second_runs: the first) is better when `adjusted_p` (the test's p
// after the correction over its family) is below `alpha` and its ERT is not the larger;
// where the ranks favour one and the ERT the other there is no verdict.
struct Verdict {
  enum class Kind { better, no_difference, disagree };
  Kind kind = Kind::no_difference;
  bool first_ahead = false;  // by ranks
  bool first_better() const { return kind == Kind::better && first_ahead; }
  bool second_better() const { return kind == Kind::better && !first_ahead; }
};
Verdict pair_verdict(const MannWhitney& test, std::size_t first_runs, std::size_t second_runs,
                     double first_ert, double second_ert, double adjusted_p, double alpha);

// The verdict in words: "FIRST better", "SECOND better", "no significant difference", or
// "no verdict: ranks favour X, ERT favours Y".
std::string verdict_text(const Verdict& verdict, std::string_view first, std::string_view second);

// cocopp's p-value of the same comparison, for a user who sets fringe's tests beside
// cocopp's output (its toolsstats.significancetest of two algorithms' data sets): the
// runs ordered as runtime_test orders them, z = (n_a n_b / 2 - u) / sqrt(n_a n_b (n_a + n_b
// + 1) / 12) (no correction for ties, none for continuity; positive when a ranks ahead),
// p = 2 (1 - Phi(|z|)) (cocopp computes Phi by Perlman's polynomial, this by the normal
// distribution), and then p = 1 unless the one ahead by ranks has an ERT no larger and an
// average of evaluations per run (ERT times its success rate) strictly smaller. The last
// rule is why cocopp finds no difference where neither algorithm reached the target and
// both spent their budgets: its check that an ERT is infinite never holds for numpy's
// numbers. fringe's own test keeps those pairs, as cocopp's comments say it means to.
MannWhitney cocopp_ranksum(const MannWhitney& test, std::size_t a_runs, std::size_t b_runs,
                           double a_ert, double b_ert, double a_average, double b_average);

// Holm's step-down adjustment of p-values, in the given order: adjusted p of the i-th
// smallest is max over j <= i of min(1, (m - j + 1) p_(j)) (j from 1).
std::vector<double> holm_adjust(std::span<const double> p);

// The empirical runtime distribution of one algorithm: over every (run, target) pair, the
// fraction reached within x evaluations (or x evaluations / dim). Steps, x increasing, one
// per distinct x at which some pair is reached; the fraction at x includes that x.
struct EcdfStep {
  double x = 0;
  double fraction = 0;
};
std::vector<EcdfStep> runtime_ecdf(std::span<const RunEntry> runs, std::span<const double> ladder,
                                   bool per_dimension);

// Fixed-budget budgets for `dim`: 10 dim, 100 dim, ... up to `max_budget`.
std::vector<long long> fixed_budgets(int dim, long long max_budget);

// Median, first and third quartiles (linear interpolation, as numpy's default) of `values`;
// NaN for an empty sample. +inf values count as numbers do.
struct Quartiles {
  double q1 = 0, median = 0, q3 = 0;
};
Quartiles quartiles_of(std::vector<double> values);

// Linear-interpolation quantile (numpy's default) of sorted values, 0 <= p <= 1; handles
// +inf without producing NaN.
double quantile_sorted(std::span<const double> sorted, double p);

}  // namespace fringe::compare
