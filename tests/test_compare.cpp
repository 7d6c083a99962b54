// The comparison's statistics against values computed independently (scipy 1.10 and numpy,
// offline; the commands are next to each table), and the table built from them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "compare/statistics.hpp"
#include "compare/table.hpp"

namespace {

using namespace fringe::compare;
constexpr double kInf = std::numeric_limits<double>::infinity();

// A run of `algorithm` on function `id` whose best improved as `trace` says (evaluation,
// best value) and which made `evaluations` evaluations in all.
fringe::compare::RunEntry make_run(std::string algorithm, std::string function, int id, int dim,
                                   std::vector<fringe::Improvement> trace, long long evaluations,
                                   double known_minimum = 0, int instance = 1) {
  auto group = std::make_shared<RunGroup>();
  group->algorithm = std::move(algorithm);
  group->function = std::move(function);
  group->function_id = id;
  group->dim = dim;
  group->instance = instance;
  group->known_minimum = known_minimum;
  fringe::compare::RunEntry run;
  run.group = std::move(group);
  run.evaluations = evaluations;
  run.best_value = trace.empty() ? 1.0 / 0.0 : trace.back().best;
  run.trace = std::move(trace);
  return run;
}

// `run` with its group changed by `change` (a group of its own now).
template <class Change>
void regroup(RunEntry& run, Change change) {
  auto group = std::make_shared<RunGroup>(*run.group);
  change(*group);
  run.group = std::move(group);
}

// Two runs of known traces against the ladder 10, 1, 0.1 (known minimum 0).
std::vector<RunEntry> two_runs() {
  return {make_run("a", "f", 1, 2, {{5, 20}, {10, 5}, {40, 0.5}}, 100),
          make_run("a", "f", 1, 2, {{3, 0.05}}, 50)};
}

TEST(RunViews, HitsErrorsAtBudgetsAndTheRuntimeDistribution) {
  const std::vector<RunEntry> runs = two_runs();
  EXPECT_EQ(first_hit(runs[0], 10), 10);
  EXPECT_EQ(first_hit(runs[0], 0.5), 40);
  EXPECT_FALSE(first_hit(runs[0], 0.1).has_value());
  EXPECT_EQ(error_at(runs[0], 4), kInf);
  EXPECT_EQ(error_at(runs[0], 39), 5);
  EXPECT_EQ(error_at(runs[0], 1000), 0.5);
  RunEntry shifted = runs[0];
  regroup(shifted, [](RunGroup& g) { g.known_minimum = -1; });
  EXPECT_EQ(first_hit(shifted, 1.5), 40);
  EXPECT_EQ(final_error(shifted), 1.5);

  const std::vector<double> ladder{10, 1, 0.1};
  const std::vector<EcdfStep> steps = runtime_ecdf(runs, ladder, false);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].x, 3);
  EXPECT_DOUBLE_EQ(steps[0].fraction, 3.0 / 6);
  EXPECT_EQ(steps[1].x, 10);
  EXPECT_DOUBLE_EQ(steps[1].fraction, 4.0 / 6);
  EXPECT_EQ(steps[2].x, 40);
  EXPECT_DOUBLE_EQ(steps[2].fraction, 5.0 / 6);
  const std::vector<EcdfStep> per_dim = runtime_ecdf(runs, ladder, true);
  EXPECT_EQ(per_dim[2].x, 20);

  EXPECT_EQ(fixed_budgets(2, 3000), (std::vector<long long>{20, 200, 2000}));
  EXPECT_TRUE(fixed_budgets(5, 49).empty());
}

