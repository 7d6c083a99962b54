#include "experiments.hpp"

#include <cmath>
#include <stdexcept>
#include <thread>

#include "cli/experiment.hpp"
#include "cli/history.hpp"
#include "cli/names.hpp"
#include "cli/output.hpp"
#include "cli/statistics.hpp"
#include <fringe/objectives.hpp>

namespace fringe::python {

namespace {

[[noreturn]] void bad(const std::string& argument, const std::string& value,
                      const std::string& reason) {
  throw std::invalid_argument(argument + " " + value + ": " + reason);
}

void check_at_least(const char* argument, long long value, long long least) {
  if (value < least) {
    bad(argument, std::to_string(value), "must be at least " + std::to_string(least));
  }
}

void check_finite(const char* argument, double value) {
  if (!std::isfinite(value)) bad(argument, cli::real17(value), "must be a finite number");
}

// The tool's checks of its options and its plans, one per objective, argument names as the
// Python functions spell them.
std::vector<cli::ObjectivePlan> make_plans(const ExperimentRequest& q) {
  check_at_least("runs", q.runs, 1);
  check_at_least("max_iter", q.iters, 2);
  check_at_least("np", q.np, 4);
  check_at_least("jobs", q.jobs, 0);
  if (q.dim) check_at_least("dim", *q.dim, 1);
  if (q.budget) check_at_least("budget", *q.budget, 1);
  if (q.lb) check_finite("lb", *q.lb);
  if (q.ub) check_finite("ub", *q.ub);
  if (q.target) check_finite("target", *q.target);
  check_finite("tol", q.tol);
  if (q.tol < 0) bad("tol", cli::real17(q.tol), "must not be negative");
  if (q.lb && q.ub && !(*q.lb < *q.ub)) {
    bad("lb", cli::real17(*q.lb), "must be below ub " + cli::real17(*q.ub));
  }
  if (q.names.empty()) throw std::invalid_argument("no objective named");

  std::vector<cli::ObjectivePlan> plans;
  for (const std::string& name : q.names) {
    const CatalogueEntry& entry = find_objective(name);
    cli::ObjectivePlan plan;
    plan.entry = &entry;
    RunSettings& r = plan.settings;
    r.Max_iter = q.iters;
    r.NP = q.np;
    r.Dim = q.dim.value_or(entry.coordinates);
    if (r.Dim < entry.coordinates) {
      bad("dim", std::to_string(r.Dim),
          name + " reads " + std::to_string(entry.coordinates) + " coordinates");
    }
    r.LB = q.lb.value_or(entry.lower);
    r.UB = q.ub.value_or(entry.upper);
    if (!(r.LB < r.UB)) {
      if (q.lb)
        bad("lb", cli::real17(r.LB), "must be below the upper bound " + cli::real17(r.UB) + " of " + name);
      bad("ub", cli::real17(r.UB), "must be above the lower bound " + cli::real17(r.LB) + " of " + name);
    }
    r.budget = q.budget;
    r.target = q.target ? *q.target : entry.minimum + q.tol;
    plans.push_back(std::move(plan));
  }
  return plans;
}

}  // namespace

std::vector<std::string> campaign_objectives(const std::string& list) {
  return cli::parse_objective_list(list);
}

std::optional<nlohmann::ordered_json> run_catalogue_experiment(
    const ExperimentRequest& request, const std::function<bool()>& interrupted) {
  cli::Report report;
  report.plans = make_plans(request);
  cli::ExperimentSettings& s = report.settings;
  s.command = request.command;
  s.runs = request.runs;
  s.iters = request.iters;
  s.np = request.np;
  s.dim = request.dim;
  s.lb = request.lb;
  s.ub = request.ub;
  s.seed = request.seed;
  s.jobs = request.jobs > 0 ? request.jobs
                            : static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
  s.budget = request.budget;
  s.target = request.target;
  s.tol = request.tol;

  report.outcome = cli::run_experiment(report.plans, s.runs, s.seed, s.jobs, {}, interrupted);
  if (report.outcome.interrupted) return std::nullopt;
  for (std::size_t i = 0; i < report.plans.size(); ++i) {
    report.summaries.push_back(
        cli::summarise(report.outcome.records[i], report.plans[i].entry->minimum));
  }
  return cli::report_json(report);
}

}  // namespace fringe::python
