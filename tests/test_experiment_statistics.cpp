// Statistics over the runs of an objective.
#include <cmath>

#include "experiment/history.hpp"
#include "experiment/statistics.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::experiment;
using namespace fringe::test;

TEST(Statistics, SpreadOfSamples) {
  struct Case {
    std::vector<double> values;
    Spread expected;
  };
  // The deviation divides by one less than the sample size. For 3, 1, 4, 2 the squares around 2.5
  // add up to 5, giving the root of 5/3; for 2, 9, 4 they add up to 26, giving the root of 13. A
  // single value yields 0 instead of 0/0. An even count takes the mean of the middle two as
  // median.
  const Case cases[] = {
      {{3, 1, 4, 2}, {1, 4, 2.5, 2.5, std::sqrt(5.0 / 3.0)}},
      {{7}, {7, 7, 7, 7, 0}},
      {{2, 9, 4}, {2, 9, 5, 4, std::sqrt(13.0)}},
  };
  for (const Case& c : cases) {
    const Spread s = spread_of(c.values);
    EXPECT_EQ(s.best, c.expected.best);
    EXPECT_EQ(s.worst, c.expected.worst);
    EXPECT_DOUBLE_EQ(s.mean, c.expected.mean);
    EXPECT_EQ(s.median, c.expected.median);
    EXPECT_NEAR(s.std, c.expected.std, 1e-15);
  }
  // NaN ranks behind every number, so it becomes the worst value and cannot hide the best.
  const Spread with_nan = spread_of(std::vector<double>{1, kNaN, 0});
  EXPECT_EQ(with_nan.best, 0);
  EXPECT_TRUE(std::isnan(with_nan.worst));
  EXPECT_TRUE(std::isnan(spread_of({}).median));
}

RunRecord record(double best, long long evaluations, std::optional<long long> to_target) {
  RunRecord r;
  r.best_fitness = best;
  r.evaluations = evaluations;
  r.target_evaluations = to_target;
  return r;
}

TEST(Statistics, SuccessRateAndExpectedRunningTime) {
  const std::vector<RunRecord> mixed = {record(1.0, 100, 40), record(1.5, 300, std::nullopt),
                                        record(1.0, 80, 80), record(2.0, 300, std::nullopt)};
  // Unsuccessful runs add their full cost to the expected running time: 100 + 300 + 80 + 300 is
  // 780, over 2 successes 390. The mean to success uses only the counts at which the target was
  // reached, (40 + 80) / 2.
  const Summary s = summarise(mixed, 1.0);
  EXPECT_EQ(s.successes, 2);
  EXPECT_EQ(s.success_rate, 0.5);
  EXPECT_EQ(s.evaluations, 780);
  EXPECT_EQ(s.ert, 390.0);  // all evaluations / successes
  ASSERT_TRUE(s.mean_evaluations_to_success);
  EXPECT_EQ(*s.mean_evaluations_to_success, 60.0);
  EXPECT_EQ(s.error.best, 0.0);
  EXPECT_EQ(s.error.worst, 1.0);

  const Summary none = summarise(std::vector<RunRecord>{record(5, 10, std::nullopt)}, 0);
  EXPECT_EQ(none.successes, 0);
  // Without a success the expected time is infinite, while the mean is absent.
  EXPECT_TRUE(std::isinf(none.ert));
  EXPECT_FALSE(none.mean_evaluations_to_success);
}

TEST(Statistics, ABestBelowTheKnownMinimumIsNeverASuccess) {
  // Known minimum 1, tolerance 1e-6: 1 - 1e-7 is within it, 0.5 is not (and reached the
  // target all the same, as a cancelled value would).
  const std::vector<RunRecord> runs = {record(1.0, 100, 40), record(1.0 - 1e-7, 100, 50),
                                       record(0.5, 100, 30), record(-1e300, 100, 20)};
  const Summary s = summarise(runs, 1.0, 1e-6);
  EXPECT_EQ(s.successes, 2);
  EXPECT_EQ(s.below_minimum, 2);
  // The two runs below the minimum are left out of this mean, (40 + 50) / 2, but their evaluations
  // still count in the 400 on the next line.
  EXPECT_EQ(s.mean_evaluations_to_success, 45.0);
  EXPECT_EQ(s.ert, 400.0 / 2);
  EXPECT_TRUE(below_known_minimum(0.5, 1.0, 1e-6));
  EXPECT_FALSE(below_known_minimum(1.0 - 1e-7, 1.0, 1e-6));
  EXPECT_FALSE(below_known_minimum(kNaN, 1.0, 1e-6));
}

TEST(Statistics, ConvergenceBandQuartilesPerCheckpoint) {
  // Runs of 100 evaluations, run k 10 + k at the checkpoints 50 and 100, run 0 alone with a
  // value (10) at 20 and 3 at 100; NaN (no value yet) is left out, and where none is left
  // (at 10) the band is NaN.
  const std::vector<long long> counts{10, 20, 50, 100};
  std::vector<RunRecord> runs(5);
  for (int k = 0; k < 5; ++k) {
    RunRecord& r = runs[static_cast<std::size_t>(k)];
    r.evaluations = 100;
    r.trace = checkpoint_steps(
        std::vector<double>{kNaN, k == 0 ? 10 : kNaN, 10.0 + k, k == 0 ? 3 : 10.0 + k}, 100,
        counts);
  }
  const ConvergenceBand band = convergence_band(runs, counts, 10);
  const struct {
    const std::vector<double>& got;
    std::vector<double> want;  // from the second checkpoint on
  } quartiles[] = {{band.q1, {0, 1, 1}}, {band.median, {0, 2, 2}}, {band.q3, {0, 3, 3}}};
  for (const auto& q : quartiles) {
    ASSERT_EQ(q.got.size(), 4u);
    EXPECT_TRUE(std::isnan(q.got[0]));
    EXPECT_EQ(std::vector<double>(q.got.begin() + 1, q.got.end()), q.want);
  }
}

}  // namespace