TEST(RunViews, LadderTargetsFixedBudgetTableAndEcdfData) {
  EXPECT_EQ(ladder_targets(std::vector<double>{10, 1, 0}, 3), (std::vector<double>{13, 4, 3}));

  std::vector<RunEntry> runs = two_runs();
  // Budget 20 (10 dim; 200 is past both runs): errors 5 and 0.05, median 2.525.
  const std::string table = fixed_budget_table(runs);
  EXPECT_NE(table.find("\nf             2    a                    20           2.525 ["),
            std::string::npos)
      << table;
  EXPECT_EQ(table.find("\nf             2    a                    200 "), std::string::npos)
      << table;

  // An algorithm whose runs stopped early keeps its rows up to the budget the runs had, with
  // the error it ended at; the rows of the others go as far.
  std::vector<RunEntry> early = runs;
  early.push_back(make_run("stops", "f", 1, 2, {{5, 1e-9}}, 5));
  early.push_back(make_run("stops", "f", 1, 2, {{9, 1e-10}}, 9));
  early.push_back(make_run("stops", "g", 2, 2, {{9, 1e-10}}, 9));
  early.push_back(make_run("runs on", "g", 2, 2, {{3, 1.0}}, 2000));
  for (RunEntry& run : early) {
    if (run.function() == "f") regroup(run, [](RunGroup& g) { g.budget = 200; });
  }
  const std::string both = fixed_budget_table(early);
  for (const char* row : {"\nf             2    a                    200          0.275 [",
                          "\nf             2    stops                20           5.5e-10 [",
                          "\nf             2    stops                200          5.5e-10 [",
                          "\ng             2    stops                2000         1e-10 [",
                          "\ng             2    runs on              2000         1 ["}) {
    EXPECT_NE(both.find(row), std::string::npos) << row << "\n" << both;
  }
  EXPECT_EQ(both.find("\nf             2    stops                2000 "), std::string::npos)
      << both;

  runs.push_back(make_run("b", "f", 1, 2, {{7, 0.5}}, 10));
  EXPECT_EQ(ecdf_data(runs, std::vector<double>{10, 1, 0.1}, false),
            "# a\n3 0.5\n10 0.66666666666666663\n40 0.83333333333333337\n\n\n"
            "# b\n7 0.66666666666666663\n");
}

TEST(RunViews, SolvedFractionIsTheEcdfAtTheBudgetPerDimension) {
  // At n = 2: a's two runs on f reach 5 of their 6 (run, target) pairs, its run on g none;
  // b's run on f reaches 2 of 3. At n = 5 only b ran, on g, and reached all three.
  std::vector<RunEntry> runs = two_runs();
  runs.push_back(make_run("a", "g", 2, 2, {{4, 50}}, 100));
  runs.push_back(make_run("b", "f", 1, 2, {{7, 0.5}}, 10));
  runs.push_back(make_run("b", "g", 2, 5, {{9, 0.01}}, 10, 0, 3));
  const std::vector<double> ladder{10, 1, 0.1};
  const std::vector<SolvedFraction> fractions = solved_fractions(runs, ladder);
  ASSERT_EQ(fractions.size(), 3u);
  const struct {
    int dim;
    const char* algorithm;
    int functions, runs;
    double fraction;
  } expected[] = {{2, "a", 2, 3, 5.0 / 9}, {2, "b", 1, 1, 2.0 / 3}, {5, "b", 1, 1, 1.0}};
  for (std::size_t i = 0; i < fractions.size(); ++i) {
    const SolvedFraction& f = fractions[i];
    EXPECT_EQ(f.dim, expected[i].dim);
    EXPECT_EQ(f.algorithm, expected[i].algorithm);
    EXPECT_EQ(f.functions, expected[i].functions);
    EXPECT_EQ(f.runs, expected[i].runs);
    EXPECT_DOUBLE_EQ(f.fraction, expected[i].fraction);
    // What the runtime ECDF of those runs ends at.
    std::vector<RunEntry> own;
    for (const RunEntry& r : runs) {
      if (r.dim() == f.dim && r.algorithm() == f.algorithm) own.push_back(r);
    }
    EXPECT_EQ(f.fraction, runtime_ecdf(own, ladder, true).back().fraction);
  }
  EXPECT_EQ(solved_fraction_table(runs, ladder),
            "dim  functions  runs  a      b\n"
            "2    2          3     0.556  0.667\n"
            "5    1          1     -      1.000\n");
}

TEST(Ert, AllEvaluationsOverSuccesses) {
  const std::vector<Runtime> runs{{100, true}, {200, true}, {1000, false}, {1000, false}};
  EXPECT_EQ(ert(runs), 1150);
  EXPECT_EQ(ert(std::vector<Runtime>{{1000, false}}), kInf);
  const std::vector<RunEntry> two = two_runs();
  const std::vector<Runtime> at_tenth = runtimes(two, 0.1);
  ASSERT_EQ(at_tenth.size(), 2u);
  EXPECT_FALSE(at_tenth[0].reached);
  EXPECT_EQ(at_tenth[0].evaluations, 100);
  EXPECT_EQ(ert(at_tenth), 103);
}

