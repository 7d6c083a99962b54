#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fringe/objectives.hpp>
#include <fringe/ydse.hpp>

#include "support.hpp"

namespace {

using fringe::RandomStream;
using fringe::RunResult;
using fringe::RunSettings;

RunSettings settings(int Max_iter, int NP, int Dim, double LB, double UB) {
  return {.Max_iter = Max_iter, .NP = NP, .Dim = Dim, .LB = LB, .UB = UB};
}

// Captures what a block writes to standard output.
class CoutCapture {
 public:
  CoutCapture() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(old_); }
  std::string text() const { return buffer_.str(); }

 private:
  std::ostringstream buffer_;
  std::streambuf* old_;
};

// An objective that checks the run's contracts as it is called: evaluation count, positions
// inside the box, and the best value it has returned.
struct Instrumented {
  int Dim;
  double LB, UB;
  long long calls = 0;
  long long outside = 0;
  double lowest = std::numeric_limits<double>::infinity();
  double operator()(std::span<const double> x) {
    ++calls;
    EXPECT_EQ(static_cast<int>(x.size()), Dim);
    for (double v : x) outside += (v < LB || v > UB) ? 1 : 0;
    const double f = fringe::MF_f7(x.data());
    lowest = std::min(lowest, f);
    return f;
  }
};

// Two coordinates with a box each, the rest as settings(10, 30, 2, -2, 2).
RunSettings box(std::vector<double> lower, std::vector<double> upper) {
  RunSettings s = settings(10, 30, 2, -2, 2);
  s.lower = std::move(lower);
  s.upper = std::move(upper);
  return s;
}

TEST(RunSettings, OutOfRangeValuesAreRejectedByName) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    RunSettings s;
    const char* message;
  };
  RunSettings budget = settings(10, 30, 2, -2, 2);
  budget.budget = 0;
  RunSettings target = settings(10, 30, 2, -2, 2);
  target.target = nan;
  RunSettings four = settings(10, 30, 3, -2, 2);
  four.coordinates_read = 4;
  // A run constant out of its range.
  const auto constant = [](double fringe::ModelConstants::*field, double value) {
    RunSettings s = settings(10, 30, 2, -2, 2);
    s.constants.*field = value;
    return s;
  };
  using M = fringe::ModelConstants;
  const Case cases[] = {
      {settings(0, 30, 2, -2, 2), "Max_iter must be at least 1, got 0"},
      {settings(10, 3, 2, -2, 2), "NP must be at least 4, got 3"},
      {settings(10, -5, 2, -2, 2), "NP must be at least 4, got -5"},
      {settings(10, 30, 0, -2, 2), "Dim must be at least 1, got 0"},
      {four, "Dim must be at least 4 (the objective reads 4 coordinates), got 3"},
      {settings(10, 30, 2, 2, 2), "LB must be below UB = 2, got 2"},
      {settings(10, 30, 2, 3, -3), "LB must be below UB = -3, got 3"},
      {settings(10, 30, 2, nan, 2), "LB must be finite, got nan"},
      {settings(10, 30, 2, -2, inf), "UB must be finite, got inf"},
      {budget, "budget must be at least 1 evaluation, got 0"},
      {target, "target must be a number, got nan"},
      {box({-1, -1}, {1, 1, 1}), "upper must be Dim = 2 reals long, got 3"},
      {box({-1}, {1, 1}), "lower must be Dim = 2 reals long, got 1"},
      {box({-1, 5}, {1, 5}), "lower[1] must be below upper[1] = 5, got 5"},
      {box({-1, nan}, {1, 1}), "lower[1] must be finite, got nan"},
      {box({-1, 0}, {inf, 1}), "upper[0] must be finite, got inf"},
      {constant(&M::L, 0), "L must be a finite real of magnitude from 1e-100 to 1e100, got 0"},
      {constant(&M::d, -1e101),
       "d must be a finite real of magnitude from 1e-100 to 1e100, got -9.9999999999999998e+100"},
      {constant(&M::Lambda, 1e-101),
       "Lambda must be a finite real of magnitude from 1e-100 to 1e100, got 1.0000000000000001e-101"},
      {constant(&M::Int_max0, inf), "Int_max0 must be a finite real from -1e100 to 1e100, got inf"},
      {constant(&M::I, nan), "I must be a finite real from -1e100 to 1e100, got nan"},
      {constant(&M::Delta, -2e100),
       "Delta must be a finite real from -1e100 to 1e100, got -2e+100"},
  };
  for (const Case& c : cases) {
    RandomStream rng;
    try {
      (void)fringe::run_ydse(fringe::MF_f7, c.s, rng);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), std::string("YDSE_Algorithm: ") + c.message);
    }
    EXPECT_EQ(rng, RandomStream()) << "drew before rejecting: " << c.message;
  }
}

