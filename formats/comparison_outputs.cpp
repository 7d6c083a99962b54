#include "formats/comparison_outputs.hpp"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "experiment/model_constants.hpp"
#include "experiment/number_format.hpp"
#include "experiment/usage.hpp"
#include "formats/atomic_file.hpp"
#include "formats/coco_data.hpp"
#include "formats/comparison_reporters.hpp"
#include "formats/comparison_sketch.hpp"
#include "formats/experiment_outputs.hpp"
#include "formats/iohprofiler.hpp"
#include "formats/layer.hpp"
#include "formats/plot.hpp"
#include "formats/result_files.hpp"

namespace fringe::formats {

using namespace fringe::experiment;

namespace {

namespace fs = std::filesystem;

// An IOHprofiler folder must be new, or an empty folder, in a folder that exists.
void check_folder(const std::string& dir) {
  std::error_code error;
  const fs::path path(dir);
  if (fs::exists(path, error)) {
    if (!fs::is_directory(path, error)) bad("--out", dir, "exists and is not a folder");
    if (!fs::is_empty(path, error)) bad("--out", dir, "is a folder that is not empty");
    return;
  }
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (!fs::is_directory(parent, error)) bad("--out", dir, "its folder does not exist");
  if (::access(parent.c_str(), W_OK) != 0) bad("--out", dir, "its folder is not writable");
}

// The text's first line: what ran, with what, how long.
std::string heading(const ExperimentSettings& s, const ComparisonFrame& frame,
                    const ComparisonEnd& end) {
  std::vector<std::string> names, algorithms;
  for (const ObjectivePlan& p : frame.plans) names.emplace_back(p.problem->name());
  for (const AlgorithmId& a : frame.algorithms) algorithms.push_back(a.name);
  std::ostringstream heading;
  const std::string year = year_text(s);
  heading << s.command << ": " << joined(names) << (year.empty() ? "" : " (" + year + ")")
          << "; algorithms " << joined(algorithms) << "; " << s.runs << " runs, budget "
          << (frame.budget_per_n > 0 ? std::to_string(frame.budget_per_n) + " n"
                                     : std::to_string(frame.budget))
          << " evaluations, NP " << s.np
          << (model_constants_are_default(s.constants)
                  ? ""
                  : ", model constants " + model_constants_text(s.constants))
          << (s.generator == Generator::mt64 ? ", generator mt64" : "") << ", seed " << s.seed
          << (s.target ? "; runs stop at " + real6(*s.target) : "")
          << "; success: error <= " << real6(s.tol) << "; wall time " << real6(end.wall_seconds)
          << " s on " << end.jobs << " threads";
  return heading.str();
}

bool writes_folder(const ExperimentSettings& s) {
  return s.format == "iohprofiler" || s.format == "coco";
}

// The reporter of `format` ("json", "csv", "iohprofiler" or "coco") into `out` or `folder`;
// null for the text, which needs no runs.
std::unique_ptr<ComparisonReporter> reporter_of(const ExperimentSettings& s,
                                                const ComparisonFrame& frame,
                                                const ComparisonSketch& sketch,
                                                const ComparisonEnd& end, std::ostream* out,
                                                formats::DataFolder* folder) {
  if (s.format == "json") return std::make_unique<ResultFileReporter>(*out, s, frame, sketch);
  if (s.format == "csv") return std::make_unique<CsvReporter>(*out, s, frame, sketch, end);
  if (s.format == "iohprofiler") return std::make_unique<IohprofilerReporter>(*folder);
  if (s.format == "coco") return std::make_unique<CocoReporter>(*folder);
  return nullptr;
}

// --out made in full into `outputs`: a file, or a folder. False, the failure printed, when
// it cannot be made.
bool add_out(OutputSet& outputs, const ExperimentSettings& s, const ComparisonFrame& frame,
             const RunStore& runs, const ComparisonSketch& sketch, const ComparisonEnd& end,
             const std::string& text) {
  if (s.out.empty()) return true;
  if (!writes_folder(s)) {
    return outputs.add_file("--out", s.out, [&](std::ostream& o) {
      const std::unique_ptr<ComparisonReporter> reporter =
          reporter_of(s, frame, sketch, end, &o, nullptr);
      if (!reporter) {
        o << text;
        return;
      }
      ComparisonReporter* const reporters[] = {reporter.get()};
      report_runs(frame, runs, reporters);
    });
  }
  try {
    auto folder = std::make_shared<formats::StagedDataFolder>(s.out);
    const std::unique_ptr<ComparisonReporter> reporter =
        reporter_of(s, frame, sketch, end, nullptr, folder.get());
    ComparisonReporter* const reporters[] = {reporter.get()};
    report_runs(frame, runs, reporters);
    outputs.add_staged("--out", s.out, [folder] { folder->commit(); });
  } catch (const std::exception& e) {
    output_failure("--out", s.out, e);
    return false;
  }
  return true;
}

// What goes to standard output once every file is in place: the result file or the CSV
// when there is no --out, else the text (unless --quiet with a text --out).
int write_standard_output(const ExperimentSettings& s, const ComparisonFrame& frame,
                          const RunStore& runs, const ComparisonSketch& sketch,
                          const ComparisonEnd& end, const std::string& text) {
  if (s.out.empty() && (s.format == "json" || s.format == "csv")) {
    try {
      const std::unique_ptr<ComparisonReporter> reporter =
          reporter_of(s, frame, sketch, end, &std::cout, nullptr);
      ComparisonReporter* const reporters[] = {reporter.get()};
      report_runs(frame, runs, reporters);
    } catch (const std::exception& e) {
      print_error(s.command + ": " + e.what());
      return kExitFailure;
    }
  } else if (s.out.empty() || (s.format != "text" && !s.quiet)) {
    std::cout << text;
  }
  return finish_standard_output();
}

}  // namespace

void check_comparison_outputs(const ComparisonRequest& request) {
  const ExperimentSettings& s = request.settings;
  const std::string& plot_path = request.plot_path;
  const bool folder = writes_folder(s);
  if (folder) check_folder(s.out);
  check_outputs({{"--out", s.out, folder ? OutputFile::Check::apart : OutputFile::Check::file},
                 {"--history", s.history},
                 {"--plot", plot_path, OutputFile::Check::plot}});
}

int write_comparison_outputs(const ExperimentSettings& s, const ComparisonFrame& frame,
                             const RunStore& runs, const ComparisonEnd& end,
                             const std::string& plot_path, const std::function<int()>& stopped) {
  std::optional<ComparisonSketch> sketch;
  try {
    sketch.emplace(s, frame, runs, !plot_path.empty());
  } catch (const std::exception& e) {
    print_error(s.command + ": " + e.what());
    return kExitFailure;
  }
  const std::string text =
      comparison_text(heading(s, frame, end), sketch->runs(), s.tol, frame.ladder);
  OutputSet outputs;
  if (!add_out(outputs, s, frame, runs, *sketch, end, text)) return kExitFailure;
  if (!outputs.add_file("--history", s.history, [&](std::ostream& o) {
        HistoryReporter history(o, s, frame, *sketch, end);
        ComparisonReporter* const reporters[] = {&history};
        report_runs(frame, runs, reporters);
      })) {
    return kExitFailure;
  }
  if (!plot_path.empty()) {
    outputs.add_plot(plot_path, [&] {
      return std::make_unique<PreparedPlot>(
          [&](const std::string& output, const std::string& format_path) {
            return comparison_script(sketch->runs(), frame.ladder, output, format_path);
          },
          plot_path);
    });
  }
  if (const int status = outputs.commit(stopped); status != kExitDone) return status;
  return write_standard_output(s, frame, runs, *sketch, end, text);
}

}  // namespace fringe::formats
