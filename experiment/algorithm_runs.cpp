/*
 * Compares algorithms by giving each the same objective plans and the same number of runs.
 * prepare_comparison checks the settings and makes the plans and the error ladder,
 * comparison_frame fixes from them the table of algorithms, plans and runs, and run_comparison
 * gives every index of that table to the task pool. There run_comparison_task makes one run,
 * through run_one for the model and run_algorithm for the others, and its record goes to the sink.
 * Seeds come from the base seed, the function, the run number and, except for the model, the
 * algorithm, so they do not depend on which task runs first. A sweep point runs its base algorithm
 * under changed settings.
 */
#include "experiment/algorithm_runs.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fringe/external_solver.hpp>
#include <fringe/random.hpp>
#include <fringe/ydse.hpp>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <tuple>

#include "experiment/experiment.hpp"
#include "experiment/function_ids.hpp"
#include "experiment/model_constants.hpp"
#include "experiment/number_format.hpp"
#include "experiment/problems.hpp"
#include "experiment/seed_mix.hpp"
#include "experiment/sweep.hpp"
#include "experiment/targets.hpp"
#include "experiment/task_pool.hpp"
#include "experiment/text_input.hpp"
#include "experiment/usage.hpp"

namespace fringe::experiment {

namespace {

// The model's run as run_one makes it, watching `stop` before every evaluation as every
// algorithm of a comparison does (so a stop ends a run of any length within milliseconds),
// its trace of improvements kept: the record of a run without the comparison, and the trace
// the other algorithms' recorder would keep.
RunRecord run_model(const ObjectivePlan& plan, int k, std::uint64_t state,
                    const std::atomic<bool>& stop) {
  return run_one(plan, k, state, &stop, 0, true);
}

// Makes one run of an algorithm other than the model and copies its result into the same RunRecord
// the model's runs give, so that what follows can treat both alike.
RunRecord run_other(const AlgorithmId& id, const ObjectivePlan& plan, int k, std::uint64_t seed,
                    long long budget, double tolerance, const RestartSettings& restarts,
                    const std::atomic<bool>& stop, AlgorithmThreads& threads,
                    const AlgorithmRegistry* registry) {
  const std::string& algorithm = id.base;
  const Problem& function = *plan.problem;
  std::vector<double> work(function.work_size());  // the moved instance's scratch, per run
  // A noisy function draws from a stream of the run's own.
  RandomStream noise(static_cast<std::uint32_t>(seed ^ (seed >> 32)));
  const BoxProblem problem = box_problem(
      [&](std::span<const double> x) {
        // Looked at before each evaluation, so a stop takes hold at the next call of the
        // objective. The lambda refers to this call's locals, so the problem must not outlive it.
        if (stop.load(std::memory_order_relaxed)) throw RunStopped{};
        return function.evaluate(x.data(), work.data(), noise);
      },
      plan.settings.Dim, plan.settings.LB, plan.settings.UB, function.minimum());
  AlgorithmSettings settings;
  settings.budget = budget;
  settings.np = plan.settings.NP;
  settings.seed = seed;
  // The plan must carry a target here. Exactly one is passed, which is why the record below takes
  // the front of target_hits.
  settings.targets = {*plan.settings.target};
  settings.stop_at_targets = true;
  settings.stopping_tolerance = tolerance;
  settings.restarts = restarts;
  settings.stop = &stop;
  settings.threads = &threads;
  AlgorithmRecord made;
  try {
    made = run_algorithm(algorithm, problem, settings, registry);
  } catch (const AlgorithmStopped&) {
    // Turned into the exception the objective itself throws, so callers have one kind of stop to
    // handle.
    throw RunStopped{};
  } catch (const AlgorithmStalled& e) {
    throw std::runtime_error("run " + std::to_string(k) + " of " + algorithm + " on " +
                             stream_name(function) + ": " + e.what());
  } catch (const SolverFailed& e) {
    // Keeps its type while gaining the run, algorithm and function, so a caller can still tell a
    // failed solver from a stall, which becomes a plain runtime_error.
    throw SolverFailed("run " + std::to_string(k) + " of " + algorithm + " on " +
                       stream_name(function) + ": " + e.what());
  }
  RunRecord run;
  run.run = k;
  run.seed = seed;
  run.best_position = std::move(made.best_position);
  run.trace = std::move(made.trace);
  run.parameters = std::move(made.parameters);
  run.best_fitness = made.best_value;
  run.evaluations = made.evaluations;
  run.target_evaluations = made.target_hits.front();
  run.stop = made.stop;
  return run;
}

}  // namespace

// Classifies a name by trying it as a sweep point first, then as a plain algorithm. An unknown
// name does not throw: it gives an id without a description, so that names read from a file can
// still be shown.
AlgorithmId algorithm_id(std::string_view name, const AlgorithmRegistry* registry) {
  std::optional<SweepPoint> point;
  try {
    point = sweep_point(name);
  } catch (const std::invalid_argument&) {
    // Not a sweep point's name (read from a file): a name like any other.
  }
  if (point) {
    // The recursion settles the kind and base of the underlying algorithm; only the name is then
    // put back to the sweep point's full one.
    AlgorithmId id = algorithm_id(point->algorithm, registry);
    id.name = std::string(name);
    id.swept = point->values;
    // A swept np of 20 adds "; sweep point np = 20". An empty description stays empty, as it marks
    // an algorithm with nothing to state.
    if (!id.description.empty()) {
      std::string values;
      for (const auto& [parameter, value] : id.swept) {
        values += (values.empty() ? "" : ", ") + parameter + " = " + value;
      }
      id.description += "; sweep point " + values;
    }
    return id;
  }
  // pagmo is the kind left over when none of the tests below matches; each later match overwrites
  // an earlier one.
  AlgorithmId id{std::string(name), AlgorithmKind::pagmo};
  id.base = id.name;
  if (name == kModelAlgorithm) id.kind = AlgorithmKind::model;
  if (name == "random") id.kind = AlgorithmKind::random_search;
  const std::string restarted = restarted_algorithm(name);
  if (!restarted.empty()) id.kind = AlgorithmKind::restarts;
  // Tested last and returning at once, so a registered algorithm takes precedence over a built-in
  // of the same name and gets no pagmo version.
  if (registry != nullptr && registry->find(name) != nullptr) {
    id.kind = AlgorithmKind::user;
    id.description = registry->find(name)->description;
    return id;
  }
  try {
    id.description = algorithm_description(name);
  } catch (const std::invalid_argument&) {
    // A name this build cannot run (read from a file): nothing to state.
  }
  // A restarting algorithm counts as pagmo's when the one it restarts does, hence the second
  // lookup, which is made without the registry.
  const bool uses_pagmo =
      id.kind == AlgorithmKind::pagmo ||
      (id.kind == AlgorithmKind::restarts && algorithm_id(restarted).kind == AlgorithmKind::pagmo);
  if (uses_pagmo && !id.description.empty()) id.pagmo_version = pagmo_version();
  return id;
}

// Gives the plan an algorithm really runs: the given one unchanged, or for a sweep point a copy
// with its values applied. The caller's plan is never altered.
ObjectivePlan plan_of(const AlgorithmId& algorithm, const ObjectivePlan& plan, int iters,
                      long long budget) {
  if (!algorithm.is_sweep_point()) return plan;
  ObjectivePlan swept = plan;
  RunSettings& r = swept.settings;
  SweepPoint point;
  point.values = algorithm.swept;
  apply_sweep_point(point, r.NP, r.constants);
  // Only a swept np changes how many evaluations an iteration costs, so only then must the
  // iteration limit be worked out again.
  const bool population = std::any_of(algorithm.swept.begin(), algorithm.swept.end(),
                                      [](const auto& value) { return value.first == "np"; });
  if (population) {
    // A plain run of this population with the comparison's budget: --np V --budget B.
    r.budget = r.budget.value_or(budget);
    // Needs the budget set just above and the new NP. It starts from the iterations given by the
    // caller, not from the plan's Max_iter, which was made for the old NP.
    r.Max_iter = max_iter_for_budget(iters, r.NP, r.budget);
  }
  return swept;
}

// Lists the model's settings as text. The seed's label follows the generator, matching
// run_comparison_task, which passes a run seed for mt64 and a stream's start state otherwise.
std::vector<std::pair<std::string, std::string>> model_parameters(const ObjectivePlan& plan,
                                                                  std::uint64_t seed) {
  const RunSettings& settings = plan.settings;
  std::vector<std::pair<std::string, std::string>> parameters{
      {"NP", std::to_string(settings.NP)},
      {"Max_iter", std::to_string(settings.Max_iter)},
      {"LB", real17(settings.LB)},
      {"UB", real17(settings.UB)},
      {plan.generator == Generator::mt64 ? "mt64 seed" : "stream state", std::to_string(seed)}};
  if (!model_constants_are_default(settings.constants)) {
    parameters.emplace_back("model constants", model_constants_text(settings.constants));
  }
  return parameters;
}

// The model's parameters are rebuilt from the plan, so for a sweep point of the model the caller
// must pass the plan from plan_of; the other algorithms stated theirs when they ran.
std::vector<std::pair<std::string, std::string>> stated_parameters(const AlgorithmId& algorithm,
                                                                   const ObjectivePlan& plan,
                                                                   const RunRecord& record) {
  return algorithm.is_model() ? model_parameters(plan, record.seed) : record.parameters;
}

// Takes the hardest error in use: a tol of 1e-8 with ladder errors 1e-2 and 1e-10 gives 1e-10 to
// stopping_tolerance. An empty ladder leaves tol.
double comparison_stopping_tolerance(const ExperimentSettings& s, std::span<const double> ladder) {
  double smallest = s.tol;
  for (const double error : ladder) smallest = std::min(smallest, error);
  return stopping_tolerance(smallest);
}

// A plan's own budget wins; otherwise 30 points over 1000 iterations give 30000. The cast comes
// before the product so that it is computed as long long.
long long comparison_budget(const ExperimentSettings& s, const ObjectivePlan& plan) {
  return plan.settings.budget.value_or(static_cast<long long>(s.np) * s.iters);
}

// The model's figure is what its plan will evaluate, with a sweep point's plan made first; the
// others are given the frame's budget as it is.
long long ComparisonFrame::run_budget(const AlgorithmId& algorithm,
                                      const ObjectivePlan& plan) const {
  if (!algorithm.is_model()) return budget_of(plan);
  return planned_evaluations(algorithm.is_sweep_point() ? plan_of(algorithm, plan) : plan);
}

// Runs vary fastest, then plans, then algorithms. With 3 plans of 10 runs, index 47 is algorithm
// 47 / 30 = 1, plan 4 % 3 = 1, run 7. There must be at least one plan and one run, or this divides
// by zero.
TaskPlace ComparisonFrame::place(long long index) const {
  const auto plan_count = static_cast<long long>(plans.size());
  return {static_cast<std::size_t>(index / (plan_count * runs)),
          static_cast<std::size_t>(index / runs % plan_count), static_cast<int>(index % runs)};
}

// Tries every algorithm against every plan before anything runs, so that a bad choice ends the
// command at the start and not hours into it.
void check_algorithms(const ExperimentSettings& s, const std::vector<ObjectivePlan>& plans) {
  for (const std::string& name : s.algorithms) {
    const AlgorithmId id = algorithm_id(name, s.registry.get());
    for (const ObjectivePlan& base_plan : plans) {
      const ObjectivePlan plan = plan_of(id, base_plan, s.iters, comparison_budget(s, base_plan));
      AlgorithmSettings settings;
      settings.budget = comparison_budget(s, plan);
      settings.np = plan.settings.NP;
      settings.targets = {*plan.settings.target};
      settings.stopping_tolerance =
          comparison_stopping_tolerance(s, s.ladder.value_or(default_target_ladder(s.tol)));
      settings.restarts = s.restarts;
      // The real function is not evaluated here: the problem carries just the plan's dimension and
      // bounds.
      const BoxProblem problem = box_problem([](std::span<const double>) { return 0.0; },
                                             plan.settings.Dim, plan.settings.LB, plan.settings.UB);
      try {
        check_algorithm(id.base, problem, settings, s.registry.get());
        // plan_of has just changed these settings, so they are validated again as a whole.
        if (id.is_model() && id.is_sweep_point()) validate_run_settings(plan.settings);
      } catch (const std::invalid_argument& e) {
        bad(id.is_sweep_point() ? "--sweep" : "--algorithm", name, e.what());
      }
    }
  }
}

// The order of algorithms and plans given here fixes what each task index means, so it must stay
// as it is for the frame's life.
ComparisonFrame comparison_frame(const ExperimentSettings& s, std::vector<ObjectivePlan> plans,
                                 const std::vector<std::string>& algorithms,
                                 std::vector<double> ladder) {
  ComparisonFrame frame;
  frame.registry = s.registry;
  for (const std::string& name : algorithms) {
    frame.algorithms.push_back(algorithm_id(name, s.registry.get()));
  }
  frame.ladder = std::move(ladder);
  frame.plans = std::move(plans);
  frame.runs = s.runs;
  frame.iters = s.iters;
  // One of the two budgets is set before the loop below, which asks budget_of for each plan.
  if (s.budget_per_n) {
    frame.budget_per_n = *s.budget_per_n;
  } else {
    frame.budget = s.budget.value_or(static_cast<long long>(s.np) * s.iters);
  }
  // The model gets the budget the others get: its Max_iter grows until the budget, not the
  // iterations, ends the run (make_plans has done so where a budget was given).
  for (ObjectivePlan& plan : frame.plans) {
    plan.settings.Max_iter =
        max_iter_for_budget(plan.settings.Max_iter, plan.settings.NP, frame.budget_of(plan));
  }
  return frame;
}

// Takes the request's settings, not the caller's, since prepare_comparison may have filled in the
// model as the only algorithm.
ComparisonFrame comparison_frame(const ComparisonRequest& request) {
  return comparison_frame(request.settings, request.plans, request.settings.algorithms,
                          request.ladder);
}

// Makes the run at one index of the frame. frame.threads must be set before an algorithm other
// than the model runs, as it is dereferenced for it.
RunRecord run_comparison_task(const ExperimentSettings& s, const ComparisonFrame& frame,
                              long long index, const std::atomic<bool>& stop) {
  const TaskPlace at = frame.place(index);
  const AlgorithmId& algorithm = frame.algorithms[at.algorithm];
  // A sweep point's plan is made for its run; the others run the frame's.
  std::optional<ObjectivePlan> own;
  if (algorithm.is_sweep_point()) own = frame.plan_of(algorithm, frame.plans[at.plan]);
  const ObjectivePlan& plan = own ? *own : frame.plans[at.plan];
  const auto key = static_cast<std::uint64_t>(at.run);
  const std::string name = stream_name(*plan.problem);
  if (algorithm.is_model()) {
    // No algorithm name enters this seed, so run k of the model and of each of its sweep points on
    // a function start from the same state, and their difference comes from the settings.
    return run_model(plan, at.run,
                     plan.generator == Generator::mt64
                         ? run_seed(s.seed, name, key)
                         : std::uint64_t{run_start_state(s.seed, name, key)},
                     stop);
  }
  // Seeded by the base name, so the sweep points of one algorithm share their seeds run by run.
  return run_other(algorithm, plan, at.run, algorithm_run_seed(s.seed, name, algorithm.base, key),
                   frame.budget_of(plan), comparison_stopping_tolerance(s, frame.ladder), s.restarts,
                   stop, *frame.threads, frame.registry.get());
}

// Runs the whole frame on the pool. The sink is called inside each task, so with several jobs it
// must cope with records arriving out of index order and from several threads.
ComparisonEnd run_comparison(const ExperimentSettings& s, const ComparisonFrame& frame,
                             const RunSink& sink, const ProgressCallback& progress,
                             const InterruptCheck& interrupted) {
  const PoolOutcome pool = run_tasks(
      frame.tasks(), s.jobs,
      [&](long long index, const std::atomic<bool>& stop) {
        RunRecord run = run_comparison_task(s, frame, index, stop);
        // Read before the record is moved into the sink, after which it can no longer be relied
        // on.
        const long long evaluations = run.evaluations;
        sink(index, std::move(run));
        return evaluations;
      },
      [&](long long index) {
        // A kind per (algorithm, plan).
        const TaskPlace at = frame.place(index);
        const ObjectivePlan& plan = frame.plans[at.plan];
        // Dividing by the runs alone numbers the pairs: with 10 runs, indices 40 to 49 are all
        // kind 4. The budget and weight let the pool judge kinds it has not timed by their
        // expected work.
        return TaskCost{static_cast<std::size_t>(index / frame.runs),
                        frame.run_budget(frame.algorithms[at.algorithm], plan),
                        evaluation_weight(plan)};
      },
      progress, interrupted);
  return {pool.wall_seconds, pool.jobs, !pool.complete};
}

// True also when no algorithm is named but a ladder or an output needs the comparison's records;
// prepare_comparison then takes the model alone.
bool wants_algorithms(const ExperimentSettings& s) {
  return !s.algorithms.empty() || s.ladder.has_value() || s.format == "json" ||
         s.format == "iohprofiler" || s.format == "coco" || !s.coco_out.empty() ||
         !s.iohprofiler_out.empty();
}

namespace {

// Bytes a comparison holds at its peak beside its runs in flight: per run, what its
// statistics keep (about 400 bytes and an improvement for each error of the ladder, each
// fixed budget, each other algorithm and each point of the plot's curves, 16 bytes each)
// and its place in the spill.
double comparison_bytes(const ExperimentSettings& s, std::size_t plans, std::size_t ladder) {
  // A ladder of 8 errors and 2 algorithms give 512 + 16 * 90 = 1952 bytes a run; 100 runs on 10
  // plans make 2000 runs, about 3.9 MB. Doubles keep a huge campaign from overflowing the product.
  const double per_run = 512.0 + 16.0 * (static_cast<double>(ladder + s.algorithms.size()) + 80.0);
  return per_run * static_cast<double>(s.runs) * static_cast<double>(s.algorithms.size()) *
         static_cast<double>(plans);
}

}  // namespace

// Works on its own copy of the settings and refuses bad combinations before any run. Later steps
// must use the settings in the request, which differ from those passed in.
ComparisonRequest prepare_comparison(const ExperimentSettings& settings) {
  ComparisonRequest request;
  ExperimentSettings& s = request.settings;
  s = settings;
  // The model alone, as a run without --algorithm: its runs stop at an absolute --target
  // and write a history as without the comparison.
  const bool model_alone = s.algorithms.empty();
  // model_alone had to be taken before this, since the list is never empty afterwards and the
  // checks below depend on the difference.
  if (model_alone) s.algorithms = {std::string(kModelAlgorithm)};
  if (s.target && !model_alone) {
    bad("--target", shortest_text(*s.target),
        "with --algorithm a run succeeds at --tol above the function's known minimum");
  }
  if (!s.history.empty() && !model_alone) {
    bad("--history", s.history, "not with --algorithm; --plot draws every algorithm's convergence");
  }
  const bool folder = s.format == "iohprofiler" || s.format == "coco";
  if (folder && s.out.empty()) bad("--format", s.format, "needs --out DIR");
  // Kept here because the setting is cleared next, before make_plans reads it.
  request.plot_path = s.plot;
  s.plot.clear();  // the model's own checkpoints are not needed
  request.plans = make_plans(s);
  const std::vector<ObjectivePlan>& plans = request.plans;
  // Either way of asking for COCO data needs every function to be a bbob one; a single other
  // function refuses the whole request.
  if (s.format == "coco" || !s.coco_out.empty()) {
    for (const ObjectivePlan& plan : plans) {
      if (plan.problem->row().bbob == nullptr) {
        bad(s.format == "coco" ? "--format" : "--coco", s.format == "coco" ? "coco" : s.coco_out,
            std::string(plan.problem->name()) +
                " is not a bbob function; COCO's data holds bbob_f1 .. bbob_f24");
      }
    }
  }
  check_algorithms(s, plans);
  request.ladder = s.ladder.value_or(default_target_ladder(s.tol));
  // Comes after the plans and the ladder, whose sizes it multiplies.
  const double need = comparison_bytes(s, plans.size(), request.ladder.size());
  const double have = available_bytes();
  // A figure of zero or less skips the check, so the comparison is not refused where no memory
  // size is at hand.
  if (have > 0 && need > have) {
    bad(s.command, s.objectives.size() == 1 ? s.objectives.front() : "campaign",
        "would need about " + gib(need) + " of memory; this machine has " + gib(have));
  }
  return request;
}

}  // namespace fringe::experiment
