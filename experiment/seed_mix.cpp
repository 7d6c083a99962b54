/*
 * Derives each run's seed purely from the experiment's seed, the names and the run's index, so a
 * run can be repeated alone or in another order.
 */
#include "experiment/seed_mix.hpp"

namespace fringe::experiment {

namespace {

// FNV-1a-64 over k as 8 bytes, least significant first, continuing from `hash`.
std::uint64_t hash_index(std::uint64_t k, std::uint64_t hash) noexcept {
  char k_bytes[8];
  // Shifting fixes the byte order on every machine: k = 258 gives 2, 1, then six zeros.
  for (int i = 0; i < 8; ++i) k_bytes[i] = static_cast<char>((k >> (8 * i)) & 0xFFu);
  return fnv1a64(std::string_view(k_bytes, 8), hash);
}

}  // namespace

std::uint64_t run_seed(std::uint64_t seed, std::string_view name, std::uint64_t k) noexcept {
  return splitmix64(splitmix64(seed) ^ hash_index(k, fnv1a64(name)));
}

std::uint64_t algorithm_run_seed(std::uint64_t seed, std::string_view name,
                                 std::string_view algorithm, std::uint64_t k) noexcept {
  // Read from the inside out: name, "/", algorithm, then k. The separator keeps "ab" with "c"
  // apart from "a" with "bc".
  const std::uint64_t h = hash_index(k, fnv1a64(algorithm, fnv1a64("/", fnv1a64(name))));
  return splitmix64(splitmix64(seed) ^ h);
}

std::uint32_t run_start_state(std::uint64_t seed, std::string_view name, std::uint64_t k) noexcept {
  // Keeps the low 32 bits of the seed.
  return static_cast<std::uint32_t>(run_seed(seed, name, k));
}

}  // namespace fringe::experiment