// The run constants: stated at the model's values, a run is the model's bit for bit (through
// the table of the model's Max_iter and without it); each constant changes the run where the
// model reads it, the table's Int_max0 and Delta as well, and the extremes of each range
// still make a run whose positions lie in the box.
TEST(RunSettings, RunConstantsAreTheModelsByDefaultAndEachOneCounts) {
  using M = fringe::ModelConstants;
  for (const int Max_iter : {1000, 60}) {
    for (const int Dim : {2, 5}) {
      RunSettings base = settings(Max_iter, 12, Dim, -3, 3);
      base.budget = 12 * 40;
      RandomStream a(9), b(9);
      const RunResult want = fringe::run_ydse(fringe::test::sphere, base, a);
      RunSettings stated = base;
      stated.constants = {.Int_max0 = 1e-20, .L = 1.0, .d = -49.0, .I = 0.01, .Lambda = -56.0,
                           .Delta = 0.38};
      const RunResult same = fringe::run_ydse(fringe::test::sphere, stated, b);
      ASSERT_EQ(same.best_position, want.best_position);
      ASSERT_TRUE(fringe::test::same_bits(same.best_fitness, want.best_fitness));
      ASSERT_EQ(a, b);
      struct Change {
        double M::*field;
        double value;
      };
      // L and d enter only the intensity's cos^2, whose argument is pi m for any of them, so
      // they change a run through rounding alone; Delta scales a dark fringe's term of
      // Int_dark (near 1e-50 of Int_max0), so it counts only when very large.
      for (const Change c : {Change{&M::I, 0.5}, Change{&M::Lambda, -0.3}, Change{&M::Delta, 1e60},
                             Change{&M::Int_max0, 0.5}}) {
        RunSettings changed = base;
        changed.constants.*(c.field) = c.value;
        RandomStream r(9);
        const RunResult other = fringe::run_ydse(fringe::test::sphere, changed, r);
        EXPECT_NE(other.best_position, want.best_position) << c.value;
        EXPECT_EQ(other.evaluations, want.evaluations);
      }
    }
  }
  for (const double edge : {1e100, -1e100, 1e-100, -1e-100}) {
    RunSettings s = settings(30, 10, 3, -2, 2);
    s.constants = {.Int_max0 = edge, .L = edge, .d = edge, .I = edge, .Lambda = edge,
                   .Delta = edge};
    Instrumented f{3, -2, 2};
    RandomStream r(4);
    const RunResult result = fringe::run_ydse(f, s, r);
    EXPECT_EQ(f.outside, 0) << edge;
    EXPECT_FALSE(std::isnan(result.best_fitness)) << edge;
  }
}

TEST(YDSE_Algorithm, RejectsWhatTheModelFormCannotRun) {
  CoutCapture capture;
  const RandomStream before = fringe::process_stream();
  EXPECT_THROW(fringe::YDSE_Algorithm(1000, 30, 1, -2.0, 2.0), std::invalid_argument);
  EXPECT_THROW(fringe::YDSE_Algorithm(1000, 2, 2, -2.0, 2.0), std::invalid_argument);
  EXPECT_THROW(fringe::YDSE_Algorithm(-1, 30, 2, -2.0, 2.0), std::invalid_argument);
  EXPECT_EQ(fringe::process_stream(), before);
  EXPECT_EQ(capture.text(), "");  // nothing half-done
}

