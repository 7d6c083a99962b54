// The runtime ECDFs of a comparison's plot: one per dimension (never one curve pooling
// dimensions), and per catalogue group where a dimension holds more than one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/ecdf_panels.hpp"

namespace {

using namespace fringe::experiment;
using namespace fringe::formats;
using fringe::compare::EcdfStep;
using fringe::compare::RunEntry;

// A run of `algorithm` that first reached error `best` at evaluation `at`, of `evaluations`.
RunEntry run_of(const std::string& algorithm, const std::string& function, int dim, int instance,
                long long at, double best) {
  auto group = std::make_shared<fringe::compare::RunGroup>();
  group->algorithm = algorithm;
  group->function = function;
  group->dim = dim;
  group->instance = instance;
  return {std::move(group), 1000, best, {{at, best}}};
}

bool same_steps(const std::vector<EcdfStep>& a, const std::vector<EcdfStep>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].x != b[i].x || a[i].fraction != b[i].fraction) return false;
  }
  return true;
}

TEST(EcdfPanels, GroupsAreTheCatalogues) {
  EXPECT_EQ(function_group("UF_f1"), "UF_");
  EXPECT_EQ(function_group("MF_f7"), "MF_");
  EXPECT_EQ(function_group("UV_f14"), "UV_");
  EXPECT_EQ(function_group("MV_f29"), "MV_");
  EXPECT_EQ(function_group("rastrigin"), "");
  EXPECT_EQ(function_group("XX_f1"), "");
}

TEST(EcdfPanels, OnePerDimensionThenPerGroupNeverPooledAcrossDimensions) {
  const std::vector<std::string> algorithms{"a", "b"};
  const std::vector<double> ladder{1, 1e-2, 1e-8};
  std::vector<RunEntry> runs;
  // n = 2: a catalogue function of each of two groups and a suite function; n = 4 and n = 10:
  // one group or the suite alone. Algorithm b's runs need ten times a's evaluations.
  for (const auto& [function, dim] : std::vector<std::pair<std::string, int>>{
           {"UF_f1", 2}, {"MF_f7", 2}, {"sphere", 2}, {"MV_f29", 4}, {"sphere", 10}}) {
    for (int instance = 0; instance < 3; ++instance) {
      runs.push_back(run_of("a", function, dim, instance, 10 * dim + instance, 1e-3));
      runs.push_back(run_of("b", function, dim, instance, 100 * dim + instance, 1e-9));
    }
  }
  const std::vector<EcdfPanel> panels = ecdf_panels(runs, algorithms, ladder);
  struct Expected {
    int dim;
    std::string group, title;
  };
  const std::vector<Expected> expected{
      {2, "", "runtime ECDF, n = 2, all 3 functions"},
      {2, "UF_", "runtime ECDF, n = 2, UF_ group, 1 function"},
      {2, "MF_", "runtime ECDF, n = 2, MF_ group, 1 function"},
      {2, "suite", "runtime ECDF, n = 2, suite group, 1 function"},
      {4, "", "runtime ECDF, n = 4, 1 function"},
      {10, "", "runtime ECDF, n = 10, 1 function"},
  };
  ASSERT_EQ(panels.size(), expected.size());
  for (std::size_t p = 0; p < panels.size(); ++p) {
    SCOPED_TRACE(panels[p].title);
    EXPECT_EQ(panels[p].dim, expected[p].dim);
    EXPECT_EQ(panels[p].group, expected[p].group);
    EXPECT_EQ(panels[p].title, expected[p].title);
    ASSERT_EQ(panels[p].steps.size(), algorithms.size());
    // Each curve is the runtime ECDF of that algorithm's runs in the panel alone.
    for (std::size_t a = 0; a < algorithms.size(); ++a) {
      std::vector<RunEntry> own;
      for (const RunEntry& run : runs) {
        const std::string group = function_group(run.function());
        const bool in_group = expected[p].group.empty() || group == expected[p].group ||
                              (group.empty() && expected[p].group == "suite");
        if (run.algorithm() == algorithms[a] && run.dim() == expected[p].dim && in_group)
          own.push_back(run);
      }
      EXPECT_TRUE(same_steps(panels[p].steps[a], fringe::compare::runtime_ecdf(own, ladder, true)));
    }
  }
  // a reaches two targets of three per run, b all three: at every dimension alike.
  for (const EcdfPanel& panel : panels) {
    ASSERT_FALSE(panel.steps[0].empty());
    EXPECT_NEAR(panel.steps[0].back().fraction, 2.0 / 3, 1e-15) << panel.title;
    EXPECT_EQ(panel.steps[1].back().fraction, 1.0) << panel.title;
  }
}

}  // namespace
