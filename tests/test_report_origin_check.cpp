// The origin check's design and test: which cell each run's problem is, van Elteren's
// stratified test and its effect size on hand-computed cases, and the words for the size.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "report/origin_check.hpp"
#include "support.hpp"

namespace fringe::test {
namespace {

using report::Placement;
using report::RunKey;
using report::Stratum;

std::vector<RunKey> evaluations(std::initializer_list<double> values) {
  std::vector<RunKey> keys;
  for (const double v : values) keys.emplace_back(0, v);
  return keys;
}

TEST(OriginCell, EachRunsProblemIsOneCellOfItsPlainRow) {
  struct Case {
    const char* function;
    bool plain_instance;
    std::optional<std::pair<const char*, Placement>> cell;
  };
  const Case cases[] = {
      {"rastrigin", true, {{"rastrigin", Placement::plain}}},
      {"rastrigin", false, {{"rastrigin", Placement::both}}},
      {"shifted_rastrigin", false, {{"rastrigin", Placement::shifted}}},
      {"rotated_rastrigin", false, {{"rastrigin", Placement::rotated}}},
      {"rotated_MF_f7", false, {{"MF_f7", Placement::rotated}}},
      {"MF_f7", false, {{"MF_f7", Placement::both}}},
      // Rows that do not rotate are shifted only when moved.
      {"sphere", false, {{"sphere", Placement::shifted}}},
      {"MV_f36", false, {{"MV_f36", Placement::shifted}}},
      // Moved, another landscape; COCO's; unknown.
      {"schwefel", true, std::nullopt},
      {"shifted_schwefel", false, std::nullopt},
      {"MV_f43", false, std::nullopt},
      {"bbob_f3", false, std::nullopt},
      {"nope", true, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto cell = report::origin_cell(c.function, c.plain_instance);
    ASSERT_EQ(cell.has_value(), c.cell.has_value()) << c.function;
    if (!cell) continue;
    EXPECT_EQ(cell->function, c.cell->first) << c.function;
    EXPECT_EQ(cell->placement, c.cell->second) << c.function;
  }
  EXPECT_TRUE(report::rotates("rastrigin"));
  EXPECT_FALSE(report::rotates("sphere"));
  EXPECT_NE(report::left_out_reason("schwefel").find("CEC"), std::string::npos);
  EXPECT_EQ(report::left_out_reason("rastrigin"), "");
}

// z, p and A worked out by hand from the formulas (mid-ranks, the tie term, weights 1/(N+1)).
TEST(FactorTest, GivesVanElterensStatisticOnWorkedCases) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::vector<Stratum> strata;
    double z, a;
  };
  const Case cases[] = {
      // W = 3, E = 6, var = 3.
      {"separated", {{evaluations({1, 2}), evaluations({3, 4, 5})}}, std::sqrt(3.0), 1},
      // Mid-ranks 2, 2, 2, 4: W = 4, E = 5, var = 5/3 - 24 * 4 / 144 = 1.
      {"ties", {{evaluations({1, 1}), evaluations({1, 2})}}, 1, 0.75},
      {"the other side better",
       {{evaluations({3, 4, 5}), evaluations({1, 2})}},
       -std::sqrt(3.0),
       0},
      // Weights 1/3 and 1/4: sum w (E - W) = 5/12, sum w^2 var = 1/36 + 1/24.
      {"two strata",
       {{evaluations({1}), evaluations({2})}, {evaluations({1, 2}), evaluations({3})}},
       std::sqrt(2.5),
       1},
      // Two copies of one stratum: z grows by sqrt(2), A stays.
      {"a stratum twice",
       {{evaluations({1, 1}), evaluations({1, 2})}, {evaluations({1, 1}), evaluations({1, 2})}},
       std::sqrt(2.0),
       0.75},
      // A run that reached the target beats one that did not, however small its error; a NaN
      // error ranks as +inf.
      {"reached first", {{{{0, 1e6}}, {{1, 1e-12}}}}, 1, 1},
      // Mid-ranks 1, 2.5, 2.5: W = 2.5, E = 2, var = 2/3 - 1/6.
      {"NaN last", {{{{1, std::nan("")}}, {{1, inf}, {1, 5}}}}, -std::sqrt(0.5), 0.25},
  };
  for (const Case& c : cases) {
    const report::FactorTest t = report::factor_test(c.strata);
    EXPECT_NEAR(t.z, c.z, 1e-12) << c.what;
    EXPECT_NEAR(t.p, std::erfc(std::fabs(c.z) / std::sqrt(2.0)), 1e-12) << c.what;
    EXPECT_NEAR(t.a, c.a, 1e-12) << c.what;
    EXPECT_EQ(t.strata, static_cast<int>(c.strata.size())) << c.what;
  }
  // Nothing to rank, or nothing but ties: no effect.
  const std::vector<Stratum> one_sided = {{evaluations({1, 2}), {}}};
  EXPECT_EQ(report::factor_test(one_sided).strata, 0);
  EXPECT_EQ(report::factor_test(one_sided).p, 1);
  const std::vector<Stratum> tied = {{evaluations({7, 7}), evaluations({7})}};
  EXPECT_EQ(report::factor_test(tied).p, 1);
  EXPECT_EQ(report::factor_test(tied).a, 0.5);
}

TEST(FactorTest, MarksOnlySignificantEffectsThatAreMoreThanNegligible) {
  const std::pair<double, const char*> sizes[] = {
      {0.5, "negligible"}, {0.55, "negligible"}, {0.6, "small"},  {0.38, "small"},
      {0.3, "medium"},     {0.68, "medium"},     {0.75, "large"}, {0.02, "large"}};
  for (const auto& [a, words] : sizes) EXPECT_EQ(report::effect_magnitude(a), words) << a;
  EXPECT_TRUE(report::marked_effect(0.01, 0.7, 0.05));
  EXPECT_TRUE(report::marked_effect(0.01, 0.2, 0.05));
  EXPECT_FALSE(report::marked_effect(0.01, 0.53, 0.05));
  EXPECT_FALSE(report::marked_effect(0.06, 0.9, 0.05));
}

}  // namespace
}  // namespace fringe::test
