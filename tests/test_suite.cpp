#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fringe/objectives.hpp>
#include <fringe/suite.hpp>
#include <numbers>
#include <set>
#include <stdexcept>
#include <string>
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
