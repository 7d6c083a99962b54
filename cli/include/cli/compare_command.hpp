// The commands of the comparison: run and campaign with --algorithm, `fringe compare` over
// result files, and `fringe list --algorithms`. Each returns the exit status
// (experiment/usage.hpp) and throws UsageError for bad input found before anything was run
// or written.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/layer.hpp"
#include "cli/requests.hpp"
#include "experiment/settings.hpp"
#include "formats/data_sets.hpp"
#include "formats/result_files.hpp"

namespace fringe::cli {

// `run` or `campaign` with --algorithm (or --targets, or --format iohprofiler): every
// algorithm's runs, then the table, the result file (JSON), an IOHprofiler folder and the
// plot; every output appears whole or none does.
int algorithm_experiment_command(const experiment::ExperimentSettings& settings);

// The sources of compare and report: fringe's result files (which must agree) and data
// sets of COCO or IOHprofiler (formats/data_sets.hpp), in the order given. What a data set
// leaves out is said on standard error, one line each ("COMMAND: PATH: ..."). Throws
// UsageError "COMMAND PATH: reason" for a source that cannot be read, and "COMMAND:
// algorithm NAME is in A and in B" when two sources hold one algorithm.
struct ComparisonSources {
  std::vector<formats::ResultFile> files;
  std::vector<formats::DataSet> data;
};
ComparisonSources read_sources(const std::vector<std::string>& paths, const std::string& command);
// read_sources with each result file's runs handed to `on_run` as they are read, with the
// file's place among the result files (the files returned hold no runs).
using SourceRun =
    std::function<void(std::size_t file, compare::RunEntry&&, const formats::RunPlace&)>;
ComparisonSources read_sources(const std::vector<std::string>& paths, const std::string& command,
                               const SourceRun& on_run);
// The data sets alone of `paths` (the others are result files), read as read_sources does.
std::vector<formats::DataSet> read_data_sets(const std::vector<std::string>& paths,
                                             const std::string& command);
// The heading line of each data set: what it holds (algorithms, functions, dimensions,
// instances, runs, the longest run), for the figures compared beside fringe's own.
std::string data_set_heading(const std::vector<formats::DataSet>& data);

// Reads the files, refuses them unless they agree, prints the comparison.
int compare_command(const CompareRequest& request);

// The algorithms this build can run, and where each comes from (with pagmo2's version).
// With `registry`, the program's own algorithms after them.
int list_algorithms_command(const AlgorithmRegistry* registry = nullptr);

}  // namespace fringe::cli
