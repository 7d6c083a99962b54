// The optimizers behind run_algorithm: exact budgets, the recorder's best and trace, the
// model's record against run_ydse, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef FRINGE_HAVE_PAGMO
#include <pagmo/algorithm.hpp>
#include <pagmo/algorithms/bee_colony.hpp>
#include <pagmo/algorithms/de.hpp>
#include <pagmo/algorithms/gwo.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#endif

#include <fringe/algorithms.hpp>
#include <fringe/objectives.hpp>
#include <fringe/problem.hpp>
#include <fringe/random.hpp>
#include <fringe/ydse.hpp>

#include "algorithms/recorder.hpp"

namespace {

using fringe::AlgorithmRecord;
using fringe::AlgorithmSettings;
using fringe::StopReason;
using fringe::BoxProblem;

// A shifted Rastrigin-like function in `dim` coordinates over [-5, 4] (asymmetric, so a
// run has to search), which also logs every value it returns.
struct Logged {
  std::vector<double> values;
  BoxProblem problem(int dim) {
    return fringe::box_problem(
        [this](std::span<const double> x) {
          double sum = 0;
          for (double xi : x) {
            const double y = xi - 0.7;
            sum += y * y - 2 * std::cos(3 * y) + 2;
          }
          values.push_back(sum);
          return sum;
        },
        dim, -5.0, 4.0, 0.0);
  }
};

AlgorithmSettings settings_of(long long budget, int np = 30, std::vector<double> targets = {}) {
  AlgorithmSettings settings;
  settings.budget = budget;
  settings.np = np;
  settings.targets = std::move(targets);
  return settings;
}

bool have(const std::string& name) {
  const auto names = fringe::available_algorithms();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// What every record must satisfy against the values the objective really returned.
void expect_consistent(const AlgorithmRecord& record, const std::vector<double>& values,
                       const BoxProblem& problem) {
  ASSERT_EQ(static_cast<long long>(values.size()), record.evaluations);
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(record.best_value, *std::min_element(values.begin(), values.end()));
  EXPECT_EQ(problem.objective(record.best_position), record.best_value);
  // The trace is exactly the strict improvements of the value sequence.
  std::vector<fringe::Improvement> expected;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] < best) {
      best = values[i];
      expected.push_back({static_cast<long long>(i) + 1, best});
    }
  }
  ASSERT_EQ(record.trace.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(record.trace[i].evaluation, expected[i].evaluation);
    EXPECT_EQ(record.trace[i].best, expected[i].best);
  }
  for (std::size_t i = 0; i < record.best_position.size(); ++i) {
    EXPECT_GE(record.best_position[i], problem.lower[i]);
    EXPECT_LE(record.best_position[i], problem.upper[i]);
  }
}

double sum_of_squares(std::span<const double> x) {
  double sum = 0;
  for (double v : x) sum += v * v;
  return sum;
}

// The objective holds what it is given as std::function would: a function, a lambda or a
// std::function alike, each copy with a callable of its own (a lambda's state is copied,
// not shared), and an empty one throws on a call.
TEST(BoxObjective, HoldsAnyCallableAsStdFunctionWould) {
  const std::vector<double> x{1.0, 2.0};
  const std::function<double(std::span<const double>)> wrapped = sum_of_squares;
  for (const fringe::BoxObjective& f :
       {fringe::BoxObjective(sum_of_squares), fringe::BoxObjective(&sum_of_squares),
        fringe::BoxObjective([](std::span<const double> p) { return sum_of_squares(p); }),
        fringe::BoxObjective(wrapped)}) {
    ASSERT_TRUE(f);
    EXPECT_EQ(f(x), 5.0);
    const fringe::BoxObjective copy = f;
    EXPECT_EQ(copy(x), 5.0);
  }
  const fringe::BoxObjective counting = [n = 0.0](std::span<const double>) mutable {
    return ++n;
  };
  EXPECT_EQ(counting(x), 1.0);
  fringe::BoxObjective copy = counting;
  EXPECT_EQ(copy(x), 2.0);  // the copy goes on from the count it was copied with
  EXPECT_EQ(counting(x), 2.0);
  copy = fringe::BoxObjective();
  EXPECT_FALSE(copy);
  EXPECT_THROW(copy(x), std::bad_function_call);
  const BoxProblem problem = fringe::box_problem(sum_of_squares, 2, -1.0, 1.0);
  EXPECT_EQ(problem.objective(x), 5.0);
}

TEST(RunAlgorithm, EveryAlgorithmSpendsTheBudgetExactlyAndRecordsTheMinimum) {
  // Budgets that end mid-generation; 3 is below every population, so the run ends while the
  // first population is being evaluated; 5000 makes simulated_annealing and compass_search
  // go round again after they stop on their own.
  for (const std::string& name : fringe::available_algorithms()) {
    for (long long budget : {3LL, 1237LL, 5000LL}) {
      SCOPED_TRACE(name + " budget " + std::to_string(budget));
      Logged log;
      const BoxProblem problem = log.problem(3);
      const AlgorithmSettings settings{.budget = budget, .np = 20, .seed = 42};
      const AlgorithmRecord record = fringe::run_algorithm(name, problem, settings);
      EXPECT_EQ(record.evaluations, budget);
      EXPECT_EQ(record.stop, StopReason::budget);
      EXPECT_EQ(record.algorithm, name);
      EXPECT_FALSE(record.description.empty());
      EXPECT_EQ(record.pagmo_version.empty(),
                name == "ydse" || name == "random" || name == "ipop-ydse");
      const std::vector<double> values = log.values;
      expect_consistent(record, values, problem);
    }
  }
}

