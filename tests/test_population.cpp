/*
 * Checks the operations on a Population: filling it, averaging, deriving two slit populations and
 * combining them, repairing values out of bounds, and ordering rows by fitness. Tests of random
 * draws share one method: copy the stream, make the call, replay the copy in the expected order,
 * then compare the two states. They therefore fix the order and number of draws as well as the
 * values, and a change to either breaks them. The sorting tests rest on the order of fitness_less,
 * which puts NaN last.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <fringe/population.hpp>

namespace {

using fringe::Population;
using fringe::RandomStream;

// Needs at least one row, because the column count is taken from the first; the other rows must be
// no shorter.
Population make(std::vector<std::vector<double>> rows) {
  Population p(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
  for (int i = 0; i < p.rows(); ++i) {
    for (int j = 0; j < p.cols(); ++j) p[i][j] = rows[i][j];
  }
  return p;
}

TEST(Initialization, OneUnitDrawPerElementInWalkingOrder) {
  RandomStream rng(99);
  RandomStream replay = rng;
  Population S(5, 3);
  // The functions take columns before rows, here 3 and 5, while the Population constructor takes
  // rows first. The result is the argument itself, returned by reference.
  Population& same = fringe::initialization(S, 3, 5, -2.0, 2.0, rng);
  EXPECT_EQ(&same, &S);
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Row by row, each draw u becomes u × (upper - lower) + lower: 0.25 gives -1. The formula
      // has to round as the function's does, since the match is exact.
      EXPECT_EQ(S[i][j], replay.unit() * (2.0 - -2.0) + -2.0);
      EXPECT_GE(S[i][j], -2.0);
      EXPECT_LE(S[i][j], 2.0);
    }
  }
  EXPECT_EQ(rng, replay);
}

TEST(Mean, AveragesEachCoordinate) {
  // Whole numbers keep the averages exact: (1 + 2 + 6) / 3 = 3 and (10 + 20 - 3) / 3 = 9.
  const Population m = make({{1, 10}, {2, 20}, {6, -3}});
  const std::vector<double> avg = fringe::Mean(m, 2, 3);
  ASSERT_EQ(avg.size(), 2u);
  EXPECT_EQ(avg[0], 3.0);
  EXPECT_EQ(avg[1], 9.0);
}

TEST(ApplyHuygensPrinciple, AlternatesTheDrawsOfTheTwoSlits) {
  const Population S = make({{1.0, 0.5}, {-0.5, 1.5}, {0.25, -1.0}});
  const std::vector<double> mean = fringe::Mean(S, 2, 3);
  RandomStream rng(5);
  RandomStream replay = rng;
  Population FS(3, 2), SS(3, 2);
  fringe::Apply_Huygens_principle(S, FS, SS, 2, 3, 0.01, rng);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 2; ++j) {
      // Each element takes two draws, first the one added for FS, then the one subtracted for SS.
      // Filling all of FS before SS would pair the draws differently and fail, though the total
      // stays 12.
      EXPECT_EQ(FS[i][j], S[i][j] + replay.signed_unit() * 0.01 * mean[j]);
      EXPECT_EQ(SS[i][j], S[i][j] - replay.signed_unit() * 0.01 * mean[j]);
    }
  }
  EXPECT_EQ(rng, replay);
}

TEST(ApplyHuygensPrinciple, ZeroMeanCoordinateIsCopiedButStillDraws) {
  const Population S = make({{1.0, 3.0}, {-1.0, 5.0}});  // column 0 has mean 0
  RandomStream rng;
  const RandomStream before = rng;
  Population FS(2, 2), SS(2, 2);
  fringe::Apply_Huygens_principle(S, FS, SS, 2, 2, 0.01, rng);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(FS[i][0], S[i][0]);
    EXPECT_EQ(SS[i][0], S[i][0]);
  }
  // Two rows, two columns and two outputs make 8 draws. The zero-mean column takes its share, so
  // the draws of other elements don't depend on whether a mean is zero.
  EXPECT_EQ(fringe::draws_between(before, rng), 2 * 2 * 2);
}

TEST(UpdatePathDifference, OffsetsGrowWithTheRowIndex) {
  struct Case {
    int row;
    double offset;
  };
  // With -56, even rows get row × -56 and odd rows (row - 0.5) × -56: row 2 gives -112, row 3
  // gives 2.5 × -56 = -140.
  const Case cases[] = {{0, 0}, {1, -28}, {2, -112}, {3, -140}, {4, -224}, {5, -252}};
  for (const Case& c : cases) EXPECT_EQ(fringe::path_difference(c.row, -56.0), c.offset) << c.row;

  const Population FS = make({{1, 2}, {3, 4}, {0, 0}, {-1, 1}});
  const Population SS = make({{3, 2}, {1, 0}, {1, 1}, {-1, 3}});
  Population X(4, 2);
  RandomStream& global = fringe::process_stream();
  // Update_path_difference is given no stream, so the process-wide one is watched for draws.
  const RandomStream before = global;
  fringe::Update_path_difference(X, FS, SS, 2, 4, -56.0);
  EXPECT_EQ(global, before);  // no draws
  // Each element is the average of FS and SS plus its row's offset. Row 3, column 1: (1 + 3) / 2 -
  // 140 = -138.
  const std::vector<std::vector<double>> expected = {
      {2, 2}, {2 - 28.0, 2 - 28.0}, {0.5 - 112, 0.5 - 112}, {-1 - 140.0, 2 - 140.0}};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 2; ++j) EXPECT_EQ(X[i][j], expected[i][j]) << i << "," << j;
  }
}

TEST(CheckBounds, InsideOrOnABoundChangesNothingAndDrawsNothing) {
  // Both bounds appear as values, so a check using <= or >= for a violation would count them and
  // draw.
  Population s = make({{-2.0, 2.0}, {0.0, 1.999}, {-1.5, -2.0}});
  const Population original = s;
  RandomStream rng;
  const RandomStream before = rng;
  EXPECT_EQ(fringe::Check_Bounds(s, 2, 3, -2.0, 2.0, rng), 0);
  EXPECT_EQ(s, original);
  EXPECT_EQ(rng, before);
}

TEST(CheckBounds, RedrawsEachViolationOverTheWholeBoxWithOneDraw) {
  Population s = make({{-2.5, 0.0}, {1.0, 7.0}, {-100.0, 2.0000001}});
  RandomStream rng(31);
  RandomStream replay = rng;
  // Returns the number of elements replaced: -2.5, 7, -100 and 2.0000001, the last just past the
  // bound.
  EXPECT_EQ(fringe::Check_Bounds(s, 2, 3, -2.0, 2.0, rng), 4);
  // Must come before the table below, which advances replay.
  EXPECT_EQ(fringe::draws_between(replay, rng), 4);
  // Re-draws come in walking order and are uniform over [LB, UB], not clamps.
  const double expected[][2] = {{replay.unit() * 4 - 2, 0.0},
                                {1.0, replay.unit() * 4 - 2},
                                {replay.unit() * 4 - 2, replay.unit() * 4 - 2}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 2; ++j) EXPECT_EQ(s[i][j], expected[i][j]) << i << "," << j;
  }
}

// The order every ranking and selection uses: "a below b, or b NaN and a not", on every
// pair of a table of values with both infinities, signed zeros, extremes and NaNs of both
// signs. The selection's hot loop relies on the rewritten form giving exactly this.
TEST(FitnessLess, IsBelowWithNaNAfterEveryNumberOnEveryPair) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const double values[] = {-inf, std::numeric_limits<double>::lowest(), -1, -0.0, 0.0,
                           std::numeric_limits<double>::denorm_min(), 1,
                           std::numeric_limits<double>::max(), inf, nan, -nan};
  // All 11 × 11 ordered pairs, each value with itself included. Two NaNs compare as equal whatever
  // their signs; a plain < would make NaN equal to every number, which is no consistent order to
  // sort by.
  for (double a : values) {
    for (double b : values) {
      const bool expected = a < b || (std::isnan(b) && !std::isnan(a));
      EXPECT_EQ(fringe::fitness_less(a, b), expected) << a << " vs " << b;
    }
  }
  // Also proves that fitness_less can be evaluated at compile time.
  static_assert(fringe::fitness_less(1, nan) && !fringe::fitness_less(nan, 1) &&
                !fringe::fitness_less(nan, nan) && !fringe::fitness_less(-0.0, 0.0));
}

TEST(SortedIndices, EqualValuesKeepRowOrder) {
  const double arr[] = {3, 1, 2, 1};
  // The result lists row numbers, not values. Rows 1 and 3 both hold 1, and row 1 stays first.
  EXPECT_EQ(fringe::sorted_indices(arr, 4), (std::vector<int>{1, 3, 2, 0}));
}

TEST(SortedIndices, NaNRanksAfterEveryNumber) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double arr[] = {nan, 1, inf, -inf, nan, 1};
  EXPECT_EQ(fringe::sorted_indices(arr, 6), (std::vector<int>{3, 1, 5, 2, 0, 4}));

  double values[] = {nan, 1, inf, -inf, nan, 0};
  // Sorts the values in place; the two NaNs at the end need isnan because they equal nothing.
  fringe::sorted_array_ascending(values, 6);
  EXPECT_EQ(values[0], -inf);
  EXPECT_EQ(values[1], 0);
  EXPECT_EQ(values[2], 1);
  EXPECT_EQ(values[3], inf);
  EXPECT_TRUE(std::isnan(values[4]) && std::isnan(values[5]));
}

TEST(SortAndIndexPopFitness, ReturnsRowsInFitnessOrderAndLeavesTheInputAlone) {
  // Row i is filled with i, so an element of X tells which row it came from.
  const Population S = make({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
  const Population original = S;
  double fitness[] = {5, 1, 3, 1, -2};
  // The population comes back as a sorted copy, but fitness is sorted in place to match it. The
  // tie at 1 keeps row 1 before row 3.
  const Population X = fringe::sort_and_index_pop_fitness(S, fitness, 2, 5);
  EXPECT_EQ(S, original);
  const double sorted[] = {-2, 1, 1, 3, 5};
  const int rows[] = {4, 1, 3, 2, 0};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(fitness[k], sorted[k]);
    EXPECT_EQ(X[k][0], rows[k]);
    EXPECT_EQ(X[k][1], rows[k]);
  }
}

TEST(SortAndIndexPopFitness, SignedZerosStayWithTheirRows) {
  // -0.0 and +0.0 compare equal; each sorted value must still be its own row's value.
  const Population S = make({{1, 1}, {2, 2}, {3, 3}});
  double fitness[] = {0.0, -0.0, 0.0};
  const double original[] = {0.0, -0.0, 0.0};
  const Population X = fringe::sort_and_index_pop_fitness(S, fitness, 2, 3);
  for (int k = 0; k < 3; ++k) {
    // Rows are filled with their index plus one, so subtracting 1 finds the source row. signbit is
    // compared because == can't tell whether values were swapped between tied rows.
    const int row = static_cast<int>(X[k][0]) - 1;
    EXPECT_EQ(std::signbit(fitness[k]), std::signbit(original[row]));
  }
}

}  // namespace
