// The commands of the comparison: run and campaign with --algorithm, `fringe compare` over
// result files, and `fringe list --algorithms`. Each returns the exit status
// (experiment/usage.hpp) and throws UsageError for bad input found before anything was run
// or written.
#pragma once

#include <functional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cli/layer.hpp"
#include "cli/requests.hpp"
#include "compare/reference.hpp"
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

// The sources of --reference: data sets, read as read_data_sets reads them, and result files
// (format "result file"). Throws UsageError "COMMAND --reference PATH: ..." for a path that
// is neither or cannot be read, and
// "COMMAND --reference: algorithm NAME is in A and in B" when two of them hold one algorithm.
std::vector<formats::DataSet> read_reference_sets(const std::vector<std::string>& paths,
                                                  const std::string& command);

// An imported set of runs beside the comparison's own: how it is named, and what it holds.
struct ImportedRuns {
  std::string label;  // "PATH (COCO data)"
  compare::RunsHeld held;
};
// "PATH (COCO data)", "PATH (result file, reference)": how the heading names a set.
std::string source_label(const formats::DataSet& set, bool reference);

// What `ours` (fringe's runs: those of the result files, or without one every compared run)
// and each imported set share: the problems all of them hold go in `shared`; the text is a
// heading line per set saying what differs from ours ("\nPATH (COCO data) against fringe's
// runs: ..."), then a line naming the (function, n) left out of the joint tables. Throws
// UsageError "COMMAND: ..." when they share none.
// `ours_name` is how the heading names ours ("fringe's runs", "the compared runs").
std::string shared_problems(const compare::RunsHeld& ours, const std::string& ours_name,
                            const std::vector<ImportedRuns>& sets,
                            std::set<std::pair<std::string, int>>& shared,
                            const std::string& command);

// The reference line of `sets` (their runs on the `shared` problems only; every problem where
// `shared` is null) at each of `errors`, and its heading line. The sets' runs are moved out.
struct ReferenceLine {
  compare::Reference reference;
  std::string heading;  // "\nreference: best of A, B (PATH, PATH): ..."
};
ReferenceLine reference_line(std::vector<formats::DataSet>& sets,
                             const std::set<std::pair<std::string, int>>* shared,
                             std::span<const double> errors);

// Reads the files, refuses them unless they agree, prints the comparison.
int compare_command(const CompareRequest& request);

// The algorithms this build can run, and where each comes from (with pagmo2's version).
// With `registry`, the program's own algorithms after them.
int list_algorithms_command(const AlgorithmRegistry* registry = nullptr);

}  // namespace fringe::cli
