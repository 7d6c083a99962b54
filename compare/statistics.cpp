/*
 * Turns the traces of optimization runs into runtimes to a target error, and those into estimates
 * and tests. first_hit and error_at read a trace; runtimes builds on first_hit and feeds ert, the
 * ERT interval and the restart simulation. runtime_test orders runs by runtime or by remaining
 * error, and its ranks go through mann_whitney_u; callers then correct the p-values with
 * holm_adjust and pass them to pair_verdict. Nothing is kept between calls, and even the
 * simulation draws from a seed made of its own input, so equal input gives equal results.
 */
#include "compare/statistics.hpp"

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <fringe/random.hpp>
#include <tuple>

#include "numbers/numbers.hpp"

namespace fringe::compare {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Average ranks (1-based) of `values`, ties sharing the mean of their ranks; also the tie
// term sum(t^3 - t) over groups of equal values.
std::vector<double> average_ranks(const std::vector<double>& values, double& tie_term) {
  // For 3, 1, 3 the value 1 gets rank 1, and the two 3s share (2 + 3) / 2 = 2.5, with a tie term
  // of 2^3 - 2 = 6. NaN must not come in, as it would break the ordering the sort relies on;
  // mann_whitney_u replaces it beforehand.
  const std::size_t n = values.size();
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  std::vector<double> ranks(n);
  tie_term = 0;
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && values[order[j]] == values[order[i]]) ++j;
    const double rank = (static_cast<double>(i + 1) + static_cast<double>(j)) / 2;
    for (std::size_t k = i; k < j; ++k) ranks[order[k]] = rank;
    const auto t = static_cast<double>(j - i);
    tie_term += t * t * t - t;
    i = j;
  }
  return ranks;
}

// Number of arrangements of m values of one sample and n of the other giving each U
// (0 .. m n), no ties: the coefficients of the Gaussian binomial [m + n choose m]_q, built
// by [N choose k] = [N - 1 choose k - 1] + q^k [N - 1 choose k] over N = 1 .. m + n. Only sums
// of positive counts, (m + 1) (m n + 1) numbers; m is the smaller sample.
std::vector<double> u_frequencies(std::size_t m, std::size_t n) {
  // The counts are symmetric in the two samples, so swapping them changes only the memory and time
  // needed.
  if (m > n) std::swap(m, n);
  const std::size_t width = m * n + 1;
  std::vector<std::vector<double>> g(m + 1, std::vector<double>(width, 0.0));
  g[0][0] = 1;
  for (std::size_t N = 1; N <= m + n; ++N) {
    // Both loops run downwards because one table is updated in place: g[k - 1][u] and g[k][u - k]
    // must still hold the values for N - 1 when they are read. For m = n = 2 the result is 1, 1,
    // 2, 1, 1, which adds up to the 6 arrangements.
    for (std::size_t k = std::min(N, m); k >= 1; --k) {
      for (std::size_t u = width; u-- > 0;) {
        g[k][u] = g[k - 1][u] + (u >= k ? g[k][u - k] : 0.0);
      }
    }
  }
  return g[m];
}

// These two overloads let the templates below serve both spans of runs and spans of pointers to
// runs; the pointers must not be null.
const RunEntry& run_of(const RunEntry& run) { return run; }
const RunEntry& run_of(const RunEntry* run) { return *run; }

template <class Runs>
std::vector<Runtime> runtimes_of(const Runs& runs, double error) {
  std::vector<Runtime> out;
  out.reserve(runs.size());
  for (const auto& item : runs) {
    const RunEntry& run = run_of(item);
    const auto hit = first_hit(run, error);
    // A run that missed the target is charged all the evaluations it made, which is what ert adds
    // up for it.
    out.push_back(hit ? Runtime{*hit, true} : Runtime{run.evaluations, false});
  }
  return out;
}

template <class Runs>
long long largest_budget_of(const Runs& runs) {
  long long largest = 0;
  for (const auto& run : runs) largest = std::max(largest, run_of(run).budget());
  return largest;
}

