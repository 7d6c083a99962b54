#include "formats/comparison_sketch.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "experiment/function_ids.hpp"
#include "formats/curve_points.hpp"
#include "formats/layer.hpp"

namespace fringe::formats {

using namespace fringe::experiment;

namespace {

// What the first reading of the runs finds out, per group of runs the statistics pool.
struct Aggregates {
  // (function_id, n): the most evaluations any run is given or makes (the fixed budgets').
  std::map<std::pair<int, int>, long long> ceiling;
  // (function_id, n, algorithm): the fewest evaluations of a run that did not reach --tol
  // (a rank-sum test's common budget is the smaller of two algorithms').
  std::map<std::tuple<int, int, std::size_t>, long long> unsuccessful;
  // (algorithm, function, n): the most evaluations of a run (the end of its curve).
  std::map<std::tuple<std::size_t, std::string, int>, long long> longest;
};

// The steps of `trace` that answer first_hit for every one of `errors` and error_at for
// every one of `budgets` as the whole trace does, and its last step.
std::vector<Improvement> kept_steps(const std::vector<Improvement>& trace, double known_minimum,
                                    std::vector<double> errors, std::vector<long long> budgets) {
  std::vector<std::size_t> keep;
  if (!trace.empty()) keep.push_back(trace.size() - 1);
  // A smaller error is first reached no sooner: one walk down the errors, one up the trace.
  std::sort(errors.begin(), errors.end(), std::greater<>());
  std::size_t i = 0;
  for (const double error : errors) {
    while (i < trace.size() && !(trace[i].best - known_minimum <= error)) ++i;
    if (i < trace.size()) keep.push_back(i);
  }
  // The last step at or before each budget; evaluations increase along the trace.
  std::sort(budgets.begin(), budgets.end());
  i = 0;
  for (const long long budget : budgets) {
    while (i < trace.size() && trace[i].evaluation <= budget) ++i;
    if (i > 0) keep.push_back(i - 1);
  }
  std::sort(keep.begin(), keep.end());
  keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
  std::vector<Improvement> steps;
  steps.reserve(keep.size());
  for (const std::size_t k : keep) steps.push_back(trace[k]);
  return steps;
}

}  // namespace

std::shared_ptr<const compare::RunGroup> run_group(const ComparisonFrame& frame,
                                                   std::size_t algorithm, std::size_t plan,
                                                   const RunRecord& first) {
  const ObjectivePlan& p = frame.plans[plan];
  const AlgorithmId& id = frame.algorithms[algorithm];
  auto g = std::make_shared<compare::RunGroup>();
  g->algorithm = id.name;
  g->function = std::string(p.problem->name());
  g->function_id = function_id(p.problem->name());
  g->dim = p.settings.Dim;
  g->instance = static_cast<int>(p.problem->instance());
  g->known_minimum = p.problem->minimum();
  g->offset = p.problem->offset();
  g->budget = frame.run_budget(id, p);
  if (p.problem->row().bbob != nullptr) g->suite = "bbob";
  g->description = id.description;
  g->pagmo_version = id.pagmo_version;
  g->parameters = stated_parameters(id, frame.plan_of(id, p), first);
  return g;
}

compare::RunEntry run_entry(std::shared_ptr<const compare::RunGroup> group, RunRecord&& run) {
  compare::RunEntry e;
  e.group = std::move(group);
  e.evaluations = run.evaluations;
  e.best_value = run.best_fitness;
  e.trace = std::move(run.trace);
  return e;
}

ComparisonSketch::ComparisonSketch(const ExperimentSettings& s, const ComparisonFrame& frame,
                                   const RunStore& store, bool plot)
    : frame_(frame),
      spilled_(std::make_unique<SpilledRuns>(spill_folder(""))),
      groups_(frame.algorithms.size() * frame.plans.size()) {
  Aggregates seen;
  for (long long index = 0; index < frame.tasks(); ++index) {
    const TaskPlace at = frame.place(index);
    RunRecord run = store.run(index);
    std::shared_ptr<const compare::RunGroup>& group =
        groups_[at.algorithm * frame.plans.size() + at.plan];
    if (!group) group = run_group(frame, at.algorithm, at.plan, run);
    const compare::RunEntry e = run_entry(group, std::move(run));
    const long long used = e.evaluations;
    long long& ceiling = seen.ceiling[{e.function_id(), e.dim()}];
    ceiling = std::max({ceiling, e.budget(), used});
    if (!compare::first_hit(e, s.tol)) {
      const auto [it, added] =
          seen.unsuccessful.try_emplace({e.function_id(), e.dim(), at.algorithm}, used);
      if (!added) it->second = std::min(it->second, used);
    }
    long long& longest = seen.longest[{at.algorithm, e.function(), e.dim()}];
    longest = std::max({longest, 1LL, used});
  }
  std::vector<double> errors = frame.ladder;
  errors.push_back(s.tol);
  if (plot) runs_.reserve(static_cast<std::size_t>(frame.tasks()));
  for (long long index = 0; index < frame.tasks(); ++index) {
    const TaskPlace at = frame.place(index);
    compare::RunEntry e = run_entry(group(at.algorithm, at.plan), store.run(index));
    const ObjectivePlan& plan = frame.plans[at.plan];
    std::vector<long long> budgets = compare::fixed_budgets(
        e.dim(), std::max(seen.ceiling.at({e.function_id(), e.dim()}), frame.budget_of(plan)));
    const auto own = seen.unsuccessful.find({e.function_id(), e.dim(), at.algorithm});
    for (std::size_t b = 0; b < frame.algorithms.size(); ++b) {
      const auto other = seen.unsuccessful.find({e.function_id(), e.dim(), b});
      if (b == at.algorithm) continue;
      if (own != seen.unsuccessful.end()) budgets.push_back(own->second);
      if (other != seen.unsuccessful.end()) budgets.push_back(other->second);
    }
    if (plot) {
      for (const long long c :
           formats::curve_points(seen.longest.at({at.algorithm, e.function(), e.dim()})))
        budgets.push_back(c);
    }
    e.trace = kept_steps(e.trace, e.known_minimum(), errors, std::move(budgets));
    spilled_->put(e, {0, static_cast<std::uint64_t>(index)});
    if (plot) runs_.push_back(std::move(e));
  }
}

void ComparisonSketch::for_each_plan(
    const std::function<void(std::size_t, std::size_t, std::span<const compare::RunEntry>)>& visit)
    const {
  std::map<const compare::RunGroup*, std::size_t> place;  // group -> algorithm * plans + plan
  for (std::size_t k = 0; k < groups_.size(); ++k) {
    if (groups_[k]) place.emplace(groups_[k].get(), k);
  }
  spilled_->for_each([&](std::span<const compare::RunEntry* const> runs) {
    // A group's runs come in task order: each (algorithm, plan)'s together, in run order.
    std::vector<compare::RunEntry> own;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      own.push_back(*runs[i]);
      if (i + 1 < runs.size() && runs[i + 1]->group == runs[i]->group) continue;
      const std::size_t k = place.at(runs[i]->group.get());
      visit(k / frame_.plans.size(), k % frame_.plans.size(), own);
      own.clear();
    }
  });
}

}  // namespace fringe::formats
