// The field's reference line (the best of several algorithms per function, dimension and
// target) against ERTs worked out here from the traces, its runtime ECDF, and what one set of
// runs holds that another does not.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compare/reference.hpp"

namespace {

using namespace fringe::compare;
constexpr double kInf = std::numeric_limits<double>::infinity();

RunEntry make_run(const std::string& algorithm, const std::string& function, int id, int dim,
                  std::vector<fringe::Improvement> trace, long long evaluations, int instance = 1,
                  long long budget = 0) {
  auto group = std::make_shared<RunGroup>();
  group->algorithm = algorithm;
  group->function = function;
  group->function_id = id;
  group->dim = dim;
  group->instance = instance;
  group->budget = budget;
  RunEntry run;
  run.group = std::move(group);
  run.evaluations = evaluations;
  run.best_value = trace.empty() ? kInf : trace.back().best;
  run.trace = std::move(trace);
  return run;
}

// The ERT of `runs` at `error` from their traces: the evaluations to the first best at or
// below it (all of a run's evaluations where none is) over the runs that have one.
double ert_from_traces(const std::vector<const RunEntry*>& runs, double error) {
  double total = 0;
  int successes = 0;
  for (const RunEntry* run : runs) {
    long long spent = run->evaluations;
    for (const fringe::Improvement& i : run->trace) {
      if (i.best <= error) {
        spent = i.evaluation;
        ++successes;
        break;
      }
    }
    total += static_cast<double>(spent);
  }
  return successes == 0 ? kInf : total / successes;
}

// Three algorithms with different numbers of runs on three functions at two dimensions (one
// function run by one algorithm alone), at targets some reach, some not, one none.
TEST(Reference, IsThePerTargetSmallestErtOfItsSources) {
  std::mt19937_64 draw(7);
  std::uniform_real_distribution<double> factor(0.05, 0.9);
  std::uniform_int_distribution<long long> step(1, 60);
  const std::vector<std::pair<std::string, int>> algorithms{{"a", 3}, {"b", 5}, {"c", 4}};
  const std::vector<std::pair<std::string, int>> functions{{"f1", 1}, {"f2", 2}, {"f3", 3}};
  std::vector<RunEntry> runs;
  for (const auto& [function, id] : functions) {
    for (const int dim : {2, 5}) {
      for (const auto& [algorithm, count] : algorithms) {
        if (function == "f3" && algorithm != "b") continue;
        for (int r = 0; r < count; ++r) {
          std::vector<fringe::Improvement> trace;
          long long at = 0;
          double best = 200;
          const int improvements = 2 + static_cast<int>(step(draw) % 12);
          for (int k = 0; k < improvements; ++k) {
            at += step(draw) * dim;
            best *= factor(draw);
            trace.push_back({at, best});
          }
          runs.push_back(make_run(algorithm, function, id, dim, trace, at + step(draw), r + 1));
        }
      }
    }
  }
  const std::vector<double> errors{100, 10, 1, 0.1, 1e-3, 1e-30};
  const Reference reference = best_of(runs, errors);
  EXPECT_EQ(reference.name, "best of a, b, c");
  ASSERT_EQ(reference.problems.size(), 6u);
  std::set<std::size_t> chosen;
  int unreached = 0;
  for (const auto& [function, id] : functions) {
    for (const int dim : {2, 5}) {
      for (const double error : errors) {
        const ReferenceTarget* t = reference.find(function, dim, error);
        ASSERT_NE(t, nullptr) << function << " " << dim << " " << error;
        double smallest = kInf;
        std::size_t first = reference.sources.size();
        std::size_t runs_of_first = 0;
        for (std::size_t a = 0; a < reference.sources.size(); ++a) {
          std::vector<const RunEntry*> own;
          for (const RunEntry& run : runs) {
            if (run.algorithm() == reference.sources[a] && run.function() == function &&
                run.dim() == dim)
              own.push_back(&run);
          }
          if (own.empty()) continue;
          const double e = ert_from_traces(own, error);
          if (first == reference.sources.size() || e < smallest) {
            smallest = e;
            first = a;
            runs_of_first = own.size();
          }
        }
        const std::string where =
            function + " n = " + std::to_string(dim) + " error " + std::to_string(error);
        if (std::isinf(smallest)) {
          EXPECT_EQ(t->ert, kInf) << where;
          ++unreached;
        } else {
          EXPECT_DOUBLE_EQ(t->ert, smallest) << where;
        }
        EXPECT_EQ(t->source, first) << where;
        EXPECT_EQ(t->runtimes.size(), runs_of_first) << where;
        chosen.insert(t->source);
      }
    }
  }
  EXPECT_GE(chosen.size(), 2u) << "the targets' best come from more than one source";
  EXPECT_GE(unreached, 6) << "no source reaches 1e-30";
  EXPECT_EQ(best_of({}, errors).problems.size(), 0u);
}

// Each (problem, target) pair weighs the same, split among its best source's runs, whatever
// their number: a's two runs are best at error 1, b's one run at 0.1.
TEST(Reference, EcdfWeighsEachTargetAlike) {
  const std::vector<RunEntry> runs{
      make_run("a", "f", 1, 2, {{5, 0.5}, {20, 0.05}}, 40),
      make_run("a", "f", 1, 2, {{10, 0.5}}, 40, 2),
      make_run("b", "f", 1, 2, {{8, 0.5}, {12, 0.01}}, 12),
  };
  const std::vector<double> ladder{1, 0.1};
  const Reference reference = best_of(runs, ladder);
  ASSERT_EQ(reference.problems.size(), 1u);
  EXPECT_EQ(reference.sources[reference.find("f", 2, 1)->source], "a");
  EXPECT_EQ(reference.find("f", 2, 1)->ert, 7.5);
  EXPECT_EQ(reference.sources[reference.find("f", 2, 0.1)->source], "b");
  EXPECT_EQ(reference.find("f", 2, 0.1)->ert, 12);
  const std::vector<std::pair<std::string, int>> problems{{"f", 2}, {"g", 2}};  // g: none
  const std::vector<EcdfStep> steps = reference_ecdf(reference, problems, ladder, false);
  ASSERT_EQ(steps.size(), 3u);
  const std::vector<std::pair<double, double>> want{{5, 0.25}, {10, 0.5}, {12, 1}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(steps[i].x, want[i].first);
    EXPECT_DOUBLE_EQ(steps[i].fraction, want[i].second);
  }
  EXPECT_EQ(reference_ecdf(reference, problems, ladder, true).front().x, 2.5);  // x / dim
  EXPECT_TRUE(reference_ecdf(reference, {}, ladder, false).empty());
}

// A set of runs: per (function, dim) the instances 1..k, `per_instance` runs each, each run of
// `length` evaluations (the budget stated when `budget` is set).
std::vector<RunEntry> held(const std::vector<std::string>& functions, const std::vector<int>& dims,
                           int instances, int per_instance, long long length, long long budget) {
  std::vector<RunEntry> out;
  int id = 0;
  for (const std::string& f : functions) {
    ++id;
    for (const int dim : dims) {
      for (int i = 1; i <= instances; ++i) {
        for (int r = 0; r < per_instance; ++r)
          out.push_back(make_run("x", f, id, dim, {{1, 1}}, length * dim, i, budget * dim));
      }
    }
  }
  return out;
}

TEST(Reference, DifferencesNameWhatOneSetHoldsAndTheOtherNot) {
  const RunsHeld ours = runs_held(held({"f1", "f2"}, {2, 3}, 3, 2, 100, 100));
  struct Case {
    std::vector<RunEntry> theirs;
    std::string want;
  };
  const std::vector<Case> cases{
      {held({"f1", "f2"}, {2, 3}, 3, 2, 100, 100), ""},
      {held({"f1", "f2"}, {2, 3}, 3, 2, 100, 0), ""},  // its longest runs are our budget
      {held({"f1", "f2"}, {2, 3}, 3, 2, 50, 0),
       "budget at n = 2: up to 100 evaluations a run against 200, n = 3: up to 150 evaluations "
       "a run against 300 (a smaller budget's ERTs are not extrapolated)"},
      {held({"f1", "f2"}, {2, 3}, 5, 2, 100, 100), "instances 1-5 against 1-3"},
      {held({"f1", "f2"}, {2, 3}, 3, 1, 100, 100), "1 runs an instance against 2"},
      {held({"f1", "f3"}, {2, 3, 10}, 3, 2, 100, 100),
       "functions only here: f3; functions not here: f2; n only here: 10"},
      {held({"f1", "f2"}, {2}, 3, 2, 100, 100), "n not here: 3"},
  };
  for (const Case& c : cases) {
    const std::string got = differences_text(runs_held(c.theirs), ours);
    if (c.want.empty()) {
      EXPECT_EQ(got, "");
    } else {
      EXPECT_NE(got.find(c.want), std::string::npos) << got << "\nwant: " << c.want;
    }
  }
}

}  // namespace
