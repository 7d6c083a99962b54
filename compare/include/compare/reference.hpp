// The field's reference line and what sets of runs share: the best of several algorithms'
// runs per function, dimension and target, as COCO's post-processing builds its "best 2009"
// reference algorithm from the algorithms of a workshop, and what one set of runs holds that
// another does not (functions, dimensions, instances, runs, budget).
#pragma once

#include <cstddef>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "compare/statistics.hpp"

namespace fringe::compare {

// One target of one (function, dimension): the smallest ERT any source has there, and the
// runs of the source that has it.
struct ReferenceTarget {
  double error = 0;
  double ert = std::numeric_limits<double>::infinity();  // +inf: no source reached it
  std::size_t source = 0;         // in Reference::sources; the first of equal ERTs (and where none
                                  // reached the target, the first source that ran the problem)
  std::vector<Runtime> runtimes;  // that source's runs at `error`, in the order given
};

struct ReferenceProblem {
  std::string function;
  int function_id = 0;
  int dim = 0;
  std::vector<ReferenceTarget> targets;  // one per error given, in their order
};

struct Reference {
  std::string name;                        // "best of A, B"
  std::vector<std::string> sources;        // the algorithms, in order of first appearance
  std::vector<ReferenceProblem> problems;  // by (function_id, dim)
  std::map<std::pair<std::string, int>, std::size_t> place;  // (function, dim) -> problem
  // The target `error` of (function, dim); nullptr where the reference has none.
  const ReferenceTarget* find(const std::string& function, int dim, double error) const;
};

// The reference of `runs` (any algorithms, instances pooled per function and dimension) at
// each of `errors`: per (function, dim) and error, the ERT of every algorithm that ran the
// problem, and the smallest of them. No runs: no problems, and the name "best of " alone.
Reference best_of(std::span<const RunEntry> runs, std::span<const double> errors);

// "best of A, B, C" for the algorithms of `sources`.
std::string reference_name(std::span<const std::string> sources);

// The reference's runtime ECDF over the problems of `problems` (those it has; others are
// skipped) and the errors of `ladder` (which it must have been made with): per (problem,
// target), the fraction of the best source's runs that reached the target within x
// evaluations (x / dim when `per_dimension`), averaged over every (problem, target) pair, so
// that each problem and target weighs the same whatever the number of runs of its source.
std::vector<EcdfStep> reference_ecdf(const Reference& reference,
                                     std::span<const std::pair<std::string, int>> problems,
                                     std::span<const double> ladder, bool per_dimension);

// What a set of runs holds, added a run at a time: its (function, dim) problems, functions,
// dimensions, instances, runs per (algorithm, function, dim, instance), and per dimension
// the evaluations a run had (the largest budget its runs state, or where they state none,
// as a data set's runs, its longest run).
struct RunsHeld {
  std::set<std::pair<std::string, int>> problems;
  std::set<std::string> functions;
  std::set<int> dims;
  std::set<int> instances;
  std::map<std::tuple<std::string, std::string, int, int>, int> runs;
  std::map<int, long long> stated_budget;  // by dim; 0: none stated
  std::map<int, long long> longest;        // by dim
  void add(const RunEntry& run);
  long long budget(int dim) const;  // 0 where it holds no run at dim
};
RunsHeld runs_held(std::span<const RunEntry> runs);

// What differs between a set of runs `theirs` and `ours`, in words: "budget at n = 2: up to
// 600 evaluations a run against 1000 ...; instances ...; runs ...; functions only here: ...;
// functions not here: ...; n only here ...; n not here ..."; the budget at the dimensions
// both hold; each item only where they differ; empty where nothing does.
std::string differences_text(const RunsHeld& theirs, const RunsHeld& ours);

}  // namespace fringe::compare