TEST(RunAlgorithm, SameSeedSameRecordOtherSeedOtherRun) {
  for (const std::string& name : fringe::available_algorithms()) {
    SCOPED_TRACE(name);
    Logged a, b, c;
    const AlgorithmSettings settings{.budget = 800, .np = 12, .seed = 0x123456789ULL};
    AlgorithmSettings other = settings;
    other.seed = 0x123456789ULL + (1ULL << 32);  // differs in the high bits only
    const AlgorithmRecord first = fringe::run_algorithm(name, a.problem(4), settings);
    const AlgorithmRecord second = fringe::run_algorithm(name, b.problem(4), settings);
    const AlgorithmRecord third = fringe::run_algorithm(name, c.problem(4), other);
    EXPECT_EQ(a.values, b.values);
    EXPECT_EQ(first.best_position, second.best_position);
    EXPECT_EQ(first.parameters, second.parameters);
    // ydse takes the low 32 bits only, as its stream does (ipop-ydse's first start too).
    if (name == "ydse" || name == "ipop-ydse") {
      EXPECT_EQ(a.values, c.values);
    } else {
      EXPECT_NE(a.values, c.values);
    }
  }
}

TEST(RunAlgorithm, RunsOnThreadsGiveTheRecordsOfRunsInARow) {
  // Every algorithm at once, each on a thread of its own, against the same runs one by one.
  const std::vector<std::string> names = fringe::available_algorithms();
  auto run = [](const std::string& name) {
    const BoxProblem problem = fringe::box_problem(
        [](std::span<const double> x) { return fringe::MF_f7(x.data()); }, 2, -2.0, 2.0);
    return fringe::run_algorithm(name, problem, settings_of(2000, 10));
  };
  std::vector<AlgorithmRecord> in_a_row, on_threads(names.size());
  for (const std::string& name : names) in_a_row.push_back(run(name));
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < names.size(); ++i) {
      threads.emplace_back([&, i] { on_threads[i] = run(names[i]); });
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(on_threads[i].best_value, in_a_row[i].best_value);
    EXPECT_EQ(on_threads[i].best_position, in_a_row[i].best_position);
    ASSERT_EQ(on_threads[i].trace.size(), in_a_row[i].trace.size());
    for (std::size_t k = 0; k < in_a_row[i].trace.size(); ++k) {
      EXPECT_EQ(on_threads[i].trace[k].evaluation, in_a_row[i].trace[k].evaluation);
      EXPECT_EQ(on_threads[i].trace[k].best, in_a_row[i].trace[k].best);
    }
  }
}

TEST(RunAlgorithm, ModelRecordIsRunYdseBitForBit) {
  // The model's constants, and others (stated in the record then).
  const fringe::ModelConstants other{.I = 0.5, .Lambda = -3};
  for (auto [np, budget, seed, constants] :
       {std::tuple{30, 30000LL, 1ULL, fringe::ModelConstants{}},
        std::tuple{7, 1001LL, 99ULL, fringe::ModelConstants{}},
        std::tuple{4, 5LL, 0xFFFFFFFF00000003ULL, fringe::ModelConstants{}},
        std::tuple{9, 2000LL, 5ULL, other}}) {
    SCOPED_TRACE(std::to_string(np) + " " + std::to_string(budget));
    const BoxProblem problem = fringe::box_problem(
        [](std::span<const double> x) { return fringe::MF_f7(x.data()); }, 2, -2.0, 2.0);
    const AlgorithmRecord record = fringe::run_algorithm(
        "ydse", problem,
        {.budget = budget, .np = np, .seed = seed, .model_constants = constants});
    const bool stated = std::any_of(record.parameters.begin(), record.parameters.end(),
                                    [](const auto& p) { return p.first == "model constants"; });
    EXPECT_EQ(stated, !(constants == fringe::ModelConstants{}));

    fringe::RandomStream rng(static_cast<std::uint32_t>(seed));
    fringe::RunSettings run{.Max_iter = 1 << 20, .NP = np, .Dim = 2, .budget = budget};
    run.constants = constants;
    const fringe::RunResult direct =
        fringe::run_ydse([](const double* x) { return fringe::MF_f7(x); }, run, rng);
    EXPECT_EQ(record.evaluations, direct.evaluations);
    EXPECT_EQ(record.best_value, direct.best_fitness);
    EXPECT_EQ(record.best_position, direct.best_position);
  }
}

TEST(RunAlgorithm, TargetsAreMarkedAndCanEndTheRun) {
  for (const std::string& name : fringe::available_algorithms()) {
    SCOPED_TRACE(name);
    Logged log;
    const BoxProblem problem = log.problem(2);
    const std::vector<double> targets{1.0, 30.0, -1.0, 5.0};  // -1 is never reached
    const AlgorithmRecord record = fringe::run_algorithm(
        name, problem, {.budget = 3000, .np = 10, .seed = 7, .targets = targets});
    ASSERT_EQ(record.target_hits.size(), targets.size());
    EXPECT_FALSE(record.target_hits[2].has_value());
    for (std::size_t t = 0; t < targets.size(); ++t) {
      // The first trace entry at or below the target.
      std::optional<long long> expected;
      for (const auto& step : record.trace) {
        if (step.best <= targets[t]) {
          expected = step.evaluation;
          break;
        }
      }
      EXPECT_EQ(record.target_hits[t], expected) << "target " << targets[t];
    }

    Logged stopped;
    const AlgorithmRecord early = fringe::run_algorithm(
        name, stopped.problem(2),
        {.budget = 3000, .np = 10, .seed = 7, .targets = {30.0, 5.0}, .stop_at_targets = true});
    ASSERT_TRUE(early.target_hits[1].has_value());
    EXPECT_EQ(early.stop, StopReason::target);
    EXPECT_EQ(early.evaluations, *early.target_hits[1]);
    EXPECT_EQ(static_cast<long long>(stopped.values.size()), early.evaluations);
  }
}

