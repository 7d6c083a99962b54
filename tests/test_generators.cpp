// The two generators a run can draw from: the model's LCG (RandomStream) and the long-period
// Mt64Stream; where runs seeded on the LCG's one cycle overlap, and that the long period
// keeps runs apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <random>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <fringe/ask_tell.hpp>
#include <fringe/objectives.hpp>
#include <fringe/random.hpp>
#include <fringe/ydse.hpp>

#include "support.hpp"

namespace fringe {
namespace {

using fringe::test::expect_same_result;

TEST(Mt64Stream, DrawsAreTheTop15BitsOfTheEngineInTheSameKindsAsTheLcg) {
  Mt64Stream stream(42);
  std::mt19937_64 engine(42);
  for (int k = 0; k < 1000; ++k) {
    const int expected = static_cast<int>(engine() >> 49);
    const int got = stream.next_int();
    ASSERT_EQ(got, expected) << "draw " << k;
    ASSERT_GE(got, 0);
    ASSERT_LE(got, Mt64Stream::kMaxInt);
  }
  // unit, signed_unit and index are next_int() by RandomStream's formulas.
  for (int k = 0; k < 200; ++k) {
    Mt64Stream a = stream, b = stream;
    const int n = a.next_int();
    EXPECT_EQ(b.unit(), n / 32767.0);
    b = stream;
    EXPECT_EQ(b.signed_unit(), 2 * (n / 32767.0) - 1);
    b = stream;
    EXPECT_EQ(b.index(7), n % 7);
    stream = a;
  }
  // advance consumes exactly that many draws.
  Mt64Stream stepped(9), jumped(9);
  for (int k = 0; k < 13; ++k) stepped.next_int();
  jumped.advance(Mt64Stream::advance_of(13));
  EXPECT_EQ(jumped, stepped);
}

// A DrawStream small enough to be copied into the iteration (as RandomStream is), drawing
// from an Mt64Stream it points to: the copied and the referenced paths must agree.
struct PointerStream {
  Mt64Stream* stream;
  int next_int() { return stream->next_int(); }
  double unit() { return stream->unit(); }
  double signed_unit() { return stream->signed_unit(); }
  int index(int count) { return stream->index(count); }
  using Advance = Mt64Stream::Advance;
  static constexpr Advance advance_of(int n) noexcept { return Mt64Stream::advance_of(n); }
  void advance(Advance step) { stream->advance(step); }
};
static_assert(sizeof(PointerStream) <= 16);

double goldstein_price(std::span<const double> x) { return MF_f7(x.data()); }

TEST(Mt64Stream, RunsAreReproducibleAndTheSameThroughEveryPath) {
  struct Case {
    double (*f)(std::span<const double>);
    RunSettings settings;
  };
  const Case table[] = {
      {goldstein_price, {.Max_iter = 200, .NP = 30, .Dim = 2, .record_history = true}},
      {fringe::test::sphere, {.Max_iter = 100, .NP = 7, .Dim = 5, .LB = -3, .UB = 2}},
      {fringe::test::holed, {.Max_iter = 100, .NP = 9, .Dim = 2, .LB = -3, .UB = 2, .budget = 500}},
      {goldstein_price, {.Max_iter = 500, .NP = 30, .Dim = 2, .target = 3.001}},
  };
  for (const Case& c : table) {
    Mt64Stream direct(2024);
    const RunResult want = run_ydse(c.f, c.settings, direct);
    Mt64Stream again(2024);
    expect_same_result(run_ydse(c.f, c.settings, again), want);
    EXPECT_EQ(again, direct);

    Mt64Stream pointed(2024);
    PointerStream small{&pointed};
    expect_same_result(run_ydse(c.f, c.settings, small), want);
    EXPECT_EQ(pointed, direct);

    AskTell<Mt64Stream> run(c.settings, Mt64Stream(2024));
    const auto Dim = static_cast<std::size_t>(c.settings.Dim);
    while (!run.done()) {
      const std::span<const double> x = run.ask();
      std::vector<double> values;
      for (int i = 0; i < run.count(); ++i) values.push_back(c.f(x.subspan(i * Dim, Dim)));
      run.tell(values);
    }
    expect_same_result(run.take_result(), want);
    EXPECT_EQ(run.stream(), direct);

    // And it is another generator: the LCG gives another run.
    RandomStream lcg(2024);
    EXPECT_NE(run_ydse(c.f, c.settings, lcg).best_position, want.best_position);
  }
}

TEST(RunSettings, NPBeyondWhatAnIndexDrawReachesIsRefused) {
  RunSettings s{.Max_iter = 1, .NP = 32769, .Dim = 1};
  try {
    validate_run_settings(s);
    FAIL() << "NP = 32769 accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("NP must be at most 32768"), std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("15 bits"), std::string::npos) << e.what();
  }
  s.NP = 32768;
  EXPECT_NO_THROW(validate_run_settings(s));
}

TEST(LcgCycle, StepsBetweenIsTheDistanceOnTheOneCycle) {
  RandomStream a(123456789u);
  RandomStream b = a;
  for (std::uint32_t n = 0; n < 5000; ++n) {
    ASSERT_EQ(steps_between(a, b), n);
    b.next_int();
  }
  // Far apart: jumps of 2^20 draws, up to most of the cycle.
  const RandomStream::Advance jump = RandomStream::advance_of(1 << 20);
  RandomStream far = a;
  for (std::uint64_t k = 1; k < 4096; k += 1 + k / 3) {
    far = a;
    for (std::uint64_t m = 0; m < k; ++m) far.advance(jump);
    EXPECT_EQ(steps_between(a, far), static_cast<std::uint32_t>(k << 20));
    // And back round the cycle.
    EXPECT_EQ(steps_between(far, a), static_cast<std::uint32_t>((1ull << 32) - (k << 20)));
  }
  EXPECT_EQ(draws_between(a, far, 1000), -1);
}

// Shared integers of two stretches, counted one state at a time.
long long counted_overlap(RandomStream a, long long na, RandomStream b, long long nb) {
  std::set<std::uint32_t> seen;
  for (long long k = 0; k < na; ++k, a.next_int()) seen.insert(a.state());
  long long shared = 0;
  for (long long k = 0; k < nb; ++k, b.next_int()) shared += seen.count(b.state());
  return shared;
}

TEST(LcgCycle, OverlappingDrawsMatchesCountingStateByState) {
  const RandomStream a(99);
  const auto ahead = [&](long long n) {
    RandomStream s = a;
    for (long long k = 0; k < n; ++k) s.next_int();
    return s;
  };
  struct Case {
    long long offset;  // b starts this many draws after a (negative: before)
    long long na, nb;
  };
  const Case table[] = {
      {0, 100, 100}, {10, 100, 100},  {99, 100, 50},  {100, 100, 50}, {150, 100, 50},
      {5, 100, 20},  {-10, 100, 100}, {-50, 20, 60},  {-60, 20, 60},  {0, 0, 10},
  };
  for (const Case& c : table) {
    RandomStream b = c.offset >= 0 ? ahead(c.offset) : a;
    if (c.offset < 0) {
      // Stepping back |offset| draws is stepping forward 2^32 - |offset| on the cycle:
      // start b earlier and move a instead.
      const RandomStream a2 = ahead(-c.offset);
      EXPECT_EQ(overlapping_draws(a2, c.na, a, c.nb), counted_overlap(a2, c.na, a, c.nb))
          << "offset " << c.offset;
      continue;
    }
    EXPECT_EQ(overlapping_draws(a, c.na, b, c.nb), counted_overlap(a, c.na, b, c.nb))
        << "offset " << c.offset;
    EXPECT_EQ(overlapping_draws(b, c.nb, a, c.na), counted_overlap(a, c.na, b, c.nb))
        << "offset " << c.offset << ", swapped";
  }
  // A whole cycle shares everything with any stretch.
  EXPECT_EQ(overlapping_draws(a, 1LL << 32, ahead(12345), 777), 777);
}

// 1000 runs seeded per run from a mix of (seed, k), each taking `draws` integers: pairs of
// runs whose stretches share integers, found by scanning every run's stretch for another
// run's start (two stretches overlap exactly when one starts inside the other).
template <class Start, class Next>
std::set<std::pair<int, int>> overlapping_pairs(int runs, long long draws, Start start,
                                                Next next) {
  using Value = decltype(start(0));
  std::unordered_map<Value, int> starts;
  for (int k = 0; k < runs; ++k) starts.emplace(start(k), k);
  std::set<std::pair<int, int>> pairs;
  for (int k = 0; k < runs; ++k) {
    auto state = start(k);
    for (long long n = 1; n < draws; ++n) {
      const Value v = next(state);
      if (const auto it = starts.find(v); it != starts.end() && it->second != k) {
        pairs.emplace(std::min(k, it->second), std::max(k, it->second));
      }
    }
  }
  return pairs;
}

TEST(Overlap, TheLcgsRunsMeetOnItsCycleAndTheLongPeriodKeepsThemApart) {
  constexpr int kRuns = 1000;
  constexpr long long kDraws = 20000;
  constexpr std::uint64_t kSeed = 1;
  const auto seed_of = [](int k) {
    return splitmix64(splitmix64(kSeed) ^ static_cast<std::uint64_t>(k));
  };

  // The LCG: states from the low 32 bits of the mix. Measured by scanning, and by the exact
  // distance on the cycle; both must name the same pairs.
  const auto lcg_start = [&](int k) { return static_cast<std::uint32_t>(seed_of(k)); };
  const auto lcg_pairs = overlapping_pairs(kRuns, kDraws, lcg_start, [](std::uint32_t& s) {
    RandomStream r(s);
    r.next_int();
    s = r.state();
    return s;
  });
  std::set<std::pair<int, int>> exact;
  long long shared = 0;
  for (int a = 0; a < kRuns; ++a) {
    for (int b = a + 1; b < kRuns; ++b) {
      const long long n = overlapping_draws(RandomStream(lcg_start(a)), kDraws,
                                            RandomStream(lcg_start(b)), kDraws);
      if (n > 0) {
        exact.emplace(a, b);
        shared += n;
      }
    }
  }
  EXPECT_EQ(lcg_pairs, exact);
  // 499,500 pairs, each overlapping with probability about 2 * 20000 / 2^32: a few.
  RecordProperty("lcg_overlapping_pairs", static_cast<int>(exact.size()));
  RecordProperty("lcg_shared_draws", std::to_string(shared));
  std::cout << "LCG: " << exact.size() << " of " << kRuns * (kRuns - 1) / 2
            << " pairs of runs share " << shared << " draws (" << kDraws << " draws a run)\n";

  // The long period: no run meets another. A run's draws are the top bits of the engine's
  // outputs, so two runs share draws exactly when their output sequences overlap: scanned
  // here for another run's first output, as above.
  std::unordered_map<std::uint64_t, int> firsts;
  for (int k = 0; k < kRuns; ++k) firsts.emplace(std::mt19937_64(seed_of(k))(), k);
  int met = 0;
  for (int k = 0; k < kRuns; ++k) {
    std::mt19937_64 engine(seed_of(k));
    engine();
    for (long long n = 1; n < kDraws; ++n) {
      if (const auto it = firsts.find(engine()); it != firsts.end() && it->second != k) ++met;
    }
  }
  EXPECT_EQ(met, 0) << "runs on the long-period engine share draws";
}

}  // namespace
}  // namespace fringe
