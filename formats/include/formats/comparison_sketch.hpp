// What a comparison's statistics keep of its runs once they are made: every run as a
// compare::RunEntry whose record holds its evaluations, its best value and only the
// improvements the table, the result file's summaries and the plot look at (the first to
// reach each error of the ladder and --tol; the last at or before each evaluation count
// they read: the fixed budgets, the rank-sum tests' common budgets, the plot's curve points,
// the run's end). Every statistic of a sketched run is then that of the whole run, to the
// bit, in a few hundred bytes and 16 per improvement kept (a few dozen at most) instead of
// its whole trace and position.
#pragma once

#include <fringe/algorithms.hpp>
#include <span>
#include <vector>

#include "compare/statistics.hpp"
#include "experiment/algorithm_runs.hpp"
#include "experiment/run_spill.hpp"
#include "formats/layer.hpp"

namespace fringe::formats {

// `run`, of `frame`'s algorithm `algorithm` on plan `plan`, as the comparison's statistics
// and its data files see it; its position and trace are moved into the entry.
compare::RunEntry run_entry(const experiment::ComparisonFrame& frame, std::size_t algorithm,
                            std::size_t plan, experiment::RunRecord&& run);

class ComparisonSketch {
 public:
  // Reads every run of `store` twice: what the statistics ask of a run (the common budgets,
  // the longest run of each curve) is known only once all are in. With `plot`, the curves'
  // points are kept too. Throws what the store throws.
  ComparisonSketch(const experiment::ExperimentSettings& settings,
                   const experiment::ComparisonFrame& frame, const experiment::RunStore& store,
                   bool plot);

  // Every run, in task order.
  std::span<const compare::RunEntry> runs() const { return runs_; }
  // The runs of `algorithm` on `plan`, in run order.
  std::span<const compare::RunEntry> runs_of(std::size_t algorithm, std::size_t plan) const;
  // The record of `algorithm`'s first run (on the first plan) without its trace and position:
  // the description, parameters and pagmo2 version manifests state.
  const AlgorithmRecord& first_record(std::size_t algorithm) const {
    return first_records_[algorithm];
  }

 private:
  const experiment::ComparisonFrame& frame_;
  std::vector<compare::RunEntry> runs_;
  std::vector<AlgorithmRecord> first_records_;
};

}  // namespace fringe::formats