TEST(Ert, IntervalFromWilsonsRateAndStudentsMeans) {
  // Worked by hand (z = 1.959963984540054; t(0.975) = 12.706204736174704 at 1 degree of
  // freedom, 2.7764451051977987 at 4): lower = max(1, m_s - h_s) + max(1, m_f - h_f)(1 - p_u)/p_u,
  // upper = (m_s + h_s) + (m_f + h_f)(1 - p_l)/p_l with [p_l, p_u] Wilson's interval.
  struct Case {
    const char* name;
    std::vector<Runtime> runs;
    double failure_cost;
    double lower, upper;
  };
  const std::vector<Case> cases{
      // m_s 150 +- 635.3 (never below 1 evaluation), m_f 1000 without spread, Wilson(2, 4)
      {"two of four", {{100, true}, {200, true}, {1000, false}, {1000, false}}, 0,
       177.52455493515296, 6450.244502567706},
      // every run succeeds: an unsuccessful run would cost the budget (2000), Wilson(5, 5)
      {"five of five, budget known",
       {{80, true}, {100, true}, {120, true}, {90, true}, {110, true}}, 2000, 80.36756838522439,
       1656.2159598924263},
      // ... or, with no budget known, as much as the longest run (120)
      {"five of five, no budget",
       {{80, true}, {100, true}, {120, true}, {90, true}, {110, true}}, 0, 80.36756838522439,
       211.82744331143465},
      // one success: its runtime has no spread; m_f 1000 +- 175.6, Wilson(1, 6)
      {"one of six",
       {{300, true}, {1000, false}, {1000, false}, {800, false}, {1200, false}, {1000, false}},
       5000, 938.5934845875134, 38241.40692405078},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ErtEstimate e = ert_with_interval(c.runs, c.failure_cost);
    EXPECT_EQ(e.ert, ert(c.runs));
    ASSERT_TRUE(e.has_interval);
    EXPECT_EQ(no_interval_reason(e), "");
    EXPECT_NEAR(e.interval.lower, c.lower, 1e-9 * c.lower);
    EXPECT_NEAR(e.interval.upper, c.upper, 1e-9 * c.upper);
    EXPECT_LE(e.interval.lower, e.ert);
    EXPECT_GE(e.interval.upper, e.ert);
  }
  // Identical successes and failures at the budget: only the rate is uncertain.
  const ErtEstimate same = ert_with_interval(std::vector<Runtime>(5, {40, true}), 40);
  EXPECT_EQ(same.interval.lower, 40);
  EXPECT_EQ(same.interval.upper, 40 + 40 * (1 - 0.5655175352168251) / 0.5655175352168251);
  // No success: one-sided, from a success of 1 evaluation at Wilson's upper rate (0.4345 for
  // 0 of 5) to infinity, which is where the truth lies when the rate is 0.
  const ErtEstimate none = ert_with_interval(std::vector<Runtime>(5, {40, false}), 40);
  EXPECT_EQ(none.ert, kInf);
  ASSERT_TRUE(none.has_interval);
  const double upper_rate = wilson_interval(0, 5).upper;
  EXPECT_NEAR(upper_rate, 1 - 0.5655175352168251, 1e-15);
  EXPECT_EQ(none.interval.lower, 1 + 40 * (1 - upper_rate) / upper_rate);
  EXPECT_EQ(none.interval.upper, kInf);
  // A single run: no interval, and the row says why.
  const ErtEstimate one = ert_with_interval(std::vector<Runtime>{{40, true}}, 40);
  EXPECT_EQ(one.ert, 40);
  EXPECT_FALSE(one.has_interval);
  EXPECT_EQ(no_interval_reason(one), "one run");
}

