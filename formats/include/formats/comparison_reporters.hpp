// What a comparison writes, one reporter per format behind one small interface: each is told
// of every run, in task order, as a pass over the stored runs hands them on, and then that
// the experiment ended. The text and the plot are drawn from the runs' sketches
// (comparison_sketch.hpp), the result file (result_files.hpp) from both.
#pragma once

#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "compare/reference.hpp"
#include "compare/statistics.hpp"
#include "compare/table.hpp"
#include "experiment/algorithm_runs.hpp"
#include "experiment/run_spill.hpp"
#include "formats/coco_data.hpp"
#include "formats/comparison_sketch.hpp"
#include "formats/iohprofiler.hpp"
#include "formats/layer.hpp"

namespace fringe::formats {

// One finished run as the reporters see it.
struct FinishedRun {
  std::size_t algorithm = 0;  // its place in the frame's algorithms
  std::size_t plan = 0;       // and plans
  // Its seed, position, stop, repairs, iterations, target evaluations, parameters; its
  // trace is entry's.
  const experiment::RunRecord& run;
  // The run as the statistics and the data files see it, with its whole trace.
  const compare::RunEntry& entry;
};

class ComparisonReporter {
 public:
  virtual ~ComparisonReporter() = default;
  // A run finished; runs come in task order. Throws std::runtime_error when its output
  // cannot be written.
  virtual void run_finished(const FinishedRun& run) = 0;
  // Every run was handed on: what the output still holds back is written.
  virtual void experiment_ended() = 0;
};

// One pass over `store`: every run of `frame` (its group `sketch`'s) to each reporter in task
// order, then experiment_ended to each. Throws what the store or a reporter throws.
void report_runs(const experiment::ComparisonFrame& frame, const ComparisonSketch& sketch,
                 const experiment::RunStore& store, std::span<ComparisonReporter* const> reporters);

// The runs as a CSV file for pandas and the like, in the manner of the model's CSV: "# "
// lines with the program, command line, seed mixes, settings, the algorithms (description,
// pagmo2's version), the functions (id, n, instance, box, known minimum, target, budgets),
// wall time and threads; then a header and one line per run: algorithm, function, n,
// instance, run, seed (the model's stream start state or Mt64Stream seed, the others'
// seed), budget (the evaluations it was given), evaluations, best_fitness, error, stop (as
// the result file spells it), target_evaluations (to --tol above the known minimum; empty if
// never), stopping_tolerance (what every algorithm's own stopping rules were given; ydse,
// random and the algorithms without such rules have none to apply it to). Reals at 17
// significant digits.
class CsvReporter : public ComparisonReporter {
 public:
  // Writes the manifest lines and the header at once.
  CsvReporter(std::ostream& out, const experiment::ExperimentSettings& settings,
              const experiment::ComparisonFrame& frame, const ComparisonSketch& sketch,
              const experiment::ComparisonEnd& end);
  void run_finished(const FinishedRun& run) override;
  void experiment_ended() override;

 private:
  std::ostream& out_;
  const experiment::ComparisonFrame& frame_;
  double tolerance_;
};

// The model's convergence history (--history, the model alone): the manifest lines as the
// CSV's (kind "history"), then the model's history CSV's lines: objective, n, instance,
// run, evaluations, best_fitness, error at each of the plan's checkpoints before the run's
// last evaluation, and at that one, the best-so-far read off the run's trace.
class HistoryReporter : public ComparisonReporter {
 public:
  // Writes the manifest lines and the header at once.
  HistoryReporter(std::ostream& out, const experiment::ExperimentSettings& settings,
                  const experiment::ComparisonFrame& frame, const ComparisonSketch& sketch,
                  const experiment::ComparisonEnd& end);
  void run_finished(const FinishedRun& run) override;
  void experiment_ended() override;

 private:
  std::ostream& out_;
  const experiment::ComparisonFrame& frame_;
};

// The IOHprofiler folder's files (formats::IohprofilerWriter) into `folder`.
// The IOHprofiler folder's files (formats::IohprofilerWriter) into `folder`.
class IohprofilerReporter : public ComparisonReporter {
 public:
  explicit IohprofilerReporter(formats::DataFolder& folder) : writer_(folder) {}
  void run_finished(const FinishedRun& run) override { writer_.add(run.entry); }
  void experiment_ended() override { writer_.finish(); }

 private:
  formats::IohprofilerWriter writer_;
};

// COCO's bbob folder's files (formats::CocoWriter) into `folder`.
class CocoReporter : public ComparisonReporter {
 public:
  explicit CocoReporter(formats::DataFolder& folder) : writer_(folder) {}
  void run_finished(const FinishedRun& run) override { writer_.add(run.entry); }
  void experiment_ended() override { writer_.finish(); }

 private:
  formats::CocoWriter writer_;
};

// The table at the success error `tol` under `heading`, then the fixed-budget view and the
// solved fractions over `ladder`; its tests' p as cocopp's where `cocopp_ranksum`; the
// reference's rows in the table where `reference` is not null (made at `tol` among others).
std::string comparison_text(const std::string& heading, std::span<const compare::RunEntry> runs,
                            double tol, std::span<const double> ladder, bool cocopp_ranksum = false,
                            const compare::Reference* reference = nullptr);
// The same over runs read back a group at a time (SpilledRuns): the same text to the byte.
std::string comparison_text(const std::string& heading, const compare::RunGroups& runs, double tol,
                            std::span<const double> ladder, bool cocopp_ranksum = false,
                            const compare::Reference* reference = nullptr);

// `names` joined by ", ", each once.
std::string joined(const std::vector<std::string>& names);

// The gnuplot script of the runtime ECDF and every function's convergence, drawing into
// `output`, in the format `format_path`'s extension names.
// With `reference` (made over `ladder`), its ECDF drawn dashed in black in every panel.
std::string comparison_script(std::span<const compare::RunEntry> runs,
                              const std::vector<double>& ladder, const std::string& output,
                              const std::string& format_path,
                              const compare::Reference* reference = nullptr);

}  // namespace fringe::formats
