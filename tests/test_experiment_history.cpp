// Checkpoints and the history mapped onto them.
#include <cmath>

#include "experiment/history.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::experiment;
using namespace fringe::test;

// Exact expectations cover the small cases, while the long axis is checked by its properties: both
// ends, strict growth and whole iterations in between.
TEST(Checkpoints, LogSpacedWholeIterationsEndingAtTheLastEvaluation) {
  struct Case {
    int NP, Max_iter;
    std::optional<long long> budget;
    std::vector<long long> expected;
  };
  // A budget cuts the axis short. With NP 10 and a budget of 25, iterations end at 10 and 20, and
  // 25 closes the list although it falls inside an iteration. A budget of 5 under NP 30 leaves
  // just that end.
  const Case cases[] = {
      {10, 3, std::nullopt, {10, 20, 30}},
      {10, 1000, 25, {10, 20, 25}},
      {30, 1000, 5, {5}},
      {4, 2, std::nullopt, {4, 8}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkpoints(c.NP, c.Max_iter, c.budget), c.expected) << c.NP << ' ' << c.Max_iter;
  }
  const std::vector<long long> full = checkpoints(30, 1000, std::nullopt);
  ASSERT_GE(full.size(), 20u);  // three decades, ten a decade, repeats dropped
  EXPECT_EQ(full.front(), 30);
  EXPECT_EQ(full.back(), 30000);
  for (std::size_t i = 1; i < full.size(); ++i) {
    EXPECT_LT(full[i - 1], full[i]);
    if (i + 1 < full.size()) {
      EXPECT_EQ(full[i] % 30, 0);
    }
  }
}

TEST(Checkpoints, BestSoFarIsTheLastIterationCompletedWithinEachCount) {
  // NP 10; stopped mid-way through iteration 3 after 35 evaluations.
  const std::vector<double> history = {5, 4, 3, 2};
  // A count of 19 holds one whole iteration of 10, so it reads entry 0. At 35, where the run
  // stopped, the last entry counts although its iteration is partial.
  const std::vector<long long> counts = {5, 10, 19, 20, 30, 35, 100};
  const std::vector<double> got = best_at_checkpoints(history, 10, 35, counts);
  const std::vector<double> expected = {kNaN, 5, 5, 4, 3, 2, 2};
  ASSERT_EQ(got.size(), expected.size());
  // The first expected value is NaN, which compares unequal to itself, hence the comparison by
  // bits.
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same_bits(got[i], expected[i])) << i;
  // Stopped during set-up: every count sees the one entry.
  EXPECT_EQ(best_at_checkpoints(std::vector<double>{7}, 30, 5, std::vector<long long>{5}),
            std::vector<double>{7});
}

}  // namespace
