// The bbob suite against COCO's own values: f_opt, the optimum and COCO's best value exactly;
// f at four points per (function, instance, dimension) to 1e-13 relative, and bit for bit with
// glibc's libm, the one the table was made with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fringe/bbob.hpp>
#include <fringe/problem.hpp>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One table row per function `f`, instance `k` and dimension `n`. Rows are initialised as
// aggregates, so the member order must stay in step with the included table.
struct Reference {
  int f;
  long long k;
  int n;
  double fopt;
  double best_value;
  std::uint64_t digest;  // FNV-1a 64 of the optimum's coordinates' bit patterns, low byte first
  double first;          // the optimum's first and last coordinates
  double last;
  double value[4];    // f at the four points of point() below
  double at_optimum;  // f at COCO's reported optimum
};

constexpr Reference kReference[] = {
#include "bbob_reference.inc"
};

// Xor-shifts and odd multipliers are each invertible modulo 2^64, so distinct inputs give distinct
// outputs; zero maps to zero. The table's values hold only at the points this produces, so
// changing a constant or shift invalidates them.
std::uint64_t mix(std::uint64_t z) {
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9u;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBu;
  z ^= z >> 31;
  return z;
}

// The table's points, made by the same integer recipe on both sides: 0 near the optimum
// (within 0.01 per coordinate), 1 and 2 uniform on a grid in [-5, 5]^n, 3 in [-6.67, 6.67]^n
// (mostly outside the box, where the penalties act).
std::vector<double> point(const Reference& r, int p, std::span<const double> optimum) {
  std::vector<double> x(static_cast<std::size_t>(r.n));
  for (int i = 0; i < r.n; ++i) {
    // Chained from the inside out: f, k, n, p, then i. The nesting order is part of the recipe, as
    // swapping two keys would move the points.
    const std::uint64_t h =
        mix(mix(mix(mix(mix(static_cast<std::uint64_t>(r.f)) ^ static_cast<std::uint64_t>(r.k)) ^
                    static_cast<std::uint64_t>(r.n)) ^
                static_cast<std::uint64_t>(p)) ^
            static_cast<std::uint64_t>(i));
    const auto u = static_cast<std::size_t>(i);
    if (p == 0) {
      // The remainder is 0 to 2000, so the shift is -1000 to 1000 and the step at most 0.01: a
      // remainder of 250 gives -750 / 1e5 = -0.0075. The signed cast comes before the subtraction,
      // which would wrap in unsigned arithmetic.
      x[u] = optimum[u] + static_cast<double>(static_cast<std::int64_t>(h % 2001u) - 1000) / 1e5;
    } else if (p < 3) {
      // Remainders 0 to 20000 become -10000 to 10000, a grid of step 0.0005 with both -5 and 5
      // reachable.
      x[u] = static_cast<double>(static_cast<std::int64_t>(h % 20001u) - 10000) / 2000.0;
    } else {
      // The same integers on a wider grid: a coordinate leaves the box when its integer exceeds
      // 7500 in magnitude, about one time in four.
      x[u] = static_cast<double>(static_cast<std::int64_t>(h % 20001u) - 10000) / 1500.0;
    }
  }
  return x;
}

std::uint64_t digest(std::span<const double> x) {
  std::uint64_t h = 0xCBF29CE484222325u;
  for (double v : x) {
    std::uint64_t bits = 0;
    // The bit pattern is hashed, not the value, so 0.0 and -0.0 give different digests though ==
    // calls them equal.
    std::memcpy(&bits, &v, sizeof bits);
    // Shifting takes the low byte first whatever the machine's byte order, so the digest matches
    // the table's everywhere.
    for (int b = 0; b < 8; ++b) {
      h ^= (bits >> (8 * b)) & 0xFFu;
      h *= 0x100000001B3u;
    }
  }
  return h;
}

std::string label(int f, long long k, int n) {
  std::string s = "f";
  s += std::to_string(f);
  s += " instance ";
  s += std::to_string(k);
  s += " n ";
  s += std::to_string(n);
  return s;
}

