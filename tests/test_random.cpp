#include <gtest/gtest.h>

#include <fringe/random.hpp>

#include "support.hpp"

namespace {

using fringe::test::same_bits;

using fringe::RandomStream;

TEST(RandomStream, FirstDrawsFromTheFixedStartAreTheCLibraryOnes) {
  RandomStream rng;
  const int expected[] = {41, 18467, 6334, 26500, 19169};
  for (int value : expected) EXPECT_EQ(rng.next_int(), value);
}

TEST(RandomStream, DrawsStayInTheirIntervalsAndEachConsumesOneInteger) {
  RandomStream rng;
  RandomStream twin;
  for (int k = 0; k < 100000; ++k) {
    const int n = twin.next_int();
    ASSERT_GE(n, 0);
    ASSERT_LE(n, RandomStream::kMaxInt);
    switch (k % 3) {
      case 0:
        ASSERT_EQ(rng.unit(), n / 32767.0);
        break;
      case 1: {
        const double s = rng.signed_unit();
        ASSERT_EQ(s, 2 * (n / 32767.0) - 1);
        ASSERT_NE(s, 0.0);
        break;
      }
      default:
        ASSERT_EQ(rng.index(7), n % 7);
    }
    ASSERT_EQ(rng, twin);
  }
}

// The draws read their values from tables filled by the compiler: every entry must be the
// double the expression gives at run time (the divisor read through a volatile, so that
// nothing here is folded), bit for bit, and a constant evaluation must agree with both.
TEST(RandomStream, EveryIntegerConvertsAsItsExpressionRoundsAtRunTime) {
  volatile double divisor = 32767.0;
  for (int k = 0; k <= RandomStream::kMaxInt; ++k) {
    const double u = k / divisor;
    const double s = 2 * u - 1;
    ASSERT_TRUE(same_bits(fringe::detail::unit_of(k), u)) << k;
    ASSERT_TRUE(same_bits(fringe::detail::signed_unit_of(k), s)) << k;
  }
  static_assert(fringe::detail::unit_of(32767) == 1.0 && fringe::detail::unit_of(0) == 0.0);
  static_assert(fringe::detail::signed_unit_of(16384) == 2 * (16384 / 32767.0) - 1);
  static_assert(RandomStream(1).unit() == 41 / 32767.0);  // a draw in a constant evaluation
}

TEST(RandomStream, BothEndsOfTheUnitIntervalAreReachable) {
  // The full period is 2^32; 0 and 32767 both occur within a few hundred thousand draws.
  RandomStream rng;
  bool zero = false, one = false;
  for (int k = 0; k < 2000000 && !(zero && one); ++k) {
    const double u = rng.unit();
    zero = zero || u == 0.0;
    one = one || u == 1.0;
  }
  EXPECT_TRUE(zero);
  EXPECT_TRUE(one);
}

TEST(RandomStream, RestoringAStateReplaysTheDraws) {
  RandomStream rng(12345);
  const std::uint32_t saved = rng.state();
  const int first = rng.next_int();
  const int second = rng.next_int();
  rng.set_state(saved);
  EXPECT_EQ(rng.next_int(), first);
  EXPECT_EQ(rng.next_int(), second);
}

TEST(RandomStream, DrawsBetweenCountsConsumedIntegers) {
  RandomStream start(7);
  RandomStream later = start;
  for (int k = 0; k < 123; ++k) later.next_int();
  EXPECT_EQ(fringe::draws_between(start, later), 123);
  EXPECT_EQ(fringe::draws_between(start, start), 0);
  EXPECT_EQ(fringe::draws_between(later, start, 1000), -1);
}

TEST(RandomStream, ProcessStreamIsOneSharedObject) {
  EXPECT_EQ(&fringe::process_stream(), &fringe::process_stream());
}

}  // namespace