TEST(YDSE_Algorithm, PrintsTheReportAndReturnsTheBestOnTheProcessStream) {
  // The model's form is run_ydse on MF_f7 and the process stream, plus the report.
  RandomStream expected_stream = fringe::process_stream();
  RunSettings s = settings(50, 30, 2, -2.0, 2.0);
  const RunResult expected = fringe::run_ydse(fringe::MF_f7, s, expected_stream);

  CoutCapture capture;
  const double best = fringe::YDSE_Algorithm(50, 30, 2, -2.0, 2.0);
  EXPECT_EQ(best, expected.best_fitness);
  EXPECT_EQ(fringe::process_stream(), expected_stream);
  std::ostringstream report;
  report << "\nBest Fring: " << expected.best_position[0] << " " << expected.best_position[1]
         << " \nBest Fringe Fitness: " << expected.best_fitness << "\n";
  EXPECT_EQ(capture.text(), report.str());
}

TEST(YDSE_Algorithm, TheObjectiveFormMinimisesAnyFunction) {
  CoutCapture capture;
  const double best =
      fringe::YDSE_Algorithm([](const double* x) { return fringe::MF_f21(x); }, 1000, 30, 2, -5, 5);
  EXPECT_NEAR(best, 0.0, 1e-6);
  EXPECT_NE(capture.text().find("Best Fringe Fitness: "), std::string::npos);
}

TEST(Run, KeepsItsContracts) {
  for (int NP : {4, 5, 30}) {
    for (int Dim : {2, 3}) {
      Instrumented f{Dim, -2.0, 2.0};
      RunSettings s = settings(40, NP, Dim, -2.0, 2.0);
      s.record_history = true;
      RandomStream rng(static_cast<std::uint32_t>(NP * 10 + Dim));
      const RunResult r = fringe::run_ydse(f, s, rng);
      SCOPED_TRACE(testing::Message() << "NP " << NP << " Dim " << Dim);
      EXPECT_EQ(f.calls, 40LL * NP);  // NP at set-up and NP per iteration
      EXPECT_EQ(r.evaluations, f.calls);
      EXPECT_EQ(r.iterations, 39);
      EXPECT_EQ(f.outside, 0);
      EXPECT_EQ(r.stop, fringe::StopReason::iterations);
      ASSERT_EQ(r.history.size(), 40u);
      for (std::size_t t = 1; t < r.history.size(); ++t) EXPECT_LE(r.history[t], r.history[t - 1]);
      EXPECT_EQ(r.history.back(), r.best_fitness);
      EXPECT_EQ(r.best_fitness, f.lowest);  // the best of every evaluation
      ASSERT_EQ(static_cast<int>(r.best_position.size()), Dim);
      EXPECT_EQ(fringe::MF_f7(r.best_position.data()), r.best_fitness);
      EXPECT_GT(r.repaired, 0);  // every set-up row but the first leaves the box
    }
  }
}

TEST(Run, MaxIterOneReportsTheBestInitialFringe) {
  RandomStream rng;
  Instrumented f{2, -2.0, 2.0};
  const RunResult r = fringe::run_ydse(f, settings(1, 30, 2, -2.0, 2.0), rng);
  EXPECT_EQ(r.iterations, 0);
  EXPECT_EQ(r.evaluations, 30);
  EXPECT_EQ(r.best_fitness, f.lowest);
  EXPECT_EQ(fringe::MF_f7(r.best_position.data()), r.best_fitness);
  EXPECT_LT(r.best_fitness, std::numeric_limits<double>::max());

  // With Max_iter = 2 exactly one iteration runs.
  RandomStream rng2;
  const RunResult two = fringe::run_ydse(fringe::MF_f7, settings(2, 30, 2, -2.0, 2.0), rng2);
  EXPECT_EQ(two.iterations, 1);
  EXPECT_EQ(two.evaluations, 60);
}