std::string label(const Reference& r) { return label(r.f, r.k, r.n); }

// Only pointers are passed on, so `x` must hold the problem's n coordinates. The scratch space is
// fresh for each call, so no state carries over between evaluations.
double evaluate(const fringe::BbobProblem& problem, const std::vector<double>& x) {
  std::vector<double> work(problem.work_size());
  return problem.evaluate(x.data(), work.data());
}

// The tests below loop over the rows that exist, so a missing row would pass unnoticed without
// this one.
TEST(BbobReference, TableCoversTheSuite) {
  // Every function at every suite dimension, instances 1, 2, 15, one of 2018's and one of 2023's.
  for (int f = 1; f <= 24; ++f) {
    for (int n : fringe::bbob_dimensions()) {
      for (long long k : {1LL, 2LL, 5LL, 15LL, 73LL, 101LL}) {
        bool found = false;
        for (const Reference& r : kReference) found = found || (r.f == f && r.n == n && r.k == k);
        EXPECT_TRUE(found) << f << " " << n << " " << k;
      }
    }
  }
}

TEST(BbobReference, OffsetOptimumAndBestValueExactly) {
  for (const Reference& r : kReference) {
    const fringe::BbobProblem problem(r.f, r.n, r.k);
    SCOPED_TRACE(label(r));
    EXPECT_EQ(problem.fopt(), r.fopt);
    EXPECT_EQ(problem.best_value(), r.best_value);
    const auto optimum = problem.optimum();
    // Stops here on a wrong size, since front() and back() need a non-empty optimum.
    ASSERT_EQ(optimum.size(), static_cast<std::size_t>(r.n));
    EXPECT_EQ(optimum.front(), r.first);
    EXPECT_EQ(optimum.back(), r.last);
    // Covers the coordinates between first and last too; those two are compared separately so that
    // a failure shows actual numbers.
    EXPECT_EQ(digest(optimum), r.digest);
  }
}

TEST(BbobReference, ValuesAsCocoComputesThem) {
  int identical = 0;
  int compared = 0;
  for (const Reference& r : kReference) {
    const fringe::BbobProblem problem(r.f, r.n, r.k);
    SCOPED_TRACE(label(r));
    // Points 0 to 3 come from point(); the fifth is the problem's own reported optimum.
    for (int p = 0; p < 5; ++p) {
      const std::vector<double> x =
          p < 4 ? point(r, p, problem.optimum())
                : std::vector<double>(problem.optimum().begin(), problem.optimum().end());
      const double expected = p < 4 ? r.value[p] : r.at_optimum;
      const double got = evaluate(problem, x);
      // Purely relative: an expected 200 allows 2e-11, an expected 0 only an exact match. A NaN
      // result fails, as its comparison is false.
      EXPECT_LE(std::fabs(got - expected), 1e-13 * std::fabs(expected)) << "point " << p;
      ++compared;
      if (got == expected) ++identical;
    }
  }
#ifdef __GLIBC__
  // Checked once over the whole table, so the 1e-13 bound above still points at single failures.
  // With other C libraries only that bound applies.
  EXPECT_EQ(identical, compared) << "values not bit-identical to COCO's";
#endif
}

// f(x_opt) = f_opt on every function, at every n the suite allows and instances beyond the
// table's. f20 is the exception COCO has too: its reported optimum is not the exact minimiser.
TEST(BbobProblem, ValueAtOptimumIsTheOffset) {
  for (int f = 1; f <= 24; ++f) {
    for (int n = fringe::kBbobMinDimension; n <= fringe::kBbobMaxDimension; ++n) {
      for (long long k : {0LL, 3LL, 42LL, 110LL, 123456LL}) {
        const fringe::BbobProblem problem(f, n, k);
        const std::vector<double> x(problem.optimum().begin(), problem.optimum().end());
        const double value = evaluate(problem, x);
        SCOPED_TRACE(label(f, k, n));
        if (f == 20) {
          // The floor of 1 keeps the tolerance from vanishing when f_opt is near zero; an f_opt of
          // -300 allows 3e-10.
          EXPECT_NEAR(value, problem.fopt(), 1e-12 * std::max(1.0, std::fabs(problem.fopt())));
        } else {
          EXPECT_EQ(value, problem.fopt());
          EXPECT_EQ(problem.best_value(), problem.fopt());
        }
        for (double v : x) {
          EXPECT_GE(v, fringe::kBbobLower);
          EXPECT_LE(v, fringe::kBbobUpper);
        }
      }
    }
  }
}