TEST(RunAlgorithm, RefusesWithOneLine) {
  Logged log;
  const BoxProblem problem = log.problem(2);
  BoxProblem open = problem;
  open.lower[0] = -std::numeric_limits<double>::infinity();
  const bool pagmo = have("de");
  AlgorithmSettings negative = settings_of(10);
  negative.stopping_tolerance = -1e-12;
  // Restart settings out of range, each alone.
  auto restarts = [](double tolerance, int generations, double factor, int np = 30) {
    AlgorithmSettings s = settings_of(10, np);
    s.restarts = {.tolerance = tolerance, .generations = generations, .population_factor = factor};
    return s;
  };
  const double nan = std::nan("");
  struct Case {
    std::string name;
    BoxProblem problem;
    AlgorithmSettings settings;
    std::string message;
  };
  const std::vector<Case> cases{
      {"nelder_mead", problem, settings_of(10),
       "unknown algorithm 'nelder_mead' (known: ydse, random, de, sade,"},
      {"de", problem, settings_of(10, 4),
       pagmo ? "de needs a population of at least 5, got 4"
             : "built without pagmo2: install libpagmo-dev and rebuild"},
      {"ydse", problem, settings_of(10, 3), "ydse needs a population of at least 4, got 3"},
      {"random", problem, settings_of(0), "random: the budget must be at least 1, got 0"},
      {"random", open, settings_of(10), "random: coordinate 0 has the box [-inf, 4]"},
      {"random", problem, settings_of(10, 30, {1.0, std::nan("")}), "random: a target is NaN"},
      {"cmaes", problem, negative,
       pagmo ? "cmaes: the stopping tolerance must be finite and at least 0, got "
               "-9.9999999999999998e-13"
             : "built without pagmo2: install libpagmo-dev and rebuild"},
      {"ipop-ydse", problem, restarts(-1e-3, 300, 2),
       "ipop-ydse: the restart tolerance must be at least 0 and below 1, got -0.001"},
      {"ipop-ydse", problem, restarts(1, 300, 2),
       "ipop-ydse: the restart tolerance must be at least 0 and below 1, got 1"},
      {"ipop-ydse", problem, restarts(nan, 300, 2), "ipop-ydse: the restart tolerance must be"},
      {"ipop-ydse", problem, restarts(0, 0, 2),
       "ipop-ydse: the restart generations must be from 1 to 1000000, got 0"},
      {"ipop-ydse", problem, restarts(0, 1000001, 2), "ipop-ydse: the restart generations must"},
      {"ipop-ydse", problem, restarts(0, 300, 0.5),
       "ipop-ydse: the population factor must be from 1 to 16, got 0.5"},
      {"ipop-ydse", problem, restarts(0, 300, 16.5), "ipop-ydse: the population factor must"},
      {"ipop-ydse", problem, restarts(0, 300, nan), "ipop-ydse: the population factor must"},
      {"ipop-ydse", problem, restarts(0, 300, 2, 40000),
       "ipop-ydse: the population must be at most 32768, got 40000"},
      {"ipop-de", problem, restarts(0, 300, 2, 4),
       pagmo ? "ipop-de needs a population of at least 5, got 4"
             : "built without pagmo2: install libpagmo-dev and rebuild"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.message);
    try {
      fringe::run_algorithm(c.name, c.problem, c.settings);
      ADD_FAILURE() << "not refused";
    } catch (const std::invalid_argument& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind(c.message, 0), 0u) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos);
    }
  }
  EXPECT_TRUE(log.values.empty());
}

TEST(RunAlgorithm, EveryAlgorithmSearchesEachCoordinatesOwnBox) {
  // Intervals of widths from 1e-3 to 1e3, far from one another and from the minimum, so
  // that a bound read from the wrong coordinate shows as a position outside its box.
  const std::vector<double> lower{0.0, -1000.0, 5.0, -3.5}, upper{1.0, -900.0, 5.001, 996.5};
  for (const std::string& name : fringe::available_algorithms()) {
    SCOPED_TRACE(name);
    std::vector<std::vector<double>> seen;
    const BoxProblem problem{[&](std::span<const double> x) {
                               seen.emplace_back(x.begin(), x.end());
                               double sum = 0;
                               for (double xi : x) sum += (xi - 2) * (xi - 2);
                               return sum;
                             },
                             4,
                             lower,
                             upper,
                             {}};
    const AlgorithmRecord record = fringe::run_algorithm(name, problem, settings_of(3001, 10));
    EXPECT_EQ(record.evaluations, 3001);
    ASSERT_EQ(static_cast<long long>(seen.size()), record.evaluations);
    std::vector<double> low(4, std::numeric_limits<double>::infinity()), high(4, -low[0]);
    for (const auto& x : seen) {
      for (std::size_t j = 0; j < 4; ++j) {
        ASSERT_GE(x[j], lower[j]) << "coordinate " << j;
        ASSERT_LE(x[j], upper[j]) << "coordinate " << j;
        low[j] = std::min(low[j], x[j]);
        high[j] = std::max(high[j], x[j]);
      }
    }
    // Every coordinate is searched over its own box, not squeezed into a shared one.
    for (std::size_t j = 0; j < 4; ++j) EXPECT_GT(high[j] - low[j], (upper[j] - lower[j]) / 4);
    if (name != "ydse") continue;
    // The model's record is run_ydse's with the box per coordinate, bit for bit, and states it.
    fringe::RandomStream rng(0);
    fringe::RunSettings run{.Max_iter = 1 << 20, .NP = 10, .Dim = 4, .budget = 3001};
    run.lower = lower;
    run.upper = upper;
    const fringe::RunResult direct = fringe::run_ydse(problem.objective, run, rng);
    EXPECT_EQ(record.best_value, direct.best_fitness);
    EXPECT_EQ(record.best_position, direct.best_position);
    const auto stated = [&](const std::string& key) {
      for (const auto& [k, v] : record.parameters) {
        if (k == key) return v;
      }
      return std::string();
    };
    EXPECT_EQ(stated("LB"), "0 -1000 5 -3.5");
    EXPECT_EQ(stated("UB"), "1 -900 5.0010000000000003 996.5");
  }
}

