// The four commands of `fringe`, each from its checked settings. Each returns the exit
// status (cli/usage.hpp; 128 + the signal for an interrupt) and throws UsageError for bad
// input found before anything was run or written.
#pragma once

#include "cli/layer.hpp"

#include <functional>
#include <string>

#include "cli/options.hpp"
#include "report/output.hpp"
#include "report/experiment_outputs.hpp"

namespace fringe::cli {

// Both groups of functions on standard output as a table, CSV or JSON.
int list_command(const std::string& format);

// `run` or `campaign`: checks the settings and the output files, makes the runs, then
// writes every output; all of them appear whole, or none does.
int experiment_command(const ExperimentSettings& settings);

// `replay`: re-makes the selected run and compares it with its record bit for bit.
int replay_command(const ReplayRequest& request);

}  // namespace fringe::cli