TEST(Run, ACandidateThatOnlyTiesIsNotTaken) {
  // On a flat objective no candidate is strictly better, so the best stays the first of the
  // ranked set-up fringes: row 0 (ties rank by row index).
  RandomStream rng(3);
  RandomStream replay = rng;
  const RunResult r =
      fringe::run_ydse([](const double*) { return 1.0; }, settings(20, 8, 2, -2.0, 2.0), replay);
  fringe::Population S(8, 2), FS(8, 2), SS(8, 2), X(8, 2);
  fringe::initialization(S, 2, 8, -2.0, 2.0, rng);
  fringe::Apply_Huygens_principle(S, FS, SS, 2, 8, 0.01, rng);
  fringe::Update_path_difference(X, FS, SS, 2, 8, -56.0);
  fringe::Check_Bounds(X, 2, 8, -2.0, 2.0, rng);
  EXPECT_EQ(r.best_position, std::vector<double>(X[0], X[0] + 2));
  EXPECT_EQ(r.best_fitness, 1.0);
}

TEST(Run, NaNNeverBeatsANumber) {
  // NaN over half the box: the ranking must stay well-defined and a NaN must never be the
  // reported best while finite values exist.
  auto half_nan = [](const double* x) {
    return x[0] < 0 ? std::numeric_limits<double>::quiet_NaN() : fringe::MF_f7(x);
  };
  RandomStream rng;
  const RunResult r = fringe::run_ydse(half_nan, settings(200, 30, 2, -2.0, 2.0), rng);
  EXPECT_FALSE(std::isnan(r.best_fitness));
  EXPECT_GE(r.best_position[0], 0.0);
  EXPECT_EQ(fringe::MF_f7(r.best_position.data()), r.best_fitness);

  // +inf ranks before NaN: an objective that is never finite still reports +inf.
  auto inf_or_nan = [](const double* x) {
    return x[0] < 0 ? std::numeric_limits<double>::quiet_NaN()
                    : std::numeric_limits<double>::infinity();
  };
  RandomStream rng2;
  EXPECT_EQ(fringe::run_ydse(inf_or_nan, settings(20, 30, 2, -2.0, 2.0), rng2).best_fitness,
            std::numeric_limits<double>::infinity());
}

TEST(Run, BudgetStopsAtExactlyThatManyEvaluations) {
  for (long long budget : {1LL, 29LL, 30LL, 31LL, 45LL, 600LL}) {
    RunSettings s = settings(1000, 30, 2, -2.0, 2.0);
    s.budget = budget;
    s.record_history = true;
    Instrumented f{2, -2.0, 2.0};
    RandomStream rng;
    const RunResult r = fringe::run_ydse(f, s, rng);
    EXPECT_EQ(r.evaluations, budget);
    EXPECT_EQ(f.calls, budget);
    EXPECT_EQ(r.stop, fringe::StopReason::budget);
    EXPECT_EQ(r.best_fitness, f.lowest) << budget;
    EXPECT_EQ(fringe::MF_f7(r.best_position.data()), r.best_fitness);
    EXPECT_EQ(r.history.back(), r.best_fitness);
  }
  // A budget the run never reaches changes nothing.
  RunSettings s = settings(100, 30, 2, -2.0, 2.0);
  RandomStream a, b;
  const RunResult plain = fringe::run_ydse(fringe::MF_f7, s, a);
  s.budget = 1000000;
  const RunResult budgeted = fringe::run_ydse(fringe::MF_f7, s, b);
  EXPECT_EQ(plain.best_position, budgeted.best_position);
  EXPECT_EQ(a, b);
}

TEST(Run, TargetStopsWhereTheBestFirstReachesIt) {
  RunSettings s = settings(1000, 30, 2, -2.0, 2.0);
  s.record_history = true;
  RandomStream full_rng;
  const RunResult full = fringe::run_ydse(fringe::MF_f7, s, full_rng);

  s.target = 3.001;
  Instrumented f{2, -2.0, 2.0};
  RandomStream rng;
  const RunResult r = fringe::run_ydse(f, s, rng);
  EXPECT_EQ(r.stop, fringe::StopReason::target);
  ASSERT_TRUE(r.target_evaluations.has_value());
  EXPECT_EQ(*r.target_evaluations, r.evaluations);
  EXPECT_EQ(f.calls, r.evaluations);
  EXPECT_LE(r.best_fitness, 3.001);
  // The full run had not reached the target one iteration earlier than where this one stopped.
  const std::size_t iteration = static_cast<std::size_t>((r.evaluations - 1) / 30);
  ASSERT_GE(iteration, 1u);
  EXPECT_GT(full.history[iteration - 1], 3.001);
  EXPECT_LE(full.history[iteration], 3.001);

  // A target never reached: the run is the plain one, with no evaluation recorded.
  s.target = 2.0;
  RandomStream rng2;
  const RunResult never = fringe::run_ydse(fringe::MF_f7, s, rng2);
  EXPECT_FALSE(never.target_evaluations.has_value());
  EXPECT_EQ(never.best_position, full.best_position);
  EXPECT_EQ(rng2, full_rng);
}