// COCO's dispersion from simulated restarts: where every run succeeded the samples are each
// runtime equally often (the figures cocopp prints, as its prctile reads them: checked with a
// transcription of its rules in Python, offline); otherwise samples whose mean is the ERT,
// the same bits for the same runs in any order, none without a success.
TEST(Dispersion, SimulatedRestartsAsCocosTables) {
  struct Case {
    const char* name;
    std::vector<Runtime> runs;
    int samples;
    double p10, p50, p90;
  };
  const std::vector<Case> exact{
      // 1001 samples, 143 of each: indices 99.6, 500, 900.4
      {"seven", {{120, true}, {80, true}, {90, true}, {100, true}, {110, true}, {300, true},
                 {1000, true}}, 1001, 80, 110, 1000},
      // 15 runs as COCO's: 67 of each, the same as cocopp's 30 samples (2 of each) give
      {"fifteen", {{10, true}, {20, true}, {30, true}, {40, true}, {50, true}, {60, true},
                   {70, true}, {80, true}, {90, true}, {100, true}, {110, true}, {120, true},
                   {130, true}, {140, true}, {150, true}}, 1005, 20, 80, 140},
      {"one run", {{7, true}}, 1000, 7, 7, 7},
  };
  for (const Case& c : exact) {
    SCOPED_TRACE(c.name);
    const Dispersion d = restart_dispersion(c.runs);
    ASSERT_TRUE(d.has);
    EXPECT_EQ(d.samples, c.samples);
    EXPECT_EQ(d.p10, c.p10);
    EXPECT_EQ(d.p50, c.p50);
    EXPECT_EQ(d.p90, c.p90);
  }
  // Failures: 3 of 12 succeed, failures cost 5000. Runtimes of restarts are 5000 k + s, k
  // failures before the success (geometric, mean 3): samples average the ERT.
  std::vector<Runtime> runs;
  for (int k = 0; k < 9; ++k) runs.push_back({5000, false});
  for (long long e : {400, 600, 800}) runs.push_back({e, true});
  for (const int samples : {1000, 20000}) {
    SCOPED_TRACE(samples);
    const Dispersion d = restart_dispersion(runs, samples);
    ASSERT_TRUE(d.has);
    EXPECT_EQ(d.samples, samples % 12 == 0 ? samples : (samples / 12 + 1) * 12);
    EXPECT_LT(d.p10, d.p50);
    EXPECT_LT(d.p50, d.p90);
    // With 1/4 successes, P(no failure first) = 1/4 > 10%: p10 is a bare success's runtime
    // or one restart; p90 about 8 restarts (P(k >= 8) = 0.75^8 = 0.10).
    EXPECT_LE(d.p10, 5800);
    EXPECT_GT(d.p90, 5000 * 6);
    EXPECT_LT(d.p90, 5000 * 10);
    std::vector<Runtime> reversed(runs.rbegin(), runs.rend());
    const Dispersion again = restart_dispersion(reversed, samples);
    EXPECT_EQ(again.p10, d.p10);
    EXPECT_EQ(again.p50, d.p50);
    EXPECT_EQ(again.p90, d.p90);
  }
  // The samples' mean is the ERT: by the median of 20000 samples against the exact median of
  // the restart distribution (k = 2 failures first, P(k <= 2) = 0.578): 10000 + a success.
  const Dispersion many = restart_dispersion(runs, 20000);
  EXPECT_GE(many.p50, 10400);
  EXPECT_LE(many.p50, 10800);
  // No success: nothing to draw.
  EXPECT_FALSE(restart_dispersion(std::vector<Runtime>(4, {100, false})).has);
  EXPECT_FALSE(restart_dispersion({}).has);
}

// cocopp's p of the same ranks (scipy 1.10: 2 * norm.sf(|z|), z = (n1 n2 / 2 - u) /
// sqrt(n1 n2 (n1 + n2 + 1) / 12)), and 1 wherever the one ahead by ranks has a larger ERT or
// no fewer evaluations per run: as where neither reached the target and both spent the
// budget, the pairs cocopp drops.
TEST(MannWhitney, CocoppsPValueOfTheSameRanks) {
  struct Case {
    std::size_t n1, n2;
    double u;
    double ert1, ert2, average1, average2;
    double p;
  };
  const Case cases[] = {
      {3, 3, 0, 100, 200, 100, 200, 0.049534613435626706},  // the first ahead, and faster
      {15, 15, 60.5, 900, 1000, 800, 900, 0.03101661143801677},
      {10, 12, 100, 500, 400, 500, 400, 0.008351423441556883},  // the second ahead
      {3, 3, 0, 300, 200, 100, 200, 1},                          // ahead, but a larger ERT
      {3, 3, 0, 100, 100, 200, 200, 1},                          // the same effort
      {15, 15, 60.5, kInf, kInf, 3000, 3000, 1},  // neither succeeds: both at the budget
      {15, 15, 60.5, kInf, kInf, 2900, 3000, 0.03101661143801677},  // one stopped early
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.u);
    MannWhitney test;
    test.u = c.u;
    test.p = 0.5;
    const MannWhitney theirs =
        cocopp_ranksum(test, c.n1, c.n2, c.ert1, c.ert2, c.average1, c.average2);
    EXPECT_NEAR(theirs.p, c.p, 1e-14);
    EXPECT_EQ(theirs.u, c.u);
  }
}

