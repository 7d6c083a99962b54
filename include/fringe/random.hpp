// The random stream of the optimizer: integers 0..32767 from a fixed start, and the three
// kinds of draw built on them. Every draw of any kind consumes exactly one integer, and the
// order in which a routine draws is part of what that routine computes.
#pragma once

#include <fringe/detail/exact.hpp>

#include <cstdint>

namespace fringe {

// Linear congruential generator state = state*214013 + 2531011 (mod 2^32), output
// (state >> 16) & 0x7FFF: the integer generator of the C libraries whose integers stop at
// 32767, so runs reproduce draw for draw what the model produces there. A stream is a
// plain value: copy it to fork, compare states to tell how many draws were taken.
class RandomStream {
 public:
  static constexpr std::uint32_t kStartState = 1;  // the fixed start of an unseeded stream
  static constexpr int kMaxInt = 32767;

  constexpr RandomStream() noexcept = default;
  constexpr explicit RandomStream(std::uint32_t state) noexcept : state_(state) {}

  // An integer in [0, 32767]. Consumes one integer.
  constexpr int next_int() noexcept {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFFu);
  }
  // Unit draw: next_int() / 32767.0, in [0, 1], both ends possible. Consumes one integer.
  constexpr double unit() noexcept { return next_int() / 32767.0; }
  // Signed draw: 2 * unit() - 1, in [-1, 1], never exactly 0 (32767 is odd).
  // Consumes one integer.
  constexpr double signed_unit() noexcept { return 2 * unit() - 1; }
  // Index draw: next_int() % count, in [0, count). Needs count >= 1. Consumes one integer.
  constexpr int index(int count) noexcept { return next_int() % count; }

  // What n consecutive integers do to the state (state*multiplier + increment, mod 2^32),
  // so that draws whose values are not needed can be consumed at once.
  struct Advance {
    std::uint32_t multiplier = 1;
    std::uint32_t increment = 0;
  };
  // The Advance of n >= 0 integers. O(n): compute it once, use it many times.
  static constexpr Advance advance_of(int n) noexcept {
    Advance step;
    for (int k = 0; k < n; ++k) {
      step.multiplier *= 214013u;
      step.increment = step.increment * 214013u + 2531011u;
    }
    return step;
  }
  // Consumes the integers `step` stands for, leaving the stream exactly where as many calls
  // of next_int() would. O(1).
  constexpr void advance(Advance step) noexcept {
    state_ = state_ * step.multiplier + step.increment;
  }

  // The generator state; restoring a saved state replays the same draws.
  [[nodiscard]] constexpr std::uint32_t state() const noexcept { return state_; }
  constexpr void set_state(std::uint32_t state) noexcept { state_ = state; }

  friend constexpr bool operator==(const RandomStream&, const RandomStream&) = default;

 private:
  std::uint32_t state_ = kStartState;
};

// The one process-wide stream, never seeded: every execution of a program draws the same
// sequence. Used by every routine that is not handed a stream of its own. Not thread-safe:
// threads give each run a RandomStream of its own instead.
RandomStream& process_stream() noexcept;

// Number of draws that take `from` to `to` (at most `limit`); -1 if `to` is not reached
// within `limit` draws. For tests and diagnostics that count what a routine consumed.
long long draws_between(RandomStream from, RandomStream to, long long limit = 1LL << 26);

}  // namespace fringe
