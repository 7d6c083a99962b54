// `fringe run`, and `fringe campaign` when its runs go through the plain pool (no journal,
// no shard, no MPI launcher).
#pragma once

#include "cli/layer.hpp"
#include "experiment/settings.hpp"

namespace fringe::cli {

// Checks the settings and the output files, makes the runs, then writes every output; all
// of them appear whole, or none does. With --algorithm (or --targets, or --format
// iohprofiler or coco), the comparison's runs instead (algorithm_experiment_command).
// Returns the exit status (128 + the signal for an interrupt); throws UsageError for bad
// input found before anything was run or written.
int experiment_command(const experiment::ExperimentSettings& settings);

}  // namespace fringe::cli
