// The random stream of the optimizer: integers 0..32767 from a fixed start, and the three
// kinds of draw built on them. Every draw of any kind consumes exactly one integer, and the
// order in which a routine draws is part of what that routine computes.
#pragma once

#include <fringe/detail/exact.hpp>

#include <concepts>
#include <cstdint>
#include <random>
#include <string_view>
#include <type_traits>

#include <fringe/detail/draw_tables.hpp>

namespace fringe {

namespace detail {
// k / 32767.0 and 2 * (k / 32767.0) - 1 for an integer k in [0, 32767]: the tables at run
// time, the expressions themselves in a constant evaluation. The same doubles either way.
constexpr double unit_of(int k) noexcept {
  if (std::is_constant_evaluated()) return k / 32767.0;
  return kDrawTables.unit[static_cast<unsigned>(k)];
}
constexpr double signed_unit_of(int k) noexcept {
  if (std::is_constant_evaluated()) return 2 * (k / 32767.0) - 1;
  return kDrawTables.signed_unit[static_cast<unsigned>(k)];
}
}  // namespace detail

// The splitmix64 finaliser (z ^= z >> 30; z *= 0xBF58476D1CE4E5B9; z ^= z >> 27;
// z *= 0x94D049BB133111EB; z ^= z >> 31, modulo 2^64): a bijection of 64-bit words that spreads
// every input bit over the output (Steele, Lea and Flood, "Fast splittable pseudorandom number
// generators", OOPSLA 2014).
constexpr std::uint64_t splitmix64_mix(std::uint64_t z) noexcept {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// splitmix64's increment, the odd number nearest 2^64 over the golden ratio.
inline constexpr std::uint64_t kSplitmix64Increment = 0x9E3779B97F4A7C15u;

// One step of splitmix64 from `z`: the increment, then the finaliser. The seeds of runs and of
// other algorithms are mixed with it.
constexpr std::uint64_t splitmix64(std::uint64_t z) noexcept {
  return splitmix64_mix(z + kSplitmix64Increment);
}

// FNV-1a, 64 bits, of `bytes` (each byte xored in, then a multiplication by the prime
// 0x100000001b3, modulo 2^64), continuing from `hash`: the offset basis 0xcbf29ce484222325 by
// default. The seed mixes, the instance keys and the checksums of journals and shards hash
// with it.
constexpr std::uint64_t fnv1a64(std::string_view bytes,
                                std::uint64_t hash = 0xcbf29ce484222325u) noexcept {
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return hash;
}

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
  constexpr double unit() noexcept { return detail::unit_of(next_int()); }
  // Signed draw: 2 * unit() - 1, in [-1, 1], never exactly 0 (32767 is odd).
  // Consumes one integer.
  constexpr double signed_unit() noexcept { return detail::signed_unit_of(next_int()); }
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

// What a run draws from: RandomStream (the model's generator, the default everywhere) or
// Mt64Stream (a long period). Integers in [0, 32767] and the three kinds of draw built on
// them, each consuming one integer, and a way to consume n integers unread.
template <class S>
concept DrawStream = requires(S s, int n) {
  { s.next_int() } -> std::same_as<int>;
  { s.unit() } -> std::same_as<double>;
  { s.signed_unit() } -> std::same_as<double>;
  { s.index(n) } -> std::same_as<int>;
  s.advance(S::advance_of(n));
};

// The one process-wide stream, never seeded: every execution of a program draws the same
// sequence. Used by every routine that is not handed a stream of its own. Not thread-safe:
// threads give each run a RandomStream of its own instead.
RandomStream& process_stream() noexcept;

// Number of draws that take `from` to `to` (at most `limit`); -1 if `to` is not reached
// within `limit` draws. For tests and diagnostics that count what a routine consumed. O(32).
long long draws_between(RandomStream from, RandomStream to, long long limit = 1LL << 26);

// The generator's 2^32 states form one cycle (the increment is odd and the multiplier - 1 a
// multiple of 4), so every state reaches every other: the number of draws, in [0, 2^32),
// that takes `from` to `to`. O(32): found bit by bit, each bit of the distance fixed by the
// state's bits up to it, which repeat with period 2^(bit + 1).
std::uint32_t steps_between(RandomStream from, RandomStream to) noexcept;

// Integers of the cycle that two stretches of draws both consume: `a_draws` draws from state
// `a` and `b_draws` from state `b` (each 0 .. 2^32). Runs started at points of the one cycle
// repeat each other's draws over exactly this many integers; 0 means they share none.
long long overlapping_draws(RandomStream a, long long a_draws, RandomStream b,
                            long long b_draws) noexcept;

// A stream with a long period: std::mt19937_64 (specified bit for bit by the C++ standard,
// period 2^19937 - 1) feeding the same kinds of draw as RandomStream. next_int() is the top
// 15 bits of one 64-bit output, in [0, 32767] like RandomStream's, so unit(), signed_unit()
// and index() take the same values from it by the same formulas, and a run behaves the same
// way on it. Every draw consumes one output. Large (about 2.5 kB): pass it by reference.
class Mt64Stream {
 public:
  static constexpr int kMaxInt = 32767;

  // The engine seeded with `seed` (std::mt19937_64's own seeding from one value).
  explicit Mt64Stream(std::uint64_t seed = std::mt19937_64::default_seed) : engine_(seed) {}

  // An integer in [0, 32767]: the top 15 bits of the next output.
  int next_int() { return static_cast<int>(engine_() >> 49); }
  // As RandomStream's: next_int() / 32767.0, 2 * unit() - 1, next_int() % count.
  double unit() { return detail::unit_of(next_int()); }
  double signed_unit() { return detail::signed_unit_of(next_int()); }
  int index(int count) { return next_int() % count; }

  // Draws consumed at once, as RandomStream::Advance: here a count. advance() is O(n).
  struct Advance {
    unsigned long long count = 0;
  };
  static constexpr Advance advance_of(int n) noexcept {
    return {static_cast<unsigned long long>(n)};
  }
  void advance(Advance step) { engine_.discard(step.count); }

  // The engine, for saving its state (operator<< of the standard engines) or comparing.
  [[nodiscard]] const std::mt19937_64& engine() const noexcept { return engine_; }

  friend bool operator==(const Mt64Stream&, const Mt64Stream&) = default;

 private:
  std::mt19937_64 engine_;
};

}  // namespace fringe