TEST(Ert, PerTargetOfTheLadderChargesFailuresTheBudget) {
  std::vector<RunEntry> runs = two_runs();
  const std::vector<double> ladder{10, 1, 0.1};
  std::vector<ErtEstimate> estimates = ert_per_target(runs, ladder);
  ASSERT_EQ(estimates.size(), 3u);
  EXPECT_EQ(estimates[0].ert, (10 + 3) / 2.0);
  EXPECT_EQ(estimates[1].ert, (40 + 3) / 2.0);
  EXPECT_EQ(estimates[2].ert, 100 + 3);
  EXPECT_EQ(estimates[2].successes, 1);
  for (std::size_t t = 0; t < ladder.size(); ++t) {
    const ErtEstimate alone = ert_with_interval(runtimes(runs, ladder[t]));
    EXPECT_EQ(estimates[t].interval.lower, alone.interval.lower) << t;
    EXPECT_EQ(estimates[t].interval.upper, alone.interval.upper) << t;
  }
  // Both runs reach 10: without a failure observed, the upper end charges a failure the
  // runs' budget once it is known, not the longest run.
  for (RunEntry& run : runs) regroup(run, [](RunGroup& g) { g.budget = 5000; });
  EXPECT_EQ(largest_budget(runs), 5000);
  estimates = ert_per_target(runs, ladder);
  EXPECT_EQ(estimates[0].interval.upper,
            ert_with_interval(runtimes(runs, 10), 5000).interval.upper);
  EXPECT_GT(estimates[0].interval.upper,
            ert_with_interval(runtimes(runs, 10)).interval.upper);
}

TEST(Quantiles, LinearInterpolationAsNumpy) {
  // np.quantile([3, 1, 4, 1.5, 9, 2.6, 5], [.025, .25, .5, .75, .975])
  const Quartiles q = quartiles_of({3.0, 1.0, 4.0, 1.5, 9.0, 2.6, 5.0});
  EXPECT_DOUBLE_EQ(q.q1, 2.05);
  EXPECT_DOUBLE_EQ(q.median, 3.0);
  EXPECT_DOUBLE_EQ(q.q3, 4.5);
  const std::vector<double> sorted{1.0, 1.5, 2.6, 3.0, 4.0, 5.0, 9.0};
  EXPECT_DOUBLE_EQ(quantile_sorted(sorted, 0.025), 1.075);
  EXPECT_DOUBLE_EQ(quantile_sorted(sorted, 0.975), 8.399999999999999);
  EXPECT_EQ(quantile_sorted(std::vector<double>{1, kInf}, 0.5), kInf);
  EXPECT_EQ(quantile_sorted(std::vector<double>{1, kInf}, 0.0), 1);
}

TEST(Wilson, MatchesTheScoreInterval) {
  // p = k/n, z = scipy.stats.norm.ppf(0.975); (p + z^2/2n)/(1 + z^2/n) -+
  // z/(1 + z^2/n) sqrt(p(1-p)/n + z^2/4n^2)
  struct Case {
    int k, n;
    double lower, upper;
  };
  for (const Case& c :
       {Case{0, 10, 0.0, 0.2775327998628892}, Case{7, 10, 0.39677814746114537, 0.8922087325936989},
        Case{15, 15, 0.7961166989641515, 1.0},
        Case{3, 31, 0.03346464416319736, 0.24899938443392836}}) {
    SCOPED_TRACE(std::to_string(c.k) + "/" + std::to_string(c.n));
    const Interval w = wilson_interval(c.k, c.n);
    EXPECT_NEAR(w.lower, c.lower, 1e-13);
    EXPECT_NEAR(w.upper, c.upper, 1e-13);
  }
}