// Runs that missed the target stopped at different lengths, so they are compared at one common
// budget: the smallest number of evaluations among the unsuccessful runs of both samples. If one
// run misses after 200 evaluations and another reaches the target at 300, the budget is 200, and
// the second run too is ranked by its error at 200.
template <class Runs>
RuntimeTest runtime_test_of(const Runs& a, const Runs& b, double error) {
  RuntimeTest result;
  const Runs* samples[2] = {&a, &b};
  for (const Runs* sample : samples) {
    for (const auto& item : *sample) {
      const RunEntry& run = run_of(item);
      if (first_hit(run, error)) continue;
      const long long used = run.evaluations;
      result.common_budget = std::min(result.common_budget.value_or(used), used);
    }
  }
  // A key per run, ordered as the runs rank: (0, evaluations to the target) for those that
  // reached it within the common budget, (1, error within it) for the others.
  std::vector<std::pair<int, double>> keys[2];
  for (int k = 0; k < 2; ++k) {
    for (const auto& item : *samples[k]) {
      const RunEntry& run = run_of(item);
      const auto hit = first_hit(run, error);
      if (hit && (!result.common_budget || *hit <= *result.common_budget)) {
        keys[k].emplace_back(0, static_cast<double>(*hit));
      } else {
        // common_budget has a value here: either this run has no hit, and then the loop above set
        // it, or its hit lies beyond a budget that exists.
        const double e = error_at(run, *result.common_budget);
        // NaN has no place in an ordering, so such a run ranks with the infinite errors, at the
        // end.
        keys[k].emplace_back(1, std::isnan(e) ? kInf : e);
      }
    }
  }
  result.test = runtime_keys_test(keys[0], keys[1]);
  return result;
}

}  // namespace

std::vector<double> ladder_targets(std::span<const double> ladder, double known_minimum) {
  std::vector<double> targets;
  targets.reserve(ladder.size());
  for (double error : ladder) targets.push_back(known_minimum + error);
  return targets;
}

// Returns the evaluation of the first step whose error is at most `error`, so hitting the target
// exactly counts as reaching it. An empty trace gives no hit.
std::optional<long long> first_hit(const RunEntry& run, double error) {
  for (const Improvement& step : run.trace) {
    if (step.best - run.known_minimum() <= error) return step.evaluation;
  }
  return std::nullopt;
}

// Relies on the trace being in order of evaluation with each step better than the one before: it
// stops at the first later step and returns the last one seen. The result is infinity if nothing
// was recorded by then, and the run's last error if `evaluations` lies past its end.
double error_at(const RunEntry& run, long long evaluations) {
  double best = kInf;
  for (const Improvement& step : run.trace) {
    if (step.evaluation > evaluations) break;
    best = step.best - run.known_minimum();
  }
  return best;
}

double final_error(const RunEntry& run) { return run.best_value - run.known_minimum(); }

std::vector<Runtime> runtimes(std::span<const RunEntry> runs, double error) {
  return runtimes_of(runs, error);
}

std::vector<Runtime> runtimes(std::span<const RunEntry* const> runs, double error) {
  return runtimes_of(runs, error);
}

// Unsuccessful runs add to the cost but not to the divisor: one success after 100 evaluations and
// one failure after 300 give 400. Without a success, or without runs, the result is infinity.
double ert(std::span<const Runtime> runs) {
  double evaluations = 0;
  int successes = 0;
  for (const Runtime& r : runs) {
    evaluations += static_cast<double>(r.evaluations);
    successes += r.reached ? 1 : 0;
  }
  return successes == 0 ? kInf : evaluations / successes;
}

double quantile_sorted(std::span<const double> sorted, double p) {
  if (sorted.empty()) return std::numeric_limits<double>::quiet_NaN();
  const double h = static_cast<double>(sorted.size() - 1) * p;
  const auto lo = static_cast<std::size_t>(std::floor(h));
  const double fraction = h - static_cast<double>(lo);
  // Equal neighbours return early so that two infinities are never subtracted, which would give
  // NaN; a finite value next to infinity gives infinity on the following line.
  if (lo + 1 >= sorted.size() || fraction == 0 || sorted[lo + 1] == sorted[lo]) return sorted[lo];
  if (std::isinf(sorted[lo + 1])) return sorted[lo + 1];
  return sorted[lo] + fraction * (sorted[lo + 1] - sorted[lo]);
}

