// What a comparison's statistics keep of its runs once they are made, on disk until they are
// read a function and dimension at a time: every run as a compare::RunEntry (its group shared with
// its algorithm's other runs on the function) that holds its evaluations, its best value and only
// the improvements the table, the result file's summaries and the plot look at (the first to reach
// each error of the ladder and --tol; the last at or before each evaluation count they read: the
// fixed budgets, the rank-sum tests' common budgets, the plot's curve points, the run's end). Every
// statistic of a sketched run is then that of the whole run, to the bit, in 56 bytes and 16 per
// improvement kept (a few dozen at most) instead of its whole trace and position.
#pragma once

#include <fringe/algorithms.hpp>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "compare/statistics.hpp"
#include "experiment/algorithm_runs.hpp"
#include "experiment/run_spill.hpp"
#include "formats/layer.hpp"
#include "formats/spilled_runs.hpp"

namespace fringe::formats {

// The group of `frame`'s algorithm `algorithm` on plan `plan`, as the comparison's statistics
// and its data files see its runs, with the parameters `first` (its first run) states.
std::shared_ptr<const compare::RunGroup> run_group(const experiment::ComparisonFrame& frame,
                                                   std::size_t algorithm, std::size_t plan,
                                                   const experiment::RunRecord& first);

// `run` of `group`, as the comparison's statistics and its data files see it; its trace is
// moved into the entry.
compare::RunEntry run_entry(std::shared_ptr<const compare::RunGroup> group,
                            experiment::RunRecord&& run);

class ComparisonSketch {
 public:
  // Reads every run of `store` twice: what the statistics ask of a run (the common budgets,
  // the longest run of each curve) is known only once all are in. The sketched runs wait in a
  // spill file in the temporary folder (SpilledRuns), read back a function and dimension at a
  // time; with `plot` they are held in memory too, for the plot's curves, whose points are
  // then kept as well. Throws what the store throws, and std::runtime_error when the spill
  // file cannot be made or written.
  ComparisonSketch(const experiment::ExperimentSettings& settings,
                   const experiment::ComparisonFrame& frame, const experiment::RunStore& store,
                   bool plot);

  // Every run, a (function_id, dim) group at a time, each group's runs in task order.
  const compare::RunGroups& grouped() const { return *spilled_; }
  // Every run in task order, held for the plot: empty unless made with `plot`.
  std::span<const compare::RunEntry> runs() const { return runs_; }
  // Calls `visit` with the runs of each algorithm on each plan, in run order: a group's
  // (algorithm, plan) pairs one after another, in task order within it.
  void for_each_plan(const std::function<void(std::size_t algorithm, std::size_t plan,
                                              std::span<const compare::RunEntry>)>& visit) const;
  // What every run of `algorithm` on `plan` shares, its first run's parameters among it: what
  // the manifests and the data files state (the first plan's for an algorithm as a whole).
  const std::shared_ptr<const compare::RunGroup>& group(std::size_t algorithm,
                                                        std::size_t plan) const {
    return groups_[algorithm * frame_.plans.size() + plan];
  }

 private:
  const experiment::ComparisonFrame& frame_;
  std::unique_ptr<SpilledRuns> spilled_;
  std::vector<compare::RunEntry> runs_;
  std::vector<std::shared_ptr<const compare::RunGroup>> groups_;  // [algorithm][plan]
};

}  // namespace fringe::formats
