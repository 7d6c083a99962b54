// AskTell against run_ydse: the same run, bit for bit, however it ends.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <fringe/ask_tell.hpp>
#include <fringe/objectives.hpp>
#include <fringe/ydse.hpp>

#include "support.hpp"

namespace fringe {
namespace {

using fringe::test::expect_same_result;

// MF_f7 takes a bare pointer, so the span's length is lost here; the table rows that use this
// function all set Dim to 2.
double goldstein_price(std::span<const double> x) { return MF_f7(x.data()); }

// Drives an AskTell to the end with `f`, evaluating every position handed out.
template <class F>
RunResult drive(AskTell<>& run, F f, long long* asked = nullptr) {
  // Widened once so that i * Dim below is computed in std::size_t, the type subspan takes.
  // Positions lie end to end: with Dim 5, position 2 of a batch is elements 10 to 14.
  const auto Dim = static_cast<std::size_t>(run.settings().Dim);
  while (!run.done()) {
    const std::span<const double> x = run.ask();
    EXPECT_EQ(x.size(), static_cast<std::size_t>(run.count()) * Dim);
    std::vector<double> values;
    for (int i = 0; i < run.count(); ++i) values.push_back(f(x.subspan(i * Dim, Dim)));
    // Counted before tell(), because count() belongs to the batch just asked for and is 0 once the
    // run has ended.
    if (asked) *asked += run.count();
    run.tell(values);
  }
  // Valid here because the loop ran until done(); called earlier, take_result() throws
  // std::logic_error.
  return run.take_result();
}

// One run to compare. An empty budget or target leaves that limit off, so with both empty Max_iter
// ends the run.
struct Case {
  const char* objective;
  double (*f)(std::span<const double>);
  int NP;
  int Dim;
  int Max_iter;
  double LB, UB;
  std::optional<long long> budget;
  std::optional<double> target;
};

TEST(AskTell, GivesRunYdseBitForBitHoweverTheRunEnds) {
  // With 30 positions a batch, a budget of 17 ends within the first batch, and 1000 = 33 * 30 + 10
  // ends ten positions into a later one. 7 * 40 falls exactly on a batch boundary.
  const Case table[] = {
      // All iterations; odd NP; one coordinate; ties; NaN and inf.
      {"MF_f7", goldstein_price, 30, 2, 200, -2, 2, {}, {}},
      {"sphere", fringe::test::sphere, 7, 5, 120, -3, 2, {}, {}},
      {"sphere", fringe::test::sphere, 4, 1, 100, -1, 1, {}, {}},
      {"terraced", fringe::test::terraced, 30, 5, 100, -3, 2, {}, {}},
      {"holed", fringe::test::holed, 9, 2, 100, -3, 2, {}, {}},
      {"sphere", fringe::test::sphere, 5, 3, 1, -3, 2, {}, {}},  // set-up only
      // Budgets: inside the set-up, mid-iteration, at an iteration's end.
      {"MF_f7", goldstein_price, 30, 2, 200, -2, 2, 17, {}},
      {"MF_f7", goldstein_price, 30, 2, 200, -2, 2, 1000, {}},
      {"sphere", fringe::test::sphere, 7, 5, 120, -3, 2, 7 * 40, {}},
      // Targets: reached in the set-up, mid-iteration, never; with a budget as well.
      {"sphere", fringe::test::sphere, 30, 2, 200, -3, 2, {}, 1e9},
      {"MF_f7", goldstein_price, 30, 2, 500, -2, 2, {}, 3.001},
      {"sphere", fringe::test::sphere, 7, 5, 50, -3, 2, {}, -1},
      {"MF_f7", goldstein_price, 30, 2, 500, -2, 2, 2000, 3.001},
  };
  bool stopped_by[3] = {};  // the table reaches every way a run ends
  for (const Case& c : table) {
    for (bool history : {false, true}) {
      SCOPED_TRACE(std::string(c.objective) + " NP=" + std::to_string(c.NP) +
                   " Dim=" + std::to_string(c.Dim) + (history ? " history" : ""));
      const RunSettings settings{.Max_iter = c.Max_iter, .NP = c.NP, .Dim = c.Dim, .LB = c.LB,
                                 .UB = c.UB, .budget = c.budget, .target = c.target,
                                 .record_history = history};
      // Kept const so that both drivers begin from the same state; run_ydse advances its own copy,
      // rng.
      const RandomStream start(2024);
      RandomStream rng = start;
      const RunResult want = run_ydse(c.f, settings, rng);

      AskTell<> run(settings, start);
      long long asked = 0;
      const RunResult got = drive(run, c.f, &asked);
      expect_same_result(got, want);
      // The stop reason is used as an index, so its values must stay within 0 to 2 for this array.
      stopped_by[static_cast<int>(want.stop)] = true;
      // Equal results alone could hide an extra or missing draw at the end; comparing the final
      // streams shows it.
      EXPECT_EQ(run.stream(), rng) << "the run left the stream elsewhere";
      // The budget is never exceeded by what ask() hands out.
      if (c.budget) {
        // At most, not equal: a target or Max_iter may end the run before the budget is spent.
        EXPECT_LE(asked, *c.budget);
      }
    }
  }
  EXPECT_TRUE(stopped_by[0] && stopped_by[1] && stopped_by[2]);
}

// The three intervals differ in place and width, so a bound taken from the wrong coordinate
// changes the result. The budget of 95 = 13 * 7 + 4 also cuts a batch short under these boxes.
TEST(AskTell, ABoxPerCoordinateIsRunYdsesBitForBit) {
  for (const std::optional<long long> budget : {std::optional<long long>{}, std::optional<long long>{95}}) {
    RunSettings settings{.Max_iter = 60, .NP = 7, .Dim = 3, .budget = budget};
    settings.lower = {-1, 2, -50};
    settings.upper = {1, 3, 50};
    RandomStream rng(31);
    const RunResult want = run_ydse(fringe::test::sphere, settings, rng);
    AskTell<> run(settings, RandomStream(31));
    expect_same_result(drive(run, fringe::test::sphere), want);
    EXPECT_EQ(run.stream(), rng);
  }
}

TEST(AskTell, AskingTwiceHandsOutTheSamePositionsWithoutDrawing) {
  const RunSettings settings{.Max_iter = 10, .NP = 6, .Dim = 3, .LB = -1, .UB = 1};
  AskTell<> run(settings, RandomStream(7));
  for (int step = 0; step < 3; ++step) {
    // begin() and end() come from two separate ask() calls, so this line already relies on both
    // returning the same storage.
    const std::vector<double> first(run.ask().begin(), run.ask().end());
    // Taken after the first ask(), which may itself draw; what must not move the stream is asking
    // again.
    const RandomStream after_first = run.stream();
    const std::span<const double> again = run.ask();
    EXPECT_EQ(run.stream(), after_first);
    EXPECT_EQ(std::vector<double>(again.begin(), again.end()), first);
    // Answering the batch lets the next pass check a new one. The values rise 1, 2, 3, so later
    // batches never improve on the first.
    run.tell(std::vector<double>(static_cast<std::size_t>(run.count()), 1.0 + step));
  }
}

TEST(AskTell, MisuseIsRefusedAndLeavesTheRunAsItWas) {
  EXPECT_THROW(AskTell<>(RunSettings{.NP = 3}), std::invalid_argument);

  const RunSettings settings{.Max_iter = 3, .NP = 4, .Dim = 2};
  AskTell<> run(settings);
  // The order of these refusals matters: this one needs no batch pending, while the next needs one
  // of four positions to be answered with three values.
  EXPECT_THROW(run.tell(std::vector<double>(4, 0.0)), std::logic_error);  // nothing asked
  run.ask();
  EXPECT_THROW(run.tell(std::vector<double>(3, 0.0)), std::invalid_argument);
  EXPECT_THROW(run.take_result(), std::logic_error);
  // The batch is still pending after the refusals, so drive() can pick it up by asking again.
  EXPECT_EQ(run.count(), 4);
  // The refused calls changed nothing: the run still matches run_ydse on a constant.
  const RunResult got = drive(run, [](std::span<const double>) { return 1.0; });
  // The AskTell above was given no stream, so this match also requires its default to equal a
  // default-constructed RandomStream.
  RandomStream rng;
  expect_same_result(got, run_ydse([](std::span<const double>) { return 1.0; }, settings, rng));
  // Asking after the end is not an error: it yields an empty span, even once the result has been
  // taken.
  EXPECT_TRUE(run.ask().empty());
  EXPECT_EQ(run.count(), 0);
}

}  // namespace
}  // namespace fringe