// ERT is taken as m_s + m_f (1 - p) / p, with m_s and m_f the mean lengths of successful and
// unsuccessful runs and p the success rate. Each part gets its own interval at `level`, and the
// bounds combine the ends that make ERT smallest and largest: short runs with a high rate, long
// runs with a low one. With fewer than two runs the bounds stay NaN.
ErtEstimate ert_with_interval(std::span<const Runtime> runs, double failure_cost,
                              double level) {
  ErtEstimate estimate;
  estimate.ert = ert(runs);
  estimate.runs = static_cast<int>(runs.size());
  estimate.interval = {std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::quiet_NaN()};
  // Sums, then the spread about each part's mean.
  double sum[2] = {0, 0}, longest = 0;
  int count[2] = {0, 0};  // [0] unsuccessful, [1] successful
  for (const Runtime& r : runs) {
    const auto x = static_cast<double>(r.evaluations);
    sum[r.reached ? 1 : 0] += x;
    ++count[r.reached ? 1 : 0];
    longest = std::max(longest, x);
  }
  estimate.successes = count[1];
  if (runs.size() < 2) return estimate;
  // Without a success m_s is unknown: a successful run costs at least 1 evaluation.
  double mean[2] = {count[0] > 0 ? sum[0] / count[0] : (failure_cost > 0 ? failure_cost : longest),
                    count[1] > 0 ? sum[1] / count[1] : 1.0};
  double squares[2] = {0, 0};
  for (const Runtime& r : runs) {
    const int k = r.reached ? 1 : 0;
    const double d = static_cast<double>(r.evaluations) - mean[k];
    squares[k] += d * d;
  }
  double low[2] = {mean[0], mean[1]}, high[2] = {mean[0], mean[1]};
  for (int k = 0; k < 2; ++k) {
    // A single run has no spread, and students_t needs at least one degree of freedom, so such a
    // part keeps its mean as both bounds.
    if (count[k] < 2) continue;
    const boost::math::students_t t(count[k] - 1);
    const double half = boost::math::quantile(t, (1 + level) / 2) *
                        std::sqrt(squares[k] / (count[k] - 1) / count[k]);
    low[k] = std::max(1.0, mean[k] - half);  // every run makes an evaluation
    high[k] = mean[k] + half;
  }
  const Interval rate = wilson_interval(count[1], estimate.runs, level);
  // rate.upper is above 0 even without a success, so the lower bound is finite; rate.lower would
  // be 0 then, hence the explicit infinity.
  estimate.interval = {low[1] + low[0] * (1 - rate.upper) / rate.upper,
                       count[1] == 0 ? kInf : high[1] + high[0] * (1 - rate.lower) / rate.lower};
  estimate.has_interval = true;
  return estimate;
}

// Expects an estimate from ert_with_interval, which leaves the interval out only for fewer than
// two runs.
std::string_view no_interval_reason(const ErtEstimate& estimate) {
  if (estimate.has_interval) return {};
  return estimate.runs == 1 ? "one run" : "no runs";
}

namespace {

// cocopp's prctile of sorted values at percentile q (0 to 100).
double coco_percentile(const std::vector<double>& sorted, double q) {
  // Each sorted value sits at the middle of its share of the range: with 10 values, q = 50 gives
  // position 4.5, halfway between the fifth and sixth. Positions outside the data take the end
  // value. `sorted` must not be empty.
  const double n = static_cast<double>(sorted.size());
  const double i = -0.5 + q / 100 * n;
  if (i <= 0) return sorted.front();
  if (i >= n - 1) return sorted.back();
  const double low = std::floor(i), high = std::ceil(i);
  const auto lo = static_cast<std::size_t>(low), hi = static_cast<std::size_t>(high);
  if (lo == hi) return sorted[lo];
  return (high - i) * sorted[lo] + (i - low) * sorted[hi];
}

// A uniform draw in [0, n) from a splitmix64 stream, without bias: outputs below 2^64 mod n
// are drawn again, the rest taken mod n.
class Draws {
 public:
  explicit Draws(std::uint64_t state) : state_(state) {}
  std::size_t below(std::size_t n) {
    const auto bound = static_cast<std::uint64_t>(n);
    // In unsigned arithmetic 0 - n is 2^64 - n, so this is 2^64 mod n without needing a wider
    // type. For n = 3 it is 1, and only the output 0 is drawn again. n must not be 0.
    const std::uint64_t least = (0 - bound) % bound;
    while (true) {
      const std::uint64_t x = next();
      if (x >= least) return static_cast<std::size_t>(x % bound);
    }
  }

