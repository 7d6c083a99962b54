/*
 * Checks the objective functions and the catalogue that describes them: exact values, formulas
 * down to the last bit, coordinates read, random draws taken and the minimum stated for each row.
 * Functions are called directly, by name through find_objective, or through the rows of
 * catalogue(), which carry the box, minimiser, minimum and tolerance. The rows' evaluate takes a
 * random stream even where the function isn't noisy. Tests of draws copy a stream before the call
 * and replay it afterwards, so the copy must come first. The last suite runs one search for a
 * lower point per catalogue row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fringe/objectives.hpp>

namespace {

constexpr double kPi = std::numbers::pi;
using fringe::RandomStream;

// A value at a point that matters, exactly (tolerance 0) or within a stated tolerance.
struct PointCase {
  const char* name;
  std::vector<double> x;
  double expected;
  double tolerance = 0;
};

// Takes x by value, so the padding to four coordinates never reaches the caller's table.
double evaluate(const char* name, std::vector<double> x, RandomStream& rng) {
  x.resize(4, 0.0);  // the two-coordinate functions must ignore the padding
  return fringe::find_objective(name).evaluate(x.data(), rng);
}

// Where an expected value isn't a plain number it is left as a sum, such as 1.5² + 2.25² + 2.625²,
// so that it rounds as a double does. Rows with a tolerance are those where rounding may touch the
// last digits.
TEST(Objectives, ValuesAtThePointsThatMatter) {
  const PointCase cases[] = {
      {"MF_f7", {0, -1}, 3},
      {"MF_f7", {0, 0}, 600},
      {"UF_f1", {3, 0.5}, 0},
      {"UF_f1", {0, 0}, 1.5 * 1.5 + 2.25 * 2.25 + 2.625 * 2.625},
      {"UF_f2", {1, 3}, 0},
      {"UF_f2", {0, 0}, 74},
      {"UF_f4", {0, 0}, 0},
      {"UF_f7", {1, 1}, 0},
      {"UF_f7", {0, 0}, 1},
      {"UF_f9", {1, 1}, 0.25},
      {"MF_f6", {0, 0}, 36 + 9.602100907209932 + 10},
      {"MF_f6", {0, 6}, 9.602100907209932 + 10},
      {"MF_f18", {kPi, kPi}, -1},
      {"MF_f21", {3, 2}, 0},
      {"MF_f21", {0, 0}, 170},
      {"MF_f5", {0, 0}, 0},
      {"UV_f14", {0, 0, 0, 0}, 1},
      {"UV_f16", {0, 0, 0, 0}, 0},
      {"UV_f20", {0, 0, 0, 0}, 1},
      {"MV_f29", {0, 0, 0, 0}, 0},
      {"MV_f36", {0, 0, 0, 0}, 1},
      {"MV_f38", {0, 0, 0, 0}, 0},
      {"MV_f40", {0, 0, 0, 0}, 0},
      {"MV_f43", {0, 0, 0, 0}, 0},
      {"UV_f14", {1, 1, 1, 1}, 9},
      {"UV_f16", {1, 1, 1, 1}, 5},
      {"UV_f20", {1, 1, 1, 1}, 9},
      {"MV_f29", {1, 1, 1, 1}, 4, 1e-12},
      {"MV_f40", {1, 1, 1, 1}, 4 * std::exp(4 * std::sin(1.0)), 1e-12},
      {"UV_f14", {-0.5, -0.5, -0.5, -0.5}, 0},
  };
  // None of the rows is the noisy MV_f44, so the stream's state has no effect on the values.
  RandomStream rng;
  for (const PointCase& c : cases) {
    const double value = evaluate(c.name, c.x, rng);
    if (c.tolerance == 0) {
      EXPECT_EQ(value, c.expected) << c.name;
    } else {
      EXPECT_NEAR(value, c.expected, c.tolerance) << c.name;
    }
  }
}

TEST(Objectives, MichalewiczIsNegativeZeroAtTheOrigin) {
  const double origin[4] = {0, 0, 0, 0};
  // -0.0 == 0.0 holds, so the zero expected in the table above would pass with either sign; only
  // signbit tells them apart.
  EXPECT_TRUE(std::signbit(fringe::MV_f43(origin)));
}

TEST(Objectives, FormulasAreTranscribedLeftToRight) {
  // Literal transcriptions of a few formulas at an awkward point: any regrouping of the
  // code changes the last bits, which the optimizer amplifies into different runs.
  const double x[4] = {0.3, -0.7, 1.1, -1.9};
  const double x0 = x[0], x1 = x[1];
  // Floating-point addition and multiplication are not associative, so operand order and brackets
  // here have to match the function's. A change to either side must be made in both.
  EXPECT_EQ(fringe::MF_f7(x),
            (1 + (x0 + x1 + 1) * (x0 + x1 + 1) *
                     (19 - 14 * x0 + 3 * x0 * x0 - 14 * x1 + 6 * x0 * x1 + 3 * x1 * x1)) *
                (30 + (2 * x0 - 3 * x1) * (2 * x0 - 3 * x1) *
                          (18 - 32 * x0 + 12 * x0 * x0 + 48 * x1 - 36 * x0 * x1 + 27 * x1 * x1)));
  EXPECT_EQ(fringe::UF_f7(x),
            100 * (x1 - x0 * x0 * x0) * (x1 - x0 * x0 * x0) + (x0 - 1) * (x0 - 1));
  EXPECT_EQ(fringe::MF_f5(x), 4 * x0 * x0 - 2.1 * x0 * x0 * x0 * x0 +
                                  x0 * x0 * x0 * x0 * x0 * x0 / 3 + x0 * x1 - 4 * x1 * x1 +
                                  4 * x1 * x1 * x1 * x1);
  // The sum starts at 0 and runs in index order, because another order could round differently.
  double r2 = 0;
  for (int i = 0; i < 4; ++i) r2 += x[i] * x[i];
  EXPECT_EQ(fringe::MV_f36(x), 1 - std::cos(6.283 * std::sqrt(r2)) + 0.1 * std::sqrt(r2) + 1);
}

TEST(Objectives, CoordinatesBeyondThoseReadChangeNothing) {
  RandomStream rng;
  for (const fringe::CatalogueEntry& entry : fringe::catalogue()) {
    // Two calls of a noisy function take different draws, so they would differ whatever the
    // padding.
    if (entry.noisy) continue;
    std::vector<double> a = {0.3, -0.7, 1.1, -1.9, 0, 0};
    std::vector<double> b = a;
    // Overwrites everything past the coordinates the row claims: from index 2 for a two-coordinate
    // row, from index 4 for the others. A function reading further than its row says would give
    // two different values.
    std::fill(b.begin() + entry.coordinates, b.end(), 123.0);
    EXPECT_EQ(entry.evaluate(a.data(), rng), entry.evaluate(b.data(), rng)) << entry.name;
  }
}

TEST(Objectives, NoisyQuarticTakesOneUnitDrawPerEvaluation) {
  const double origin[4] = {0, 0, 0, 0};
  const double ones[4] = {1, 1, 1, 1};
  RandomStream rng(77);
  // Copied before the first evaluation, so replay yields the very draws that rng is about to give.
  RandomStream replay = rng;
  const double a = fringe::MV_f44(origin, rng);
  const double b = fringe::MV_f44(origin, rng);
  // At the origin the polynomial part is zero, so the result is the draw itself. At all ones it is
  // 1 + 2 + 3 + 4 = 10 plus the draw.
  EXPECT_EQ(a, replay.unit());
  EXPECT_EQ(b, replay.unit());
  EXPECT_NE(a, b);
  EXPECT_EQ(fringe::MV_f44(ones, rng), 1 + 2 + 3 + 4 + replay.unit());
  // Equal states prove one draw per call: an extra one would leave rng ahead of replay.
  EXPECT_EQ(rng, replay);

  // The default form draws from the process-wide stream.
  RandomStream& global = fringe::process_stream();
  // Other tests in the process may have used the shared stream, so the test starts from the state
  // it finds rather than from a seed.
  const RandomStream before = global;
  RandomStream expected = before;
  EXPECT_EQ(fringe::MV_f44(origin), expected.unit());
  EXPECT_EQ(global, expected);
}

TEST(Catalogue, HoldsNineteenUniquelyNamedRows) {
  const auto rows = fringe::catalogue();
  EXPECT_EQ(rows.size(), 19u);
  std::set<std::string_view> names;
  for (const auto& entry : rows) {
    names.insert(entry.name);
    EXPECT_TRUE(entry.coordinates == 2 || entry.coordinates == 4) << entry.name;
    // The second letter of a name tells the coordinate count: F, as in MF_f7, for two, otherwise
    // four.
    EXPECT_EQ(entry.coordinates == 2, entry.name[1] == 'F') << entry.name;
    EXPECT_LT(entry.lower, entry.upper) << entry.name;
    EXPECT_EQ(entry.noisy, entry.name == "MV_f44") << entry.name;
    // Addresses are compared, so the lookup must return the catalogue's own row and not a copy. Of
    // two rows sharing a name, one would fail here.
    EXPECT_EQ(&fringe::find_objective(entry.name), &entry);
  }
  EXPECT_EQ(names.size(), rows.size());
}

TEST(Catalogue, UnknownNameIsAClearError) {
  // lookup_objective reports an unknown name with a null pointer, find_objective with an exception
  // quoting the name.
  EXPECT_EQ(fringe::lookup_objective("MF_f8"), nullptr);
  try {
    (void)fringe::find_objective("MF_f8");
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "unknown objective 'MF_f8'");
  }
}

// Every row: the function at its minimiser equals the stated minimum, and no point of a grid
// over the box (nor of a random sample, nor near the minimiser) is lower by more than the
// tolerance.
class CatalogueRow : public testing::TestWithParam<fringe::CatalogueEntry> {};

TEST_P(CatalogueRow, MinimumHoldsAtItsMinimiserAndNowhereLower) {
  const fringe::CatalogueEntry& e = GetParam();
  RandomStream rng;
  double xmin[4];
  std::copy(e.minimiser.begin(), e.minimiser.end(), xmin);
  // The noisy quartic adds a draw in [0, 1]: its value at the minimiser is the noise-free
  // minimum plus at most 1.
  const double at_minimiser = e.evaluate(xmin, rng);
  if (e.noisy) {
    EXPECT_GE(at_minimiser, e.minimum);
    EXPECT_LE(at_minimiser, e.minimum + 1);
  } else {
    EXPECT_NEAR(at_minimiser, e.minimum, e.tolerance);
  }
  // The stated minimiser has to lie in the box, bounds included; the clamp further down would
  // otherwise move the cloud away from it.
  for (int j = 0; j < e.coordinates; ++j) {
    EXPECT_GE(xmin[j], e.lower);
    EXPECT_LE(xmin[j], e.upper);
  }

  // Noise only adds to the value, so this floor holds for the noisy row too.
  const double floor = e.minimum - e.tolerance;
  double lowest = std::numeric_limits<double>::infinity();
  std::vector<double> lowest_at(4);
  // Keeps the lowest value and its place, so millions of points need just one check at the end and
  // a failure can name the point.
  auto probe = [&](const double* x) {
    const double v = e.evaluate(x, rng);
    if (v < lowest) {
      lowest = v;
      lowest_at.assign(x, x + 4);
    }
  };
  // A grid: 801^2 points in two coordinates, 41^4 in four.
  const int n = e.coordinates == 2 ? 801 : 41;
  // n points leave n - 1 gaps, so the grid includes both bounds. As n is odd, the middle of the
  // box is a grid point as well.
  const double step = (e.upper - e.lower) / (n - 1);
  double x[4] = {0, 0, 0, 0};
  const long long total = e.coordinates == 2 ? 1LL * n * n : 1LL * n * n * n * n;
  for (long long k = 0; k < total; ++k) {
    // Reads k as a number in base n, one digit per coordinate. With n = 801, k = 803 gives the
    // digits 2 and 1: x[0] is two steps above lower and x[1] one step.
    long long rest = k;
    for (int j = 0; j < e.coordinates; ++j) {
      x[j] = e.lower + step * static_cast<double>(rest % n);
      rest /= n;
    }
    probe(x);
  }
  // A random sample in the box and a cloud close to the minimiser.
  RandomStream sample(2024);
  for (int k = 0; k < 200000; ++k) {
    for (int j = 0; j < e.coordinates; ++j) {
      // Even k samples the whole box; odd k shifts each minimiser coordinate by a thousandth of a
      // signed draw, to catch a slightly lower point that the grid steps over. The clamp keeps
      // points inside when the minimiser is on a bound.
      if (k % 2 == 0) {
        x[j] = sample.unit() * (e.upper - e.lower) + e.lower;
      } else {
        x[j] = std::clamp(xmin[j] + 1e-3 * sample.signed_unit(), e.lower, e.upper);
      }
    }
    probe(x);
  }
  EXPECT_GE(lowest, floor) << e.name << " is lower at (" << lowest_at[0] << ", " << lowest_at[1]
                           << ", " << lowest_at[2] << ", " << lowest_at[3] << ")";
}

INSTANTIATE_TEST_SUITE_P(All, CatalogueRow,
                         testing::ValuesIn(fringe::catalogue().begin(), fringe::catalogue().end()),
                         [](const testing::TestParamInfo<fringe::CatalogueEntry>& row) {
                           // The row's name becomes the test's name. GoogleTest needs these to be
                           // unique and made of letters, digits and underscores.
                           return std::string(row.param.name);
                         });

}  // namespace