// An objective that also evaluates an iteration's candidates in one call: the run is the
// one-at-a-time run to the bit (position, values, counts, trace, history, stream), a stop at
// the budget or the target mid-batch included, and no batch asks for more positions than
// the budget has left.
TEST(Run, ABatchObjectiveIsTheOneAtATimeRun) {
  struct Batched {
    int dim;
    long long positions = 0;  // asked of the batch, in all
    double operator()(const double* x) const { return fringe::MV_f29(x); }
    void batch(const double* x, int count, double* values) {
      positions += count;
      for (int i = 0; i < count; ++i) values[i] = fringe::MV_f29(x + i * dim);
    }
  };
  struct Case {
    int Dim;
    int NP;
    std::optional<long long> budget;
    std::optional<double> target;
  };
  const Case cases[] = {{4, 30, 2000, {}}, {4, 30, 1031, {}},   {7, 13, 917, {}},
                        {4, 30, {}, 5.0},  {4, 31, 5000, 4.0},  {5, 4, 3, {}},
                        {4, 30, 29, {}},   {6, 17, 20000, 2.0}, {4, 30, {}, {}}};
  for (const Case& c : cases) {
    RunSettings s = settings(200, c.NP, c.Dim, -5.12, 5.12);
    s.budget = c.budget;
    s.target = c.target;
    s.record_history = true;
    std::vector<fringe::Improvement> one_trace, batch_trace;
    s.trace = &one_trace;
    RandomStream one_rng(7);
    const RunResult one =
        fringe::run_ydse([](const double* x) { return fringe::MV_f29(x); }, s, one_rng);
    s.trace = &batch_trace;
    Batched f{c.Dim};
    RandomStream batch_rng(7);
    const RunResult batched = fringe::run_ydse(f, s, batch_rng);
    const std::string at = "Dim " + std::to_string(c.Dim) + " NP " + std::to_string(c.NP);
    EXPECT_EQ(batched.best_position, one.best_position) << at;
    EXPECT_EQ(batched.best_fitness, one.best_fitness) << at;
    EXPECT_EQ(batched.evaluations, one.evaluations) << at;
    EXPECT_EQ(batched.stop, one.stop) << at;
    EXPECT_EQ(batched.target_evaluations, one.target_evaluations) << at;
    EXPECT_EQ(batched.history, one.history) << at;
    EXPECT_EQ(batched.repaired, one.repaired) << at;
    EXPECT_EQ(batch_rng, one_rng) << at;
    ASSERT_EQ(batch_trace.size(), one_trace.size()) << at;
    for (std::size_t i = 0; i < one_trace.size(); ++i) {
      EXPECT_EQ(batch_trace[i].evaluation, one_trace[i].evaluation) << at;
      EXPECT_EQ(batch_trace[i].best, one_trace[i].best) << at;
    }
    // The set-up's NP are one at a time; the batches never pass the budget.
    if (c.budget) {
      EXPECT_LE(f.positions + std::min<long long>(c.NP, *c.budget), *c.budget) << at;
    }
    if (c.target) {
      EXPECT_EQ(one.stop, fringe::StopReason::target) << at;
      EXPECT_GT(f.positions + c.NP, one.evaluations) << at;  // stopped mid-batch
    }
  }
}

