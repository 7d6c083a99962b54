#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fringe/objectives.hpp>
#include <fringe/suite.hpp>
#include <limits>
#include <numbers>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support.hpp"

namespace {

using fringe::RandomStream;

double evaluate(const char* name, const std::vector<double>& x) {
  const fringe::SuiteEntry* entry = fringe::lookup_scalable(name);
  EXPECT_NE(entry, nullptr) << name;
  return entry ? entry->evaluate(x.data(), static_cast<int>(x.size())) : NAN;
}

// Values worked out by hand from each definition, away from the minimum, so that a wrong
// constant, index or power shows.
TEST(Suite, ValuesAtPointsWorkedOutByHand) {
  struct Case {
    const char* name;
    std::vector<double> x;
    double expected;
    double tolerance = 0;
  };
  const double pi = std::numbers::pi;
  const Case cases[] = {
      {"sphere", {1, 2, 3}, 14},
      {"ellipsoid", {1, 1}, 1 + 1e6},
      {"ellipsoid", {1, 1, 1}, 1 + 1e3 + 1e6, 1e-9},
      {"ellipsoid", {0, 0, 2}, 4e6},
      {"rastrigin", {1, 1}, 2, 1e-12},
      {"rastrigin", {0.5, 0, 0}, 0.25 + 20, 1e-12},
      {"rosenbrock", {0, 0}, 1},
      {"rosenbrock", {-1, 1}, 4},
      {"rosenbrock", {1, 2, 3}, 100 + 100 * 1 + 1},
      {"ackley", {1, 1}, -20 * std::exp(-0.2) - std::exp(1.0) + 20 + std::numbers::e, 1e-12},
      {"griewank", {0, 0, 0}, 0},
      {"griewank", {10, 0}, 0.025 + 1 - std::cos(10.0), 1e-12},
      {"schwefel", {0, 0}, 2 * 418.9828872724338},
      {"schwefel", {100}, 418.9828872724338 - 100 * std::sin(10.0), 1e-12},
      // Outside the box: reflected into it and penalised by (|z| - 500)^2 / (10000 n).
      {"schwefel", {600}, 418.9828872724338 - (400 * std::sin(20.0) - 1), 1e-12},
      {"schwefel", {-600, 0}, 2 * 418.9828872724338 - (-400 * std::sin(20.0) - 0.5), 1e-12},
      {"levy", {1, 1, 1}, 0, 1e-30},
      {"levy", {5}, 1 + std::sin(2 * pi * 2) * std::sin(2 * pi * 2), 1e-12},
      {"levy", {5, 1}, 1 + 10 * std::sin(2 * pi + 1) * std::sin(2 * pi + 1), 1e-12},
      {"styblinski_tang", {0}, 0},
      {"styblinski_tang", {1, 2}, -5 + (16 - 64 + 10) / 2.0},
      {"zakharov", {1, 1}, 2 + 2.25 + 2.25 * 2.25},
      {"zakharov", {0, 0, 2}, 4 + 9 + 81},
      {"bent_cigar", {1, 1}, 1 + 1e6},
      {"bent_cigar", {2, 0, 1}, 4 + 1e6},
      {"discus", {1, 1}, 1e6 + 1},
      {"discus", {0, 2, 1}, 5},
      {"sharp_ridge", {1, 3, 4}, 1 + 500},
      {"different_powers", {1, 1}, std::sqrt(2.0)},
      {"different_powers", {0, 0, 2}, 8},
      {"different_powers", {0, 2, 0}, 4},
      {"dixon_price", {1, 1}, 2},
      {"dixon_price", {0, 0, 1}, 1 + 3 * 4},
      {"schwefel_2_22", {1, -2, 3}, 6 + 6},
      {"salomon", {3, 4}, 0.5, 1e-12},
      {"salomon", {0.25}, 1 + 0.025, 1e-12},
  };
  for (const Case& c : cases) {
    const double value = evaluate(c.name, c.x);
    if (c.tolerance == 0) {
      EXPECT_EQ(value, c.expected) << c.name << " at n = " << c.x.size();
    } else {
      EXPECT_NEAR(value, c.expected, c.tolerance) << c.name << " at n = " << c.x.size();
    }
  }
}

// The form moved schwefel instances evaluate: plain terms everywhere, (|z| - 500)^2 outside
// [-500, 500], the same bits as schwefel() inside.
TEST(Suite, PenalisedSchwefelIsThePlainTermsPlusThePenalty) {
  const double c = 418.9828872724338;
  EXPECT_NEAR(fringe::schwefel_penalised(std::vector<double>{600}.data(), 1),
              c - 600 * std::sin(std::sqrt(600.0)) + 100 * 100, 1e-9);
  EXPECT_NEAR(fringe::schwefel_penalised(std::vector<double>{-1200, 0}.data(), 2),
              2 * c + 1200 * std::sin(std::sqrt(1200.0)) + 700 * 700, 1e-8);
  // Beyond 1000 CEC's form carries the term back by fmod; this one does not.
  const std::vector<double> far{1000.5, -1499.5};
  EXPECT_GT(std::fabs(fringe::schwefel_penalised(far.data(), 2) - fringe::schwefel(far.data(), 2)),
            1e5);
  RandomStream rng(2);
  for (int t = 0; t < 200; ++t) {
    const int n = 1 + t % 7;
    const std::vector<double> x = fringe::test::random_point(rng, n, -500, 500);
    EXPECT_EQ(fringe::schwefel_penalised(x.data(), n), fringe::schwefel(x.data(), n));
  }
  // No term is below the minimiser's, outside the box least of all: the penalty wins near
  // z = -540 and z = 706, where the plain term alone would be lower.
  const fringe::SuiteEntry& e = *fringe::lookup_scalable("schwefel");
  double m = 0;
  e.minimiser(1, &m);
  const double at_minimiser = fringe::schwefel_penalised(&m, 1);
  for (double z = -3000; z <= 3000; z += 0.0625) {
    EXPECT_GT(fringe::schwefel_penalised(&z, 1), at_minimiser) << z;
  }
}

// The listed minimisers and per-coordinate minima of schwefel and styblinski_tang are the
// exact ones rounded to the nearest double: the derivative changes sign within half a unit
// in the last place of the listed x*, and the exact value at it rounds to the listed minimum.
// Checked in an extended long double where there is one.
TEST(Suite, ListedMinimisersAndMinimaAreTheNearestDoubles) {
  if constexpr (std::numeric_limits<long double>::digits < 64) {
    GTEST_SKIP() << "long double has no more digits than double here";
  } else {
    auto half_ulps = [](double x) {
      const long double below = (static_cast<long double>(std::nextafter(x, -1e300)) + x) / 2;
      const long double above = (static_cast<long double>(std::nextafter(x, 1e300)) + x) / 2;
      return std::pair{below, above};
    };
    const fringe::SuiteEntry& s = *fringe::lookup_scalable("schwefel");
    double m = 0;
    s.minimiser(1, &m);
    auto schwefel_slope = [](long double z) {  // d/dz of z sin(sqrt z)
      const long double r = std::sqrt(z);
      return std::sin(r) + r / 2 * std::cos(r);
    };
    const auto [s_below, s_above] = half_ulps(m);
    EXPECT_GT(schwefel_slope(s_below), 0) << m;
    EXPECT_LT(schwefel_slope(s_above), 0) << m;

    const fringe::SuiteEntry& t = *fringe::lookup_scalable("styblinski_tang");
    double x = 0;
    t.minimiser(1, &x);
    auto tang_slope = [](long double v) { return 4 * v * v * v - 32 * v + 5; };
    const auto [t_below, t_above] = half_ulps(x);
    EXPECT_LT(tang_slope(t_below), 0) << x;
    EXPECT_GT(tang_slope(t_above), 0) << x;
    const long double v = x;
    EXPECT_EQ(static_cast<double>((v * v * v * v - 16 * v * v + 5 * v) / 2), t.known_minimum);
    EXPECT_TRUE(t.known_per_coordinate);
  }
}

// Dixon-Price has two global minimisers, x* and x* with its last coordinate negated; no
// other coordinate may change sign.
TEST(Suite, DixonPriceHasTwoMinimisers) {
  const fringe::SuiteEntry& e = *fringe::lookup_scalable("dixon_price");
  for (int n : {2, 3, 10, 40}) {
    std::vector<double> x(static_cast<std::size_t>(n));
    e.minimiser(n, x.data());
    EXPECT_GT(x.back(), 0) << n;
    std::vector<double> mirror = x;
    mirror.back() = -mirror.back();
    EXPECT_EQ(e.evaluate(mirror.data(), n), e.evaluate(x.data(), n)) << n;
    EXPECT_LE(e.evaluate(mirror.data(), n), e.minimum(n) + 0x1p-51) << n;
    if (n > 2) {
      mirror = x;
      mirror[static_cast<std::size_t>(n) - 2] *= -1;
      EXPECT_GT(e.evaluate(mirror.data(), n), 0.1) << n;
    }
  }
}

TEST(Suite, ReadsExactlyNCoordinates) {
  RandomStream rng(5);
  for (const fringe::SuiteEntry& e : fringe::suite()) {
    for (int n : {e.min_n, 3, 17}) {
      std::vector<double> a = fringe::test::random_point(rng, n + 3, e.lower, e.upper);
      std::vector<double> b = a;
      for (std::size_t i = static_cast<std::size_t>(n); i < b.size(); ++i) b[i] = 1e300;
      EXPECT_EQ(e.evaluate(a.data(), n), e.evaluate(b.data(), n)) << e.name << " n = " << n;
      // and every one of them: changing the last coordinate read changes the value
      b = a;
      b[static_cast<std::size_t>(n) - 1] += 0.37;
      EXPECT_NE(e.evaluate(a.data(), n), e.evaluate(b.data(), n)) << e.name << " n = " << n;
    }
  }
}

// Where a catalogue row is the same function at four coordinates, both give the same bits.
TEST(Suite, SameBitsAsTheCatalogueRowOfTheSameFunction) {
  const std::pair<const char*, const char*> pairs[] = {
      {"rastrigin", "MV_f29"},
      {"griewank", "MV_f38"},
      {"dixon_price", "UV_f20"},
      {"schwefel_2_22", "UV_f16"},
  };
  RandomStream rng(11);
  for (const auto& [scalable, model] : pairs) {
    const fringe::SuiteEntry* s = fringe::lookup_scalable(scalable);
    const fringe::CatalogueEntry& m = fringe::find_objective(model);
    ASSERT_NE(s, nullptr);
    for (int k = 0; k < 200; ++k) {
      const std::vector<double> x = fringe::test::random_point(rng, 4, m.lower, m.upper);
      EXPECT_EQ(s->evaluate(x.data(), 4), m.evaluate(x.data(), rng)) << scalable;
    }
  }
}

TEST(Suite, RowsAreLowerCaseWordsWithBoxesAndSources) {
  std::set<std::string_view> names;
  for (const fringe::SuiteEntry& e : fringe::suite()) {
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
    EXPECT_TRUE(std::islower(static_cast<unsigned char>(e.name[0]))) << e.name;
    for (char c : e.name) {
      const auto u = static_cast<unsigned char>(c);
      EXPECT_TRUE(std::islower(u) || std::isdigit(u) || c == '_') << e.name;
    }
    EXPECT_EQ(fringe::lookup_objective(e.name), nullptr) << e.name;
    EXPECT_EQ(fringe::lookup_scalable(e.name), &e);
    EXPECT_LT(e.lower, e.upper) << e.name;
    EXPECT_TRUE(e.min_n == 1 || e.min_n == 2) << e.name;
    EXPECT_EQ(e.max_n, fringe::kMaxScalableDimension) << e.name;
    EXPECT_FALSE(e.source.empty()) << e.name;
  }
  EXPECT_GE(names.size(), 12u);
  EXPECT_EQ(fringe::lookup_scalable("Rastrigin"), nullptr);
}

// The row's run is run_ydse on its own function over Dim coordinates.
TEST(Suite, RunIsTheRunOnTheFunctionAndRefusesDimOutOfRange) {
  for (const char* name : {"rosenbrock", "ackley", "different_powers"}) {
    const fringe::SuiteEntry* e = fringe::lookup_scalable(name);
    ASSERT_NE(e, nullptr);
    const fringe::RunSettings s{.Max_iter = 40, .NP = 12, .Dim = 7, .LB = e->lower, .UB = e->upper};
    RandomStream a(9), b(9);
    const fringe::RunResult direct = e->run(s, a);
    const fringe::RunResult by_hand =
        fringe::run_ydse([e](const double* x) { return e->evaluate(x, 7); }, s, b);
    EXPECT_EQ(direct.best_fitness, by_hand.best_fitness) << name;
    EXPECT_EQ(direct.best_position, by_hand.best_position) << name;
    EXPECT_EQ(a, b) << name;
  }
  const fringe::SuiteEntry* rosenbrock = fringe::lookup_scalable("rosenbrock");
  RandomStream rng;
  for (int dim : {1, fringe::kMaxScalableDimension + 1}) {
    fringe::RunSettings s{.Dim = dim, .LB = -5, .UB = 10};
    EXPECT_THROW((void)rosenbrock->run(s, rng), std::invalid_argument) << dim;
  }
  EXPECT_EQ(rng, RandomStream());
}

}  // namespace
