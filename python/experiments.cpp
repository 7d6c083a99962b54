#include "experiments.hpp"

#include <sstream>
#include <stdexcept>

#include "experiment/algorithm_runs.hpp"
#include "experiment/experiment.hpp"
#include "experiment/experiment_options.hpp"
#include "experiment/model_constants.hpp"
#include "experiment/run_spill.hpp"
#include "experiment/settings.hpp"
#include "experiment/statistics.hpp"
#include "experiment/task_pool.hpp"
#include "experiment/usage.hpp"
#include "formats/output.hpp"
#include "formats/result_files.hpp"

namespace fringe::python {

std::string memory_refusal(const RunSettings& settings) {
  const double need = experiment::run_bytes(settings);
  const double have = experiment::available_bytes();
  if (have <= 0 || need <= have) return {};
  return "a run of NP " + std::to_string(settings.NP) + " x Dim " + std::to_string(settings.Dim) +
         " would need about " + experiment::gib(need) + " of memory; this machine has " +
         experiment::gib(have);
}

ModelConstants model_constants_of(const std::string& list) {
  try {
    return experiment::parse_model_constants_list(list);
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(std::string("model_constants: ") + e.what());
  }
}

std::string run_size(const RunSettings& settings) {
  return experiment::gib(experiment::run_bytes(settings));
}

namespace {

// The comparison's result file, as `run`/`campaign --algorithm ... --format json` writes it
// (its runs kept on disk meanwhile, as the tool keeps them), read back.
std::optional<nlohmann::ordered_json> comparison_report(
    const experiment::ExperimentSettings& settings, const std::function<bool()>& interrupted) {
  const experiment::ComparisonRequest request = experiment::prepare_comparison(settings);
  const experiment::ExperimentSettings& s = request.settings;
  const experiment::ComparisonFrame frame = experiment::comparison_frame(request);
  experiment::RunSpill spill(experiment::spill_folder(""), frame.tasks());
  const experiment::ComparisonEnd end = experiment::run_comparison(
      s, frame, [&](long long index, experiment::AlgorithmRun&& run) { spill.put(index, run); }, {},
      interrupted);
  if (end.interrupted) return std::nullopt;
  std::ostringstream text;
  formats::write_result_file(text, s, frame, spill);
  return nlohmann::ordered_json::parse(text.str());
}

// The options `arguments` holds, as tool.py writes them: the command, run's objective, then
// each option's long name followed by its value (a flag by nothing).
experiment::TypedExperiment typed_experiment(const std::vector<std::string>& arguments) {
  if (arguments.empty() || (arguments[0] != "run" && arguments[0] != "campaign")) {
    throw std::invalid_argument("expected the options of run or campaign");
  }
  experiment::TypedExperiment typed;
  typed.command = arguments[0];
  std::size_t i = 1;
  if (typed.command == "run") {
    if (arguments.size() < 2) throw std::invalid_argument("run: missing NAME");
    typed.objective = arguments[i++];
  }
  for (; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (name == "--origin-check" || name == "--quiet") {
      experiment::set_option(typed, name, "true");
    } else if (i + 1 < arguments.size()) {
      experiment::set_option(typed, name, arguments[++i]);
    } else {
      throw std::invalid_argument(name + ": missing its value");
    }
  }
  return typed;
}

}  // namespace

std::optional<nlohmann::ordered_json> tool_experiment(
    const std::vector<std::string>& arguments, const std::function<bool()>& interrupted,
    std::shared_ptr<const AlgorithmRegistry> registry) {
  // The tool's own checks; its usage errors are bad arguments here.
  try {
    experiment::TypedExperiment typed = typed_experiment(arguments);
    typed.registry = std::move(registry);
    experiment::ExperimentSettings s =
        experiment::read_experiment(typed, arguments, experiment::usable_cores());
    s.format = "json";
    s.quiet = true;
    return comparison_report(s, interrupted);  // the result file, as the tool's json
  } catch (const experiment::UsageError& e) {
    throw std::invalid_argument(e.what());
  }
}

nlohmann::ordered_json compare_results(const std::vector<std::string>& paths,
                                       const std::vector<std::string>& documents) {
  std::vector<formats::ResultFile> files;
  try {
    if (!paths.empty()) files = formats::read_agreeing_files(paths, "compare");
  } catch (const experiment::UsageError& e) {
    throw std::invalid_argument(e.what());
  }
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const std::string label = "records " + std::to_string(i);
    try {
      files.push_back(formats::result_file_of(nlohmann::json::parse(documents[i]), label));
    } catch (const std::exception& e) {
      throw std::invalid_argument("compare " + label + ": " + e.what());
    }
  }
  if (files.empty()) throw std::invalid_argument("compare: no result files or records given");
  const std::string differs = formats::disagreement(files);
  if (!differs.empty()) throw std::invalid_argument("compare: " + differs);
  std::vector<compare::RunEntry> entries;
  for (formats::ResultFile& f : files) {
    std::move(f.runs.begin(), f.runs.end(), std::back_inserter(entries));
  }
  return formats::comparison_section(entries, files.front().manifest["tol"].get<double>());
}

}  // namespace fringe::python