TEST(BbobProblem, SharedSeedsAndShareableCopies) {
  for (long long k : {1LL, 7LL, 104LL}) {
    // f4 takes its offset from the same seed as f3, and f18 from the same as f17, so each pair
    // agrees at any one instance.
    EXPECT_EQ(fringe::BbobProblem(4, 5, k).fopt(), fringe::BbobProblem(3, 5, k).fopt());
    EXPECT_EQ(fringe::BbobProblem(18, 5, k).fopt(), fringe::BbobProblem(17, 5, k).fopt());
  }
  const fringe::BbobProblem a(15, 10, 3);
  const fringe::BbobProblem b = a;
  const std::vector<double> x(10, 0.25);
  EXPECT_EQ(evaluate(a, x), evaluate(b, x));
  // Another instance must differ at this point, or the equality of the copies above would prove
  // little.
  EXPECT_NE(evaluate(a, x), evaluate(fringe::BbobProblem(15, 10, 4), x));
  std::vector<double> nan = x;
  // One NaN among ten coordinates must reach the result of every function; a comparison or maximum
  // inside one could otherwise drop it.
  nan[3] = std::numeric_limits<double>::quiet_NaN();
  for (int f = 1; f <= 24; ++f)
    EXPECT_TRUE(std::isnan(evaluate(fringe::BbobProblem(f, 10, 1), nan)));
}

