// The panels of a convergence plot.
#include <fringe/objectives.hpp>

#include "experiment/history.hpp"
#include "formats/panels.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::experiment;
using namespace fringe::formats;
using namespace fringe::test;

// Builds the report by hand, without running the optimizer, so that the quartiles are known in
// advance.
Report report_of(const std::vector<const char*>& names, int runs) {
  Report report;
  report.settings.runs = runs;
  for (const char* name : names) {
    ObjectivePlan plan;
    plan.problem = std::make_shared<const Problem>(name, find_objective(name).coordinates);
    plan.settings.NP = 10;
    plan.settings.Max_iter = 20;
    plan.checkpoints = checkpoints(10, 20, std::nullopt);
    report.plans.push_back(plan);
    std::vector<RunRecord> records(static_cast<std::size_t>(runs));
    for (int k = 0; k < runs; ++k) {
      // Run k is k above the minimum at every checkpoint.
      RunRecord& r = records[static_cast<std::size_t>(k)];
      r.evaluations = plan.checkpoints.back();
      // Every checkpoint gets the same value, the minimum plus k, so the error of run k is k along
      // the whole trace.
      r.trace = checkpoint_steps(
          std::vector<double>(plan.checkpoints.size(), plan.problem->minimum() + k), r.evaluations,
          plan.checkpoints);
    }
    // Records go in beside their plan: index i of both lists is the same objective.
    report.outcome.records.push_back(records);
  }
  return report;
}

TEST(Panels, OnePerObjectiveWithItsBandAndTitle) {
  const Report one = report_of({"MF_f7"}, 5);
  const std::vector<PlotPanel> single = plot_panels(one);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].title, "MF_f7 (Goldstein-Price): median and inter-quartile range of 5 runs");
  EXPECT_EQ(single[0].evaluations, one.plans[0].checkpoints);
  ASSERT_EQ(single[0].median.size(), one.plans[0].checkpoints.size());
  // The five runs have errors 0, 1, 2, 3 and 4, so the quartiles are 1, 2 and 3. The curves are
  // flat, so the first or the last checkpoint serves equally.
  EXPECT_EQ(single[0].q1.front(), 1.0);
  EXPECT_EQ(single[0].median.front(), 2.0);
  EXPECT_EQ(single[0].q3.back(), 3.0);

  // Several objectives in one report shorten the titles.
  const std::vector<PlotPanel> many = plot_panels(report_of({"MF_f7", "MF_f21", "UV_f16"}, 3));
  ASSERT_EQ(many.size(), 3u);
  EXPECT_EQ(many[1].title, "MF_f21 (Himmelblau)") << "no run count beside several panels";
}

}  // namespace
