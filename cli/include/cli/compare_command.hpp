// The commands of the comparison: run and campaign with --algorithm, `fringe compare` over
// result files, and `fringe list --algorithms`. Each returns the exit status
// (experiment/usage.hpp) and throws UsageError for bad input found before anything was run
// or written.
#pragma once

#include "cli/layer.hpp"
#include "cli/requests.hpp"
#include "experiment/settings.hpp"

namespace fringe::cli {

// `run` or `campaign` with --algorithm (or --targets, or --format iohprofiler): every
// algorithm's runs, then the table, the result file (JSON), an IOHprofiler folder and the
// plot; every output appears whole or none does.
int algorithm_experiment_command(const experiment::ExperimentSettings& settings);

// Reads the files, refuses them unless they agree, prints the comparison.
int compare_command(const CompareRequest& request);

// The algorithms this build can run, and where each comes from (with pagmo2's version).
// With `registry`, the program's own algorithms after them.
int list_algorithms_command(const AlgorithmRegistry* registry = nullptr);

}  // namespace fringe::cli
