#include <fringe/random.hpp>

namespace fringe {

namespace detail {
namespace {
constexpr DrawTables draw_tables() {
  DrawTables t{};
  for (int k = 0; k < kDrawValues; ++k) {
    t.unit[static_cast<unsigned>(k)] = k / 32767.0;
    t.signed_unit[static_cast<unsigned>(k)] = 2 * (k / 32767.0) - 1;
  }
  return t;
}
}  // namespace
// Constant data computed by the compiler (see draw_tables.hpp), placed in read-only memory.
constinit const DrawTables kDrawTables = draw_tables();
}  // namespace detail

namespace {
RandomStream the_process_stream;  // the model's one global: the unseeded C-library stream
}  // namespace

RandomStream& process_stream() noexcept { return the_process_stream; }

long long draws_between(RandomStream from, RandomStream to, long long limit) {
  const long long n = steps_between(from, to);
  return n <= limit ? n : -1;
}

std::uint32_t steps_between(RandomStream from, RandomStream to) noexcept {
  // Bit k of the state after n draws depends only on the bits of n up to k; the step that
  // fixes bit k is a jump of 2^k draws, whose (multiplier, increment) is squared from the
  // previous bit's.
  std::uint32_t state = from.state();
  const std::uint32_t target = to.state();
  std::uint32_t multiplier = 214013u;
  std::uint32_t increment = 2531011u;
  std::uint32_t distance = 0;
  for (std::uint32_t bit = 1; state != target; bit <<= 1) {
    if ((state & bit) != (target & bit)) {
      state = state * multiplier + increment;
      distance |= bit;
    }
    increment = (multiplier + 1) * increment;
    multiplier *= multiplier;
  }
  return distance;
}

long long overlapping_draws(RandomStream a, long long a_draws, RandomStream b,
                            long long b_draws) noexcept {
  constexpr long long kCycle = 1LL << 32;
  if (a_draws <= 0 || b_draws <= 0) return 0;
  a_draws = a_draws < kCycle ? a_draws : kCycle;
  b_draws = b_draws < kCycle ? b_draws : kCycle;
  // On the cycle counted from a: a covers [0, a_draws), b covers [d, d + b_draws), and
  // both again one cycle later, so b's stretch meets a's there and one cycle back.
  const long long d = steps_between(a, b);
  const auto shared = [](long long lo1, long long hi1, long long lo2, long long hi2) {
    const long long lo = lo1 > lo2 ? lo1 : lo2;
    const long long hi = hi1 < hi2 ? hi1 : hi2;
    return hi > lo ? hi - lo : 0;
  };
  const long long total = shared(0, a_draws, d, d + b_draws) +
                          shared(kCycle, kCycle + a_draws, d, d + b_draws);
  return total < kCycle ? total : kCycle;
}

}  // namespace fringe