// Values whose selection weights pagmo2's bee_colony cannot normalise (NaN, +inf everywhere,
// sums past the largest double), and a plain one: every algorithm spends its budget on each,
// none draws forever without evaluating. The record keeps the values as evaluated.
TEST(RunAlgorithm, NoValueMakesAnAlgorithmSpin) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double max = std::numeric_limits<double>::max();
  struct Case {
    const char* what;
    std::function<double(std::span<const double>)> f;
    std::optional<double> best;  // as evaluated, not as handed to pagmo2
  };
  const Case cases[] = {
      {"NaN everywhere", [=](std::span<const double>) { return nan; }, inf},
      {"+inf everywhere", [=](std::span<const double>) { return inf; }, inf},
      {"-inf everywhere", [=](std::span<const double>) { return -inf; }, -inf},
      {"-DBL_MAX everywhere", [=](std::span<const double>) { return -max; }, -max},
      {"inf and NaN by the sign of x0",
       [=](std::span<const double> x) { return x[0] < 0 ? inf : nan; }, inf},
      {"-1e308 up to +1e308", [=](std::span<const double> x) { return x[0] * 2e307; }, {}},
  };
  for (const std::string& name : fringe::available_algorithms()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(name + ": " + c.what);
      long long calls = 0;
      const BoxProblem problem = fringe::box_problem(
          [&](std::span<const double> x) {
            ++calls;
            return c.f(x);
          },
          2, -5.0, 5.0);
      const AlgorithmRecord record = fringe::run_algorithm(name, problem, settings_of(200, 8));
      EXPECT_EQ(record.evaluations, 200);
      EXPECT_EQ(calls, 200);
      if (c.best) {
        EXPECT_EQ(record.best_value, *c.best);
      }
    }
  }
}

// A raised stop ends every algorithm at once, with AlgorithmStopped, and the objective is
// never called after run_algorithm returned: runs far longer than the test.
TEST(RunAlgorithm, StopEndsEveryAlgorithmAndNoEvaluationFollows) {
  for (const std::string& name : fringe::available_algorithms()) {
    SCOPED_TRACE(name);
    std::atomic<bool> stop{false};
    std::atomic<long long> calls{0};
    const BoxProblem problem = fringe::box_problem(
        [&](std::span<const double> x) {
          ++calls;
          return x[0] * x[0] + x[1] * x[1];
        },
        2, -5.0, 5.0);
    AlgorithmSettings settings = settings_of(1LL << 50, 8);
    settings.stop = &stop;
    std::jthread raise([&] {
      while (calls.load() < 1000) std::this_thread::yield();
      stop = true;
    });
    EXPECT_THROW(fringe::run_algorithm(name, problem, settings), fringe::AlgorithmStopped);
    const long long after = calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls.load(), after) << "evaluated after the run was stopped";
  }
}

// A stop already raised: no algorithm evaluates at all, whoever looks at the flag.
TEST(RunAlgorithm, StopRaisedBeforeTheRunMakesNoEvaluation) {
  for (const std::string& name : fringe::available_algorithms()) {
    SCOPED_TRACE(name);
    std::atomic<bool> stop{true};
    std::atomic<long long> calls{0};
    const BoxProblem problem = fringe::box_problem(
        [&](std::span<const double> x) {
          ++calls;
          return x[0] * x[0] + x[1] * x[1];
        },
        2, -5.0, 5.0);
    AlgorithmSettings settings = settings_of(1LL << 50, 8);
    settings.stop = &stop;
    EXPECT_THROW(fringe::run_algorithm(name, problem, settings), fringe::AlgorithmStopped);
    EXPECT_EQ(calls.load(), 0);
  }
}

// A stop raised while the objective is under way: run_algorithm returns only once that
// evaluation has ended, whichever algorithm it was, and calls the objective no more.
TEST(RunAlgorithm, StopWaitsForTheEvaluationUnderWay) {
  for (const std::string& name : fringe::available_algorithms()) {
    SCOPED_TRACE(name);
    std::atomic<bool> stop{false};
    std::atomic<bool> inside{false};
    std::atomic<long long> calls{0};
    const BoxProblem problem = fringe::box_problem(
        [&](std::span<const double> x) {
          inside = true;
          if (++calls == 5) stop = true;
          if (calls >= 5) std::this_thread::sleep_for(std::chrono::milliseconds(30));
          inside = false;
          return x[0] * x[0] + x[1] * x[1];
        },
        2, -5.0, 5.0);
    AlgorithmSettings settings = settings_of(1LL << 50, 8);
    settings.stop = &stop;
    EXPECT_THROW(fringe::run_algorithm(name, problem, settings), fringe::AlgorithmStopped);
    EXPECT_FALSE(inside.load()) << "returned while the objective ran";
    const long long after = calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls.load(), after) << "evaluated after the run was stopped";
  }
}

// When a run counts as stalled: no evaluation made and none under way for the whole limit,
// however often it is looked at; an evaluation that takes long is not a stall.
TEST(RunAlgorithm, AStallIsNoEvaluationForTheWholeLimit) {
  using Clock = fringe::detail::StallWatch::Clock;
  using std::chrono::milliseconds;
  const Clock::time_point t0 = Clock::now();
  struct Look {
    int ms;
    long long made;
    bool evaluating;
    bool stalled;
  };
  const std::vector<std::pair<const char*, std::vector<Look>>> cases{
      {"quiet from the start", {{500, 0, false, false}, {1000, 0, false, true}}},
      {"evaluating, then quiet",
       {{400, 5, false, false}, {900, 9, false, false}, {1800, 9, false, false},
        {1900, 9, false, true}}},
      {"one long evaluation",
       {{500, 3, true, false}, {3000, 3, true, false}, {3500, 4, false, false},
        {4400, 4, false, false}, {4500, 4, false, true}}},
      {"looked at rarely", {{5000, 7, false, false}, {5999, 7, false, false}, {6000, 7, false, true}}},
  };
  for (const auto& [what, looks] : cases) {
    SCOPED_TRACE(what);
    fringe::detail::StallWatch watch(std::chrono::seconds(1), t0);
    for (const Look& look : looks) {
      EXPECT_EQ(watch.stalled(look.made, look.evaluating, t0 + milliseconds(look.ms)), look.stalled)
          << look.ms << " ms";
    }
  }
}

