// The fast paths of the optimizer against plain transcriptions of what they compute. A run
// must reproduce every draw and every rounding of the model; these tests compare bit for
// bit, so any shortcut that changes a single value fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include <fringe/objectives.hpp>
#include <fringe/population.hpp>
#include <fringe/random.hpp>
#include <fringe/ydse.hpp>

namespace fringe {
namespace {

// ---------------------------------------------------------------------------------------
// RandomStream::advance consumes exactly as many integers as it stands for.

TEST(StreamAdvance, EqualsThatManyDraws) {
  // Zero steps must leave the stream as it was, and the starts include both ends of the 32-bit
  // range.
  for (int n : {0, 1, 2, 3, 4, 12, 52, 1000}) {
    for (std::uint32_t start : {1u, 0u, 0xFFFFFFFFu, 123456789u}) {
      RandomStream stepped(start);
      for (int k = 0; k < n; ++k) stepped.next_int();
      RandomStream jumped(start);
      jumped.advance(RandomStream::advance_of(n));
      // The streams themselves are compared, not one draw from each, so all later draws agree as
      // well.
      EXPECT_EQ(jumped, stepped) << "n = " << n << ", start = " << start;
    }
  }
}

// ---------------------------------------------------------------------------------------
// The ranking against a plain sort of (value, index) pairs, NaN last.

std::vector<std::pair<double, int>> plain_ranking(const std::vector<double>& f) {
  // The comparator sorts by value and then by index, so {3, 1, 2, 1} gives the indices 1, 3, 2, 0.
  // NaN is settled first because < is false whenever NaN takes part, which would break the strict
  // weak ordering std::sort requires. Two NaNs, or -0.0 and 0.0, fall through to the index.
  std::vector<std::pair<double, int>> pairs;
  for (int i = 0; i < static_cast<int>(f.size()); ++i) pairs.emplace_back(f[i], i);
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    const bool a_nan = std::isnan(a.first), b_nan = std::isnan(b.first);
    if (a_nan != b_nan) return b_nan;
    if (!a_nan && a.first != b.first) return a.first < b.first;
    return a.second < b.second;
  });
  return pairs;
}

// Bitwise equality, so that -0.0 and +0.0 or two NaNs are told apart where they differ.
bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(RankFitness, MatchesPlainSortOnAwkwardInputs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<double>> table = {
      {},
      {5},
      {nan},
      {3, 1, 2, 1},
      {1, 2, 3, 4, 5, 6},
      {6, 5, 4, 3, 2, 1},
      {0.0, -0.0, 0.0, -0.0},
      {nan, inf, -inf, 1, nan, -1, inf},
      {1, 2, nan, 3, 4, -inf, 5, 6},
      // What a run ranks: ascending, then a few entries lowered by the selection.
      {0.5, 2, 3, 1.5, 5, 6, -7, 8, 9, 2, 11, 12},
      {1, 1, 1, 0, 1, 1, 0, 1},
      {2, 2, 2, 2, 2},
  };
  for (const auto& f : table) {
    const int n = static_cast<int>(f.size());
    const std::vector<int> index = sorted_indices(f.data(), n);
    const auto expected = plain_ranking(f);
    ASSERT_EQ(index.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(index[k], expected[k].second) << "rank " << k;
    }
    // The sorted values are the ranked rows' own values, bit for bit.
    Population S(n, 1);
    // Each row carries its own number as its only coordinate, so after the sort X[k][0] tells
    // which row reached rank k.
    for (int i = 0; i < n; ++i) S[i][0] = i;
    // The sort rewrites the fitness array in place, so it gets a copy.
    std::vector<double> sorted = f;
    const Population X = sort_and_index_pop_fitness(S, sorted.data(), 1, n);
    for (std::size_t k = 0; k < expected.size(); ++k) {
      // -0.0 == 0.0 holds and NaN == NaN does not, so neither could be checked with ==.
      EXPECT_TRUE(same_bits(sorted[k], expected[k].first)) << "rank " << k;
      EXPECT_EQ(X[static_cast<int>(k)][0], expected[k].second) << "rank " << k;
    }
  }
}

