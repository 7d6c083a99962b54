#include "experiment/settings.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fringe/bbob.hpp>
#include <fringe/objectives.hpp>
#include <limits>
#include <stdexcept>

#include "experiment/history.hpp"
#include "experiment/number_format.hpp"
#include "experiment/problems.hpp"
#include "experiment/usage.hpp"
#include "numbers/numbers.hpp"

namespace fringe::experiment {

std::string gib(double bytes) { return fixed_text(bytes / (1024.0 * 1024.0 * 1024.0), 1) + " GiB"; }

namespace {

// "1-5, 71-80", for a message.
std::string listed(const std::vector<long long>& instances) {
  return ranges_text(instances, ", ");
}

bool is_bbob(std::string_view name) {
  const ProblemRow* row = lookup_problem_row(name);
  return row != nullptr && row->bbob != nullptr;
}

// COCO's instances of `year` (2009 or later), each once in COCO's order, and how many times
// its set passes over them: 2009's passes over 1-5 three times, so there every instance
// takes three times the runs asked for (COCO's 15 runs per function and n for --runs 1), run
// k of pass p being run p * runs + k; every other year's once.
std::pair<std::vector<long long>, int> year_set(int year) {
  const std::vector<long long> passes = bbob_year_instances(year);
  std::vector<long long> set;
  for (const long long k : passes) {
    if (std::find(set.begin(), set.end(), k) == set.end()) set.push_back(k);
  }
  return {set, static_cast<int>(passes.size() / set.size())};
}

}  // namespace

void choose_bbob_instances(ExperimentSettings& s, bool instances_given) {
  std::size_t bbob = 0;
  for (const std::string& name : s.objectives) bbob += is_bbob(name) ? 1 : 0;
  if (s.year == 0) {
    if (instances_given || bbob == 0) return;
    s.year = kBbobDefaultYear;
  }
  if (bbob == 0) {
    bad("--year", std::to_string(s.year),
        (s.objectives.size() == 1 ? s.objectives.front() + " is not a bbob function"
                                  : "none of the " + std::to_string(s.objectives.size()) +
                                        " objectives is a bbob function") +
            "; the year picks COCO's instances of bbob_f1 .. bbob_f24");
  }
  const auto [set, repeats] = year_set(s.year);
  if (repeats > 1 && bbob < s.objectives.size()) {
    bad("--year", std::to_string(s.year),
        "its set passes over instances " + listed(set) + " " +
            (repeats == 3 ? std::string("three") : std::to_string(repeats)) +
            " times, so the bbob functions run more runs than the others of the list: run "
            "them in a campaign of their own");
  }
  if (static_cast<long long>(s.runs) * repeats > kMaxRuns) {
    bad("--runs", std::to_string(s.runs),
        "times the " + std::to_string(repeats) + " passes of bbob's " + std::to_string(s.year) +
            " set is more than " + std::to_string(kMaxRuns) + " runs");
  }
  s.runs *= repeats;
  if (instances_given) {
    for (long long k = s.instance_first; k <= s.instance_last; ++k) {
      if (std::find(set.begin(), set.end(), k) == set.end()) {
        const std::string range =
            s.instance_first == s.instance_last
                ? std::to_string(k)
                : std::to_string(s.instance_first) + "-" + std::to_string(s.instance_last);
        bad(s.instance_first == s.instance_last ? "--instance" : "--instances", range,
            "instance " + std::to_string(k) + " is not in bbob's " + std::to_string(s.year) +
                " set " + listed(set));
      }
    }
    return;
  }
  s.instance_set = set;
  // The other functions of a list keep their range (instance 0, or --origin-check's).
  if (bbob == s.objectives.size()) {
    s.instance_first = *std::min_element(set.begin(), set.end());
    s.instance_last = *std::max_element(set.begin(), set.end());
  }
}

bool mixed_with_bbob(const ExperimentSettings& s) {
  const auto bbob = std::count_if(s.objectives.begin(), s.objectives.end(), is_bbob);
  return bbob > 0 && static_cast<std::size_t>(bbob) < s.objectives.size();
}

std::vector<long long> planned_instances(const ExperimentSettings& s, std::string_view function) {
  if (!s.instance_set.empty() && is_bbob(function)) return s.instance_set;
  std::vector<long long> all;
  for (long long k = s.instance_first; k <= s.instance_last; ++k) all.push_back(k);
  return all;
}

std::vector<long long> planned_instances(const ExperimentSettings& s) {
  if (!s.instance_set.empty()) return s.instance_set;
  std::vector<long long> all;
  for (long long k = s.instance_first; k <= s.instance_last; ++k) all.push_back(k);
  return all;
}

std::string instance_set_text(const std::vector<long long>& instances) {
  return ranges_text(instances, ";");
}

std::string year_text(const ExperimentSettings& s) {
  if (s.year == 0) return {};
  const std::vector<long long> instances = planned_instances(s);
  const int repeats = s.year >= 2009 ? year_set(s.year).second : 1;
  return std::string(mixed_with_bbob(s) ? "bbob functions on " : "") +
         (instances.size() == 1 ? "instance " : "instances ") + listed(instances) + " of COCO's " +
         std::to_string(s.year) + " set" +
         (repeats > 1 ? ", " + std::to_string(repeats) + " times each" : "");
}

namespace {

// The values themselves were checked as they were read (experiment_options.cpp); what is
// left of `s` needs the functions.
void check_values(const ExperimentSettings& s) {
  if (s.objectives.empty()) bad("--objectives", "", "names no objective");
}

// A function of the catalogue or the suite at one n, before its instances are built.
struct Planned {
  const ProblemRow* row;
  int n;
  bool moved_only = false;  // a one-move row of an origin check: instances 1 and up
};

// Every objective of `s` at each of its n, in order; refuses a name, a generator or an n that
// does not fit.
std::vector<Planned> planned_functions(const ExperimentSettings& s) {
  const char* dim_option = s.dims.empty() ? "--dim" : "--dims";
  std::vector<Planned> planned;
  for (const std::string& name : s.objectives) {
    const ProblemRow* row = lookup_problem_row(name);
    if (row == nullptr) bad("objective", name, "not a function of the catalogue or the suite");
    if (row->noisy && s.generator == Generator::mt64) {
      bad("--generator", "mt64",
          name + " draws its noise from the model's generator; run it with --generator lcg");
    }
    std::vector<int> dims = s.dims;
    if (dims.empty()) dims.push_back(s.dim.value_or(default_dimension(*row)));
    for (const int n : dims) check_dimension(*row, n, dim_option);
    const std::vector<const ProblemRow*> kinds =
        s.origin_check ? origin_check_rows(*row) : std::vector<const ProblemRow*>{row};
    for (const ProblemRow* kind : kinds) {
      for (const int n : dims) planned.push_back({kind, n, kind != row});
    }
  }
  return planned;
}

// The settings of the runs on `p`: the box (--lb, --ub or the function's) and the budget
// (--budget, or per n), refused where they do not make a run.
RunSettings run_settings(const ExperimentSettings& s, const Planned& p) {
  const std::string name(p.row->name);
  RunSettings r;
  r.Max_iter = s.iters;
  r.NP = s.np;
  r.constants = s.constants;
  r.Dim = p.n;
  r.coordinates_read = p.n;
  r.LB = s.lb.value_or(p.row->lower);
  r.UB = s.ub.value_or(p.row->upper);
  if (!(r.LB < r.UB)) {
    if (s.lb) {
      bad("--lb", shortest_text(r.LB),
          "must be below the upper bound " + shortest_text(r.UB) + " of " + name);
    }
    bad("--ub", shortest_text(r.UB),
        "must be above the lower bound " + shortest_text(r.LB) + " of " + name);
  }
  // A box wider than the largest double gives infinite steps and NaN positions.
  if (!std::isfinite(r.UB - r.LB)) {
    bad(s.ub ? "--ub" : "--lb", shortest_text(s.ub ? r.UB : r.LB),
        "the box [" + shortest_text(r.LB) + ", " + shortest_text(r.UB) +
            "] is wider than a double holds");
  }
  r.budget = s.budget;
  if (s.budget_per_n) {
    if (*s.budget_per_n > std::numeric_limits<long long>::max() / std::max(1, r.Dim)) {
      bad("--budget", s.budget_typed.empty() ? count_text(*s.budget_per_n) + "n" : s.budget_typed,
          "times n = " + std::to_string(r.Dim) + " is more evaluations than a run can count");
    }
    r.budget = *s.budget_per_n * r.Dim;
  }
  // The budget is exact: the iterations never end a run before it.
  r.Max_iter = max_iter_for_budget(r.Max_iter, r.NP, r.budget);
  try {
    validate_run_settings(r);
  } catch (const std::invalid_argument& e) {
    bad("objective", name, e.what());
  }
  r.coordinates_read = 0;  // problem->run sets it
  return r;
}

// Refuses (UsageError) an experiment of `plans` this machine has not the memory for.
void check_memory(const ExperimentSettings& s, const std::vector<ObjectivePlan>& plans) {
  const double need = estimated_bytes(s, plans);
  const double have = available_bytes();
  if (have > 0 && need > have) {
    const std::string what = s.objectives.size() == 1
                                 ? s.command + " " + s.objectives.front()
                                 : s.command + " of " + std::to_string(plans.size()) + " problems";
    throw UsageError(what + ": would need about " + gib(need) + " of memory; this machine has " +
                     gib(have));
  }
}

}  // namespace

std::vector<const ProblemRow*> origin_check_rows(const ProblemRow& row) {
  const OneMoveRows kinds = one_move_rows_of(row);
  if (kinds.shifted == nullptr || !row.other_landscape.empty()) return {&row};
  return {&row, kinds.shifted, kinds.rotated};
}

std::vector<ObjectivePlan> make_plans(const ExperimentSettings& s) {
  check_values(s);
  const bool history = !s.history.empty() || !s.plot.empty();
  // Everything is checked before the first instance (up to 8 MiB each) is built.
  const std::vector<Planned> planned = planned_functions(s);
  if (s.instance_first < 0 || s.instance_last < s.instance_first) {
    bad("--instances", std::to_string(s.instance_first) + "-" + std::to_string(s.instance_last),
        "expected instances from 0, first <= last");
  }
  // A row of one move only runs the moved instances (its instance 0 would be the row it
  // comes from).
  const auto instances_of = [&](const Planned& p) {
    std::vector<long long> list = planned_instances(s, p.row->name);
    if (p.moved_only) std::erase_if(list, [](long long k) { return k <= 0; });
    return list;
  };
  std::vector<ObjectivePlan> plans;
  for (const Planned& p : planned) {
    ObjectivePlan plan;
    plan.settings = run_settings(s, p);
    plan.generator = s.generator;
    const RunSettings& r = plan.settings;
    if (history) plan.checkpoints = checkpoints(r.NP, r.Max_iter, r.budget);
    // One plan per instance; each instance's data (and its f*, which sets the target) are
    // built below, once the whole experiment is known to fit in memory.
    plans.insert(plans.end(), instances_of(p).size(), plan);
  }
  check_memory(s, plans);
  std::size_t index = 0;
  for (const Planned& p : planned) {
    for (const long long k : instances_of(p)) {
      ObjectivePlan& plan = plans[index++];
      try {
        plan.problem = std::make_shared<const Problem>(p.row->name, p.n, k);
      } catch (const std::invalid_argument& e) {
        bad("objective", std::string(p.row->name), e.what());
      }
      plan.settings.target = s.target ? *s.target : plan.problem->minimum() + s.tol;
      plan.below_tolerance = std::max(plan.problem->tolerance(), s.tol);
    }
  }
  return plans;
}

double run_bytes(const RunSettings& r) {
  const double population = 8.0 * r.NP * r.Dim * 4 + 64.0 * r.NP;
  return population + (r.record_history ? 8.0 * r.Max_iter : 0.0);
}

double estimated_bytes(const ExperimentSettings& s, const std::vector<ObjectivePlan>& plans) {
  double in_flight = 0, records = 0;
  const double runs = s.runs;
  for (const ObjectivePlan& plan : plans) {
    RunSettings r = plan.settings;
    // With a history, one real per iteration before it is mapped onto the checkpoints.
    r.record_history = !plan.checkpoints.empty();
    in_flight = std::max(in_flight, run_bytes(r));
    records += runs * (8.0 * r.Dim + 160 + 8.0 * static_cast<double>(plan.checkpoints.size()));
    // An instance's data: its minimisers, and an n x n rotation where the row rotates.
    records += 16.0 * r.Dim + 8.0 * r.Dim * r.Dim;
  }
  const double threads = std::min<double>(s.jobs, runs * static_cast<double>(plans.size()));
  return threads * in_flight + records;
}

double available_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGE_SIZE);
  double bytes = pages > 0 && page > 0 ? static_cast<double>(pages) * static_cast<double>(page) : 0;
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const auto as = static_cast<double>(limit.rlim_cur);
    bytes = bytes > 0 ? std::min(bytes, as) : as;
  }
  return bytes;
}

}  // namespace fringe::experiment