 private:
  std::uint64_t next() { return splitmix64_mix(state_ += kSplitmix64Increment); }
  std::uint64_t state_;
};

}  // namespace

// Simulates restarting until success: starting from a run, it adds up the evaluations of
// unsuccessful runs and draws another, with replacement, until a successful one ends the sum. The
// percentiles are those of the simulated totals.
Dispersion restart_dispersion(std::span<const Runtime> runs, int samples) {
  Dispersion d;
  d.p10 = d.p50 = d.p90 = std::numeric_limits<double>::quiet_NaN();
  std::vector<Runtime> sorted(runs.begin(), runs.end());
  std::sort(sorted.begin(), sorted.end(), [](const Runtime& a, const Runtime& b) {
    return std::tie(a.reached, a.evaluations) < std::tie(b.reached, b.evaluations);
  });
  // Unsuccessful runs sort first, so the last run tells whether there is any success. Without one
  // the drawing loop below would never end.
  if (sorted.empty() || !sorted.back().reached) return d;
  std::uint64_t seed = 0x636f636f2d707063ULL;  // the runtimes, as they sort
  for (const Runtime& r : sorted) {
    // Doubling the evaluations leaves the lowest bit for `reached`, so a success and a failure of
    // the same length give different numbers. Seeding from the sorted runs makes the result
    // independent of their order.
    seed = splitmix64_mix(seed ^ (static_cast<std::uint64_t>(r.evaluations) * 2 + r.reached));
  }
  Draws draws(seed);
  const std::size_t n = sorted.size();
  // Rounds up to whole rounds, in which each run is the starting one exactly once: 1000 samples
  // from 15 runs make 67 rounds, or 1005 values.
  const std::size_t rounds = (static_cast<std::size_t>(std::max(samples, 1)) + n - 1) / n;
  std::vector<double> values;
  values.reserve(rounds * n);
  std::vector<std::size_t> order(n);
  for (std::size_t round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    for (std::size_t i = n; i > 1; --i) std::swap(order[i - 1], order[draws.below(i)]);
    for (std::size_t first : order) {
      double total = 0;
      std::size_t k = first;
      while (!sorted[k].reached) {
        total += static_cast<double>(sorted[k].evaluations);
        k = draws.below(n);
      }
      values.push_back(total + static_cast<double>(sorted[k].evaluations));
    }
  }
  std::sort(values.begin(), values.end());
  d.has = true;
  d.samples = static_cast<int>(values.size());
  d.p10 = coco_percentile(values, 10);
  d.p50 = coco_percentile(values, 50);
  d.p90 = coco_percentile(values, 90);
  return d;
}

long long largest_budget(std::span<const RunEntry> runs) { return largest_budget_of(runs); }

long long largest_budget(std::span<const RunEntry* const> runs) { return largest_budget_of(runs); }

ErtEstimate ert_at(std::span<const RunEntry> runs, double error, double level) {
  // If no run states a budget, this passes 0 and ert_with_interval falls back to the longest run
  // as the cost of a failure.
  return ert_with_interval(runtimes(runs, error), static_cast<double>(largest_budget(runs)),
                           level);
}

ErtEstimate ert_at(std::span<const RunEntry* const> runs, double error, double level) {
  return ert_with_interval(runtimes(runs, error), static_cast<double>(largest_budget(runs)), level);
}

std::vector<ErtEstimate> ert_per_target(std::span<const RunEntry> runs,
                                        std::span<const double> ladder, double level) {
  std::vector<ErtEstimate> estimates;
  estimates.reserve(ladder.size());
  for (double error : ladder) estimates.push_back(ert_at(runs, error, level));
  return estimates;
}

// Unlike the plain rate plus or minus its error, this keeps a width when no run or every run
// succeeds: 0 of 10 at level 0.95 gives about 0 to 0.28.
Interval wilson_interval(int successes, int trials, double level) {
  if (trials < 1) throw std::invalid_argument("wilson_interval: no trials");
  const boost::math::normal_distribution<double> normal;
  const double z = boost::math::quantile(normal, (1 + level) / 2);
  const double n = trials;
  const double p = successes / n;
  const double z2 = z * z;
  const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
  const double half = z / (1 + z2 / n) * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n));
  return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

