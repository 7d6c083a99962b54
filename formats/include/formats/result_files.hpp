// The result file of a comparison (`--algorithm`): its JSON writer, the comparison's figures
// it holds, and its readers (for `fringe compare`, `fringe report` and merge).
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "compare/statistics.hpp"
#include "experiment/algorithm_runs.hpp"
#include "experiment/run_spill.hpp"
#include "formats/comparison_reporters.hpp"
#include "formats/comparison_sketch.hpp"
#include "formats/layer.hpp"
#include "formats/staging.hpp"

namespace fringe::formats {

// The comparison table's figures at the success error `tol`: the ERT of each algorithm per
// function and dimension, instances pooled, with its interval and the success interval, and
// the rank-sum tests with Holm's correction over the table (the result file's "comparison").
nlohmann::ordered_json comparison_section(std::span<const compare::RunEntry> entries, double tol);
nlohmann::ordered_json comparison_section(const compare::RunGroups& entries, double tol);

// The result file, written as nlohmann::json's dump(2) lays out the whole document, followed
// by a line break: manifest (program, version, command line, seed mixes, settings with the
// generator ydse draws from, ladder, pagmo2's version, the algorithms with their parameters
// (their stopping tolerance among them; each run's in the run), the functions with id,
// dimension, instance, box, known minimum and budget), a summary per (algorithm, function)
// with ERT, its interval and the success rate with its interval at --tol, the ERT at every
// target of the ladder and the fixed-budget errors; "comparison": the table's figures (ERTs
// pooled over instances per function and n, the rank-sum tests with Holm's correction over
// the table, the family stated); and every run with its trace of improvements. Non-finite
// reals as null with KEY_nonfinite; an ERT without interval has null ends and
// "ert_no_interval". Everything before the runs is written at construction, from the
// sketch; each run as it comes; the memory it takes does not grow with the runs.
class ResultFileReporter : public ComparisonReporter {
 public:
  ResultFileReporter(std::ostream& out, const experiment::ExperimentSettings& settings,
                     const experiment::ComparisonFrame& frame, const ComparisonSketch& sketch);
  void run_finished(const FinishedRun& run) override;
  void experiment_ended() override;

 private:
  std::ostream& out_;
  const experiment::ComparisonFrame& frame_;
  long long runs_ = 0;
};

// The result file of the runs in `store` (ResultFileReporter, after sketching them).
void write_result_file(std::ostream& out, const experiment::ExperimentSettings& settings,
                       const experiment::ComparisonFrame& frame, const experiment::RunStore& store);

// What `compare` needs of a result file.
struct ResultFile {
  std::string path;
  // seed, runs, tol, np, budget, generator ("lcg" for files from before it was recorded),
  // ladder, functions (name, dim, instance, budget, lower, upper, known_minimum)
  nlohmann::json manifest;
  std::vector<std::string> algorithms;
  // Every run, each taking its dimension, instance and known minimum from the listed
  // function of its (function, n, instance); in the order of the comparison's tasks
  // (algorithm as listed, function as listed, run), whatever the order of the file.
  std::vector<compare::RunEntry> runs;
};

// Where a run of a result file belongs: its algorithm and function (their places in the
// manifest's lists) and its run index.
struct RunPlace {
  std::size_t algorithm = 0;
  std::size_t function = 0;
  int run = 0;
};

// Reads a result file as a stream, holding one run at a time: calls
// `on_manifest` once with the manifest read (no runs in it), then `on_run` with every run
// in the order of the file, then checks that every run is there, and returns the manifest.
// The manifest (kind, settings, ladder, algorithms, functions) must come before "runs", as
// the tool writes it; a file with its runs first is refused as malformed. Refuses what
// read_result_file refuses, with the same line; the caller discards what it was handed
// when this throws. `stop` is looked at every few thousand values read (the sections passed
// over included): once it says so, OutputStopped is thrown at once, as it is when `on_run`
// throws it.
ResultFile stream_result_file(
    const std::string& path, const std::function<void(const ResultFile&)>& on_manifest,
    const std::function<void(compare::RunEntry&&, const RunPlace&)>& on_run,
    const StopCheck& stop = {});

// Reads a result file. Throws std::runtime_error with one line: the path is a
// folder, cannot be read, is not a result file, is malformed (a field missing, a function or
// algorithm listed twice, a run of one not listed, a run index twice or past the settings'
// runs), or does not hold every run its settings say of every listed algorithm on every
// listed function.
ResultFile read_result_file(const std::string& path);

// The same checks on a result file's document already read; `path` names it in nothing but
// the result's path field.
ResultFile result_file_of(const nlohmann::json& doc, const std::string& path);

// Empty when the files agree on functions, dimensions, instances, budgets, boxes, known
// minima, seeds, runs, tolerance and ladder, and no algorithm is in two of them; otherwise
// one line naming the first disagreement. Settings of the algorithms (np, generator) may
// differ.
std::string disagreement(const std::vector<ResultFile>& files);

// Reads result files; throws UsageError "COMMAND PATH: reason" for the first that cannot be
// read, or "COMMAND: disagreement" (see disagreement) unless they agree.
std::vector<ResultFile> read_agreeing_files(const std::vector<std::string>& paths,
                                            const std::string& command);

// The same through stream_result_file, handing each file's manifest and runs on as they are
// read; the files returned hold no runs. `stop` as for stream_result_file.
std::vector<ResultFile> read_agreeing_files(
    const std::vector<std::string>& paths, const std::string& command,
    const std::function<void(const ResultFile&)>& on_manifest,
    const std::function<void(compare::RunEntry&&, const RunPlace&)>& on_run,
    const StopCheck& stop = {});

// A setting of the algorithms as the files hold it: "30" when they agree, else each file's
// value with its algorithms, "20 (ydse), 30 (de, pso)".
std::string setting_of(const std::vector<ResultFile>& files, const char* key);

// Whether a file ran the model on another generator than its LCG (then the heading names it).
bool generator_shown(const std::vector<ResultFile>& files);

}  // namespace fringe::formats