TEST(BbobProblem, RefusesWhatCocoDoesNotDefine) {
  struct Bad {
    int f;
    int n;
    long long k;
    const char* says;
  };
  // Values just past each limit: 0 and 25 around 1 to 24, 1 and 45 around 2 to 44, and -1 and 10^9
  // + 1 for instances.
  const Bad cases[] = {
      {0, 10, 1, "functions 1 to 24"},   {25, 10, 1, "functions 1 to 24"},
      {1, 1, 1, "n from 2 to 44"},       {7, 45, 1, "n from 2 to 44"},
      {3, 10, -1, "instances are 0 to"}, {3, 10, 1'000'000'001, "instances are 0 to"},
  };
  for (const Bad& c : cases) {
    try {
      fringe::BbobProblem(c.f, c.n, c.k);
      ADD_FAILURE() << c.f << " " << c.n << " " << c.k << " accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      // The message must stay on one line.
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
  }
}

TEST(BbobSuite, YearsNamesAndGroups) {
  // Appends a to b after `v`, so the innermost call comes first: range(51, 60, range(1, 5)) is 1
  // to 5, then 51 to 60.
  const auto range = [](long long a, long long b, std::vector<long long> v = {}) {
    for (long long k = a; k <= b; ++k) v.push_back(k);
    return v;
  };
  // 2009 repeats instances 1 to 5 three times: 15 entries, with duplicates kept and order
  // significant.
  EXPECT_EQ(fringe::bbob_year_instances(2009), range(1, 5, range(1, 5, range(1, 5))));
  EXPECT_EQ(fringe::bbob_year_instances(2010), range(1, 15));
  EXPECT_EQ(fringe::bbob_year_instances(2016), range(51, 60, range(1, 5)));
  EXPECT_EQ(fringe::bbob_year_instances(2018), range(71, 80, range(1, 5)));
  EXPECT_EQ(fringe::bbob_year_instances(2020), range(71, 80, range(1, 5)));
  EXPECT_EQ(fringe::bbob_year_instances(2022), range(91, 100, range(1, 5)));
  EXPECT_EQ(fringe::bbob_year_instances(2023), range(101, 110, range(1, 5)));
  EXPECT_EQ(fringe::bbob_year_instances(2026), range(101, 110, range(1, 5)));
  EXPECT_EQ(fringe::bbob_year_instances(fringe::kBbobDefaultYear),
            fringe::bbob_year_instances(2018));
  EXPECT_THROW(fringe::bbob_year_instances(2008), std::invalid_argument);

  ASSERT_EQ(fringe::bbob_functions().size(), 24u);
  int counts[5] = {};
  // Bound by reference because the lookup below is compared by address: it must return the suite's
  // own entry, not a copy.
  for (const fringe::BbobFunction& f : fringe::bbob_functions()) {
    EXPECT_EQ(f.name, "bbob_f" + std::to_string(f.id));
    EXPECT_EQ(fringe::lookup_bbob(f.name), &f);
    // The group's numeric value is the index, so the enumerators must run from 0 to 4 in suite
    // order.
    ++counts[static_cast<int>(f.group)];
  }
  const int expected[5] = {5, 4, 5, 5, 5};  // f1-5, f6-9, f10-14, f15-19, f20-24
  for (int g = 0; g < 5; ++g) EXPECT_EQ(counts[g], expected[g]) << g;
  EXPECT_EQ(fringe::lookup_bbob("bbob_f25"), nullptr);
  EXPECT_EQ(fringe::bbob_group_name(fringe::BbobGroup::ill_conditioned), "ill-conditioned");
}

// The names reach the same problems through fringe::Problem (what runs, campaigns and the
// bindings build): same values, f* COCO's best value, x* its optimum, the box [-5, 5], and a
// run that calls the function and reports its value.
TEST(BbobProblem, NamedRowsAreCocoProblems) {
  ASSERT_EQ(fringe::bbob_problem_rows().size(), 24u);
  for (const fringe::ProblemRow& row : fringe::bbob_problem_rows()) {
    ASSERT_NE(row.bbob, nullptr);
    EXPECT_EQ(fringe::lookup_problem_row(row.name), &row);
    EXPECT_EQ(row.move, fringe::InstanceMove::coco);
    for (int n : {2, 10}) {
      for (long long k : {0LL, 1LL, 80LL}) {
        const fringe::Problem named(row.name, n, k);
        const fringe::BbobProblem coco(row.bbob->id, n, k);
        SCOPED_TRACE(label(row.bbob->id, k, n));
        // The minimum and the offset are checked apart, since the two are asserted equal above for
        // every function but f20.
        EXPECT_EQ(named.minimum(), coco.best_value());
        EXPECT_EQ(named.offset(), coco.fopt());
        EXPECT_EQ(named.lower(), -5.0);
        EXPECT_EQ(named.upper(), 5.0);
        // std::equal takes its length from the first range alone, so the sizes must agree first.
        ASSERT_EQ(named.minimiser().size(), coco.optimum().size());
        EXPECT_TRUE(
            std::equal(named.minimiser().begin(), named.minimiser().end(), coco.optimum().begin()));
        fringe::ProblemEvaluator evaluator(named);
        const std::vector<double> x(static_cast<std::size_t>(n), 0.3);
        EXPECT_EQ(evaluator(x), evaluate(coco, x));
        const std::vector<double> at(named.minimiser().begin(), named.minimiser().end());
        EXPECT_LE(std::fabs(evaluator(at) - named.minimum()), named.tolerance());
      }
    }
    fringe::RunSettings settings;
    settings.Dim = 3;
    settings.NP = 8;
    settings.Max_iter = 5;
    settings.LB = -5;
    settings.UB = 5;
    // Made anew for each row, so one row's run does not depend on the rows before it.
    fringe::RandomStream rng(7);
    const fringe::Problem p(row.name, 3, 4);
    const fringe::RunResult result = p.run(settings, rng);
    fringe::ProblemEvaluator evaluator(p);
    // A separate evaluator must reproduce the reported fitness exactly at the reported position,
    // which ties the two results together.
    EXPECT_EQ(result.best_fitness, evaluator(result.best_position)) << row.name;
    // Five iterations need not converge; the run must only not fall below the known minimum by
    // more than the tolerance.
    EXPECT_GE(result.best_fitness, p.minimum() - p.tolerance()) << row.name;
  }
  EXPECT_THROW(fringe::Problem("bbob_f3", 45, 1), std::invalid_argument);
  EXPECT_THROW(fringe::Problem("bbob_f3", 5, -1), std::invalid_argument);
}

// Points outside the reals or past what a transformation can hold, classed as COCO's code
// values them. COCO hands each transformation's output to the next through one check: an
// infinite coordinate makes the value +inf at once, else a NaN makes it NaN. Hence, row by row:
//  - an infinite coordinate of either sign, even beside a NaN: +inf; a NaN: NaN;
//  - 1e40: T_osz overflows (exp(10 ln |v|) is past the doubles from about 1e31) where f2, f3,
//    f4, f10, f11, f15 and f16 oscillate coordinates and f6 its value: +inf; squares of 1e40
//    are finite elsewhere; whether f12, f17 and f18 raise it to T_asy's power depends on the
//    sign of a rotated coordinate (not tabulated);
//  - 1e155 everywhere: squares overflow: +inf, but f5 (linear) is finite, and f6 (its value's
//    T_osz takes sin(inf)) and f19 (cos(inf) in its core) are NaN;
//  - the largest double everywhere: shifts keep it finite, rotations and conditioning
//    overflow, and COCO stops at +inf; f24 rotates inside its core, unchecked (inf - inf, then
//    cos(NaN)): NaN; f5, f7 and f23 go either way with the instance's signs (not tabulated);
//  - 6 everywhere, outside the box: finite.
TEST(BbobProblem, ValuesOutsideTheRealsAreCocos) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double top = std::numeric_limits<double>::max();
  struct Case {
    const char* point;
    double first, second, rest;  // x = (first, second, rest, ..., rest)
    const char* classes;         // f1..f24: i +inf, n NaN, f finite, . not tabulated
  };
  const Case cases[] = {
      {"(inf, 1, 1, ...)", inf, 1.0, 1.0, "iiiiiiiiiiiiiiiiiiiiiiii"},
      {"(1, -inf, 1, ...)", 1.0, -inf, 1.0, "iiiiiiiiiiiiiiiiiiiiiiii"},
      {"(NaN, inf, 0.5, ...)", nan, inf, 0.5, "iiiiiiiiiiiiiiiiiiiiiiii"},
      {"(2, NaN, 2, ...)", 2.0, nan, 2.0, "nnnnnnnnnnnnnnnnnnnnnnnn"},
      {"(1e40, 0, 0, ...)", 1e40, 0.0, 0.0, "fiiififffii.ffii..ffffff"},
      {"(1e155, ...)", 1e155, 1e155, 1e155, "iiiifniiiiiiiiiiiiniiiii"},
      {"(DBL_MAX, ...)", top, top, top, "iiii.i.iiiiiiiiiiiiiii.n"},
      {"(6, ...)", 6.0, 6.0, 6.0, "ffffffffffffffffffffffff"},
  };
  for (int f = 1; f <= 24; ++f) {
    for (int n : {2, 3, 10, 40}) {
      for (long long k : {1LL, 15LL, 101LL}) {
        const fringe::BbobProblem problem(f, n, k);
        for (const Case& c : cases) {
          const char expected = c.classes[f - 1];
          if (expected == '.') continue;
          std::vector<double> x(static_cast<std::size_t>(n), c.rest);
          x[0] = c.first;
          x[1] = c.second;
          const double value = evaluate(problem, x);
          SCOPED_TRACE(label(f, k, n) + " at " + c.point);
          if (expected == 'i') {
            EXPECT_EQ(value, inf);
          } else if (expected == 'n') {
            EXPECT_TRUE(std::isnan(value)) << value;
          } else {
            EXPECT_TRUE(std::isfinite(value)) << value;
          }
        }
      }
    }
  }
}

}  // namespace
