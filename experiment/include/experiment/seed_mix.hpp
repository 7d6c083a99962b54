// Where each run of an experiment starts its random stream.
//
// Run k of an experiment on objective NAME with seed S starts its fringe::RandomStream at
// (NAME here is the stream name of experiment/problems.hpp: the function's name for instance
// 0 of a model function, "rastrigin:10:3" for n = 10, instance 3 of a scalable one)
//
//   h     = FNV-1a-64 over the bytes of NAME, then over the 8 bytes of k (least significant
//           byte first), from the offset basis 0xcbf29ce484222325 with prime 0x100000001b3
//   state = low 32 bits of splitmix64(splitmix64(S) ^ h)
//
// where splitmix64(z) adds 0x9e3779b97f4a7c15 to z and then applies the finaliser
// z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9; z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
// z ^ (z >> 31), all modulo 2^64. The state depends on nothing else, so a run gives the same
// result whichever thread runs it, in whatever order, in `run` or in `campaign`.
#pragma once

#include <cstdint>
#include <fringe/random.hpp>
#include <string_view>

namespace fringe::experiment {

// One step of splitmix64 (increment, then finaliser), as described above: the library's.
using ::fringe::splitmix64;

// FNV-1a-64 of `bytes`, continuing from `hash` (the offset basis by default): the library's.
using ::fringe::fnv1a64;

// The 64 bits of the mix above before its low 32 are taken: the seed of run `k`'s
// Mt64Stream when the runs draw from the long-period generator.
std::uint64_t run_seed(std::uint64_t seed, std::string_view name, std::uint64_t k) noexcept;

// The seed of run k of algorithm `algorithm` (not ydse) on `name`: splitmix64(splitmix64(seed)
// ^ h), h = FNV-1a-64 over the bytes of name, '/', the bytes of algorithm, then k as 8 bytes,
// least significant first (all 64 bits; the algorithm splits them).
std::uint64_t algorithm_run_seed(std::uint64_t seed, std::string_view name,
                                 std::string_view algorithm, std::uint64_t k) noexcept;

// The start state of run `k` on objective `name` with seed `seed`, by the mix above.
std::uint32_t run_start_state(std::uint64_t seed, std::string_view name, std::uint64_t k) noexcept;

// The mix above in one line, for manifests.
inline constexpr std::string_view kSeedMixDescription =
    "state = low32(splitmix64(splitmix64(seed) ^ fnv1a64(name bytes, then k as 8 "
    "little-endian bytes))); name = the function's name for instance 0 of a model function, "
    "else NAME:n:instance; with --generator mt64 the Mt64Stream's seed is the 64 bits before "
    "low32";

}  // namespace fringe::experiment
