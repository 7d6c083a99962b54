#include "experiments.hpp"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "cli/experiment.hpp"
#include "cli/names.hpp"
#include "cli/output.hpp"
#include "cli/settings.hpp"
#include "cli/statistics.hpp"
#include "cli/task_pool.hpp"
#include "cli/usage.hpp"

namespace fringe::python {

std::string memory_refusal(const RunSettings& settings) {
  const double need = cli::run_bytes(settings);
  const double have = cli::available_bytes();
  if (have <= 0 || need <= have) return {};
  return "a run of NP " + std::to_string(settings.NP) + " x Dim " + std::to_string(settings.Dim) +
         " would need about " + cli::gib(need) + " of memory; this machine has " + cli::gib(have);
}

std::string run_size(const RunSettings& settings) { return cli::gib(cli::run_bytes(settings)); }

std::vector<std::string> campaign_objectives(const std::string& list) {
  return cli::parse_objective_list(list);
}

std::optional<nlohmann::ordered_json> run_catalogue_experiment(
    const ExperimentRequest& request, const std::function<bool()>& interrupted) {
  cli::Report report;
  cli::ExperimentSettings& s = report.settings;
  s.command = request.command;
  s.objectives = request.names;
  s.runs = request.runs;
  s.iters = request.iters;
  s.np = request.np;
  s.dim = request.dim;
  s.lb = request.lb;
  s.ub = request.ub;
  s.seed = request.seed;
  s.jobs = request.jobs != 0 ? request.jobs : cli::usable_cores();
  s.budget = request.budget;
  s.target = request.target;
  s.tol = request.tol;
  s.format = "json";
  // The tool's own checks and plans; its usage errors are bad arguments here.
  try {
    report.plans = cli::make_plans(s);
  } catch (const cli::UsageError& e) {
    throw std::invalid_argument(e.what());
  }

  report.outcome = cli::run_experiment(report.plans, s.runs, s.seed, s.jobs, {}, interrupted);
  if (report.outcome.interrupted) return std::nullopt;
  for (std::size_t i = 0; i < report.plans.size(); ++i) {
    report.summaries.push_back(
        cli::summarise(report.outcome.records[i], report.plans[i].problem->minimum()));
  }
  // The document the tool writes, read back: the records are then the tool's to the byte.
  std::ostringstream text;
  cli::write_json(text, report);
  return nlohmann::ordered_json::parse(text.str());
}

}  // namespace fringe::python
