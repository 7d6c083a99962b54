#include "formats/comparison_outputs.hpp"

#include <unistd.h>

#include <filesystem>
#include <functional>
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
#include "formats/matched_folder.hpp"
#include "formats/plot.hpp"
#include "formats/result_files.hpp"
#include "formats/staging.hpp"

namespace fringe::formats {

using namespace fringe::experiment;

namespace {

namespace fs = std::filesystem;

// Whether `dir` names a folder that holds something.
bool holds_files(const std::string& dir) {
  std::error_code error;
  return !dir.empty() && fs::is_directory(dir, error) && !fs::is_empty(dir, error);
}

// A data folder (IOHprofiler's, COCO's) must be new, or an empty folder (unless `held` lets
// one that holds files be compared), in a folder that exists; or a symbolic link to one of
// those.
void check_folder(const char* option, const std::string& dir, HeldFolder held) {
  std::string target;
  try {
    target = followed_links(dir);
  } catch (const std::runtime_error& e) {
    bad(option, dir, e.what());
  }
  std::error_code error;
  const fs::path path(target);
  if (fs::exists(path, error)) {
    if (!fs::is_directory(path, error)) bad(option, dir, "exists and is not a folder");
    if (held == HeldFolder::refused && !fs::is_empty(path, error)) {
      bad(option, dir, "is a folder that is not empty");
    }
    return;
  }
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (!fs::is_directory(parent, error)) bad(option, dir, "its folder does not exist");
  if (::access(parent.c_str(), W_OK) != 0) bad(option, dir, "its folder is not writable");
}

// The text's first line: what ran, with what, how long.
std::string heading(const ExperimentSettings& s, const ComparisonFrame& frame,
                    const ComparisonEnd& end) {
  std::vector<std::string> names, algorithms;
  for (const ObjectivePlan& p : frame.plans) names.emplace_back(p.problem->name());
  // A sweep's points run their own values: the campaign's are those of the others.
  bool np_swept = false, constants_swept = false;
  for (const AlgorithmId& a : frame.algorithms) {
    algorithms.push_back(a.name);
    for (const auto& [parameter, value] : a.swept)
      (parameter == "np" ? np_swept : constants_swept) = true;
  }
  const char* unswept = " where not swept";
  std::ostringstream heading;
  const std::string year = year_text(s);
  heading << s.command << ": " << joined(names) << (year.empty() ? "" : " (" + year + ")")
          << "; algorithms " << joined(algorithms) << "; " << s.runs << " runs, budget "
          << (frame.budget_per_n > 0 ? count_text(frame.budget_per_n) + " n"
                                     : count_text(frame.budget))
          << " evaluations, NP " << s.np << (np_swept ? unswept : "")
          << (model_constants_are_default(s.constants)
                  ? constants_swept ? ", the model's constants" + std::string(unswept) : ""
                  : ", model constants " + model_constants_text(s.constants) +
                        (constants_swept ? unswept : ""))
          << (s.generator == Generator::mt64 ? ", generator mt64" : "") << ", seed " << s.seed
          << (s.target ? "; runs stop at " + shortest_text(*s.target) : "")
          << "; success: error <= " << shortest_text(s.tol) << "; wall time "
          << real6(end.wall_seconds) << " s on " << end.jobs << " threads";
  return heading.str();
}

// The runs of `store`, each handed out only while no stop is asked for: every pass over the
// runs the outputs make (the sketch's, each format's) ends at the next run once one is.
class WatchedStore : public RunStore {
 public:
  WatchedStore(const RunStore& store, const std::function<int()>& stopped)
      : store_(store), stopped_(stopped) {}
  long long size() const override { return store_.size(); }
  RunRecord run(long long index) const override {
    if (stopped_() != 0) throw OutputStopped{};
    return store_.run(index);
  }

