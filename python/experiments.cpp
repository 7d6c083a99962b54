/*
 * Runs the command-line tool's experiments and comparisons in process, returns their results as
 * JSON, and words how much memory a run needs. For an experiment, an argument list becomes typed
 * options, then settings, then a set of runs kept on disk, written out as a result file and parsed
 * back into the returned document. A comparison gathers the runs of result files, data sets and
 * JSON texts into one list before the statistics are computed. A UsageError caught on either path
 * leaves as std::invalid_argument with its message unchanged. Nothing here is kept from one call
 * to the next.
 */
#include "experiments.hpp"

#include <set>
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
#include "formats/data_sets.hpp"
#include "formats/output.hpp"
#include "formats/result_files.hpp"

namespace fringe::python {

std::string memory_refusal(const RunSettings& settings) {
  const double need = experiment::run_bytes(settings);
  const double have = experiment::available_bytes();
  // A figure of zero or less for the available memory refuses nothing, and a need exactly equal to
  // what is available passes.
  if (have <= 0 || need <= have) return {};
  return "a run of NP " + std::to_string(settings.NP) + " x Dim " + std::to_string(settings.Dim) +
         " would need about " + experiment::gib(need) + " of memory; this machine has " +
         experiment::gib(have);
}

ModelConstants model_constants_of(const std::string& list) {
  try {
    return experiment::parse_model_constants_list(list);
  } catch (const std::invalid_argument& e) {
    // Only the message changes: the prefix tells the caller which argument the parser rejected.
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
  // From here on the settings are the prepared request's, not the parameter's, so the runs and the
  // written file go by the same ones.
  const experiment::ExperimentSettings& s = request.settings;
  const experiment::ComparisonFrame frame = experiment::comparison_frame(request);
  experiment::RunSpill spill(experiment::spill_folder(""), frame.tasks());
  const experiment::ComparisonEnd end = experiment::run_comparison(
      s, frame,
      [&](long long index, experiment::RunRecord&& run) {
        // The task index is both the key of the stored run and, through frame.place, the way to
        // its algorithm's name.
        spill.put(index, frame.algorithms[frame.place(index).algorithm].name, run);
      },
      {}, interrupted);
  // Leaving before the file is written means a partial set of runs never becomes a document.
  if (end.interrupted) return std::nullopt;
  std::ostringstream text;
  formats::write_result_file(text, s, frame, spill);
  // The ordered type keeps the keys in the order the writer gave them.
  return nlohmann::ordered_json::parse(text.str());
}

// The options `arguments` holds, as fringe/_tool.py writes them: the command, run's objective, then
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
    // Stepping past NAME makes the option loop start at 2 for run; for campaign it starts at 1.
    typed.objective = arguments[i++];
  }
  for (; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (name == "--origin-check" || name == "--quiet") {
      experiment::set_option(typed, name, "true");
    } else if (i + 1 < arguments.size()) {
      // The name is a reference to its own element, so it still means the option after i moves on.
      // With {"run", "F", "--quiet", "--runs", "5"}, --quiet takes index 2 alone and --runs takes
      // 3 and 4.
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
    // The registry has to be in place before read_experiment is given the typed options.
    typed.registry = std::move(registry);
    experiment::ExperimentSettings s =
        experiment::read_experiment(typed, arguments, experiment::usable_cores());
    // Set after the options are read, so these two replace whatever the command line asked for.
    s.format = "json";
    s.quiet = true;
    return comparison_report(s, interrupted);  // the result file, as the tool's json
  } catch (const experiment::UsageError& e) {
    throw std::invalid_argument(e.what());
  }
}

nlohmann::ordered_json compare_results(const std::vector<std::string>& paths,
                                       const std::vector<std::string>& documents) {
  // Paths are sorted by kind, so sources are taken as result files, then documents, then data
  // sets, whatever order the caller mixed them in.
  std::vector<std::string> result_paths, data_paths;
  for (const std::string& path : paths) {
    (formats::is_data_set_path(path) ? data_paths : result_paths).push_back(path);
  }
  std::vector<formats::ResultFile> files;
  try {
    if (!result_paths.empty()) files = formats::read_agreeing_files(result_paths, "compare");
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
  // COCO and IOHprofiler data beside them, as the tool reads them (what a set leaves out is
  // left out here too; the tool says it on standard error).
  std::vector<formats::DataSet> data;
  for (const std::string& path : data_paths) {
    try {
      data.push_back(formats::read_data_set(path));
    } catch (const std::runtime_error& e) {
      throw std::invalid_argument("compare " + path + ": " + e.what());
    }
  }
  if (files.empty() && data.empty()) {
    throw std::invalid_argument("compare: no result files, data or records given");
  }
  // The reader above saw only the files at paths; this check also covers the documents appended
  // since. Data sets take no part in it.
  const std::string differs = formats::disagreement(files);
  if (!differs.empty()) throw std::invalid_argument("compare: " + differs);
  std::vector<compare::RunEntry> entries;
  std::set<std::string> seen;
  const auto take = [&](std::vector<std::string> algorithms, std::vector<compare::RunEntry>& runs,
                        const std::string& where) {
    for (const std::string& a : algorithms) {
      // If one source holds A and B and a later one holds B, the second insert of B fails and the
      // call throws before any of the later source's runs are moved.
      if (!seen.insert(a).second) {
        throw std::invalid_argument("compare: algorithm " + a + " is in two sources (" + where +
                                    " and another); give each algorithm once");
      }
    }
    // Only the runs are moved out of a source; a result file's manifest stays intact for the
    // tolerance read below.
    std::move(runs.begin(), runs.end(), std::back_inserter(entries));
  };
  for (formats::ResultFile& f : files) take(f.algorithms, f.runs, f.path);
  for (formats::DataSet& d : data) take(d.algorithms, d.runs, d.path);
  // Without a result file, success is COCO's final precision.
  const double tol = files.empty() ? 1e-8 : files.front().manifest["tol"].get<double>();
  return formats::comparison_section(entries, tol);
}

}  // namespace fringe::python
