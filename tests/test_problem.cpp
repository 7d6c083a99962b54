#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <fringe/problem.hpp>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support.hpp"

namespace {

using fringe::Problem;
using fringe::RandomStream;

// FNV-1a 64 over the bits of everything an instance is: x*, f*, c and Q.
std::uint64_t digest(const Problem& p) {
  std::uint64_t h = 0xCBF29CE484222325u;
  auto add = [&h](double v) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    for (int b = 0; b < 64; b += 8) {
      h ^= (bits >> b) & 0xFFu;
      h *= 0x100000001B3u;
    }
  };
  for (double v : p.minimiser()) add(v);
  add(p.minimum());
  add(p.offset());
  for (double v : p.rotation()) add(v);
  return h;
}

// The n each row is checked at: 2, 5, 10 and 40 where the row takes them, else the
// coordinates it reads.
std::vector<int> dimensions(const fringe::ProblemRow& row) {
  if (!row.scalable) return {row.min_n};
  std::vector<int> ns;
  for (int n : {1, 2, 5, 10, 40}) {
    if (n >= row.min_n) ns.push_back(n);
  }
  return ns;
}

TEST(ProblemRows, BothGroupsOnceEachWithTheirScalableForms) {
  const auto rows = fringe::problem_rows();
  EXPECT_EQ(rows.size(), fringe::catalogue().size() + fringe::suite().size());
  std::set<std::string_view> names;
  for (const fringe::ProblemRow& row : rows) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_EQ(fringe::lookup_problem_row(row.name), &row);
    EXPECT_EQ(row.scalable, row.suite != nullptr) << row.name;
    EXPECT_EQ(row.scalable, row.model == nullptr) << row.name;
    if (!row.scalable_form.empty()) {
      EXPECT_NE(fringe::lookup_scalable(row.scalable_form), nullptr) << row.name;
    }
    if (row.scalable) {
      EXPECT_EQ(row.move == fringe::InstanceMove::rotate, row.suite->rotated) << row.name;
      EXPECT_FALSE(row.source.empty()) << row.name;
    }
  }
  EXPECT_EQ(fringe::lookup_problem_row("MV_f29")->scalable_form, "rastrigin");
  EXPECT_EQ(fringe::lookup_problem_row("MV_f43")->move, fringe::InstanceMove::wrap);
  EXPECT_EQ(fringe::lookup_problem_row("nope"), nullptr);
}

