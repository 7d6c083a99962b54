/*
 * Derives a run's 64-bit seed from the experiment seed, a name and a number k, and its 32-bit
 * start state from that.
 */
#include "cli/seed_mix.hpp"

namespace fringe::cli {

std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash) noexcept {
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::uint64_t run_seed(std::uint64_t seed, std::string_view name, std::uint64_t k) noexcept {
  char k_bytes[8];
  // Shifts put the low byte first whatever the machine's byte order: k = 258 gives 2, 1, then six
  // zeros.
  for (int i = 0; i < 8; ++i) k_bytes[i] = static_cast<char>((k >> (8 * i)) & 0xFFu);
  const std::uint64_t h = fnv1a64(std::string_view(k_bytes, 8), fnv1a64(name));
  return splitmix64(splitmix64(seed) ^ h);
}

std::uint32_t run_start_state(std::uint64_t seed, std::string_view name, std::uint64_t k) noexcept {
  return static_cast<std::uint32_t>(run_seed(seed, name, k));
}

}  // namespace fringe::cli
