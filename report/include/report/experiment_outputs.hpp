// Everything `run` and `campaign` write for the model's runs (the report in text, CSV or
// JSON, the history, the plot), checked before the runs and put in place all or none.
#pragma once

#include "report/layer.hpp"

#include <functional>

#include "experiment/settings.hpp"
#include "report/output.hpp"

namespace fringe::report {

// Refuses (UsageError naming the option) an --out, --history or --plot that cannot be
// written, a plot of another kind than .svg/.png, and two outputs naming one file.
void check_experiment_outputs(const ExperimentSettings& settings);

// Summarises the runs of `report` and writes every output its settings ask for (--out or
// standard output, --history, --plot), all whole or none. `stopped` returns 0, or the exit
// status of an interrupt that arrived: then none is put in place. Returns the exit status.
int write_experiment_outputs(Report& report, const std::function<int()>& stopped);

// Flushes standard output; on failure prints one line and returns kExitFailure, else 0.
int finish_standard_output();

}  // namespace fringe::report