TEST(RunAlgorithm, AlgorithmListsFromText) {
  EXPECT_EQ(fringe::parse_algorithm_list(" random, ydse "),
            (std::vector<std::string>{"random", "ydse"}));
  // A repeat is refused, as a repeated objective or dimension is: it is a typo, not a wish.
  for (const auto& [list, message] :
       {std::pair{"", "empty algorithm list"},
        std::pair{" ydse,random , ydse", "algorithm 'ydse' listed twice"},
        std::pair{"random,random", "algorithm 'random' listed twice"},
        std::pair{"ydse,,random", "an empty name in the algorithm list"},
        std::pair{"ydse,simplex", "unknown algorithm 'simplex' (known: ydse, random, de,"}}) {
    SCOPED_TRACE(list);
    try {
      fringe::parse_algorithm_list(list);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
    }
  }
}

TEST(RunAlgorithm, ListsWhatThisBuildHas) {
  const auto known = fringe::known_algorithms();
  const auto available = fringe::available_algorithms();
  EXPECT_EQ(known.size(), 18u);
  EXPECT_EQ(available.front(), "ydse");
  EXPECT_EQ(available[1], "random");
  EXPECT_EQ(available.size() == known.size(), !fringe::pagmo_version().empty());
  if (have("sade")) {
    EXPECT_EQ(fringe::minimum_population("sade"), 7);
  }
  EXPECT_EQ(fringe::minimum_population("random"), 0);
}

// What a run of `name` reaches on sphere, n = 10, instance 1 (moved: x* and f* off the
// origin), budget 20,000, stopping at an error of 1e-8, the stopping tolerance at its default.
struct EasyRun {
  AlgorithmRecord record;
  double error = 0;
};
EasyRun easy_run(const std::string& name, std::uint64_t seed) {
  const fringe::Problem sphere("sphere", 10, 1);
  std::vector<double> work(sphere.work_size());
  fringe::RandomStream unused(1);
  const BoxProblem problem = fringe::box_problem(
      [&](std::span<const double> x) { return sphere.evaluate(x.data(), work.data(), unused); }, 10,
      sphere.lower(), sphere.upper(), sphere.minimum());
  AlgorithmSettings settings{.budget = 20000,
                             .np = 30,
                             .seed = seed,
                             .targets = {sphere.minimum() + 1e-8},
                             .stop_at_targets = true};
  EXPECT_EQ(settings.stopping_tolerance, fringe::stopping_tolerance(1e-8));
  EasyRun run{fringe::run_algorithm(name, problem, settings), 0};
  run.error = run.record.best_value - sphere.minimum();
  return run;
}

std::string parameter(const AlgorithmRecord& record, const std::string& key) {
  for (const auto& [k, v] : record.parameters) {
    if (k == key) return v;
  }
  return "(none)";
}

TEST(RunAlgorithm, NoAlgorithmStopsOnItsOwnOnAnEasyMovedInstance) {
  // Per algorithm: whether every run reaches 1e-8 within the budget. cmaes needs about 2,900
  // evaluations once its tolerances sit below the target; with pagmo2's 1e-6 it stopped
  // near 1e-7, started over, and never got there. The others that reach it do so in every
  // run too; xnes loses a coordinate to the box's edge (force_bounds) in some runs, and gwo,
  // sga, simulated_annealing, random search and the model are too slow for this budget.
  const std::vector<std::pair<std::string, bool>> table{{"ydse", false},
                                                        {"random", false},
                                                        {"de", true},
                                                        {"sade", true},
                                                        {"de1220", true},
                                                        {"pso", true},
                                                        {"pso_gen", true},
                                                        {"cmaes", true},
                                                        {"xnes", false},
                                                        {"gwo", false},
                                                        {"bee_colony", true},
                                                        {"sga", false},
                                                        {"simulated_annealing", false},
                                                        {"compass_search", true},
                                                        {"ipop-ydse", false},
                                                        {"ipop-de", true},
                                                        {"ipop-sade", true},
                                                        {"ipop-pso", true}};
  ASSERT_EQ(table.size(), fringe::known_algorithms().size());
  for (const auto& [name, reaches] : table) {
    if (!have(name)) continue;
    for (std::uint64_t seed : {1ULL, 2ULL, 3ULL, 0xFEEDFACECAFEBEEFULL}) {
      SCOPED_TRACE(name + " seed " + std::to_string(seed));
      const EasyRun run = easy_run(name, seed);
      const AlgorithmRecord& r = run.record;
      // The budget or the target ends every run, nothing else.
      ASSERT_NE(r.stop, StopReason::iterations);
      if (r.stop == StopReason::budget) {
        EXPECT_EQ(r.evaluations, 20000);
        EXPECT_GT(run.error, 1e-8);
      } else {
        EXPECT_LE(run.error, 1e-8);
        EXPECT_EQ(r.target_hits.front(), r.evaluations);
      }
      if (reaches) {
        EXPECT_EQ(r.stop, StopReason::target) << "error " << run.error;
      }
      // No rule of an algorithm's own ends its descent before the target (with pagmo2's
      // 1e-6, cmaes, xnes and the differential evolutions returned early here): only
      // simulated_annealing returns, at the end of each schedule of 200 n evaluations, its
      // population being one point.
      if (!r.pagmo_version.empty()) {
        const long long returns = name == "simulated_annealing" ? (r.evaluations - 1) / 2000 : 0;
        EXPECT_EQ(parameter(r, "early returns"), std::to_string(returns));
        EXPECT_EQ(parameter(r, "restarts"), "0");
      }
      if (name == "cmaes") {
        EXPECT_LT(r.evaluations, 4000);
      }
    }
  }
}