 private:
  const RunStore& store_;
  const std::function<int()>& stopped_;
};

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

// The data folder `dir` of `option` that holds files, compared with what `reporter` writes
// into it: 0 when it holds exactly that (it is then kept), else kExitUsage, the refusal
// printed.
int compare_held_folder(const char* option, const std::string& dir, const ComparisonFrame& frame,
                        const RunStore& runs, const ComparisonSketch& sketch,
                        const std::function<std::unique_ptr<ComparisonReporter>(
                            formats::DataFolder&)>& make) {
  MatchedFolder folder(dir);
  const std::unique_ptr<ComparisonReporter> reporter = make(folder);
  ComparisonReporter* const reporters[] = {reporter.get()};
  report_runs(frame, sketch, runs, reporters);
  if (folder.matches()) return kExitDone;
  print_error(std::string(option) + " " + dir +
              ": is a folder that is not empty and holds something other than this "
              "campaign's output");
  return kExitUsage;
}

// --out made in full into `outputs`: a file, or a folder (with `held` compared, one that holds
// files is compared with it instead, and kept). 0, or the exit status of a failure, printed.
int add_out(OutputSet& outputs, const ExperimentSettings& s, const ComparisonFrame& frame,
            const RunStore& runs, const ComparisonSketch& sketch, const ComparisonEnd& end,
            const std::string& text, HeldFolder held) {
  if (s.out.empty()) return kExitDone;
  if (!writes_folder(s)) {
    const bool made = outputs.add_file("--out", s.out, [&](std::ostream& o) {
      const std::unique_ptr<ComparisonReporter> reporter =
          reporter_of(s, frame, sketch, end, &o, nullptr);
      if (!reporter) {
        o << text;
        return;
      }
      ComparisonReporter* const reporters[] = {reporter.get()};
      report_runs(frame, sketch, runs, reporters);
    });
    return made ? kExitDone : kExitFailure;
  }
  try {
    if (held == HeldFolder::compared && holds_files(s.out)) {
      return compare_held_folder("--out", s.out, frame, runs, sketch, [&](formats::DataFolder& f) {
        return reporter_of(s, frame, sketch, end, nullptr, &f);
      });
    }
    auto folder = std::make_shared<formats::StagedDataFolder>(s.out);
    const std::unique_ptr<ComparisonReporter> reporter =
        reporter_of(s, frame, sketch, end, nullptr, folder.get());
    ComparisonReporter* const reporters[] = {reporter.get()};
    report_runs(frame, sketch, runs, reporters);
    outputs.add_staged("--out", s.out, [folder] { folder->commit(); });
  } catch (const OutputStopped&) {
    throw;
  } catch (const std::exception& e) {
    return output_failure("--out", s.out, e);
  }
  return kExitDone;
}

// The data folder `dir` of `option` (--coco, --iohprofiler) made in full into `outputs` by
// the reporter `make` gives (with `held` compared, one that holds files is compared with it
// instead, and kept). 0, or the exit status of a failure, printed.
int add_data_folder(
    OutputSet& outputs, const char* option, const std::string& dir, const ComparisonFrame& frame,
    const RunStore& runs, const ComparisonSketch& sketch, HeldFolder held,
    const std::function<std::unique_ptr<ComparisonReporter>(formats::DataFolder&)>& make) {
  if (dir.empty()) return kExitDone;
  try {
    if (held == HeldFolder::compared && holds_files(dir)) {
      return compare_held_folder(option, dir, frame, runs, sketch, make);
    }
    auto folder = std::make_shared<formats::StagedDataFolder>(dir);
    const std::unique_ptr<ComparisonReporter> reporter = make(*folder);
    ComparisonReporter* const reporters[] = {reporter.get()};
    report_runs(frame, sketch, runs, reporters);
    outputs.add_staged(option, dir, [folder] { folder->commit(); });
  } catch (const OutputStopped&) {
    throw;
  } catch (const std::exception& e) {
    return output_failure(option, dir, e);
  }
  return kExitDone;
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
      report_runs(frame, sketch, runs, reporters);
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

bool out_folder_holds_files(const ExperimentSettings& s) {
  return (writes_folder(s) && holds_files(s.out)) || holds_files(s.coco_out) ||
         holds_files(s.iohprofiler_out);
}

void check_comparison_outputs(const ComparisonRequest& request, HeldFolder held) {
  const ExperimentSettings& s = request.settings;
  const std::string& plot_path = request.plot_path;
  const bool folder = writes_folder(s);
  if (folder) check_folder("--out", s.out, held);
  if (!s.coco_out.empty()) check_folder("--coco", s.coco_out, held);
  if (!s.iohprofiler_out.empty()) check_folder("--iohprofiler", s.iohprofiler_out, held);
  check_outputs({{"--out", s.out, folder ? OutputFile::Check::apart : OutputFile::Check::file},
                 {"--history", s.history},
                 {"--plot", plot_path, OutputFile::Check::plot},
                 {"--coco", s.coco_out, OutputFile::Check::apart},
                 {"--iohprofiler", s.iohprofiler_out, OutputFile::Check::apart}});
}

int write_comparison_outputs(const ExperimentSettings& s, const ComparisonFrame& frame,
                             const RunStore& stored, const ComparisonEnd& end,
                             const std::string& plot_path, const std::function<int()>& stopped,
                             HeldFolder held) {
  // Until every file is in place, a stop ends the work at the next run or within 10 ms of
  // gnuplot's; what was made is dropped.
  const WatchedStore runs(stored, stopped);
  const StopCheck stop = [&] { return stopped() != 0; };
  std::optional<ComparisonSketch> sketch;
  try {
    std::string text;
    try {
      sketch.emplace(s, frame, runs, !plot_path.empty());
      text = comparison_text(heading(s, frame, end), sketch->grouped(), s.tol, frame.ladder);
    } catch (const std::exception& e) {
      print_error(s.command + ": " + e.what());
      return kExitFailure;
    }
    OutputSet outputs;
    if (const int status = add_out(outputs, s, frame, runs, *sketch, end, text, held);
        status != kExitDone) {
      return status;
    }
    if (const int status = add_data_folder(
            outputs, "--coco", s.coco_out, frame, runs, *sketch, held,
            [](formats::DataFolder& f) { return std::make_unique<CocoReporter>(f); });
        status != kExitDone) {
      return status;
    }
    if (const int status = add_data_folder(
            outputs, "--iohprofiler", s.iohprofiler_out, frame, runs, *sketch, held,
            [](formats::DataFolder& f) { return std::make_unique<IohprofilerReporter>(f); });
        status != kExitDone) {
      return status;
    }
    if (!outputs.add_file("--history", s.history, [&](std::ostream& o) {
          HistoryReporter history(o, s, frame, *sketch, end);
          ComparisonReporter* const reporters[] = {&history};
          report_runs(frame, *sketch, runs, reporters);
        })) {
      return kExitFailure;
    }
    if (!plot_path.empty()) {
      outputs.add_plot(plot_path, [&] {
        return std::make_unique<PreparedPlot>(
            [&](const std::string& output, const std::string& format_path) {
              return comparison_script(sketch->runs(), frame.ladder, output, format_path);
            },
            plot_path, stop);
      });
    }
    if (const int status = outputs.commit(stopped); status != kExitDone) return status;
    // Standard output comes once the files are in place, the stored runs unwatched.
    return write_standard_output(s, frame, stored, *sketch, end, text);
  } catch (const OutputStopped&) {
    print_error("interrupted; nothing written");
    return stopped();
  }
}

}  // namespace fringe::formats
