// Experiments over the pool of threads.
#include <atomic>
#include <fringe/objectives.hpp>

#include "experiment/experiment.hpp"
#include "experiment/history.hpp"
#include "experiment/seed_mix.hpp"
#include "experiment/statistics.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::experiment;
using namespace fringe::test;

std::vector<ObjectivePlan> two_plans() {
  std::vector<ObjectivePlan> plans;
  for (const char* name : {"MF_f7", "MV_f44"}) {
    ObjectivePlan plan;
    const CatalogueEntry& entry = find_objective(name);
    plan.problem = std::make_shared<const Problem>(name, entry.coordinates);
    plan.settings.Max_iter = 60;
    plan.settings.NP = 12;
    plan.settings.Dim = entry.coordinates;
    plan.settings.LB = entry.lower;
    plan.settings.UB = entry.upper;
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
          plans[o], k, run_start_state(5, plans[o].problem->name(), static_cast<std::uint64_t>(k)));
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

// The path that watches the stop flag gives the numbers of the direct one, on every row of
// both groups, plain and moved.
TEST(Experiment, StoppableRunsGiveTheSameNumbers) {
  const std::atomic<bool> stop{false};
  for (const ProblemRow& row : problem_rows()) {
    for (const long long instance : {0LL, 2LL}) {
      const int n = row.scalable ? 3 : row.min_n;
      ObjectivePlan plan;
      plan.problem = std::make_shared<const Problem>(row.name, n, instance);
      plan.settings.Max_iter = 30;
      plan.settings.NP = 8;
      plan.settings.Dim = n;
      plan.settings.LB = row.lower;
      plan.settings.UB = row.upper;
      plan.checkpoints = checkpoints(8, 30, std::nullopt);
      const RunRecord direct = run_one(plan, 3, 12345u);
      const RunRecord watched = run_one(plan, 3, 12345u, &stop, /*checked_work=*/0);
      SCOPED_TRACE(std::string(row.name) + " instance " + std::to_string(instance));
      expect_same_record(direct, watched);
    }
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

// Without records an experiment keeps 40 bytes a run, and the summaries made from them are
// those of the whole records, for any threads, with and without runs reaching the target.
TEST(Experiment, WithoutRecordsKeepsWhatTheSummariesNeedAndTheSameSummaries) {
  std::vector<ObjectivePlan> plans = two_plans();
  plans[0].settings.target = plans[0].problem->minimum() + 1e-2;  // some runs reach it
  for (const int jobs : {1, 5}) {
    SCOPED_TRACE(jobs);
    const ExperimentOutcome whole = run_experiment(plans, 13, 3, jobs);
    const ExperimentOutcome lean = run_experiment(plans, 13, 3, jobs, {}, {}, false);
    EXPECT_TRUE(lean.records.empty());
    ASSERT_EQ(lean.digests.size(), plans.size());
    static_assert(sizeof(RecordDigest) <= 40);
    int reached = 0;
    for (std::size_t o = 0; o < plans.size(); ++o) {
      ASSERT_EQ(lean.digests[o].size(), 13u);
      for (std::size_t k = 0; k < 13; ++k) {
        const RecordDigest want = digest_of(whole.records[o][k]);
        const RecordDigest& got = lean.digests[o][k];
        EXPECT_TRUE(same_bits(got.best_fitness, want.best_fitness));
        EXPECT_EQ(got.evaluations, want.evaluations);
        EXPECT_EQ(got.repaired, want.repaired);
        EXPECT_EQ(got.target_evaluations, want.target_evaluations);
        EXPECT_EQ(got.start_state, want.start_state);
        EXPECT_EQ(got.end_state, want.end_state);
        reached += got.target_evaluations >= 0;
      }
      std::vector<RecordDigest> scratch;
      const Summary a = summarise(run_digests(lean, o, scratch), plans[o].problem->minimum());
      const Summary b = summarise(whole.records[o], plans[o].problem->minimum());
      EXPECT_EQ(a.successes, b.successes);
      EXPECT_EQ(a.evaluations, b.evaluations);
      for (const auto& [x, y] : {std::pair{a.fitness.median, b.fitness.median},
                                 std::pair{a.fitness.mean, b.fitness.mean},
                                 std::pair{a.error.std, b.error.std}, std::pair{a.ert, b.ert}}) {
        EXPECT_TRUE(same_bits(x, y));
      }
    }
    EXPECT_GT(reached, 0);
    EXPECT_LT(reached, 26);
  }
}