TEST(RunAlgorithm, RecordsStateTheParametersListedAndTheTolerancesHandedToPagmo) {
  Logged log;
  const BoxProblem problem = log.problem(3);
  for (const std::string& name : fringe::available_algorithms()) {
    SCOPED_TRACE(name);
    for (double tolerance : {1e-12, 0.0, 2.5e-7}) {
      const AlgorithmRecord r = fringe::run_algorithm(
          name, problem, {.budget = 500, .np = 10, .seed = 3, .stopping_tolerance = tolerance});
      // The description every run of it states, known without a run.
      EXPECT_EQ(r.description, fringe::algorithm_description(name));
      // The listing names every parameter a record states, in the same order.
      const auto listed = fringe::algorithm_parameters(name);
      ASSERT_EQ(r.parameters.size(), listed.size());
      for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(r.parameters[i].first, listed[i].first);
        EXPECT_FALSE(r.parameters[i].second.empty());
      }
      std::vector<std::string> keys;
      for (const auto& [k, v] : r.parameters) keys.push_back(k);
      std::sort(keys.begin(), keys.end());
      EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end()) << "a key twice";
      // Every tolerance is the one asked for, written so that it reads back exactly.
      for (const auto& [k, v] : r.parameters) {
        if (k == "ftol" || k == "xtol" || k == "stop_range") {
          EXPECT_EQ(std::stod(v), tolerance) << k << ": " << v;
        }
      }
    }
  }
}

TEST(RunAlgorithm, ATolerantAlgorithmRestartsUntilTheBudgetInsteadOfStopping) {
  // With tolerances this wide cmaes meets them before it samples anything: each evolve
  // returns at once, and every restart's new population is what spends the budget.
  if (!have("cmaes")) GTEST_SKIP() << "built without pagmo2";
  for (long long budget : {95LL, 1000LL}) {
    SCOPED_TRACE(budget);
    Logged log;
    const AlgorithmRecord r =
        fringe::run_algorithm("cmaes", log.problem(4),
                              {.budget = budget, .np = 10, .seed = 5, .stopping_tolerance = 1e6});
    EXPECT_EQ(r.evaluations, budget);
    EXPECT_EQ(r.stop, StopReason::budget);
    // The initial population and every full restart make 10 evaluations; the last restart
    // is cut by the budget.
    EXPECT_EQ(parameter(r, "restarts"), std::to_string(budget / 10));
  }
}

#ifdef FRINGE_HAVE_PAGMO
// The rastrigin-like function of Logged as pagmo2 sees it, without the harness.
struct Plain {
  [[nodiscard]] pagmo::vector_double fitness(const pagmo::vector_double& x) const {
    double sum = 0;
    for (double xi : x) {
      const double y = xi - 0.7;
      sum += y * y - 2 * std::cos(3 * y) + 2;
    }
    return {sum};
  }
  [[nodiscard]] std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
    return {pagmo::vector_double(3, -5.0), pagmo::vector_double(3, 4.0)};
  }
};