TEST(RankFitness, MatchesPlainSortOnRandomNearlySortedInputs) {
  RandomStream rng(99);
  for (int n : {2, 7, 30, 100, 1000}) {
    // Lowering 0, 1 or 5 entries keeps the input almost sorted; lowering n of them breaks the
    // order widely. The same entry may be picked twice, or lowered by 0.
    for (int lowered : {0, 1, 5, n}) {
      std::vector<double> f(static_cast<std::size_t>(n));
      for (double& v : f) v = rng.index(50);  // many ties
      std::sort(f.begin(), f.end());
      for (int k = 0; k < lowered; ++k) f[static_cast<std::size_t>(rng.index(n))] -= rng.index(60);
      const std::vector<int> index = sorted_indices(f.data(), n);
      const auto expected = plain_ranking(f);
      for (std::size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(index[k], expected[k].second) << "n = " << n << ", rank " << k;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// run_ydse against a literal transcription of the run: the ranked copy of X made by the
// model's sort_and_index_pop_fitness, every draw taken and converted where the model takes
// it, every product formed in the model's order.

struct Reference {
  std::vector<double> best_position;
  double best_fitness;
  long long repaired;
  // The stream as the run left it, so that a draw too many or too few shows even when the results
  // agree.
  RandomStream stream;
};

template <class Objective>
Reference literal_run(Objective objective, int Max_iter, int NP, int Dim, double LB, double UB,
                      RandomStream rng) {
  using namespace ydse;
  // The stream is taken by value, so the caller's copy stays at the start and can be used for the
  // run under test. The order of the calls below is part of the reference, since those given rng
  // share one sequence of draws.
  Population S(NP, Dim), FS(NP, Dim), SS(NP, Dim), X(NP, Dim), X_New(NP, Dim);
  initialization(S, Dim, NP, LB, UB, rng);
  Apply_Huygens_principle(S, FS, SS, Dim, NP, I, rng);
  Update_path_difference(X, FS, SS, Dim, NP, Lambda);
  long long repaired = Check_Bounds(X, Dim, NP, LB, UB, rng);
  std::vector<double> Fitness_Fringes(NP), X_New_Fringes_fitness(NP);
  std::vector<double> Best_Fringe(Dim), h(Dim), z(Dim), Y(Dim);
  // Holds only until the first ranking. With Max_iter 1 the loop is skipped, and this value would
  // be returned with a position of zeros.
  double Best_Fringe_Fitness = std::numeric_limits<double>::max();
  for (int i = 0; i < NP; ++i) Fitness_Fringes[i] = objective(X.row(i));

  // The start population takes the place of one iteration, so the loop makes Max_iter - 1 rounds.
  // It also keeps q strictly between 0 and 1.
  for (int iter = 1; iter < Max_iter; ++iter) {
    // Returns the ranked rows and reorders the fitness values in place, so row i and value i still
    // belong together and row 0 is the best.
    X = sort_and_index_pop_fitness(X, Fitness_Fringes.data(), Dim, NP);
    for (int j = 0; j < Dim; ++j) Best_Fringe[j] = X[0][j];
    Best_Fringe_Fitness = Fitness_Fringes[0];
    const double q = static_cast<double>(iter) / Max_iter;
    const double Int_max = Int_max0 * q;
    // New rows go to X_New while X and Best_Fringe stay fixed, so no row sees another's move from
    // the same iteration.
    for (int i = 0; i < NP; ++i) {
      // At iter 1 the power is 1 whatever the exponent, but the draw is still taken.
      const double a = std::pow(iter, rng.signed_unit());
      for (int j = 0; j < Dim; ++j) {
        h[j] = rng.signed_unit();
        z[j] = a / h[j];
      }
      // The even rows after row 0 use neither r1 nor z, yet their draws are taken too. Leaving
      // them out would shift every later number in the stream.
      const double r1 = rng.unit();
      if (i == 0) {
        const double beta = std::cosh(pi / iter) * q;
        // cosh(pi) is about 11.6, so at iter 1 of a run with fewer than 12 iterations beta exceeds
        // 1, and fabs keeps the root real.
        const double A_bright = 2 / (std::sqrt(std::fabs(1 - beta * beta)) + 1);
        // Picks an even row other than 0: for NP 7 the draws give 0, 2 or 4, and 0 is drawn again.
        // With NP 2 or 3 only 0 is possible and the loop would not end, so NP has to be at least
        // 4.
        int randomIndex = 2 * rng.index(NP / 2);
        while (randomIndex == 0) randomIndex = 2 * rng.index(NP / 2);
        for (int j = 0; j < Dim; ++j) {
          X_New[0][j] =
              Best_Fringe[j] + (A_bright * Int_max * X[0][j] - z[j] * r1 * X[randomIndex][j]);
        }
      } else if (i % 2 == 0) {
        const double beta = std::cosh(pi / iter) * q;
        const double A_bright = 2 / (std::sqrt(std::fabs(1 - beta * beta)) + 1);
        const int r3 = rng.index(NP);
        // Only r3 and r4 must differ; either may be row i itself. Each repeat uses up another
        // draw.
        int r4 = rng.index(NP);
        while (r4 == r3) r4 = rng.index(NP);
        const double g = rng.signed_unit();
        const double m = i;
        const double y_bright = Lambda * L * m / d;
        // On paper this is cos(m pi), whose square is 1. In doubles the quotients and pi are
        // rounded, so putting 1 here could change the last bits of the result.
        const double c = std::cos((d * pi / (Lambda * L)) * y_bright);
        const double Int_bright = c * c * Int_max;
        for (int j = 0; j < Dim; ++j) {
          Y[j] = X[r3][j] - X[r4][j];
          X_New[i][j] = X[i][j] - ((1 - g) * A_bright * Int_bright * X[i][j] + g * Y[j]);
        }
      } else {
        // q is above 0, so the argument stays below 1 and atanh is finite; halfway through the run
        // it is atanh(0.5), about 0.549.
        const double A_dark = std::atanh(1 - q) * Delta;
        const double m = i;
        const double y_dark = Lambda * L * (m + 0.5) / d;
        // On paper the cosine of (m + 0.5) pi is 0. The rounded one leaves a tiny remainder that
        // goes into the product below, so it cannot be dropped from a bitwise reference.
        const double c = std::cos((d * pi / (Lambda * L)) * y_dark);
        const double Int_dark = c * c * Int_max;
        for (int j = 0; j < Dim; ++j) {
          X_New[i][j] = X[i][j] - (r1 * A_dark * Int_dark * X[i][j] - z[j] * Best_Fringe[j]);
        }
      }
    }
    // The whole population is repaired before any row is evaluated, which places these draws after
    // those of all the moves.
    repaired += Check_Bounds(X_New, Dim, NP, LB, UB, rng);
    for (int i = 0; i < NP; ++i) {
      X_New_Fringes_fitness[i] = objective(X_New.row(i));
      // A plain < would never replace a NaN, because every comparison with NaN is false.
      if (fitness_less(X_New_Fringes_fitness[i], Fitness_Fringes[i])) {
        for (int j = 0; j < Dim; ++j) X[i][j] = X_New[i][j];
        Fitness_Fringes[i] = X_New_Fringes_fitness[i];
        // Selection can improve on the best found by the ranking. After the last iteration no
        // ranking follows, so this update is what makes the returned best current.
        if (fitness_less(Fitness_Fringes[i], Best_Fringe_Fitness)) {
          Best_Fringe_Fitness = Fitness_Fringes[i];
          for (int j = 0; j < Dim; ++j) Best_Fringe[j] = X[i][j];
        }
      }
    }
  }
  return {Best_Fringe, Best_Fringe_Fitness, repaired, rng};
}

double sphere(std::span<const double> x) {
  double sum = 0;
  for (double v : x) sum += v * v;
  return sum;
}
// Coarse values: many ties, so the ranking's order among equals matters.
double terraced(std::span<const double> x) { return std::floor(sphere(x) * 4); }
// NaN on part of the box, +inf on another: NaN must rank after every number.
double holed(std::span<const double> x) {
  // This test comes first, so NaN wins where both conditions hold. The second reads x[1], so Dim
  // must be at least 2.
  if (x[0] > 0.5) return std::numeric_limits<double>::quiet_NaN();
  if (x[1] > 1) return std::numeric_limits<double>::infinity();
  return sphere(x);
}
// Goldstein-Price is a function of two variables. At Dim 5 the other coordinates are still moved
// and use draws, but do not affect the value.
double goldstein_price(std::span<const double> x) { return MF_f7(x.data()); }

// One function pointer serves both runs, so a difference cannot come from the objective.
struct Case {
  const char* objective;
  double (*f)(std::span<const double>);
  int NP;
  int Dim;
  int Max_iter;
  double LB;
  double UB;
};

TEST(RunEquivalence, RunMatchesLiteralTranscription) {
  // The sizes cover even and odd NP, the smallest allowed value of 4, and up to 50 coordinates;
  // most boxes of the sphere family are not centred on 0.
  const Case table[] = {
      {"MF_f7", goldstein_price, 30, 2, 300, -2, 2}, {"MF_f7", goldstein_price, 4, 2, 300, -2, 2},
      {"MF_f7", goldstein_price, 7, 5, 200, -2, 2},  {"sphere", sphere, 4, 2, 200, -3, 2},
      {"sphere", sphere, 7, 10, 150, -3, 2},         {"sphere", sphere, 100, 10, 60, -5, 5},
      {"sphere", sphere, 33, 50, 40, -1, 1},         {"terraced", terraced, 30, 5, 150, -3, 2},
      {"terraced", terraced, 100, 2, 80, -3, 2},     {"holed", holed, 30, 2, 150, -3, 2},
      {"holed", holed, 7, 10, 150, -3, 2},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(std::string(c.objective) + " NP=" + std::to_string(c.NP) +
                 " Dim=" + std::to_string(c.Dim));
    const RandomStream start(2024);
    const Reference expected = literal_run(c.f, c.Max_iter, c.NP, c.Dim, c.LB, c.UB, start);

    RunSettings settings;
    settings.Max_iter = c.Max_iter;
    settings.NP = c.NP;
    settings.Dim = c.Dim;
    settings.LB = c.LB;
    settings.UB = c.UB;
    RandomStream rng = start;
    // Advances rng from the same start that literal_run received as a copy.
    const RunResult result = run_ydse(c.f, settings, rng);

    EXPECT_TRUE(same_bits(result.best_fitness, expected.best_fitness))
        << result.best_fitness << " vs " << expected.best_fitness;
    ASSERT_EQ(result.best_position.size(), expected.best_position.size());
    for (std::size_t j = 0; j < expected.best_position.size(); ++j) {
      EXPECT_TRUE(same_bits(result.best_position[j], expected.best_position[j])) << "j = " << j;
    }
    // The repair count adds up the start population's repairs and those of every iteration.
    EXPECT_EQ(result.repaired, expected.repaired);
    EXPECT_EQ(rng, expected.stream) << "the run left the stream elsewhere";
    // NP for the start population plus NP for each of the Max_iter - 1 rounds: 30 and 300 give
    // 9000. The cast comes before the product, so the product is formed in long long.
    EXPECT_EQ(result.evaluations, static_cast<long long>(c.NP) * c.Max_iter);
  }
}

}  // namespace
}  // namespace fringe
