// The seed mix: building blocks, the start state of every run and the seeds of the other
// algorithms' runs.
#include <cstdint>
#include <fringe/objectives.hpp>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "experiment/seed_mix.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::experiment;
using namespace fringe::test;

TEST(SeedMix, BuildingBlocksMatchTheirPublishedValues) {
  // The increment is added before the mixing, so an input of zero does not stay zero.
  EXPECT_EQ(splitmix64(0), 0xe220a8397b1dcdafULL);
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
}

TEST(SeedMix, StartStatesFollowTheDocumentedMix) {
  // Values computed independently from the description in experiment/seed_mix.hpp.
  struct Case {
    std::uint64_t seed;
    const char* name;
    std::uint64_t k;
    std::uint32_t state;
  };
  // The first three rows differ only in k; the last takes the largest 64-bit seed, so a seed
  // narrowed on the way would show.
  const Case cases[] = {{1, "MF_f7", 0, 3119947697u},
                        {1, "MF_f7", 1, 606658903u},
                        {1, "MF_f7", 2, 1666981511u},
                        {42, "MV_f44", 7, 3606589850u},
                        {18446744073709551615ULL, "UF_f1", 123456789, 2940090784u}};
  for (const Case& c : cases) {
    EXPECT_EQ(run_start_state(c.seed, c.name, c.k), c.state)
        << c.seed << ' ' << c.name << ' ' << c.k;
  }
  // Each of these two checks changes one input alone, first the name, then the seed.
  EXPECT_NE(run_start_state(1, "MF_f7", 0), run_start_state(1, "MF_f6", 0));
  EXPECT_NE(run_start_state(1, "MF_f7", 0), run_start_state(2, "MF_f7", 0));
}

TEST(AlgorithmSeeds, FollowTheDocumentedMix) {
  // FNV-1a over the bytes in one go: NAME, '/', ALGORITHM, k as 8 little-endian bytes.
  for (const auto& [name, algorithm, k, seed] :
       std::vector<std::tuple<std::string, std::string, std::uint64_t, std::uint64_t>>{
           {"MF_f7", "de", 0, 1},
           {"MV_f44", "random", 7, 0},
           {"UF_f1", "cmaes", 1ULL << 40, ~0ULL}}) {
    // The '/' marks where the name ends: without it "ab" with "c" and "a" with "bc" would hash the
    // same bytes.
    std::string bytes = name + "/" + algorithm;
    // Shifting puts the low byte first whatever the host's byte order. For k = 1 << 40 only i = 5
    // appends a 1; the zero bytes count too, so the hash must not stop at them.
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>((k >> (8 * i)) & 0xFF);
    EXPECT_EQ(algorithm_run_seed(seed, name, algorithm, k),
              splitmix64(splitmix64(seed) ^ fnv1a64(bytes)))
        << name << " " << algorithm;
  }
}

TEST(AlgorithmSeeds, DifferBetweenAlgorithmsRunsAndFunctions) {
  // The set drops duplicates, so a single shared seed leaves it smaller than the 400 expected
  // below.
  std::set<std::uint64_t> seen;
  for (const char* algorithm : {"de", "pso", "random", "sade"}) {
    for (const char* name : {"MF_f7", "MF_f21"}) {
      for (std::uint64_t k = 0; k < 50; ++k) seen.insert(algorithm_run_seed(1, name, algorithm, k));
    }
  }
  EXPECT_EQ(seen.size(), 4u * 2u * 50u);
}

}  // namespace