TEST(RunAlgorithm, PagmoRunIsPagmosOwnWithTheStatedSeedsAndGenerations) {
  // The seeds of seed 0 (settings_of leaves it 0): the halves of splitmix64(0).
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  x ^= x >> 31;
  const auto population_seed = static_cast<unsigned>(x & 0xFFFFFFFFu);
  const auto algorithm_seed = static_cast<unsigned>(x >> 32);
  constexpr unsigned np = 12, generations = 40;
  struct Case {
    std::string name;
    pagmo::algorithm direct;
    long long budget;
  };
  // gwo's schedule depends on the generation count, bee_colony makes 2 np a generation.
  const std::vector<Case> cases{
      {"de", pagmo::algorithm(pagmo::de(generations, 0.8, 0.9, 2u, 1e-12, 1e-12, algorithm_seed)),
       np * (generations + 1)},
      {"gwo", pagmo::algorithm(pagmo::gwo(generations, algorithm_seed)), np * (generations + 1)},
      {"bee_colony", pagmo::algorithm(pagmo::bee_colony(generations, 20u, algorithm_seed)),
       np * (2 * generations + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pagmo::population pop(pagmo::problem(Plain{}), np, population_seed);
    pop = c.direct.evolve(pop);
    ASSERT_EQ(static_cast<long long>(pop.get_problem().get_fevals()), c.budget);
    Logged log;
    const AlgorithmRecord record =
        fringe::run_algorithm(c.name, log.problem(3), settings_of(c.budget, np, {}));
    EXPECT_EQ(record.evaluations, c.budget);
    EXPECT_EQ(record.best_value, pop.champion_f()[0]);
    EXPECT_EQ(record.best_position, pop.champion_x());
  }
}
#endif

}  // namespace

namespace {

// Algorithms of a user's own, each misbehaving in its own way, through run_algorithm.
// The restarted algorithms of this build.
std::vector<std::string> restarted_names() {
  std::vector<std::string> names;
  for (const std::string& name : fringe::available_algorithms()) {
    if (!fringe::restarted_algorithm(name).empty()) names.push_back(name);
  }
  return names;
}

TEST(Restarts, AStalledStartRestartsWithTwiceThePopulationWithinTheBudget) {
  // A flat objective: only a start's first evaluation improves its best, so each start
  // stalls after exactly generations x population more, and the list is known in advance:
  // start 0 makes 1 + 2 x 10 evaluations, start 1 from evaluation 22 makes 1 + 2 x 20, ...
  // up to the budget, which ends start 4 mid-way. Then the same with tolerance 0.5 on a
  // descent too slow to count (each value 1e-3 below the last), and with factor 1.5.
  struct Case {
    bool flat;
    fringe::RestartSettings rule;
    std::string list;
  };
  const std::vector<Case> cases{
      {true,
       {.tolerance = 1e-12, .generations = 2, .population_factor = 2},
       "1 10 start, 22 20 stalled, 63 40 stalled, 144 80 stalled, 305 160 stalled"},
      {false,
       {.tolerance = 0.5, .generations = 2, .population_factor = 2},
       "1 10 start, 22 20 stalled, 63 40 stalled, 144 80 stalled, 305 160 stalled"},
      {true,
       {.tolerance = 0, .generations = 3, .population_factor = 1.5},
       "1 10 start, 32 15 stalled, 78 23 stalled, 148 35 stalled, 254 53 stalled, 414 80 "
       "stalled"},
  };
  for (const std::string& name : restarted_names()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(name + " " + c.list);
      std::vector<std::vector<double>> points;
      double next = 1000;
      const BoxProblem problem = fringe::box_problem(
          [&](std::span<const double> x) {
            points.emplace_back(x.begin(), x.end());
            return c.flat ? 5.0 : (next -= 1e-3);
          },
          3, -5.0, 5.0);
      AlgorithmSettings settings{.budget = 500, .np = 10, .seed = 77};
      settings.restarts = c.rule;
      const AlgorithmRecord r = fringe::run_algorithm(name, problem, settings);
      EXPECT_EQ(r.evaluations, 500);
      EXPECT_EQ(points.size(), 500u);
      EXPECT_EQ(r.stop, StopReason::budget);
      EXPECT_EQ(parameter(r, "restart list"), c.list);
      // One record over every start: the flat objective's only improvement is the first.
      if (c.flat) {
        EXPECT_EQ(r.trace.size(), 1u);
      }
      // Start 1 is the restarted algorithm's own run, from a population of its own: the run
      // with np 20 (15), seed splitmix64(seed + 1) and the budget left at its start.
      const std::size_t began = c.rule.population_factor == 2 ? 21 : 31;
      const int np = c.rule.population_factor == 2 ? 20 : 15;
      const std::size_t length = c.rule.population_factor == 2 ? 41 : 46;
      std::vector<std::vector<double>> own;
      next = 1000;
      const BoxProblem alone = fringe::box_problem(
          [&](std::span<const double> x) {
            own.emplace_back(x.begin(), x.end());
            return c.flat ? 5.0 : (next -= 1e-3);
          },
          3, -5.0, 5.0);
      fringe::run_algorithm(fringe::restarted_algorithm(name), alone,
                            {.budget = 500 - static_cast<long long>(began),
                             .np = np,
                             .seed = fringe::splitmix64(77 + 1)});
      ASSERT_GE(own.size(), length);
      EXPECT_TRUE(std::equal(own.begin(), own.begin() + static_cast<long>(length),
                             points.begin() + static_cast<long>(began)));
      EXPECT_NE(points[began], points[0]);
    }
  }
}

TEST(Restarts, TheFirstStartIsThePlainRunAndTargetsEndAnyStart) {
  // Until its first restart, ipop-X is X's run with the same seed and budget; a target
  // reached in a later start ends the run there.
  for (const std::string& name : restarted_names()) {
    SCOPED_TRACE(name);
    const std::string base = fringe::restarted_algorithm(name);
    Logged a, b;
    const AlgorithmSettings settings{.budget = 3000, .np = 12, .seed = 9};
    AlgorithmSettings restarted = settings;
    restarted.restarts.generations = 5;
    const AlgorithmRecord plain = fringe::run_algorithm(base, a.problem(4), settings);
    const AlgorithmRecord r = fringe::run_algorithm(name, b.problem(4), restarted);
    const std::string list = parameter(r, "restart list");
    ASSERT_NE(list.find(", "), std::string::npos) << "no restart: " << list;
    const auto second = std::stoll(list.substr(list.find(", ") + 2));
    ASSERT_GT(second, 1);
    EXPECT_TRUE(std::equal(b.values.begin(), b.values.begin() + (second - 1), a.values.begin()));
    // The first start's parameters are the plain run's, but for pagmo2's counts of returns
    // and restarts, which the plain run goes on adding to.
    for (std::size_t i = 0; i < plain.parameters.size(); ++i) {
      const std::string& key = plain.parameters[i].first;
      if (key == "early returns" || key == "restarts") continue;
      EXPECT_EQ(r.parameters[i], plain.parameters[i]);
    }
    // A target only a later start reaches: the best of the first start, bettered.
    double first_best = *std::min_element(b.values.begin(), b.values.begin() + (second - 1));
    double later_best = *std::min_element(b.values.begin() + (second - 1), b.values.end());
    if (!(later_best < first_best)) continue;
    Logged c;
    AlgorithmSettings targeted = restarted;
    targeted.targets = {later_best};
    targeted.stop_at_targets = true;
    const AlgorithmRecord t = fringe::run_algorithm(name, c.problem(4), targeted);
    EXPECT_EQ(t.stop, StopReason::target);
    EXPECT_EQ(t.best_value, later_best);
    EXPECT_EQ(t.target_hits.front(), t.evaluations);
    EXPECT_LT(t.evaluations, 3000);
  }
}

TEST(UserAlgorithm, TheRecorderKeepsItsGuaranteesWhateverTheAlgorithmDoes) {
  using fringe::ProblemView;
  const auto uniform = [](ProblemView& p, std::mt19937_64& rng, std::vector<double>& x) {
    for (int i = 0; i < p.dim(); ++i) {
      const double u = static_cast<double>(rng() >> 11) * 0x1p-53;
      x[static_cast<std::size_t>(i)] = p.lower()[i] + (p.upper()[i] - p.lower()[i]) * u;
    }
  };
  struct Case {
    const char* name;
    std::function<void(ProblemView&, long long, std::mt19937_64&)> run;
    std::vector<double> targets;
    StopReason stop;
    long long evaluations;  // -1: fewer than the budget, at the target
  };
  const Case cases[] = {
      // Evaluates on and on: stopped at exactly the budget.
      {"greedy",
       [&](ProblemView& p, long long, std::mt19937_64& rng) {
         std::vector<double> x(static_cast<std::size_t>(p.dim()));
         for (;;) {
           uniform(p, rng, x);
           p.evaluate(x);
         }
       },
       {}, StopReason::budget, 500},
      // Swallows the harness's exception and keeps asking: still nothing past the budget.
      {"swallower",
       [&](ProblemView& p, long long, std::mt19937_64& rng) {
         std::vector<double> x(static_cast<std::size_t>(p.dim()));
         for (int tries = 0; tries < 2000; ++tries) {
           uniform(p, rng, x);
           try {
             p.evaluate(x);
           } catch (...) {
           }
         }
       },
       {}, StopReason::budget, 500},
      // Ends on its own with evaluations left.
      {"quitter",
       [&](ProblemView& p, long long budget, std::mt19937_64& rng) {
         std::vector<double> x(static_cast<std::size_t>(p.dim()));
         while (p.evaluations() < budget / 5) {
           uniform(p, rng, x);
           p.evaluate(x);
         }
       },
       {}, StopReason::iterations, 100},
      // Reaches the targets: stopped there.
      {"greedy-to-target",
       [&](ProblemView& p, long long, std::mt19937_64& rng) {
         std::vector<double> x(static_cast<std::size_t>(p.dim()));
         for (;;) {
           uniform(p, rng, x);
           p.evaluate(x);
         }
       },
       {12, 8}, StopReason::target, -1},  // times the dimension
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fringe::AlgorithmRegistry registry;
    registry.add({.name = c.name, .description = "test", .run = c.run});
    for (const int dim : {1, 4, 9}) {
      Logged f;
      const BoxProblem problem = f.problem(dim);
      std::vector<double> targets = c.targets;
      for (double& t : targets) t *= dim;
      AlgorithmSettings settings = settings_of(500, 30, targets);
      settings.stop_at_targets = !c.targets.empty();
      settings.seed = 77;
      const AlgorithmRecord record = fringe::run_algorithm(c.name, problem, settings, &registry);
      expect_consistent(record, f.values, problem);
      EXPECT_EQ(record.stop, c.stop);
      if (c.evaluations > 0) {
        EXPECT_EQ(record.evaluations, c.evaluations);
      } else {
        EXPECT_LT(record.evaluations, 500);
        EXPECT_EQ(record.target_hits.size(), 2u);
        EXPECT_EQ(record.target_hits[1], record.evaluations) << "the lower target last";
      }
      EXPECT_EQ(record.algorithm, c.name);
      EXPECT_EQ(record.parameters.back(),
                (std::pair<std::string, std::string>{"seed", "77"}));
      // The same seed, the same record.
      Logged again;
      const AlgorithmRecord twice =
          fringe::run_algorithm(c.name, again.problem(dim), settings, &registry);
      EXPECT_EQ(twice.trace.size(), record.trace.size());
      EXPECT_EQ(twice.best_position, record.best_position);
    }
  }
}

TEST(UserAlgorithm, MalformedPointsAndBadRegistrationsAreRefusedInOneLine) {
  using fringe::ProblemView;
  struct Bad {
    std::vector<double> x;
    std::string message;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Bad points[] = {
      {{0.5}, "bad evaluated a point of 1 coordinates; the problem has 2"},
      {{0.5, 4.5}, "bad evaluated a point whose coordinate 1 is 4.5, outside the box [-5, 4]"},
      {{nan, 0}, "bad evaluated a point whose coordinate 0 is nan, outside the box [-5, 4]"},
  };
  for (const Bad& b : points) {
    fringe::AlgorithmRegistry registry;
    registry.add({.name = "bad",
                  .description = "",
                  .run = [&](ProblemView& p, long long, std::mt19937_64&) { p.evaluate(b.x); }});
    Logged f;
    try {
      fringe::run_algorithm("bad", f.problem(2), settings_of(100), &registry);
      ADD_FAILURE() << "accepted " << b.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), b.message);
    }
    EXPECT_TRUE(f.values.empty()) << "the objective saw a malformed point";
  }
  const auto run = [](ProblemView&, long long, std::mt19937_64&) {};
  fringe::AlgorithmRegistry registry;
  const auto named = [&](const char* name) {
    fringe::UserAlgorithm a;
    a.name = name;
    a.run = run;
    return a;
  };
  fringe::UserAlgorithm six = named("mine");
  six.minimum_population = 6;
  registry.add(six);
  fringe::UserAlgorithm none = named("other");
  none.run = nullptr;
  const std::pair<fringe::UserAlgorithm, std::string> registrations[] = {
      {named(""), "an algorithm needs a name"},
      {named("my es"), "algorithm name 'my es': only letters, digits, '_', '-', '.' and '+'"},
      {named("de"), "algorithm name 'de' is a built-in algorithm's"},
      {named("mine"), "algorithm 'mine' added twice"},
      {none, "algorithm 'other' has no run"},
  };
  for (const auto& [algorithm, message] : registrations) {
    try {
      registry.add(algorithm);
      ADD_FAILURE() << "added " << message;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  Logged f;
  EXPECT_THROW(fringe::run_algorithm("mine", f.problem(2), settings_of(100, 5), &registry),
               std::invalid_argument);
  EXPECT_EQ(fringe::parse_algorithm_list("ydse, mine", &registry),
            (std::vector<std::string>{"ydse", "mine"}));
  EXPECT_THROW(fringe::parse_algorithm_list("ydse, mine"), std::invalid_argument)
      << "unknown without the registry";
}

}  // namespace
