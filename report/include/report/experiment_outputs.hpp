// Everything `run` and `campaign` write for the model's runs (the report in text, CSV or
// JSON, the history, the plot), checked before the runs and put in place all or none.
#pragma once

#include "report/layer.hpp"

#include <functional>
#include <span>
#include <string>
#include <utility>

#include "experiment/settings.hpp"
#include "report/output.hpp"

namespace fringe::report {

// Refuses (UsageError naming the option) an --out, --history or --plot that cannot be
// written, a plot of another kind than .svg/.png, and two outputs naming one file.
void check_experiment_outputs(const ExperimentSettings& settings);

// Refuses (UsageError naming the option) an --out, --history or --plot that cannot be
// written and a plot of another kind than .svg/.png; an empty one is none.
void check_writable_outputs(const ExperimentSettings& settings);

// An output a command writes: its option ("--out") and its path (empty: none).
using NamedFile = std::pair<const char*, const std::string*>;

// Refuses (UsageError) the first of `files` that names the same file as one before it: the
// second would replace the first.
void check_distinct_files(std::span<const NamedFile> files);

// Summarises the runs of `report` and writes every output its settings ask for (--out or
// standard output, --history, --plot), all whole or none. `stopped` returns 0, or the exit
// status of an interrupt that arrived: then none is put in place. Returns the exit status.
int write_experiment_outputs(Report& report, const std::function<int()>& stopped);

// Flushes standard output; on failure prints one line and returns kExitFailure, else 0.
int finish_standard_output();

}  // namespace fringe::report
