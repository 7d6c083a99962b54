// Experiments over the pool of threads.
#include <atomic>
#include <fringe/objectives.hpp>
#include <fringe/random.hpp>
#include <optional>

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
  EXPECT_EQ(a.seed, b.seed);
  EXPECT_TRUE(same_bits(a.best_fitness, b.best_fitness)) << a.run;
  EXPECT_EQ(a.best_position, b.best_position);
  EXPECT_EQ(a.evaluations, b.evaluations);
  EXPECT_EQ(a.repaired, b.repaired);
  EXPECT_EQ(a.iterations, b.iterations);
  EXPECT_EQ(a.end_state, b.end_state);
  ASSERT_EQ(a.trace.size(), b.trace.size());
  for (std::size_t i = 0; i < a.trace.size(); ++i) {
    EXPECT_EQ(a.trace[i].evaluation, b.trace[i].evaluation) << i;
    EXPECT_TRUE(same_bits(a.trace[i].best, b.trace[i].best)) << i;
  }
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
      // The history is kept as a step per checkpoint at most, not per iteration.
      EXPECT_LE(alone.trace.size(), plans[o].checkpoints.size());
      EXPECT_LE(alone.trace.capacity(), plans[o].checkpoints.size());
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

// A record's trace gives back, at every checkpoint, the best of the run's own history bit for
// bit, over rows of both groups, plain and moved, budgets that end runs mid-iteration, the
// model's stream and mt64, a target that stops runs early; and runs whose every value is NaN.
TEST(Experiment, TheTraceGivesTheHistoryAtEveryCheckpoint) {
  struct Case {
    const char* row;
    long long instance;
    std::optional<long long> budget;
    Generator generator;
    bool target;
  };
  const Case cases[] = {
      {"MF_f7", 0, std::nullopt, Generator::lcg, false},
      {"sphere", 2, 130, Generator::lcg, false},
      {"rastrigin", 1, 97, Generator::mt64, false},
      {"UF_f1", 0, std::nullopt, Generator::mt64, true},
      {"MV_f44", 0, 250, Generator::lcg, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const ProblemRow& row = *lookup_problem_row(c.row);
    const int n = row.scalable ? 3 : row.min_n;
    ObjectivePlan plan;
    plan.problem = std::make_shared<const Problem>(c.row, n, c.instance);
    plan.settings.Max_iter = 30;
    plan.settings.NP = 7;
    plan.settings.Dim = n;
    plan.settings.LB = row.lower;
    plan.settings.UB = row.upper;
    plan.settings.budget = c.budget;
    if (c.target) plan.settings.target = plan.problem->minimum() + 1.0;
    plan.generator = c.generator;
    plan.checkpoints = checkpoints(7, 30, c.budget);
    for (int k = 0; k < 4; ++k) {
      const RunRecord record = run_one(plan, k, 1000u + static_cast<unsigned>(k));
      RunSettings settings = plan.settings;
      settings.record_history = true;
      RunResult result;
      if (c.generator == Generator::mt64) {
        Mt64Stream stream(1000u + static_cast<unsigned>(k));
        std::vector<double> scratch(plan.problem->work_size());
        RandomStream unused;
        settings.coordinates_read = n;
        result = run_ydse(
            [&](const double* x) { return plan.problem->evaluate(x, scratch.data(), unused); },
            settings, stream);
      } else {
        RandomStream stream(1000u + static_cast<unsigned>(k));
        result = plan.problem->run(settings, stream);
      }
      const std::vector<double> want =
          best_at_checkpoints(result.history, 7, result.evaluations, plan.checkpoints);
      const std::vector<double> got =
          best_at_checkpoints(record.trace, record.evaluations, plan.checkpoints);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(same_bits(got[i], want[i])) << i;
    }
  }
  // Every value NaN (of either sign): the steps keep the run's own NaN.
  const std::vector<long long> counts{10, 20, 40};
  for (const double nan : {kNaN, -kNaN}) {
    const std::vector<double> values{nan, nan, nan};
    const std::vector<Improvement> steps = checkpoint_steps(values, 40, counts);
    const std::vector<double> back = best_at_checkpoints(steps, 40, counts);
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_TRUE(same_bits(back[i], values[i]));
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