TEST(MannWhitney, MatchesScipy) {
  // scipy.stats.mannwhitneyu(a, b, alternative='two-sided') (method 'auto'), scipy 1.10.1
  std::vector<double> lin7{0.31, 0.72, 0.05, 0.93, 0.44, 0.18, 0.66}, lin20, quad12, lin9, quad8,
      lin12;
  for (int i = 0; i < 8; ++i) quad8.push_back(0.11 * i + 0.003 * i * i);
  for (int i = 0; i < 12; ++i) lin12.push_back(0.3 + 0.07 * i);
  std::vector<double> step8, curve200;
  for (int i = 0; i < 8; ++i) step8.push_back(0.5 + 0.9 * i);
  for (int i = 0; i < 200; ++i) curve200.push_back(0.013 * i * std::sqrt(i));
  for (int i = 0; i < 20; ++i) lin20.push_back(0.12 + 0.037 * i);
  for (int i = 0; i < 12; ++i) quad12.push_back(0.1 * i * i + 0.013);
  for (int i = 0; i < 9; ++i) lin9.push_back(0.25 * i + 0.02);
  const double nan = std::nan("");
  struct Case {
    const char* name;
    std::vector<double> a, b;
    double u, p;
    bool exact;
  };
  const std::vector<Case> cases{
      {"exact, 5 and 6",
       {1.2, 3.4, 0.5, 2.2, 5.0},
       {2.1, 4.4, 6.3, 3.9, 7.7, 5.5},
       5,
       0.08225108225108226,
       true},
      {"exact, 7 and 20", lin7, lin20, 69, 0.9784489262750131, true},
      // 8 values still take the exact distribution (asymptotic: 0.08257927415232673)
      {"exact, 8 and 12", quad8, lin12, 25, 0.08249583234103358, true},
      {"exact, 8 and 200", step8, curve200, 332, 0.0036548466680680464, true},
      {"ties",
       {0, 0, 0, 1e-3, 2e-3, 0, 5, 5, 1, 0},
       {0, 1e-3, 1e-3, 2, 2, 3, 0, 4, 4, 4},
       36,
       0.29518814585277153,
       false},
      {"normal, 12 and 9", quad12, lin9, 77, 0.10981940881523716, false},
      // scipy with np.inf where NaN stands here
      {"NaN as +inf",
       {1, 2, 3, nan, 4, 5, 6, 7, 8},
       {kInf, kInf, 9, 10, 11, 0.5, 12, 13},
       15,
       0.047988968229705706,
       false},
      {"all equal", std::vector<double>(9, 2.0), std::vector<double>(8, 2.0), 36, 1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MannWhitney t = mann_whitney_u(c.a, c.b);
    EXPECT_EQ(t.u, c.u);
    EXPECT_NEAR(t.p, c.p, 1e-12 * c.p + 1e-15);
    EXPECT_EQ(t.exact, c.exact);
    // The test is symmetric in its p-value.
    EXPECT_NEAR(mann_whitney_u(c.b, c.a).p, t.p, 1e-15);
  }
}

TEST(Holm, StepDownAdjustment) {
  // Sorted 0.01, 0.03, 0.04, 0.5: 4 * 0.01, 3 * 0.03, max(0.09, 2 * 0.04), max(0.09, 0.5).
  const std::vector<double> adjusted = holm_adjust(std::vector<double>{0.01, 0.04, 0.03, 0.5});
  ASSERT_EQ(adjusted.size(), 4u);
  EXPECT_DOUBLE_EQ(adjusted[0], 0.04);
  EXPECT_DOUBLE_EQ(adjusted[1], 0.09);
  EXPECT_DOUBLE_EQ(adjusted[2], 0.09);
  EXPECT_DOUBLE_EQ(adjusted[3], 0.5);
  EXPECT_EQ(holm_adjust(std::vector<double>{0.6, 0.7}), (std::vector<double>{1.0, 1.0}));
}

// `count` runs of `algorithm` on f1 (dim 2): run r reaches `error` at evaluation
// at(r) and ends there, or, when at(r) is 0, never gets below `final` and ends at `budget`.
template <class At>
std::vector<RunEntry> runs_of(const std::string& algorithm, int count, At at, double error,
                              double final, long long budget) {
  std::vector<RunEntry> runs;
  for (int r = 0; r < count; ++r) {
    const long long hit = at(r);
    runs.push_back(hit > 0 ? make_run(algorithm, "f1", 1, 2, {{1, 50.0}, {hit, error}}, hit)
                           : make_run(algorithm, "f1", 1, 2, {{1, 50.0}, {2, final}}, budget));
  }
  return runs;
}

TEST(RuntimeTest, RanksRunsByEvaluationsThenByErrorAtTheCommonBudget) {
  // Both always succeed; "fast" needs 100-109 evaluations, "slow" 1000-1009, and the slow
  // one's final errors are the smaller: a test on final errors would favour it.
  const std::vector<RunEntry> fast =
      runs_of("fast", 10, [](int r) { return 100 + r; }, 9e-9, 0, 0);
  const std::vector<RunEntry> slow =
      runs_of("slow", 10, [](int r) { return 1000 + r; }, 1e-12, 0, 0);
  const RuntimeTest t = runtime_test(fast, slow, 1e-8);
  EXPECT_FALSE(t.common_budget.has_value());
  EXPECT_EQ(t.test.u, 0);
  EXPECT_LT(t.test.p, 1e-3);
  EXPECT_EQ(runtime_test(slow, fast, 1e-8).test.u, 100);

  // Mixed: successes rank first by evaluations, failures after them by error at the fewest
  // evaluations of a failure (1000 here), as the same test on values encoding that order.
  const std::vector<RunEntry> a = runs_of(
      "a", 10, [](int r) { return r < 7 ? 100LL * (r + 1) : 0LL; }, 1e-9, 0.5, 1000);
  const std::vector<RunEntry> b = runs_of(
      "b", 10, [](int r) { return r < 3 ? 50LL + 100 * r : 0LL; }, 1e-9, 0.1, 1000);
  const RuntimeTest mixed = runtime_test(a, b, 1e-8);
  ASSERT_TRUE(mixed.common_budget.has_value());
  EXPECT_EQ(*mixed.common_budget, 1000);
  const std::vector<double> va{100, 200, 300, 400, 500, 600, 700, 1e9 + 0.5, 1e9 + 0.5, 1e9 + 0.5};
  const std::vector<double> vb{50, 150, 250, 1e9 + 0.1, 1e9 + 0.1, 1e9 + 0.1, 1e9 + 0.1,
                               1e9 + 0.1, 1e9 + 0.1, 1e9 + 0.1};
  const MannWhitney expected = mann_whitney_u(va, vb);
  EXPECT_EQ(mixed.test.u, expected.u);
  EXPECT_EQ(mixed.test.p, expected.p);

  // A success later than the common budget counts as a failure there: "late" reaches the
  // target at 900 but has error 1 at 500, where "short" stopped with error 1e-3.
  std::vector<RunEntry> late, short_runs;
  for (int r = 0; r < 6; ++r) {
    late.push_back(make_run("late", "f1", 1, 2, {{1, 1.0}, {900, 1e-9}}, 900));
    short_runs.push_back(make_run("short", "f1", 1, 2, {{1, 50.0}, {400, 1e-3}}, 500));
  }
  const RuntimeTest cut = runtime_test(late, short_runs, 1e-8);
  EXPECT_EQ(cut.common_budget, 500);
  EXPECT_EQ(cut.test.u, 36) << "every late run ranks behind every short one";
}

TEST(Table, HolmOverEveryTestAndVerdictsThatAgreeWithTheErt) {
  // Three algorithms on two functions: six tests in one family.
  std::vector<RunEntry> runs;
  for (const auto& [id, f] : {std::pair<int, const char*>{1, "f1"}, {2, "f2"}}) {
    for (int r = 0; r < 10; ++r) {
      runs.push_back(make_run("fast", f, id, 2, {{1, 9.0}, {100 + r, 1e-9}}, 100 + r));
      runs.push_back(make_run("slow", f, id, 2, {{1, 9.0}, {300 + 7 * r, 1e-12}}, 300 + 7 * r));
      // "none" never succeeds but stops early (at 200) with a small error: by ranks it beats
      // "slow" at that budget, by ERT it cannot.
      runs.push_back(make_run("none", f, id, 2, {{1, 9.0}, {150, 1e-6}}, 200));
    }
  }
  const ComparisonStatistics stats = comparison_statistics(runs);
  ASSERT_EQ(stats.tests.size(), 6u);
  EXPECT_EQ(stats.pairs, 3);
  EXPECT_EQ(stats.groups, 2);
  EXPECT_EQ(test_family(stats),
            "all 6 tests of this table: 3 pairs of algorithms on 2 function-dimension groups");
  std::vector<double> p;
  for (const PairTest& t : stats.tests) p.push_back(t.test.test.p);
  const std::vector<double> holm = holm_adjust(p);
  for (std::size_t k = 0; k < stats.tests.size(); ++k) {
    const PairTest& t = stats.tests[k];
    SCOPED_TRACE(t.first + " vs " + t.second);
    EXPECT_EQ(t.holm_p, holm[k]);
    if (t.first == "fast") {
      EXPECT_EQ(t.verdict, "fast better");
    } else {
      EXPECT_EQ(t.verdict, "no verdict: ranks favour none, ERT favours slow");
    }
  }
  ASSERT_EQ(stats.rows.size(), 6u);
  EXPECT_EQ(stats.rows[0].instances, std::vector<int>{1});
  EXPECT_EQ(stats.rows[0].ert.successes, 10);
  const std::string table = comparison_table(runs);
  EXPECT_NE(table.find("Holm's correction over all 6 tests of this table"), std::string::npos)
      << table;
  EXPECT_NE(table.find("fast better"), std::string::npos) << table;
}

TEST(Table, ErtSuccessAndVerdictPerFunction) {
  std::vector<RunEntry> runs;
  for (int r = 0; r < 10; ++r) {
    // On f1, "good" reaches 1e-9 early and "poor" never gets below 1; on f2 they are equal.
    runs.push_back(make_run("poor", "f1", 1, 2, {{1, 50.0 + r}, {90, 1.0 + r}}, 1000));
    runs.push_back(
        make_run("good", "f1", 1, 2, {{1, 50.0}, {100 + 10 * r, 1e-9 * (r + 1) / 20}}, 1000));
    runs.push_back(make_run("poor", "f2", 2, 2, {{1, 3.0}}, 1000));
    runs.push_back(make_run("good", "f2", 2, 2, {{1, 3.0}}, 1000));
  }
  const std::string table = comparison_table(runs);
  // Wilson's upper rate for 0 of 10 is 0.2775: a failure costs 1000.
  EXPECT_NE(table.find("f1            2    poor                 1          10    inf [2604, inf]"),
            std::string::npos)
      << table;
  // The ten runtimes 100 .. 190 each drawn 100 times: p10 105, p90 185 (between neighbours).
  EXPECT_NE(table.find("f1            2    good                 1          10    145 (40) ["),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("10/10 = 1 [0.7225, 1]"), std::string::npos) << table;
  EXPECT_NE(table.find("0/10 = 0 [0, 0.2775]"), std::string::npos) << table;
  EXPECT_NE(table.find("f1            2    poor vs good"), std::string::npos) << table;
  EXPECT_NE(table.find("good better"), std::string::npos) << table;
  EXPECT_NE(table.find("f2            2    poor vs good                  U = 50       p = 1"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("no significant difference"), std::string::npos) << table;
  EXPECT_NE(table.find("(unsuccessful runs compared at 1000 evaluations)"), std::string::npos)
      << table;
  EXPECT_NE(table.find("Wilson's score interval for the success rate"), std::string::npos)
      << table;
  EXPECT_EQ(table, comparison_table(runs));
}

TEST(Table, ColumnsNeverRunIntoEachOther) {
  // Names longer than the usual columns, and ERTs whose interval takes 32 characters and
  // more: in every block of rows, each row's cells start where the first row's do, two
  // spaces at least apart.
  std::vector<RunEntry> runs;
  for (int r = 0; r < 12; ++r) {
    const bool reached = r % 2 == 0;
    const std::vector<fringe::Improvement> trace =
        reached ? std::vector<fringe::Improvement>{{1, 9.0}, {123457 + 1111 * r, 0.0}}
                : std::vector<fringe::Improvement>{{1, 9.0}};
    runs.push_back(make_run("an_algorithm_of_a_long_name", "a_function_of_a_long_name", 1, 1234,
                            trace, reached ? 123457 + 1111 * r : 1234567));
    runs.push_back(make_run("b", "a_function_of_a_long_name", 1, 1234, {{1, 1e-9}}, 1));
    runs.push_back(make_run("an_algorithm_of_a_long_name", "g", 2, 2, {{1, 1.0 + r}}, 30));
    runs.push_back(make_run("b", "g", 2, 2, {{1, 1e-9}}, 30));
  }
  std::size_t widest_interval = 0, blocks = 0;
  for (const std::string& table : {comparison_table(runs), fixed_budget_table(runs)}) {
    std::vector<std::size_t> starts;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::size_t> at{0};
      for (std::size_t i = line.find("  "); i != std::string::npos; i = line.find("  ", i)) {
        i = line.find_first_not_of(' ', i);
        if (i == std::string::npos) break;
        at.push_back(i);
      }
      if (at.size() < 4) {  // a blank line or a sentence: the next row starts a block
        starts.clear();
        continue;
      }
      if (starts.empty()) {
        starts = at;
        ++blocks;
      } else {
        EXPECT_EQ(at, starts) << line << "\n" << table;
      }
      if (at.size() == 7) widest_interval = std::max(widest_interval, at[6] - at[5] - 2);
    }
  }
  EXPECT_EQ(blocks, 3u) << "the table, the tests, the fixed budgets";
  EXPECT_GE(widest_interval, 32u) << comparison_table(runs);
}

}  // namespace
