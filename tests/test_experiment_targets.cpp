// The ladder of errors a comparison measures runtimes at: COCO's 51 by default, or --targets.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "experiment/targets.hpp"

namespace fringe::experiment {
namespace {

TEST(TargetLadder, DefaultIsFiftyOneLogSpacedErrors) {
  const std::vector<double> ladder = default_target_ladder();
  ASSERT_EQ(ladder.size(), 51u);
  // numpy: 10.0 ** np.linspace(2, -8, 51), which differs in the last bits
  EXPECT_EQ(ladder.front(), 100.0);
  EXPECT_NEAR(ladder[1], 63.09573444801933, 1e-13);
  EXPECT_NEAR(ladder[25], 1e-3, 1e-17);
  EXPECT_NEAR(ladder[49], 1.584893192461111e-08, 1e-21);
  EXPECT_EQ(ladder.back(), 1e-8);
  for (std::size_t i = 1; i < ladder.size(); ++i) EXPECT_LT(ladder[i], ladder[i - 1]);
}

// Without --targets a comparison measures the default's errors down to its --tol, never
// below: the runs stop there.
TEST(TargetLadder, DefaultStopsAtTheTolerance) {
  const std::vector<double> all = default_target_ladder();
  for (const double tol : {1e-8, 0.0, 1e-12, 1e-2, 0.05, 100.0}) {
    SCOPED_TRACE(tol);
    const std::vector<double> ladder = default_target_ladder(tol);
    std::vector<double> kept;
    for (const double e : all) {
      if (e >= tol) kept.push_back(e);
    }
    EXPECT_EQ(ladder, kept);
  }
  EXPECT_EQ(default_target_ladder(1e-8).size(), 51u) << "the default --tol keeps all 51";
  EXPECT_EQ(default_target_ladder(1e-2).back(), 1e-2);
  EXPECT_EQ(default_target_ladder(1e3), std::vector<double>{1e3}) << "above them all";
}

TEST(TargetLadder, ParsesFiniteListsAndRefusesTheRest) {
  EXPECT_EQ(parse_target_ladder("1e-3, 10 ,1,10"), (std::vector<double>{10, 1, 1e-3}));
  EXPECT_EQ(parse_target_ladder("0"), (std::vector<double>{0}));
  for (const char* bad : {"", "abc", "1,,2", "nan", "inf", "1e999", "-1", "1,2x", " , "}) {
    SCOPED_TRACE(bad);
    try {
      parse_target_ladder(bad);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).rfind("--targets: '", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace fringe::experiment
