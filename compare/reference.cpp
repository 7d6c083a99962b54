/*
 * Reduces many runs to a best-of reference, and puts into words how two sets of runs differ.
 * best_of pools runs by problem and source, keeps for each target the source with the smallest
 * ERT, and notes in `place` where each problem sits; reference_ecdf reads the kept runtimes back
 * through find. Separately, runs_held folds runs into a RunsHeld through add, and differences_text
 * compares two such summaries, with budget choosing the evaluations that stand for a dimension.
 */
#include "compare/reference.hpp"

#include "numbers/numbers.hpp"

#include <algorithm>
#include <map>
#include <tuple>

namespace fringe::compare {

namespace {

// "1-5, 7, 31-40".
std::string ranges(const std::set<int>& values) {
  return ranges_text(std::vector<long long>(values.begin(), values.end()), ", ");
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

// "2" or "1 to 3": runs per (algorithm, function, dim, instance).
std::string runs_text(const RunsHeld& h) {
  // 0 means no count seen yet: add makes each count at least 1, so it cannot be mistaken for a
  // real one. Counts 3, 1 and 3 give "1 to 3"; without runs both stay 0 and the text is "0".
  int fewest = 0, most = 0;
  for (const auto& [key, count] : h.runs) {
    fewest = fewest == 0 ? count : std::min(fewest, count);
    most = std::max(most, count);
  }
  return fewest == most ? std::to_string(most)
                        : std::to_string(fewest) + " to " + std::to_string(most);
}

// "up to 600 evaluations a run" (the longest run, where no budget is stated) or "1000".
std::string budget_text(const RunsHeld& h, int dim) {
  const auto stated = h.stated_budget.find(dim);
  return (stated != h.stated_budget.end() && stated->second > 0 ? "" : "up to ") +
         std::to_string(h.budget(dim));
}

}  // namespace

// Errors are compared for exact equality, so `error` has to be the very double the reference was
// built with. The pointer leads into `problems` and holds only while that vector is unchanged;
// null means no such problem or target.
const ReferenceTarget* Reference::find(const std::string& function, int dim, double error) const {
  const auto at = place.find({function, dim});
  if (at == place.end()) return nullptr;
  for (const ReferenceTarget& t : problems[at->second].targets) {
    if (t.error == error) return &t;
  }
  return nullptr;
}

std::string reference_name(std::span<const std::string> sources) {
  std::string name = "best of ";
  for (std::size_t i = 0; i < sources.size(); ++i) name += (i ? ", " : "") + sources[i];
  return name;
}

// Ties go to the source seen first: with ERTs 400, 250 and 250 the second source is kept. The
// problems come out ordered by function_id, then dim.
Reference best_of(std::span<const RunEntry> runs, std::span<const double> errors) {
  Reference reference;
  // (function_id, dim) -> the problem's name, then its runs by source.
  std::map<std::pair<int, int>,
           std::pair<std::string, std::map<std::size_t, std::vector<const RunEntry*>>>>
      problems;
  for (const RunEntry& run : runs) {
    auto a = std::find(reference.sources.begin(), reference.sources.end(), run.algorithm());
    if (a == reference.sources.end()) a = reference.sources.insert(a, run.algorithm());
    auto& [name, by_source] = problems[{run.function_id(), run.dim()}];
    name = run.function();
    by_source[static_cast<std::size_t>(a - reference.sources.begin())].push_back(&run);
  }
  reference.name = reference_name(reference.sources);
  for (const auto& [key, problem] : problems) {
    const auto& [name, by_source] = problem;
    ReferenceProblem p{name, key.first, key.second, {}};
    for (const double error : errors) {
      ReferenceTarget best;
      best.error = error;
      bool first = true;
      for (const auto& [source, own] : by_source) {  // sources in order of first appearance
        std::vector<Runtime> r = runtimes(std::span<const RunEntry* const>(own), error);
        const double e = ert(r);
        // `first` lets a source in even when its ERT is infinite, so a target that no source
        // reached still carries the first source's unsuccessful runs.
        if (first || e < best.ert) {
          best.ert = e;
          best.source = source;
          best.runtimes = std::move(r);
          first = false;
        }
      }
      p.targets.push_back(std::move(best));
    }
    // The size before push_back is the index the problem will get, and `p` must be read before it
    // is moved from.
    reference.place.emplace(std::pair{p.function, p.dim}, reference.problems.size());
    reference.problems.push_back(std::move(p));
  }
  return reference;
}

// Each (problem, target) pair weighs 1, split evenly over its runs, so a source with many runs
// counts no more than one with few: 3 of 4 runs reaching a target add 0.75. Pairs the reference
// lacks are left out; pairs never reached still count in `pairs` and keep the curve below 1.
std::vector<EcdfStep> reference_ecdf(const Reference& reference,
                                     std::span<const std::pair<std::string, int>> problems,
                                     std::span<const double> ladder, bool per_dimension) {
  std::map<double, double> weight_at;  // x -> the weight of the pairs first reached there
  double pairs = 0;
  for (const auto& [function, dim] : problems) {
    for (const double error : ladder) {
      const ReferenceTarget* t = reference.find(function, dim, error);
      if (t == nullptr) continue;
      pairs += 1;
      if (t->runtimes.empty()) continue;
      const double share = 1.0 / static_cast<double>(t->runtimes.size());
      for (const Runtime& r : t->runtimes) {
        if (!r.reached) continue;
        const double x = per_dimension ? static_cast<double>(r.evaluations) / dim
                                       : static_cast<double>(r.evaluations);
        weight_at[x] += share;
      }
    }
  }
  std::vector<EcdfStep> steps;
  if (pairs == 0) return steps;
  double reached = 0;
  // The map yields x in ascending order with equal x merged, so a running sum is the curve; min
  // trims what rounding carries past 1.
  for (const auto& [x, weight] : weight_at) {
    reached += weight;
    steps.push_back({x, std::min(1.0, reached / pairs)});
  }
  return steps;
}

// operator[] starts each maximum at 0, so a dimension whose runs all give a budget of 0 still has
// an entry in stated_budget; budget therefore tests for a positive value, not just for an entry.
void RunsHeld::add(const RunEntry& run) {
  problems.emplace(run.function(), run.dim());
  functions.insert(run.function());
  dims.insert(run.dim());
  instances.insert(run.instance());
  ++runs[{run.algorithm(), run.function(), run.dim(), run.instance()}];
  long long& most = longest[run.dim()];
  most = std::max(most, run.evaluations);
  long long& stated = stated_budget[run.dim()];
  stated = std::max(stated, run.budget());
}

long long RunsHeld::budget(int dim) const {
  const auto stated = stated_budget.find(dim);
  if (stated != stated_budget.end() && stated->second > 0) return stated->second;
  const auto most = longest.find(dim);
  return most == longest.end() ? 0 : most->second;
}

RunsHeld runs_held(std::span<const RunEntry> runs) {
  RunsHeld h;
  for (const RunEntry& run : runs) h.add(run);
  return h;
}

// Reads as `theirs` against `ours`, and "here" in the text means `theirs`. The text is empty when
// nothing compared differs.
std::string differences_text(const RunsHeld& theirs, const RunsHeld& ours) {
  std::vector<std::string> items;
  std::string budgets;
  bool smaller = false;
  for (const int dim : theirs.dims) {
    if (!ours.dims.contains(dim) || theirs.budget(dim) == ours.budget(dim)) continue;
    smaller = smaller || theirs.budget(dim) < ours.budget(dim);
    budgets += (budgets.empty() ? "budget at n = " : ", n = ") + std::to_string(dim) + ": " +
               budget_text(theirs, dim) + " evaluations a run against " + budget_text(ours, dim);
  }
  if (!budgets.empty()) {
    items.push_back(budgets + (smaller ? " (a smaller budget's ERTs are not extrapolated)" : ""));
  }
  if (theirs.instances != ours.instances) {
    items.push_back("instances " + ranges(theirs.instances) + " against " + ranges(ours.instances));
  }
  if (runs_text(theirs) != runs_text(ours)) {
    items.push_back(runs_text(theirs) + " runs an instance against " + runs_text(ours));
  }
  // set_difference needs both inputs in ascending order and returns what `a` has and `b` lacks, so
  // swapping the arguments gives the opposite list.
  const auto apart = [](const auto& a, const auto& b) {
    std::vector<typename std::decay_t<decltype(a)>::value_type> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
  };
  const auto dims_text = [](const std::vector<int>& dims) {
    return ranges(std::set<int>(dims.begin(), dims.end()));
  };
  if (const auto only = apart(theirs.functions, ours.functions); !only.empty())
    items.push_back("functions only here: " + listed(only));
  if (const auto missing = apart(ours.functions, theirs.functions); !missing.empty())
    items.push_back("functions not here: " + listed(missing));
  if (const auto only = apart(theirs.dims, ours.dims); !only.empty())
    items.push_back("n only here: " + dims_text(only));
  if (const auto missing = apart(ours.dims, theirs.dims); !missing.empty())
    items.push_back("n not here: " + dims_text(missing));
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : "; ") + item;
  return text;
}

}  // namespace fringe::compare
