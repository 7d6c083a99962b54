// The commands of the comparison: run and campaign with --algorithm, `fringe compare` over
// result files, and `fringe list --algorithms`. Each returns the exit status (cli/usage.hpp)
// and throws UsageError for bad input found before anything was run or written.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/algorithm_runs.hpp"
#include "cli/settings.hpp"

namespace fringe::cli {

// What `fringe compare` was asked.
struct CompareRequest {
  std::vector<std::string> files;  // result files of run/campaign --algorithm (JSON)
  std::string plot;                // FILE.svg or FILE.png; empty: none
};

// True when the command asks for the comparison's runs (--algorithm, --targets or the
// iohprofiler format) rather than the model's records alone.
bool wants_algorithms(const ExperimentSettings& settings);

// A comparison checked and ready to run: the settings as it runs them (--algorithm ydse when
// none was named, --plot moved to plot_path), the plans and the target ladder.
struct ComparisonRequest {
  ExperimentSettings settings;
  std::vector<ObjectivePlan> plans;
  std::vector<double> ladder;
  std::string plot_path;
};

// Checks the settings of a comparison and makes its plans; throws UsageError for bad input.
ComparisonRequest prepare_comparison(const ExperimentSettings& settings);

// Checks that the comparison's --out (file or IOHprofiler folder) and --plot can be written;
// throws UsageError naming the first that cannot.
void check_comparison_outputs(const ComparisonRequest& request);

// Writes what a finished comparison writes: the table or result file (--out or standard
// output), the IOHprofiler folder and the plot, whole or not at all. `stopped` returns 0, or
// the exit status of a stop asked for meanwhile (then nothing more is written). Returns the
// exit status.
int write_comparison_outputs(const ExperimentSettings& settings, const ComparisonOutcome& outcome,
                             const std::string& plot_path, const std::function<int()>& stopped);

// `run` or `campaign` with --algorithm (or --targets, or --format iohprofiler): every
// algorithm's runs, then the table, the result file (JSON), an IOHprofiler folder and the
// plot; every output appears whole or none does.
int algorithm_experiment_command(const ExperimentSettings& settings);

// Reads result files; throws UsageError "COMMAND PATH: reason" for the first that cannot be
// read, or "COMMAND: disagreement" (see disagreement) unless they agree.
std::vector<ResultFile> read_agreeing_files(const std::vector<std::string>& paths,
                                            const std::string& command);

// The same through stream_result_file, handing each file's manifest and runs on as they are
// read; the files returned hold no runs.
std::vector<ResultFile> read_agreeing_files(
    const std::vector<std::string>& paths, const std::string& command,
    const std::function<void(const ResultFile&)>& on_manifest,
    const std::function<void(compare::RunEntry&&, const RunPlace&)>& on_run);

// Reads the files, refuses them unless they agree, prints the comparison.
int compare_command(const CompareRequest& request);

// The algorithms this build can run, and where each comes from (with pagmo2's version).
int list_algorithms_command();

}  // namespace fringe::cli
