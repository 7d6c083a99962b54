// The seed mix: building blocks and the start state of every run.
#include <fringe/objectives.hpp>

#include "experiment/seed_mix.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::experiment;
using namespace fringe::test;

// Fixed outputs for the hash and the mixer on their own. If these hold and the next test fails,
// the change lies in how run_start_state combines them.
TEST(SeedMix, BuildingBlocksMatchTheirPublishedValues) {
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
  // The last seed is 2^64 - 1, so a seed narrowed to fewer bits on the way would show up.
  const Case cases[] = {{1, "MF_f7", 0, 3119947697u},
                        {1, "MF_f7", 1, 606658903u},
                        {1, "MF_f7", 2, 1666981511u},
                        {42, "MV_f44", 7, 3606589850u},
                        {18446744073709551615ULL, "UF_f1", 123456789, 2940090784u}};
  for (const Case& c : cases) {
    EXPECT_EQ(run_start_state(c.seed, c.name, c.k), c.state)
        << c.seed << ' ' << c.name << ' ' << c.k;
  }
  // One input changes at a time, first the name and then the seed, with the run index held at 0.
  EXPECT_NE(run_start_state(1, "MF_f7", 0), run_start_state(1, "MF_f6", 0));
  EXPECT_NE(run_start_state(1, "MF_f7", 0), run_start_state(2, "MF_f7", 0));
}

}  // namespace