// Two-sided test where a small `u` means that the values of `a` tend to be smaller. For a = 1, 2
// and b = 3, 4 the ranks of `a` add up to 3, so U = 3 - 3 = 0; the larger U is 4, reached by 1 of
// 6 arrangements, and p = 2/6.
MannWhitney mann_whitney_u(std::span<const double> a, std::span<const double> b) {
  MannWhitney result;
  if (a.empty() || b.empty()) return result;
  std::vector<double> all;
  for (double v : a) all.push_back(std::isnan(v) ? kInf : v);
  for (double v : b) all.push_back(std::isnan(v) ? kInf : v);
  double tie_term = 0;
  const std::vector<double> ranks = average_ranks(all, tie_term);
  const auto n1 = static_cast<double>(a.size());
  const auto n2 = static_cast<double>(b.size());
  double r1 = 0;
  for (std::size_t i = 0; i < a.size(); ++i) r1 += ranks[i];
  result.u = r1 - n1 * (n1 + 1) / 2;
  const double u = std::max(result.u, n1 * n2 - result.u);  // the larger of U1 and U2

  // The exact counts hold only without ties, and their table grows with the product of the sizes,
  // so ties or two samples above 8 use the normal approximation.
  if ((a.size() <= 8 || b.size() <= 8) && tie_term == 0) {
    result.exact = true;
    const std::vector<double> frequencies = u_frequencies(a.size(), b.size());
    double total = 0, tail = 0;
    for (std::size_t k = 0; k < frequencies.size(); ++k) {
      total += frequencies[k];
      if (static_cast<double>(k) >= u) tail += frequencies[k];
    }
    result.p = std::min(1.0, 2 * tail / total);
    return result;
  }
  const double n = n1 + n2;
  const double sigma = std::sqrt(n1 * n2 / 12 * ((n + 1) - tie_term / (n * (n - 1))));
  if (!(sigma > 0)) return result;  // every value equal: p = 1
  // The 0.5 corrects for U moving in steps. When U lies at its centre z is negative and twice the
  // tail exceeds 1, which the clamp brings back.
  const double z = (u - n1 * n2 / 2 - 0.5) / sigma;
  const boost::math::normal_distribution<double> normal;
  result.p = std::clamp(2 * boost::math::cdf(boost::math::complement(normal, z)), 0.0, 1.0);
  return result;
}

RuntimeTest runtime_test(std::span<const RunEntry> a, std::span<const RunEntry> b,
                         double error) {
  return runtime_test_of(a, b, error);
}

RuntimeTest runtime_test(std::span<const RunEntry* const> a, std::span<const RunEntry* const> b,
                         double error) {
  return runtime_test_of(a, b, error);
}

MannWhitney runtime_keys_test(std::span<const std::pair<int, double>> a,
                              std::span<const std::pair<int, double>> b) {
  // The test needs only the order: each key becomes its place among the distinct keys.
  std::vector<std::pair<int, double>> all(a.begin(), a.end());
  all.insert(all.end(), b.begin(), b.end());
  // Pairs compare by their first member, then the second, so runs that reached the target come
  // before the others whatever the sizes of their numbers. Keys (0, 50), (0, 80) and (1, 0.2)
  // become places 0, 1 and 2, and equal keys share a place and so stay ties.
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  const std::span<const std::pair<int, double>> keys[2] = {a, b};
  std::vector<double> places[2];
  for (int k = 0; k < 2; ++k) {
    for (const auto& key : keys[k]) {
      places[k].push_back(
          static_cast<double>(std::lower_bound(all.begin(), all.end(), key) - all.begin()));
    }
  }
  return mann_whitney_u(places[0], places[1]);
}

Verdict pair_verdict(const MannWhitney& test, std::size_t first_runs, std::size_t second_runs,
                     double first_ert, double second_ert, double adjusted_p, double alpha) {
  Verdict v;
  v.first_ahead = test.u < static_cast<double>(first_runs * second_runs) / 2;
  // Written as a negation so that a NaN p-value gives no verdict either.
  if (!(adjusted_p < alpha)) return v;
  const double ahead = v.first_ahead ? first_ert : second_ert;
  const double behind = v.first_ahead ? second_ert : first_ert;
  // Equal ERTs, two infinite ones included, do not contradict the ranks, so only a strictly larger
  // ERT of the side ahead counts as disagreement.
  v.kind = ahead > behind ? Verdict::Kind::disagree : Verdict::Kind::better;
  return v;
}

