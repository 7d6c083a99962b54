#include "cli/compare_command.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fringe/algorithms.hpp>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>

#include "cli/layer.hpp"
#include "cli/progress.hpp"
#include "compare/table.hpp"
#include "experiment/algorithm_runs.hpp"
#include "experiment/interrupt.hpp"
#include "experiment/number_format.hpp"
#include "experiment/run_spill.hpp"
#include "experiment/targets.hpp"
#include "experiment/usage.hpp"
#include "formats/atomic_file.hpp"
#include "formats/coco_data.hpp"
#include "formats/comparison_outputs.hpp"
#include "formats/comparison_reporters.hpp"
#include "formats/ecdf_panels.hpp"
#include "formats/experiment_outputs.hpp"
#include "formats/iohprofiler.hpp"
#include "formats/output.hpp"
#include "formats/plot.hpp"
#include "formats/result_files.hpp"
#include "report/report.hpp"

namespace fringe::cli {

using namespace fringe::experiment;
using namespace fringe::formats;

namespace {

using json = nlohmann::json;

}  // namespace

int algorithm_experiment_command(const ExperimentSettings& settings) {
  const ComparisonRequest request = prepare_comparison(settings);
  check_comparison_outputs(request);
  const ExperimentSettings& s = request.settings;
  const ComparisonFrame frame = comparison_frame(request);
  if (const std::string note = budget_shortfall_note(frame.plans); !note.empty()) print_error(note);
  std::optional<RunSpill> spill;
  try {
    spill.emplace(spill_folder(s.out), frame.tasks());
  } catch (const std::runtime_error& e) {
    print_error(s.command + ": " + e.what());
    return kExitFailure;
  }
  install_interrupt_handlers();
  ComparisonEnd end;
  {
    ProgressDisplay progress(std::cerr, !s.quiet && ::isatty(STDERR_FILENO) == 1);
    try {
      end = run_comparison(
          s, frame, [&](long long index, AlgorithmRun&& run) { spill->put(index, run); },
          [&](const ProgressState& state) { progress(state); }, [] { return interrupted(); });
    } catch (const std::runtime_error& e) {
      progress.finish();
      print_error(s.command + ": " + e.what());
      return kExitFailure;
    }
  }
  if (end.interrupted || interrupted()) {
    print_error("interrupted; nothing written");
    return interrupt_exit_status();
  }
  return write_comparison_outputs(s, frame, *spill, end, request.plot_path,
                                  [] { return interrupted() ? interrupt_exit_status() : 0; });
}

int compare_command(const CompareRequest& request) {
  std::vector<ResultFile> files = read_agreeing_files(request.files, "compare");
  check_outputs({{"--plot", request.plot, OutputFile::Check::plot}});
  std::vector<compare::RunEntry> entries;
  std::vector<std::string> algorithms;
  for (ResultFile& f : files) {
    algorithms.insert(algorithms.end(), f.algorithms.begin(), f.algorithms.end());
    std::move(f.runs.begin(), f.runs.end(), std::back_inserter(entries));
  }
  const json& first = files.front().manifest;
  const double tol = first["tol"].get<double>();
  const std::vector<double> ladder = first["ladder"].get<std::vector<double>>();
  std::vector<std::string> names;
  for (const auto& f : first["functions"]) names.push_back(f["name"].get<std::string>());
  std::ostringstream heading;
  heading << "compare: " << joined(names)
          << (first.contains("year") ? " (" + first["year"].get<std::string>() + ")" : "")
          << "; algorithms " << joined(algorithms) << "; "
          << first["runs"].dump() << " runs, budget "
          << (first.contains("budget_per_n") ? first["budget_per_n"].dump() + " n"
                                             : first["budget"].dump())
          << " evaluations, NP " << setting_of(files, "np")
          << (generator_shown(files) ? ", generator " + setting_of(files, "generator") : "")
          << ", seed " << first["seed"].dump() << "; success: error <= " << real6(tol);
  const std::string text = comparison_text(heading.str(), entries, tol, ladder);
  if (!request.plot.empty()) {
    try {
      PreparedPlot plot(
          [&](const std::string& output, const std::string& format_path) {
            return comparison_script(entries, ladder, output, format_path);
          },
          request.plot);
      plot.commit();
    } catch (const std::exception& e) {
      std::cout << text;
      finish_standard_output();
      return output_failure("--plot", request.plot, e);
    }
  }
  std::cout << text;
  return finish_standard_output();
}

int list_algorithms_command(const AlgorithmRegistry* registry) {
  const std::vector<std::string> available = available_algorithms();
  const std::string pagmo = pagmo_version();
  std::cout << "algorithm            from\n";
  for (const std::string& name : known_algorithms()) {
    const bool ours = algorithm_id(name).kind != AlgorithmKind::pagmo;
    const bool here = std::find(available.begin(), available.end(), name) != available.end();
    std::string from =
        ours   ? "fringe " + std::string(program_version())
        : here ? "pagmo2 " + pagmo
               : "not in this build (built without pagmo2: install libpagmo-dev and rebuild)";
    std::string padded = name;
    padded.resize(std::max<std::size_t>(padded.size() + 1, 21), ' ');
    std::cout << padded << from << '\n';
    if (here) {
      for (const auto& [key, value] : algorithm_parameters(name)) {
        std::cout << "    " << key << ": " << value << '\n';
      }
    }
  }
  if (registry != nullptr) {
    for (const UserAlgorithm& a : registry->algorithms()) {
      std::string padded = a.name;
      padded.resize(std::max<std::size_t>(padded.size() + 1, 21), ' ');
      std::cout << padded << "this program: " << a.description << '\n';
      for (const auto& [key, value] : algorithm_parameters(a.name, registry)) {
        std::cout << "    " << key << ": " << value << '\n';
      }
    }
  }
  std::cout << "stopping tolerance (ftol, xtol, stop_range): " << real6(stopping_tolerance(1))
            << " of the smallest error measured (--tol and the --targets ladder), "
            << real6(stopping_tolerance(1e-8)) << " by default, 0 for an error of 0\n";
  return finish_standard_output();
}

}  // namespace fringe::cli
