#include "cli/report_command.hpp"

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "cli/compare_command.hpp"
#include "cli/layer.hpp"
#include "experiment/algorithm_runs.hpp"
#include "experiment/function_ids.hpp"
#include "experiment/interrupt.hpp"
#include "experiment/targets.hpp"
#include "experiment/usage.hpp"
#include "formats/result_files.hpp"
#include "formats/staging.hpp"
#include "report/folder.hpp"
#include "report/report.hpp"

namespace fringe::cli {

using namespace fringe::experiment;
using namespace fringe::formats;

namespace {

// The curves' store could not take a run (a full disk): a failed operation, not bad input, so
// not a std::exception that the readers would name their file's fault.
struct CurvesFailed {
  std::string what;
};

// The report of the files of `request`, read and written whole; throws OutputStopped once
// `stop` says so.
int write_report_of(const ReportRequest& request, const formats::StopCheck& stop) {
  // The runs go into the digest as they are read, one at a time; the first file's
  // manifest sets the targets (the others must agree with it, or are refused below).
  report::ReportInput input;
  std::optional<report::ReportDigest> digest;
  int per_function = 0;
  const auto on_manifest = [&](const ResultFile& f) {
    if (!digest) {
      const auto& m = f.manifest;
      input.tol = m["tol"].get<double>();
      input.ladder = m["ladder"].get<std::vector<double>>();
      input.runs_per_problem = m["runs"].get<int>();
      input.budget = m["budget"].is_number() ? m["budget"].get<long long>() : 0;  // null: per n
      for (const auto& g : m["functions"]) {
        const long long budget = g["budget"].get<long long>();
        input.budget = std::max(input.budget, budget);
        long long& own = input.budgets[{g["name"].get<std::string>(), g["dim"].get<int>()}];
        own = std::max(own, budget);
      }
      digest.emplace(std::vector<std::string>{}, input.ladder, input.tol);
    }
    per_function = f.manifest["runs"].get<int>();
    for (const std::string& a : f.algorithms) {
      if (std::find(input.algorithms.begin(), input.algorithms.end(), a) ==
          input.algorithms.end()) {
        input.algorithms.push_back(a);
        digest->add_algorithm(a);
      }
    }
  };
  std::vector<std::string> result_paths;
  for (const std::string& path : request.files) {
    if (!is_data_set_path(path)) result_paths.push_back(path);
  }
  std::vector<DataSet> data = read_data_sets(request.files, "report");
  std::vector<DataSet> reference_sets = read_reference_sets(request.reference, "report");
  // Beside fringe's runs (the result files', or without one every set given), each imported
  // set and the reference's say what differs, and the pages keep what all of them hold.
  std::vector<ImportedRuns> others;
  if (!result_paths.empty()) {
    for (const DataSet& d : data)
      others.push_back({source_label(d, false), compare::runs_held(d.runs)});
  }
  for (const DataSet& d : reference_sets)
    others.push_back({source_label(d, true), compare::runs_held(d.runs)});
  const auto in_others = [&](const compare::RunEntry& e) {
    return std::all_of(others.begin(), others.end(), [&](const ImportedRuns& o) {
      return o.held.problems.contains({e.function(), e.dim()});
    });
  };
  compare::RunsHeld ours;
  // Within a group, runs in the order read_result_file gives (function as listed, run).
  const auto on_run = [&](compare::RunEntry&& e, const RunPlace& place) {
    ours.add(e);
    if (!in_others(e)) return;
    try {
      digest->add(e, static_cast<long long>(place.function) * per_function + place.run);
    } catch (const std::runtime_error& failed) {
      throw CurvesFailed{failed.what()};
    }
  };
  const std::vector<ResultFile> files =
      result_paths.empty() ? std::vector<ResultFile>{}
                           : read_agreeing_files(result_paths, "report", on_manifest, on_run, stop);
  if (files.empty()) {
    for (const DataSet& d : data) {
      for (const compare::RunEntry& e : d.runs) ours.add(e);
    }
  }
  std::set<std::pair<std::string, int>> shared;
  std::optional<ReferenceLine> reference;
  if (!others.empty()) {
    std::string notes = shared_problems(ours, files.empty() ? "the compared runs" : "fringe's runs",
                                        others, shared, "report");
    for (std::size_t from = 1; from < notes.size() + 1;) {  // one note a line, without the '\n'
      const std::size_t to = std::min(notes.find('\n', from), notes.size());
      input.notes.push_back(notes.substr(from, to - from));
      from = to + 1;
    }
  }
  if (!digest) {
    // Data sets alone: COCO's targets, its 51 errors from 100 to 1e-8, success at 1e-8.
    input.tol = 1e-8;
    input.ladder = default_target_ladder();
    digest.emplace(std::vector<std::string>{}, input.ladder, input.tol);
  }
  for (const DataSet& d : data) {
    std::map<std::tuple<std::string, std::string, int, int>, int> per_instance;
    for (const std::string& a : d.algorithms) {
      for (const std::string& held : input.algorithms) {
        if (held == a) {
          throw UsageError("report: algorithm " + a + " is in " + d.path +
                           " and in another source; give each algorithm once");
        }
      }
      input.algorithms.push_back(a);
      digest->add_algorithm(a);
    }
    for (const compare::RunEntry& e : d.runs) {
      if (!others.empty() && !shared.contains({e.function(), e.dim()})) continue;
      input.runs_per_problem =
          std::max(input.runs_per_problem,
                   ++per_instance[{e.algorithm(), e.function(), e.dim(), e.instance()}]);
      long long& own = input.budgets[{e.function(), e.dim()}];
      own = std::max(own, e.evaluations);
      try {
        digest->add(e);
      } catch (const std::runtime_error& failed) {
        throw CurvesFailed{failed.what()};
      }
    }
    input.sources.push_back(d.path);
  }
  if (!reference_sets.empty()) {
    reference = reference_line(reference_sets, &shared, digest->targets());
    input.notes.push_back(reference->heading.substr(1));
    input.reference = &reference->reference;
  }
  input.plain_instance = 0;  // instance 0: the plain function
  for (const ResultFile& f : files) input.sources.push_back(f.path);
  try {
    report::write_report(input, *digest, request.out, stop);
  } catch (const report::Refused& e) {
    throw UsageError(e.what());
  } catch (const std::exception& e) {
    std::cerr << "fringe: report: " << e.what() << '\n';
    return kExitFailure;
  }
  return kExitDone;
}

}  // namespace

int report_command(const ReportRequest& request) {
  try {
    report::check_destination(request.out);
  } catch (const report::Refused& e) {
    throw UsageError(e.what());
  }
  // A stop is seen within a few thousand values read, at the next figure or table worked out
  // or file written: nothing is put in place.
  install_interrupt_handlers();
  const formats::StopCheck stop = [] { return interrupted(); };
  try {
    return write_report_of(request, stop);
  } catch (const CurvesFailed& failed) {
    print_error("report: " + failed.what);
    return kExitFailure;
  } catch (const formats::OutputStopped&) {
    print_error("interrupted; nothing written");
    return interrupt_exit_status();
  }
}

}  // namespace fringe::cli
