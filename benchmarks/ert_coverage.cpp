// fringe_ert_coverage: how often the comparison's ERT interval covers the true ERT, by
// simulation on synthetic runtimes whose ERT is known. A run succeeds with probability p;
// a successful run takes a lognormal number of evaluations (median 1000, log-sd sigma), an
// unsuccessful one the budget of 10,000 (as the tool's runs do) or, in the last scenario, a
// uniform share of it in [5000, 10000]. The true ERT is m_s + m_f (1 - p) / p with m_s =
// 1000 exp(sigma^2 / 2) and m_f the mean cost of a failure (infinite at p = 0). For each
// scenario, number of runs and p, `--reps` samples of runs are drawn; the table gives the
// share of samples with a two-sided interval (at least one success), the coverage of the
// interval compare ships (compare::ert_with_interval) over all samples (one-sided without a
// success; a sample without any interval would count as not covered) and among those with
// a success, its median width (upper / lower) there, and, beside it, the coverage of the
// percentile bootstrap of the runs (1000 resamples) that the tool printed before, among the
// samples with a success (it gives no interval without one).
// Prints a Markdown table; docs/comparisons.md ("Which figure for which question") holds
// its output.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "compare/statistics.hpp"

namespace {

using fringe::compare::Runtime;

struct Scenario {
  const char* name;
  double sigma;           // log-sd of a successful run's evaluations
  bool variable_failure;  // failures cost U[5000, 10000] instead of 10000
};

constexpr double kBudget = 10'000;
constexpr double kMedian = 1'000;

// The percentile bootstrap of the runs' ERT (a sample without success counts +inf), at 95%.
fringe::compare::Interval percentile_bootstrap(const std::vector<Runtime>& runs,
                                               std::mt19937_64& engine) {
  constexpr int kResamples = 1000;
  std::vector<double> erts(kResamples);
  std::vector<Runtime> sample(runs.size());
  for (double& value : erts) {
    for (Runtime& r : sample) r = runs[engine() % runs.size()];
    value = fringe::compare::ert(sample);
  }
  std::sort(erts.begin(), erts.end());
  return {fringe::compare::quantile_sorted(erts, 0.025),
          fringe::compare::quantile_sorted(erts, 0.975)};
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 2000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--reps" && i + 1 < argc) {
      reps = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: fringe_ert_coverage [--reps N]\n");
      return 2;
    }
  }
  if (reps < 1) {
    std::fprintf(stderr, "fringe_ert_coverage: --reps must be at least 1\n");
    return 2;
  }
  const Scenario scenarios[] = {{"failures at budget, sigma 0.5", 0.5, false},
                                {"failures at budget, sigma 1", 1.0, false},
                                {"failures U[B/2, B], sigma 1.5", 1.5, true}};
  std::printf("| runtimes | runs | p | with a success | coverage, all samples | coverage with a "
              "success | median upper/lower | bootstrap coverage |\n"
              "|---|---|---|---|---|---|---|---|\n");
  double worst = 1, worst_all = 1;
  for (const Scenario& sc : scenarios) {
    const double m_s = kMedian * std::exp(sc.sigma * sc.sigma / 2);
    const double m_f = sc.variable_failure ? 0.75 * kBudget : kBudget;
    for (int n : {15, 75}) {
      for (double p : {0.0, 0.01, 0.05, 0.1, 0.2, 0.3, 0.5, 0.7, 0.9, 0.95, 1.0}) {
        const double truth = p > 0 ? m_s + m_f * (1 - p) / p : INFINITY;
        std::mt19937_64 engine(static_cast<std::uint64_t>(n * 1000 + std::lround(p * 100)) +
                               static_cast<std::uint64_t>(&sc - scenarios) * 1'000'000);
        std::lognormal_distribution<double> success(std::log(kMedian), sc.sigma);
        std::uniform_real_distribution<double> failure(kBudget / 2, kBudget), unit(0, 1);
        int shown = 0, covered = 0, covered_all = 0, boot_covered = 0;
        std::vector<double> widths;
        std::vector<Runtime> runs(static_cast<std::size_t>(n));
        for (int k = 0; k < reps; ++k) {
          for (Runtime& r : runs) {
            r.reached = unit(engine) < p;
            const double x = r.reached              ? success(engine)
                             : sc.variable_failure ? failure(engine)
                                                   : kBudget;
            r.evaluations = std::max(1LL, std::llround(x));
          }
          const fringe::compare::ErtEstimate e =
              fringe::compare::ert_with_interval(runs, kBudget);
          const bool in = e.has_interval && e.interval.lower <= truth && truth <= e.interval.upper;
          covered_all += in ? 1 : 0;
          if (e.successes == 0) continue;
          ++shown;
          covered += in ? 1 : 0;
          widths.push_back(e.interval.lower > 0 ? e.interval.upper / e.interval.lower
                                                : INFINITY);
          const fringe::compare::Interval b = percentile_bootstrap(runs, engine);
          boot_covered += b.lower <= truth && truth <= b.upper ? 1 : 0;
        }
        std::sort(widths.begin(), widths.end());
        const double coverage = shown > 0 ? static_cast<double>(covered) / shown : NAN;
        const double coverage_all = static_cast<double>(covered_all) / reps;
        if (shown > 0) worst = std::min(worst, coverage);
        worst_all = std::min(worst_all, coverage_all);
        std::printf("| %s | %d | %.2f | %.3f | %.3f | %.3f | %.3g | %.3f |\n", sc.name, n, p,
                    static_cast<double>(shown) / reps, coverage_all, coverage,
                    widths.empty() ? NAN : fringe::compare::quantile_sorted(widths, 0.5),
                    shown > 0 ? static_cast<double>(boot_covered) / shown : NAN);
      }
    }
  }
  std::printf("\nsmallest coverage over all samples: %.3f; among samples with a success: %.3f "
              "(%d samples a cell)\n",
              worst_all, worst, reps);
  return 0;
}