// A box per coordinate with every coordinate's bounds equal is the scalar box's run, bit for
// bit: on both streams, through the fixed-dimension and general paths, with budgets and
// targets, on functions whose minimum is inside and outside the box.
TEST(Box, EqualBoundsPerCoordinateAreTheScalarRunBitForBit) {
  struct Case {
    double (*f)(std::span<const double>);
    int NP, Dim, Max_iter;
    double LB, UB;
    std::optional<long long> budget;
  };
  const Case table[] = {
      {fringe::test::sphere, 30, 2, 300, -2, 2, {}},
      {fringe::test::sphere, 7, 5, 200, 1, 3, {}},  // minimum outside: repairs every iteration
      {fringe::test::terraced, 12, 13, 150, -3, 2, 1000},
      {fringe::test::holed, 9, 2, 100, -0.5, 4, {}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE("NP=" + std::to_string(c.NP) + " Dim=" + std::to_string(c.Dim));
    RunSettings scalar = settings(c.Max_iter, c.NP, c.Dim, c.LB, c.UB);
    scalar.budget = c.budget;
    scalar.record_history = true;
    RunSettings each = scalar;
    each.LB = -1e300;  // not read once a box per coordinate is given
    each.UB = 1e300;
    each.lower.assign(static_cast<std::size_t>(c.Dim), c.LB);
    each.upper.assign(static_cast<std::size_t>(c.Dim), c.UB);
    RandomStream a(77), b(77);
    const RunResult want = fringe::run_ydse(c.f, scalar, a);
    fringe::test::expect_same_result(fringe::run_ydse(c.f, each, b), want);
    EXPECT_EQ(a, b);
    fringe::Mt64Stream m(5), n(5);
    const RunResult want64 = fringe::run_ydse(c.f, scalar, m);
    fringe::test::expect_same_result(fringe::run_ydse(c.f, each, n), want64);
  }
}

// Boxes of very different sizes and places: every position evaluated lies in its own
// coordinate's box, the repair works per coordinate, and the run finds a minimum placed at
// 30% of every coordinate's range (a sphere in each box's own units).
TEST(Box, EveryPositionLiesInItsOwnCoordinatesBox) {
  const std::vector<double> lower = {-1, 10, -1000, 0, -1e-3};
  const std::vector<double> upper = {1, 20, -999, 1e-3, 5};
  const auto unit = [&](std::span<const double> x, std::size_t j) {
    return (x[j] - lower[j]) / (upper[j] - lower[j]) - 0.3;
  };
  for (const int NP : {5, 30}) {
    RunSettings s = settings(400, NP, 5, -2, 2);
    s.lower = lower;
    s.upper = upper;
    long long outside = 0;
    const auto f = [&](std::span<const double> x) {
      double total = 0;
      for (std::size_t j = 0; j < x.size(); ++j) {
        outside += (x[j] < lower[j] || x[j] > upper[j]);
        total += unit(x, j) * unit(x, j);
      }
      return total;
    };
    RandomStream rng(9);
    const RunResult r = fringe::run_ydse(f, s, rng);
    EXPECT_EQ(outside, 0) << "NP=" << NP;
    EXPECT_GT(r.repaired, 0);
    for (std::size_t j = 0; j < 5; ++j) EXPECT_LT(std::abs(unit(r.best_position, j)), 0.05) << j;
  }
}

TEST(Streams, RunsOnStreamsOfTheirOwnReplayAndRunSideBySide) {
  const RunSettings s = settings(300, 30, 2, -2.0, 2.0);
  RandomStream a(987654), b(987654);
  const RunResult ra = fringe::run_ydse(fringe::MF_f7, s, a);
  const RunResult rb = fringe::run_ydse(fringe::MF_f7, s, b);
  EXPECT_EQ(ra.best_position, rb.best_position);
  EXPECT_EQ(a, b);

  // The same two runs at once in two threads, on MV_f44, which draws from its run's stream.
  const fringe::CatalogueEntry& noisy = fringe::find_objective("MV_f44");
  RunSettings s4 = settings(300, 30, 4, -1.28, 1.28);
  RandomStream serial(42);
  const RunResult expected = fringe::run_ydse(noisy, s4, serial);
  RunResult t1, t2;
  RandomStream s1(42), s2(42);
  std::thread first([&] { t1 = fringe::run_ydse(noisy, s4, s1); });
  std::thread second([&] { t2 = fringe::run_ydse(noisy, s4, s2); });
  first.join();
  second.join();
  EXPECT_EQ(t1.best_position, expected.best_position);
  EXPECT_EQ(t2.best_position, expected.best_position);
  EXPECT_EQ(s1, serial);
  EXPECT_EQ(s2, serial);
}

TEST(Streams, SuccessiveRunsContinueTheStream) {
  RandomStream rng;
  const RunSettings s = settings(100, 30, 2, -2.0, 2.0);
  const RunResult first = fringe::run_ydse(fringe::MF_f7, s, rng);
  const RunResult second = fringe::run_ydse(fringe::MF_f7, s, rng);
  EXPECT_NE(first.best_position, second.best_position);
}

TEST(Catalogue, RunsReachKnownMinimaAndRejectShortPositions) {
  RandomStream rng;
  const fringe::CatalogueEntry& himmelblau = fringe::find_objective("MF_f21");
  const RunResult r =
      fringe::run_ydse(himmelblau, settings(1000, 30, 2, himmelblau.lower, himmelblau.upper), rng);
  EXPECT_NEAR(r.best_fitness, himmelblau.minimum, 1e-8);

  // The catalogue's row runs the same function as calling it directly.
  RandomStream direct(5), by_row(5);
  const RunSettings s = settings(200, 30, 2, -2.0, 2.0);
  EXPECT_EQ(fringe::run_ydse(fringe::MF_f7, s, direct).best_position,
            fringe::run_ydse(fringe::find_objective("MF_f7"), s, by_row).best_position);

  RandomStream untouched;
  try {
    (void)fringe::run_ydse(fringe::find_objective("MV_f29"), settings(100, 30, 2, -5, 5),
                           untouched);
    FAIL() << "a 4-coordinate objective ran on 2 coordinates";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(
        e.what(),
        "YDSE_Algorithm: Dim must be at least 4 (the objective reads 4 coordinates), got 2");
  }
  EXPECT_EQ(untouched, RandomStream());
}

TEST(Intensity, BrightFringesAreAtPeakAndDarkFringesNearZero) {
  // Int_bright = factor * Int_max with factor = cos^2(pi*m) = 1 up to rounding; Int_dark's
  // factor cos^2(pi*(m + 0.5)) is tiny.
  for (int m = 1; m < 1000; ++m) {
    const double factor = fringe::detail::intensity_factor(m);
    if (m % 2 == 0) {
      EXPECT_NEAR(factor, 1.0, 1e-12) << m;
    } else {
      EXPECT_LT(factor, 1e-20) << m;
    }
  }
}

// The constants an iteration shares, read from the table for the model's Max_iter and
// computed for any other, are the formulas' doubles bit for bit, at every iteration, and
// several threads asking at once for the first time all get them.
TEST(Intensity, IterationConstantsAreTheFormulasForEveryMaxIter) {
  using namespace fringe::ydse;
  using fringe::test::same_bits;
  const auto check = [](int Max_iter) {
    for (int iter = 1; iter < Max_iter; ++iter) {
      const double q = static_cast<double>(iter) / Max_iter;
      const double beta = std::cosh(pi / iter) * q;
      const double A_bright = 2 / (std::sqrt(std::fabs(1 - beta * beta)) + 1);
      const auto k = fringe::detail::iteration_constants(iter, Max_iter);
      ASSERT_TRUE(same_bits(k.Int_max, Int_max0 * q)) << iter << "/" << Max_iter;
      ASSERT_TRUE(same_bits(k.A_bright, A_bright)) << iter << "/" << Max_iter;
      ASSERT_TRUE(same_bits(k.A_dark, std::atanh(1 - q) * Delta)) << iter << "/" << Max_iter;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(check, 1000);
  for (std::thread& t : threads) t.join();
  for (int Max_iter : {2, 999, 1001, 5000}) check(Max_iter);
}

// Where the processor has AVX2 the candidates of any Dim but 2 are made by loops four
// coordinates wide: every candidate, every draw and every re-draw is the same as the
// plain loops', over dimensions that do and do not fill the wide steps, populations,
// boxes (a box per coordinate included) and both streams, iteration after iteration.
// `other(state, iter, stream)` makes candidates as fringe::detail::candidates<0> does.
template <class Stream, class Other>
void expect_candidates_the_same(const RunSettings& settings, Stream stream, Other other) {
  fringe::YdseState narrow(settings);
  const auto sphere = [](std::span<const double> x) {
    double sum = 0;
    for (double v : x) sum += v * v;
    return sum;
  };
  fringe::ydse_setup(narrow, sphere, stream, [](const fringe::YdseState&) { return false; });
  for (int iter = 1; iter < settings.Max_iter; ++iter) {
    fringe::YdseState wide = narrow;
    Stream wide_stream = stream;
    fringe::detail::candidates<0>(narrow, iter, stream);
    other(wide, iter, wide_stream);
    ASSERT_TRUE(wide_stream == stream) << "iteration " << iter;
    ASSERT_EQ(wide.repaired, narrow.repaired) << "iteration " << iter;
    for (int i = 0; i < settings.NP; ++i) {
      for (int j = 0; j < settings.Dim; ++j) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(wide.X_New[i][j]),
                  std::bit_cast<std::uint64_t>(narrow.X_New[i][j]))
            << "iteration " << iter << ", candidate " << i << ", coordinate " << j;
      }
    }
    for (int i = 0; i < settings.NP; ++i) {
      fringe::select_candidate(narrow, i,
                               sphere(std::span<const double>(narrow.X_New[i],
                                                              static_cast<std::size_t>(settings.Dim))));
    }
  }
}

TEST(Candidates, FourWideLoopsMakeThePlainLoopsCandidates) {
#ifdef FRINGE_WIDE_CANDIDATES
  if (!fringe::detail::wide_candidates()) GTEST_SKIP() << "no AVX2 on this processor";
  struct Case {
    int NP, Dim;
    double LB, UB;
    bool per_coordinate;
  };
  for (const Case c : {Case{4, 1, -1, 1, false}, Case{5, 3, -5, 5, false},
                       Case{30, 7, -2, 3, false}, Case{7, 16, -5.12, 5.12, false},
                       Case{30, 33, -100, 100, true}, Case{12, 101, -1, 0.5, false}}) {
    SCOPED_TRACE("NP " + std::to_string(c.NP) + ", Dim " + std::to_string(c.Dim));
    RunSettings settings{.Max_iter = 40, .NP = c.NP, .Dim = c.Dim, .LB = c.LB, .UB = c.UB};
    if (c.per_coordinate) {
      for (int j = 0; j < c.Dim; ++j) {
        settings.lower.push_back(c.LB + j);
        settings.upper.push_back(c.UB - j);
      }
    }
    const auto wide = [](fringe::YdseState& s, int iter, auto& r) {
      fringe::detail::candidates_wide<0>(s, iter, r);
    };
    expect_candidates_the_same(settings, RandomStream(17u), wide);
    expect_candidates_the_same(settings, fringe::Mt64Stream(17u), wide);
  }
#else
  GTEST_SKIP() << "no wide loops in this build";
#endif
}

// Without wider vectors the central and dark fringes take their h two draws at a time and
// are moved as the draws come: every candidate, draw and re-draw is still the one-at-a-time
// loops', for odd and even dimensions, on any x86-64 processor.
TEST(Candidates, PairedDrawsMakeTheOneByOneCandidates) {
#ifdef FRINGE_PAIRED_DRAWS
  const auto one_by_one = [](fringe::YdseState& s, int iter, auto& r) {
    fringe::detail::candidates_body<0, false>(s, iter, r);
  };
  for (const auto& [NP, Dim, LB, UB] :
       {std::tuple{4, 1, -1.0, 1.0}, std::tuple{5, 3, -5.0, 5.0}, std::tuple{30, 8, -2.0, 3.0},
        std::tuple{7, 51, -5.12, 5.12}, std::tuple{12, 100, -1.0, 0.5}}) {
    SCOPED_TRACE("NP " + std::to_string(NP) + ", Dim " + std::to_string(Dim));
    const RunSettings settings{.Max_iter = 40, .NP = NP, .Dim = Dim, .LB = LB, .UB = UB};
    expect_candidates_the_same(settings, RandomStream(17u), one_by_one);
    expect_candidates_the_same(settings, RandomStream(4242u), one_by_one);
  }
#else
  GTEST_SKIP() << "no paired draws in this build";
#endif
}

}  // namespace
