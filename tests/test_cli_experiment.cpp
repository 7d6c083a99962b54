// Experiments over the pool of threads.
#include <atomic>
#include <fringe/objectives.hpp>

#include "cli/experiment.hpp"
#include "cli/history.hpp"
#include "cli/seed_mix.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::cli;
using namespace fringe::test;

std::vector<ObjectivePlan> two_plans() {
  std::vector<ObjectivePlan> plans;
  for (const char* name : {"MF_f7", "MV_f44"}) {
    ObjectivePlan plan;
    plan.entry = &find_objective(name);
    plan.settings.Max_iter = 60;
    plan.settings.NP = 12;
    plan.settings.Dim = plan.entry->coordinates;
    plan.settings.LB = plan.entry->lower;
    plan.settings.UB = plan.entry->upper;
    plan.checkpoints = checkpoints(12, 60, std::nullopt);
    plans.push_back(plan);
  }
  return plans;
}

void expect_same_record(const RunRecord& a, const RunRecord& b) {
  EXPECT_EQ(a.run, b.run);
  EXPECT_EQ(a.start_state, b.start_state);
  EXPECT_TRUE(same_bits(a.result.best_fitness, b.result.best_fitness)) << a.run;
  EXPECT_EQ(a.result.best_position, b.result.best_position);
  EXPECT_EQ(a.result.evaluations, b.result.evaluations);
  EXPECT_EQ(a.result.repaired, b.result.repaired);
  EXPECT_EQ(a.at_checkpoints, b.at_checkpoints);
}

TEST(Experiment, SameRecordsForAnyNumberOfThreads) {
  const std::vector<ObjectivePlan> plans = two_plans();
  const ExperimentOutcome one = run_experiment(plans, 9, 5, 1);
  const ExperimentOutcome many = run_experiment(plans, 9, 5, 8);
  EXPECT_EQ(one.jobs, 1);
  EXPECT_EQ(many.jobs, 8);
  ASSERT_FALSE(one.interrupted);
  for (std::size_t o = 0; o < plans.size(); ++o) {
    for (int k = 0; k < 9; ++k) {
      const RunRecord alone = run_one(
          plans[o], k, run_start_state(5, plans[o].entry->name, static_cast<std::uint64_t>(k)));
      expect_same_record(one.records[o][static_cast<std::size_t>(k)], alone);
      expect_same_record(many.records[o][static_cast<std::size_t>(k)], alone);
      // Once mapped onto the checkpoints a run's history holds no memory: emptied but still
      // allocated, it would grow the experiment by 8 bytes per iteration of every run made.
      EXPECT_EQ(alone.result.history.capacity(), 0u) << "history kept beyond the checkpoints";
      EXPECT_EQ(many.records[o][static_cast<std::size_t>(k)].result.history.capacity(), 0u);
      EXPECT_EQ(alone.at_checkpoints.size(), plans[o].checkpoints.size());
    }
  }
}

// The path that watches the stop flag gives the numbers of the direct one, on every row.
TEST(Experiment, StoppableRunsGiveTheSameNumbers) {
  const std::atomic<bool> stop{false};
  for (const CatalogueEntry& entry : catalogue()) {
    ObjectivePlan plan;
    plan.entry = &entry;
    plan.settings.Max_iter = 30;
    plan.settings.NP = 8;
    plan.settings.Dim = entry.coordinates + 1;
    plan.settings.LB = entry.lower;
    plan.settings.UB = entry.upper;
    plan.checkpoints = checkpoints(8, 30, std::nullopt);
    const RunRecord direct = run_one(plan, 3, 12345u);
    const RunRecord watched = run_one(plan, 3, 12345u, &stop, /*checked_work=*/0);
    expect_same_record(direct, watched);
  }
}

TEST(Experiment, RaisedStopEndsALongRunAndTheExperiment) {
  std::atomic<bool> stop{true};
  std::vector<ObjectivePlan> plans = two_plans();
  EXPECT_THROW(run_one(plans[0], 0, 1u, &stop, 0), RunStopped);
  // Interrupted before the first poll: no run may be missing without the flag saying so.
  plans[0].settings.Max_iter = 2'000'000;  // far longer than the test may take
  const ExperimentOutcome outcome = run_experiment(plans, 4, 1, 2, {}, [] { return true; });
  EXPECT_TRUE(outcome.interrupted);
}

}  // namespace