// Recomputes p from the same U by the normal approximation, without tie or continuity correction;
// `u` itself stays. A positive z means `a` has the smaller ranks, the opposite sign to `u`.
MannWhitney cocopp_ranksum(const MannWhitney& test, std::size_t a_runs, std::size_t b_runs,
                           double a_ert, double b_ert, double a_average, double b_average) {
  MannWhitney result = test;
  result.exact = false;
  const auto n1 = static_cast<double>(a_runs), n2 = static_cast<double>(b_runs);
  const double z = (n1 * n2 / 2 - test.u) / std::sqrt(n1 * n2 * (n1 + n2 + 1) / 12);
  const boost::math::normal_distribution<double> normal;
  result.p = std::isfinite(z) ? 2 * boost::math::cdf(boost::math::complement(normal, std::fabs(z)))
                              : 1.0;
  const bool a_better = z > 0;
  const double ert_better = a_better ? a_ert : b_ert, ert_worse = a_better ? b_ert : a_ert;
  const double avg_better = a_better ? a_average : b_average;
  const double avg_worse = a_better ? b_average : a_average;
  // The p-value stands only if ERT and average evaluations both side with the ranks; otherwise, or
  // if a NaN is involved, it becomes 1.
  if (!(ert_better <= ert_worse && avg_better < avg_worse)) result.p = 1;
  return result;
}

std::string verdict_text(const Verdict& verdict, std::string_view first, std::string_view second) {
  const std::string ahead(verdict.first_ahead ? first : second);
  const std::string behind(verdict.first_ahead ? second : first);
  switch (verdict.kind) {
    case Verdict::Kind::better:
      return ahead + " better";
    case Verdict::Kind::disagree:
      return "no verdict: ranks favour " + ahead + ", ERT favours " + behind;
    case Verdict::Kind::no_difference:
      break;
  }
  return "no significant difference";
}

// The smallest p is multiplied by m, the next by m - 1 and so on, capped at 1, and the running
// maximum keeps the results in the order of the p-values. For 0.01, 0.04, 0.03 the products 0.03,
// 0.06 and 0.04 become 0.03, 0.06, 0.06, returned in input order.
std::vector<double> holm_adjust(std::span<const double> p) {
  const std::size_t m = p.size();
  std::vector<std::size_t> order(m);
  for (std::size_t i = 0; i < m; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return p[x] < p[y]; });
  std::vector<double> adjusted(m);
  double running = 0;
  for (std::size_t j = 0; j < m; ++j) {
    running = std::max(running, std::min(1.0, static_cast<double>(m - j) * p[order[j]]));
    adjusted[order[j]] = running;
  }
  return adjusted;
}

std::vector<EcdfStep> runtime_ecdf(std::span<const RunEntry> runs, std::span<const double> ladder,
                                   bool per_dimension) {
  std::vector<double> reached;
  for (const RunEntry& run : runs) {
    for (double error : ladder) {
      if (const auto hit = first_hit(run, error)) {
        const auto x = static_cast<double>(*hit);
        reached.push_back(per_dimension ? x / run.dim() : x);
      }
    }
  }
  std::sort(reached.begin(), reached.end());
  const double pairs = static_cast<double>(runs.size()) * static_cast<double>(ladder.size());
  std::vector<EcdfStep> steps;
  for (std::size_t i = 0; i < reached.size(); ++i) {
    // Only the last of equal values makes a step, with all of them counted: 10, 10, 20 out of 4
    // pairs give (10, 0.5) and (20, 0.75).
    if (i + 1 < reached.size() && reached[i + 1] == reached[i]) continue;
    steps.push_back({reached[i], static_cast<double>(i + 1) / pairs});
  }
  return steps;
}

std::vector<long long> fixed_budgets(int dim, long long max_budget) {
  std::vector<long long> budgets;
  // For dim = 2 and a maximum of 5000 this gives 20, 200 and 2000. The test on dim is also what
  // ends the loop for 0, since 0 times 10 would never pass the maximum.
  for (long long b = 10LL * dim; dim > 0 && b <= max_budget; b *= 10) budgets.push_back(b);
  return budgets;
}

Quartiles quartiles_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {quantile_sorted(values, 0.25), quantile_sorted(values, 0.5),
          quantile_sorted(values, 0.75)};
}

}  // namespace fringe::compare