TEST(Problem, RefusesBadInputWithOneClearMessage) {
  struct Case {
    const char* name;
    int n;
    long long instance;
    const char* message;
  };
  const Case cases[] = {
      {"rastrign", 10, 0, "unknown function 'rastrign' (did you mean rastrigin?)"},
      {"Rastrigin", 10, 0, "unknown function 'Rastrigin' (did you mean rastrigin?)"},
      {"himmelblau", 2, 0, "unknown function 'himmelblau' (did you mean MF_f21?)"},
      {"rosenbrock", 1, 0, "rosenbrock needs n >= 2, got 1"},
      {"sphere", 0, 0, "sphere needs n >= 1, got 0"},
      {"sphere", -3, 0, "sphere needs n >= 1, got -3"},
      {"sphere", 1025, 0, "sphere takes n up to 1024, got 1025"},
      // Refused before anything of that size is allocated.
      {"ellipsoid", INT_MAX, 1, "ellipsoid takes n up to 1024, got 2147483647"},
      {"sphere", 10, -1, "instance must be 0 or more, got -1"},
      {"MV_f29", 10, 0,
       "MV_f29 reads 4 coordinates, so n must be 4, got 10; for other n use the scalable row "
       "rastrigin"},
      {"MF_f7", 3, 2,
       "MF_f7 reads 2 coordinates, so n must be 2, got 3; the suite has no scalable form of it"},
      // The one-move rows: no instance 0, none for rows that do not rotate.
      {"shifted_rastrigin", 10, 0,
       "shifted_rastrigin has instances from 1 (its instance 0 would be rastrigin itself), got 0"},
      {"rotated_MV_f29", 10, 1,
       "rotated_MV_f29 reads 4 coordinates, so n must be 4, got 10; for other n use the scalable "
       "row rotated_rastrigin"},
      {"shifted_sphere", 10, 1,
       "unknown function 'shifted_sphere' (sphere's instances never rotate: its instances 1 and "
       "up are sphere shifted only)"},
      {"rotated_MV_f43", 4, 1,
       "unknown function 'rotated_MV_f43' (MV_f43's instances wrap the box and never rotate)"},
      {"rotated_bbob_f1", 2, 1,
       "unknown function 'rotated_bbob_f1' (bbob_f1's instances are COCO's own)"},
      {"rotated_rastrgin", 10, 1,
       "unknown function 'rotated_rastrgin' (did you mean rotated_rastrigin?)"},
  };
  for (const Case& c : cases) {
    try {
      const Problem p(c.name, c.n, c.instance);
      ADD_FAILURE() << c.name << " " << c.n << " " << c.instance << ": no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// The recipe's generator is splitmix64 itself: its published first outputs from state 0.
TEST(InstanceRecipe, StreamIsSplitmix64AndDeviatesAreExact) {
  fringe::InstanceStream s(0);
  EXPECT_EQ(s.next(), 0xE220A8397B1DCDAFu);
  EXPECT_EQ(s.next(), 0x6E789E6AA1B965F4u);
  EXPECT_EQ(s.next(), 0x06C45D188009454Fu);
  fringe::InstanceStream u(0);
  EXPECT_EQ(u.uniform(), static_cast<double>(0xE220A8397B1DCDAFu >> 11) / 9007199254740992.0);
  fringe::InstanceStream g(42);
  for (int i = 0; i < 1000; ++i) {
    const double v = g.near_normal();
    EXPECT_GE(v, -6);
    EXPECT_LT(v, 6);
  }
  // The key depends on each of name, n and instance.
  const std::uint64_t key = fringe::instance_key("rastrigin", 10, 1);
  EXPECT_NE(key, fringe::instance_key("rastrigin", 10, 2));
  EXPECT_NE(key, fringe::instance_key("rastrigin", 11, 1));
  EXPECT_NE(key, fringe::instance_key("griewank", 10, 1));
}

// Instances are fixed by the recipe: these digests were taken once and must come out the
// same in every process, on every machine and with every build.
TEST(InstanceRecipe, InstancesAreTheSameInEveryProcess) {
  struct Case {
    const char* name;
    int n;
    long long instance;
    std::uint64_t digest;
  };
  const Case cases[] = {
      {"rastrigin", 10, 1, 5294049824925340800u},
      {"schwefel", 40, 15, 329307678479308754u},
      {"sphere", 5, 3, 2831440688229050612u},
      {"MF_f7", 2, 3, 4812197882650727013u},
      {"MV_f43", 4, 1, 12470680715003207272u},
      {"rastrigin", 10, 0, 163202333136149157u},
      {"shifted_rastrigin", 10, 1, 6290688434626672686u},
      {"rotated_rastrigin", 10, 1, 9961480937188310279u},
      {"shifted_MF_f7", 2, 3, 13327048323855545919u},
      {"rotated_ellipsoid", 40, 15, 13469628033603358558u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(digest(Problem(c.name, c.n, c.instance)), c.digest)
        << c.name << " " << c.n << " " << c.instance;
  }
  EXPECT_EQ(fringe::instance_key("rastrigin", 10, 1), 15879383704908558419u);
}

TEST(InstanceRecipe, SameInstanceInEveryThread) {
  std::vector<std::uint64_t> digests(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < digests.size(); ++t) {
    threads.emplace_back([&digests, t] { digests[t] = digest(Problem("ellipsoid", 40, 3)); });
  }
  for (std::thread& t : threads) t.join();
  for (std::uint64_t d : digests) EXPECT_EQ(d, digest(Problem("ellipsoid", 40, 3)));
}

// What every moved instance is: x* in the central 80% of the box, c a multiple of 1/64 in
// [-100, 100], Q orthogonal where the row rotates (and absent where it does not), and
// different instances different.
TEST(InstanceRecipe, ShiftOffsetAndRotationAreWhatTheRecipeSays) {
  for (const fringe::ProblemRow& row : fringe::problem_rows()) {
    for (int n : dimensions(row)) {
      std::set<std::uint64_t> seen;
      for (long long k : {1, 2, 15}) {
        const Problem p(row.name, n, k);
        const double width = row.upper - row.lower;
        for (double o : p.minimiser()) {
          EXPECT_GE(o, row.lower + 0.1 * width * (1 - 1e-15)) << row.name;
          EXPECT_LE(o, row.upper - 0.1 * width * (1 - 1e-15)) << row.name;
        }
        EXPECT_LE(std::fabs(p.offset()), 100) << row.name;
        EXPECT_EQ(p.offset() * 64, std::round(p.offset() * 64)) << row.name;
        EXPECT_TRUE(seen.insert(digest(p)).second) << row.name << " n = " << n << " k = " << k;
        const bool rotates = row.move == fringe::InstanceMove::rotate;
        ASSERT_EQ(p.rotated(), rotates) << row.name;
        if (!rotates) continue;
        const auto q = p.rotation();
        ASSERT_EQ(q.size(), static_cast<std::size_t>(n) * n);
        double worst = 0;
        double off_diagonal = 0;
        for (int a = 0; a < n; ++a) {
          for (int b = 0; b < n; ++b) {
            double dot = 0;
            for (int r = 0; r < n; ++r) dot += q[a * n + r] * q[b * n + r];
            worst = std::max(worst, std::fabs(dot - (a == b ? 1 : 0)));
            if (a != b) off_diagonal = std::max(off_diagonal, std::fabs(q[a * n + b]));
          }
        }
        EXPECT_LE(worst, 1e-12) << row.name << " n = " << n << " k = " << k;
        // A rotation that mixes the coordinates, not a permutation of them (in two
        // coordinates a rotation by a small angle is as likely as any other).
        if (n >= 5) {
          EXPECT_GT(off_diagonal, 0.1) << row.name << " n = " << n;
        }
      }
    }
  }
}

TEST(Problem, InstanceZeroIsThePlainFunction) {
  RandomStream rng(3);
  for (const fringe::ProblemRow& row : fringe::problem_rows()) {
    if (row.noisy) continue;
    for (int n : dimensions(row)) {
      const Problem p(row.name, n, 0);
      EXPECT_FALSE(p.rotated());
      EXPECT_EQ(p.offset(), 0);
      EXPECT_EQ(p.work_size(), 0u);
      for (int t = 0; t < 20; ++t) {
        const std::vector<double> x = fringe::test::random_point(rng, n, row.lower, row.upper);
        std::vector<double> padded = x;
        padded.resize(4);
        const double plain = row.scalable ? row.suite->evaluate(x.data(), n)
                                          : row.model->evaluate(padded.data(), rng);
        EXPECT_EQ(p.evaluate(x.data(), nullptr, rng), plain) << row.name;
      }
      if (row.scalable) {
        std::vector<double> m(static_cast<std::size_t>(n));
        row.suite->minimiser(n, m.data());
        EXPECT_TRUE(std::ranges::equal(p.minimiser(), m)) << row.name;
        EXPECT_EQ(p.minimum(), row.suite->minimum(n)) << row.name;
      } else {
        EXPECT_TRUE(
            std::equal(p.minimiser().begin(), p.minimiser().end(), row.model->minimiser.begin()))
            << row.name;
        EXPECT_EQ(p.minimum(), row.model->minimum) << row.name;
      }
    }
  }
}

// The moved function is f(m + Q (x - o)) + c, computed here the plain way (row by row).
TEST(Problem, MovedEvaluationIsTheRowMovedByTheInstance) {
  RandomStream rng(8);
  for (const char* name : {"rosenbrock", "ellipsoid", "sphere", "UF_f1", "MV_f43"}) {
    const fringe::ProblemRow& row = *fringe::lookup_problem_row(name);
    const int n = row.scalable ? 10 : row.min_n;
    const Problem p(name, n, 4);
    const Problem plain(name, n, 0);
    fringe::ProblemEvaluator f(p);
    for (int t = 0; t < 50; ++t) {
      const std::vector<double> x = fringe::test::random_point(rng, n, row.lower, row.upper);
      std::vector<double> z(static_cast<std::size_t>(std::max(n, 4)));
      for (int i = 0; i < n; ++i) {
        double s = 0;
        if (p.rotated()) {
          for (int j = 0; j < n; ++j) s += p.rotation()[j * n + i] * (x[j] - p.minimiser()[j]);
        } else {
          s = x[i] - p.minimiser()[i];
        }
        z[i] = plain.minimiser()[i] + s;
        if (row.move == fringe::InstanceMove::wrap) {
          if (z[i] < row.lower) z[i] += row.upper - row.lower;
          if (z[i] > row.upper) z[i] -= row.upper - row.lower;
        }
      }
      const double expected = plain.evaluate(z.data(), nullptr, rng) + p.offset();
      EXPECT_EQ(f(x, rng), expected) << name;
    }
  }
}

// Every row that rotates has its two one-move rows, which share its box, its n and its
// function; no other row has any.
TEST(OneMoveRows, EveryRotatingRowHasItsShiftedAndRotatedRows) {
  std::size_t rotating = 0;
  for (const fringe::ProblemRow& row : fringe::problem_rows()) {
    const fringe::OneMoveRows kinds = fringe::one_move_rows_of(row);
    if (row.move != fringe::InstanceMove::rotate) {
      EXPECT_EQ(kinds.shifted, nullptr) << row.name;
      continue;
    }
    ++rotating;
    ASSERT_NE(kinds.shifted, nullptr) << row.name;
    ASSERT_NE(kinds.rotated, nullptr) << row.name;
    const std::string name(row.name);
    EXPECT_EQ(kinds.shifted->name, "shifted_" + name);
    EXPECT_EQ(kinds.rotated->name, "rotated_" + name);
    for (const fringe::ProblemRow* kind : {kinds.shifted, kinds.rotated}) {
      EXPECT_EQ(fringe::lookup_problem_row(kind->name), kind);
      EXPECT_EQ(kind->plain, &row);
      EXPECT_EQ(kind->model, row.model);
      EXPECT_EQ(kind->suite, row.suite);
      EXPECT_EQ(kind->min_n, row.min_n);
      EXPECT_EQ(kind->max_n, row.max_n);
      EXPECT_EQ(kind->lower, row.lower);
      EXPECT_EQ(kind->upper, row.upper);
      if (!row.scalable_form.empty()) {
        EXPECT_NE(fringe::lookup_problem_row(kind->scalable_form), nullptr) << kind->name;
      }
    }
    EXPECT_EQ(kinds.shifted->move, fringe::InstanceMove::shift);
    EXPECT_EQ(kinds.rotated->move, fringe::InstanceMove::rotate_in_place);
  }
  EXPECT_EQ(fringe::one_move_rows().size(), 2 * rotating);
  // Of those left out of an origin check, only schwefel rotates.
  EXPECT_FALSE(fringe::lookup_problem_row("schwefel")->other_landscape.empty());
  EXPECT_FALSE(fringe::lookup_problem_row("MV_f43")->other_landscape.empty());
  EXPECT_TRUE(fringe::lookup_problem_row("rastrigin")->other_landscape.empty());
}

// Instance k of shifted_NAME is NAME's instance k without its rotation, and of rotated_NAME
// without its shift: the same o (or m), Q and c bit for bit, evaluated the plain way.
TEST(OneMoveRows, InstanceKIsTheRowsInstanceKWithOneMoveLeftOut) {
  RandomStream rng(31);
  for (const fringe::ProblemRow& row : fringe::problem_rows()) {
    const fringe::OneMoveRows kinds = fringe::one_move_rows_of(row);
    if (kinds.shifted == nullptr) continue;
    for (int n : dimensions(row)) {
      if (n > 10) continue;
      const Problem plain(row.name, n, 0);
      for (long long k : {1, 7}) {
        const Problem both(row.name, n, k);
        const Problem shifted(kinds.shifted->name, n, k);
        const Problem rotated(kinds.rotated->name, n, k);
        const std::string label =
            std::string(row.name) + " n = " + std::to_string(n) + " k = " + std::to_string(k);
        EXPECT_TRUE(std::ranges::equal(shifted.minimiser(), both.minimiser())) << label;
        EXPECT_TRUE(std::ranges::equal(rotated.minimiser(), plain.minimiser())) << label;
        EXPECT_FALSE(shifted.rotated()) << label;
        EXPECT_TRUE(std::ranges::equal(rotated.rotation(), both.rotation())) << label;
        for (const Problem* p : {&shifted, &rotated}) {
          EXPECT_EQ(p->offset(), both.offset()) << label;
          EXPECT_EQ(p->minimum(), both.minimum()) << label;
          EXPECT_EQ(p->tolerance(), both.tolerance()) << label;
          EXPECT_EQ(p->instance(), k);
        }
        fringe::ProblemEvaluator fs(shifted), fr(rotated);
        for (int t = 0; t < 20; ++t) {
          const std::vector<double> x = fringe::test::random_point(rng, n, row.lower, row.upper);
          std::vector<double> zs(static_cast<std::size_t>(std::max(n, 4)));
          std::vector<double> zr = zs;
          for (int i = 0; i < n; ++i) {
            double turned = 0;
            for (int j = 0; j < n; ++j) {
              turned += both.rotation()[j * n + i] * (x[j] - plain.minimiser()[j]);
            }
            zs[i] = plain.minimiser()[i] + (x[i] - both.minimiser()[i]);
            zr[i] = plain.minimiser()[i] + turned;
          }
          // A noisy row draws once per evaluation: the same draw on both sides.
          RandomStream a(t), b(t);
          const auto moved = [&](const std::vector<double>& z, RandomStream& r) {
            return (row.scalable ? row.suite->moved(z.data(), n)
                                 : plain.evaluate(z.data(), nullptr, r)) +
                   both.offset();
          };
          EXPECT_EQ(fs(x, a), moved(zs, b)) << label;
          EXPECT_EQ(fr(x, a), moved(zr, b)) << label;
        }
      }
    }
  }
}

// For every row, several n and several instances: the value at x* is f* within the
// tolerance, and no point of a random sample of the box or of a cloud around x* is lower.
TEST(Problem, MinimumHoldsForEveryRowDimensionAndInstance) {
  RandomStream rng(21);
  std::vector<fringe::ProblemRow> rows(fringe::problem_rows().begin(),
                                       fringe::problem_rows().end());
  rows.insert(rows.end(), fringe::one_move_rows().begin(), fringe::one_move_rows().end());
  for (const fringe::ProblemRow& row : rows) {
    for (int n : dimensions(row)) {
      for (long long k : {0, 1, 2, 15}) {
        if (k == 0 && row.plain != nullptr) continue;  // the one-move rows have none
        const Problem p(row.name, n, k);
        fringe::ProblemEvaluator f(p);
        const std::vector<double> xstar(p.minimiser().begin(), p.minimiser().end());
        const double at_minimiser = f(xstar, rng);
        const std::string label =
            std::string(row.name) + " n = " + std::to_string(n) + " k = " + std::to_string(k);
        if (p.noisy()) {  // the noise is a draw in [0, 1]
          EXPECT_GE(at_minimiser, p.minimum() - p.tolerance()) << label;
          EXPECT_LE(at_minimiser, p.minimum() + 1 + p.tolerance()) << label;
        } else {
          EXPECT_NEAR(at_minimiser, p.minimum(), p.tolerance()) << label;
        }
        double lowest = std::numeric_limits<double>::infinity();
        for (int t = 0; t < 300; ++t) {
          lowest =
              std::min(lowest, f(fringe::test::random_point(rng, n, row.lower, row.upper), rng));
        }
        for (int t = 0; t < 300; ++t) {
          const double scale = std::pow(10.0, -1 - t % 8) * (row.upper - row.lower);
          std::vector<double> x = xstar;
          for (double& v : x) v += scale * rng.signed_unit();
          lowest = std::min(lowest, f(x, rng));
        }
        EXPECT_GE(lowest, p.minimum() - p.tolerance()) << label;
      }
    }
  }
}

// The position z = m + Q (x - o) that instance p evaluates its row at, the plain way.
std::vector<double> moved_position(const Problem& p, const Problem& plain,
                                   const std::vector<double>& x) {
  const int n = p.n();
  std::vector<double> z(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    double s = 0;
    for (int j = 0; j < n; ++j) s += p.rotation()[j * n + i] * (x[j] - p.minimiser()[j]);
    z[i] = plain.minimiser()[i] + s;
  }
  return z;
}

// Every scalable row at several n and instances: f(x*) is f* exactly (for ackley, levy and
// dixon_price, whose f* is the exact 0, at most 2^-51 above it on instance 0 and within the
// tolerance on moved ones), and a pattern search from x* (each coordinate moved by +-s, s
// from 1e-2 down to 1e-11 of the box's width, while that lowers the value) finds nothing
// below f* but rounding: schwefel and styblinski_tang find points one unit in the last place
// of their sums lower, far inside the tolerance; the other rows nothing lower at all.
TEST(Problem, ScalableMinimumIsTheValueAtTheMinimiserAndNothingNearIsLower) {
  RandomStream rng(4);
  for (const fringe::SuiteEntry& e : fringe::suite()) {
    for (int n : {1, 2, 3, 10, 40}) {
      if (n < e.min_n) continue;
      for (long long k : {0, 1, 2, 15}) {
        const Problem p(e.name, n, k);
        fringe::ProblemEvaluator f(p);
        const std::string label =
            std::string(e.name) + " n = " + std::to_string(n) + " k = " + std::to_string(k);
        std::vector<double> x(p.minimiser().begin(), p.minimiser().end());
        double best = f(x, rng);
        const bool exact_zero = e.name == "ackley" || e.name == "levy" || e.name == "dixon_price";
        if (!exact_zero) {
          EXPECT_EQ(best, p.minimum()) << label;
        } else if (k == 0) {
          EXPECT_EQ(p.minimum(), 0) << label;
          EXPECT_GE(best, 0) << label;
          EXPECT_LE(best, 0x1p-51) << label;
        } else {
          EXPECT_NEAR(best, p.minimum(), p.tolerance()) << label;
        }
        for (double s = 1e-2 * (p.upper() - p.lower()); s > 1e-12 * (p.upper() - p.lower());
             s /= 10) {
          for (bool moved = true; moved;) {
            moved = false;
            for (std::size_t i = 0; i < x.size(); ++i) {
              for (double step : {s, -s}) {
                const double keep = x[i];
                x[i] = keep + step;
                const double value = f(x, rng);
                if (value < best) {
                  best = value;
                  moved = true;
                } else {
                  x[i] = keep;
                }
              }
            }
          }
        }
        EXPECT_GE(best, p.minimum() - p.tolerance()) << label;
        if (e.name != "schwefel" && e.name != "styblinski_tang") {
          EXPECT_GE(best, p.minimum()) << label;
        }
      }
    }
  }
}

// Moved schwefel instances are Schwefel's terms wherever the rotated box lands: the plain
// function bit for bit where m + Q (x - o) stays in [-500, 500]^n, elsewhere the plain terms
// plus (|z_i| - 500)^2 for each coordinate outside, never the reflected or sawtooth form; and
// nowhere below f*. The sample reaches past |z_i| = 1000, where CEC's form jumps.
TEST(Problem, MovedSchwefelKeepsSchwefelsLandscapeOverTheWholeBox) {
  RandomStream rng(23);
  for (int n : {1, 2, 5, 10, 40}) {
    const Problem plain("schwefel", n, 0);
    std::size_t inside = 0;
    std::size_t far = 0;
    for (long long k : {1, 2, 3, 15}) {
      const Problem p("schwefel", n, k);
      fringe::ProblemEvaluator f(p);
      const std::string label = "n = " + std::to_string(n) + " k = " + std::to_string(k);
      for (int t = 0; t < 400; ++t) {
        std::vector<double> x = fringe::test::random_point(rng, n, p.lower(), p.upper());
        for (std::size_t i = 0; i < x.size(); ++i) {
          if (t % 4 == 0 && rng.unit() < 0.5) {  // a quarter on the box's faces and corners
            x[i] = x[i] < 0 ? p.lower() : p.upper();
          } else if (t % 4 == 1) {  // a quarter near x*, where z stays in the cube
            x[i] = p.minimiser()[i] + 10 * rng.signed_unit();
          }
        }
        const std::vector<double> z = moved_position(p, plain, x);
        const double value = f(x, rng);
        double expected = 0;
        double scale = 0;
        bool in_cube = true;
        for (double zi : z) {
          const double beyond = std::max(std::fabs(zi) - 500, 0.0);
          const double term = 418.9828872724338 - zi * std::sin(std::sqrt(std::fabs(zi)));
          expected += term + beyond * beyond;
          scale += std::fabs(term) + beyond * beyond;
          in_cube = in_cube && beyond == 0;
          if (std::fabs(zi) > 1000) ++far;
        }
        if (in_cube) {
          ++inside;
          EXPECT_EQ(value, plain.evaluate(z.data(), nullptr, rng) + p.offset()) << label;
        }
        EXPECT_NEAR(value, expected + p.offset(), 1e-13 * (scale + 100)) << label;
        EXPECT_GE(value, p.minimum()) << label;
      }
    }
    EXPECT_GT(inside, 0u) << "n = " << n;
    if (n >= 2) {
      EXPECT_GT(far, 0u) << "n = " << n;
    }
  }
}

// Dixon-Price's second minimiser, x* with its last coordinate negated, moves with the
// instance to o + Q^T (m' - m): inside the box, at f* to the tolerance, and apart from x*.
TEST(Problem, DixonPricesSecondMinimiserIsInTheBoxOnEveryInstance) {
  RandomStream rng(6);
  for (int n : {2, 5, 10, 40}) {
    const Problem plain("dixon_price", n, 0);
    const double last = plain.minimiser().back();
    for (long long k : {0, 1, 2, 15}) {
      const Problem p("dixon_price", n, k);
      std::vector<double> x(p.minimiser().begin(), p.minimiser().end());
      double apart = 0;
      for (int j = 0; j < n; ++j) {
        // Q^T (m' - m): m' - m is -2 m_{n-1} in the last coordinate only.
        const double q = p.rotated() ? p.rotation()[static_cast<std::size_t>(j) * n + n - 1]
                                     : (j == n - 1 ? 1.0 : 0.0);
        x[j] += q * (-2 * last);
        apart = std::max(apart, std::fabs(x[j] - p.minimiser()[j]));
        EXPECT_GE(x[j], p.lower());
        EXPECT_LE(x[j], p.upper());
      }
      fringe::ProblemEvaluator f(p);
      const std::string label = "n = " + std::to_string(n) + " k = " + std::to_string(k);
      EXPECT_NEAR(f(x, rng), p.minimum(), p.tolerance()) << label;
      if (k == 0) {  // the same value as at x*, bit for bit
        EXPECT_EQ(f(x, rng),
                  f(std::vector<double>(p.minimiser().begin(), p.minimiser().end()), rng))
            << label;
      }
      EXPECT_GT(apart, 0.1) << label;
    }
  }
}

// A run on a problem is run_ydse on its function, called directly: the same bits as a run
// through the evaluator, and on instance 0 the catalogue's own run.
TEST(Problem, RunIsTheRunOnTheMovedFunction) {
  for (const auto& [name, dim] :
       {std::pair{"rastrigin", 6}, {"MV_f44", 4}, {"MF_f7", 2}, {"sphere", 3}, {"MV_f43", 4}}) {
    const int n = dim;
    for (long long k : {0, 5}) {
      const Problem p(name, n, k);
      const fringe::RunSettings s{
          .Max_iter = 30, .NP = 10, .Dim = n, .LB = p.lower(), .UB = p.upper()};
      RandomStream a(77), b(77);
      const fringe::RunResult direct = p.run(s, a);
      fringe::ProblemEvaluator f(p);
      const fringe::RunResult by_hand = fringe::run_ydse(
          [&f, n](const double* x, RandomStream& r) {
            return f(std::span<const double>(x, static_cast<std::size_t>(n)), r);
          },
          s, b);
      EXPECT_EQ(direct.best_fitness, by_hand.best_fitness) << name << " " << k;
      EXPECT_EQ(direct.best_position, by_hand.best_position) << name << " " << k;
      EXPECT_EQ(a, b) << name << " " << k;
      if (k == 0 && !p.row().scalable) {
        RandomStream c(77);
        EXPECT_EQ(fringe::run_ydse(*p.row().model, s, c).best_fitness, direct.best_fitness);
      }
    }
  }
  const Problem p("rastrigin", 6, 1);
  RandomStream rng;
  EXPECT_THROW((void)p.run(fringe::RunSettings{.Dim = 5}, rng), std::invalid_argument);
  EXPECT_EQ(rng, RandomStream());
}

// Runs of one instance in threads side by side, each on its own stream, give what the same
// runs give one after another.
TEST(Problem, RunsOfOneInstanceInThreadsMatchRunsInSequence) {
  const Problem p("rosenbrock", 12, 3);
  const fringe::RunSettings s{
      .Max_iter = 50, .NP = 16, .Dim = 12, .LB = p.lower(), .UB = p.upper()};
  std::vector<double> sequential, parallel(6);
  for (std::uint32_t seed = 0; seed < parallel.size(); ++seed) {
    RandomStream rng(seed);
    sequential.push_back(p.run(s, rng).best_fitness);
  }
  std::vector<std::thread> threads;
  for (std::uint32_t seed = 0; seed < parallel.size(); ++seed) {
    threads.emplace_back([&, seed] {
      RandomStream rng(seed);
      parallel[seed] = p.run(s, rng).best_fitness;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(parallel, sequential);
}

TEST(Problem, CopiesShareOneInstance) {
  const Problem p("ellipsoid", 30, 2);
  const Problem copy = p;
  EXPECT_EQ(copy.rotation().data(), p.rotation().data());
  EXPECT_EQ(copy.minimiser().data(), p.minimiser().data());
  fringe::ProblemEvaluator f(copy);
  RandomStream rng;
  EXPECT_THROW((void)f(std::vector<double>(29, 0.0), rng), std::invalid_argument);
}

}  // namespace
