// The generator a run draws from: the model's LCG, whose runs share one cycle of 2^32 states,
// or the long-period Mt64Stream; the overlap the tool measures and warns of, and the
// generator in records and replays (the built program: FRINGE_CLI_PATH).
#include <fringe/random.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "experiment/generator.hpp"
#include "experiment/seed_mix.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::experiment;
using namespace fringe::test;

using nlohmann::json;

// The state `draws` draws after `state`.
std::uint32_t after(std::uint32_t state, int draws) {
  RandomStream s(state);
  for (int i = 0; i < draws; ++i) s.next_int();
  return s.state();
}

// The state `draws` draws before `state`: the LCG run backwards, state = (state - c) / a,
// dividing by a through its inverse modulo 2^32 (Newton's iteration, each step doubling the
// correct low bits).
std::uint32_t before(std::uint32_t state, int draws) {
  std::uint32_t inverse = 214013u;
  for (int i = 0; i < 5; ++i) inverse *= 2u - 214013u * inverse;
  for (int i = 0; i < draws; ++i) state = (state - 2531011u) * inverse;
  return state;
}

// The state `draws` draws after state 0, by squaring the step (a few dozen products, where
// drawing would take up to 2^32 steps).
std::uint32_t jumped(std::uint64_t draws) {
  std::uint32_t state = 0, multiplier = 214013u, increment = 2531011u;
  for (; draws != 0; draws >>= 1) {
    if ((draws & 1) != 0) state = state * multiplier + increment;
    increment = (multiplier + 1) * increment;
    multiplier *= multiplier;
  }
  return state;
}

TEST(Generator, NamesReadBack) {
  for (const Generator g : {Generator::lcg, Generator::mt64}) {
    EXPECT_EQ(parse_generator(generator_name(g)), g);
  }
  EXPECT_FALSE(parse_generator("LCG"));
  EXPECT_FALSE(parse_generator(""));
}

TEST(Generator, CycleOverlapCountsTheRunsThatShareDraws) {
  const std::uint32_t a = 12345;
  struct Case {
    const char* what;
    std::vector<CycleStretch> runs;
    long long sharing;
    std::optional<std::pair<std::size_t, std::size_t>> pair;  // the two named
  };
  using Pair = std::pair<std::size_t, std::size_t>;
  const Case cases[] = {
      {"apart", {{a, after(a, 100)}, {after(a, 100), after(a, 200)}}, 0, {}},
      {"touching is not sharing", {{after(a, 100), after(a, 200)}, {a, after(a, 100)}}, 0, {}},
      {"one draw in common", {{a, after(a, 100)}, {after(a, 99), after(a, 150)}}, 2, Pair{0, 1}},
      {"one inside another",
       {{after(a, 5000), after(a, 5001)}, {a, after(a, 1000)}, {after(a, 10), after(a, 20)}},
       2,
       Pair{1, 2}},
      {"the same start", {{a, after(a, 3)}, {a, after(a, 3)}}, 2, Pair{0, 1}},
      {"chained",
       {{a, after(a, 50)}, {after(a, 40), after(a, 90)}, {after(a, 80), after(a, 120)}},
       3,
       Pair{0, 1}},
      {"nothing drawn", {{a, a}, {a, after(a, 10)}}, 0, {}},
  };
  const auto name = [](std::size_t k) { return "run " + std::to_string(k); };
  for (const Case& c : cases) {
    const CycleOverlap overlap = cycle_overlap(c.runs);
    EXPECT_EQ(overlap.sharing, c.sharing) << c.what;
    EXPECT_EQ(overlap.pair, c.pair) << c.what;
    // Said exactly when two runs share a draw, naming two that do.
    const std::string warning = overlap_warning(overlap, name);
    EXPECT_EQ(warning.empty(), c.sharing == 0) << c.what << ": " << warning;
    if (c.pair) {
      EXPECT_NE(warning.find("here " + std::to_string(c.sharing) + " of them do (run " +
                             std::to_string(c.pair->first) + " and run " +
                             std::to_string(c.pair->second) + ")."),
                std::string::npos)
          << warning;
    }
  }
  // A stretch that wraps past state 0 (where positions on the cycle are counted from) meets
  // one that starts at 0.
  const std::vector<CycleStretch> wrap{{before(0, 5), after(0, 5)}, {0, after(0, 2)}};
  EXPECT_EQ(cycle_overlap(wrap).sharing, 2);
  const std::vector<CycleStretch> apart{{before(0, 5), 0}, {0, after(0, 2)}};
  EXPECT_EQ(cycle_overlap(apart).sharing, 0);

  // The likelihood for random starts: 1000 runs of 44000 draws overlap almost surely, 10 of
  // 1000 draws almost never.
  std::vector<CycleStretch> many, few;
  for (std::uint32_t k = 0; k < 1000; ++k) {
    const std::uint32_t s = run_start_state(1, "MF_f7", k);
    many.push_back({s, after(s, 44000)});
    if (k < 10) few.push_back({s, after(s, 1000)});
  }
  const CycleOverlap most = cycle_overlap(many);
  EXPECT_NEAR(most.mean_draws, 44000, 1e-9);
  EXPECT_GT(most.probability, 0.99);
  EXPECT_GT(most.sharing, 0) << "1000 runs of 44000 draws on a cycle of 2^32 do meet";
  EXPECT_NE(
      overlap_warning(most, name).find("here " + std::to_string(most.sharing) + " of them do"),
      std::string::npos)
      << overlap_warning(most, name);
  // The two it names do share draws.
  ASSERT_TRUE(most.pair);
  const CycleStretch& x = many[most.pair->first];
  const CycleStretch& y = many[most.pair->second];
  EXPECT_GT(overlapping_draws(RandomStream(x.start), 44000, RandomStream(y.start), 44000), 0);
  const CycleOverlap rare = cycle_overlap(few);
  EXPECT_EQ(rare.sharing, 0);
  EXPECT_LT(rare.probability, 1e-4);
  EXPECT_EQ(overlap_warning(rare, name), "");
  // Runs that were likely to meet but did not: nothing to warn of. 100 runs of 2^32 / 200
  // draws, each starting where the one before it started plus 2^32 / 100: the chance for
  // random starts is all but 1, the runs share no draw.
  std::vector<CycleStretch> spread;
  const std::uint64_t gap = (std::uint64_t{1} << 32) / 100, length = gap / 2;
  for (std::uint64_t k = 0; k < 100; ++k) {
    spread.push_back({jumped(k * gap), jumped(k * gap + length)});
  }
  const CycleOverlap likely = cycle_overlap(spread);
  EXPECT_GT(likely.probability, 0.99);
  EXPECT_EQ(likely.sharing, 0);
  EXPECT_EQ(overlap_warning(likely, name), "");
  // One of them moved onto the next one's stretch: now two do.
  spread[7] = {jumped(8 * gap + 5), jumped(8 * gap + 5 + length)};
  const CycleOverlap met = cycle_overlap(spread);
  EXPECT_EQ(met.sharing, 2);
  EXPECT_EQ(met.pair, (std::pair<std::size_t, std::size_t>{7, 8}));
  EXPECT_NE(overlap_warning(met, name).find("here 2 of them do (run 7 and run 8)"),
            std::string::npos)
      << overlap_warning(met, name);
}

TEST(Generator, TheToolWarnsOfOverlapOnTheLcgAndNotOnMt64) {
  const TempDir dir;
  const std::string common = " --runs 1000 --np 10 --iters 300 --jobs 8 --quiet --format csv";
  const Outcome lcg = fringe_cli(dir, "run UV_f16" + common);
  ASSERT_EQ(lcg.status, 0) << lcg.err;
  EXPECT_TRUE(starts_with(lcg.err, "fringe: warning: the model's generator has 2^32 states"))
      << lcg.err;
  EXPECT_EQ(std::count(lcg.err.begin(), lcg.err.end(), '\n'), 1) << lcg.err;
  const Outcome mt = fringe_cli(dir, "run UV_f16 --generator mt64" + common);
  ASSERT_EQ(mt.status, 0) << mt.err;
  EXPECT_EQ(mt.err, "");
  // Every run its own seed, from the seed mix's 64 bits.
  std::set<std::string> seeds;
  for (const std::string& line : csv_records(mt.out)) {
    if (starts_with(line, "UV_f16,")) seeds.insert(split(line)[4]);
  }
  EXPECT_EQ(seeds.size(), 1000u);
  EXPECT_EQ(seeds.count(std::to_string(run_seed(1, "UV_f16", 0))), 1u);
}

TEST(Generator, RecordsNameItAndReplayReproducesIt) {
  const TempDir dir;
  ASSERT_EQ(fringe_cli(dir,
                       "campaign --objectives MF_f7,rastrigin --dims 2 --instances 0-1 --runs 3 "
                       "--iters 60 --generator mt64 --seed 5 --out r.json --quiet")
                .status,
            0);
  ASSERT_EQ(
      fringe_cli(dir, "run sphere --dim 3 --runs 2 --iters 60 --generator mt64 --out r.csv").status,
      0);
  const json doc = json::parse(read_file(dir / "r.json"));
  EXPECT_EQ(doc["settings"]["generator"], "mt64");
  ASSERT_EQ(doc["runs"].size(), 4u * 3);
  for (const json& r : doc["runs"]) {
    // Each run names the generator's seed, the 64 bits of its start state.
    EXPECT_EQ(r["parameters"]["mt64 seed"], std::to_string(r["start_state"].get<std::uint64_t>()));
    EXPECT_FALSE(r["parameters"].contains("stream state"));
  }
  EXPECT_EQ(doc["runs"][1]["start_state"], run_seed(5, "MF_f7", 1));
  EXPECT_NE(read_file(dir / "r.csv").find("# setting,generator,mt64\n"), std::string::npos);
  EXPECT_NE(read_file(dir / "r.csv").find(",instance,0,generator,mt64,"), std::string::npos);
  for (const char* args :
       {"replay r.json --objective rastrigin --instance 1 --run 2",
        "replay r.json --objective MF_f7 --instance 0 --run 0", "replay r.csv --run 1"}) {
    const Outcome o = fringe_cli(dir, args);
    EXPECT_EQ(o.status, 0) << args << ": " << o.err;
    EXPECT_NE(o.out.find("reproduced bit for bit"), std::string::npos) << args;
  }
  // The same record read as the LCG's, or with another seed, does not match.
  struct Tamper {
    const char* what;
    std::function<void(json&)> change;
    int status;
  };
  // The runs by function, then run: rastrigin's instance 0 first at 6.
  ASSERT_EQ(doc["runs"][6]["function"], "rastrigin");
  ASSERT_EQ(doc["runs"][6]["instance"], 0);
  ASSERT_EQ(doc["runs"][6]["run"], 0);
  const Tamper tampers[] = {
      {"generator", [](json& d) { d["settings"]["generator"] = "lcg"; }, 2},
      {"seed", [](json& d) { d["runs"][6]["start_state"] = 1; }, 1},
  };
  for (const Tamper& t : tampers) {
    json copy = doc;
    t.change(copy);
    write_file(dir / "t.json", copy.dump());
    const Outcome o = fringe_cli(dir, "replay t.json --objective rastrigin --instance 0 --run 0");
    EXPECT_EQ(o.status, t.status) << t.what << ": " << o.err;
  }
}

TEST(Generator, BadGeneratorInputExitsWithStatusTwo) {
  const std::pair<const char*, const char*> cases[] = {
      {"run MF_f7 --generator xorshift", "--generator xorshift: expected lcg or mt64"},
      {"run MV_f44 --generator mt64",
       "--generator mt64: MV_f44 draws its noise from the model's generator"},
      {"run MF_f7 --np 32769",
       "--np 32769: must be at most 32768: index draws have 15 bits and cannot reach further "
       "ranks"},
      {"run sphere --np 32769 --generator mt64", "--np 32769: must be at most 32768"},
  };
  const TempDir dir;
  for (const auto& [args, message] : cases) {
    const Outcome o = fringe_cli(dir, std::string(args) + " --out r.json");
    EXPECT_EQ(o.status, 2) << args;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << args << ": " << o.err;
    EXPECT_NE(o.err.find(message), std::string::npos) << args << ": " << o.err;
    EXPECT_TRUE(dir.entries().empty()) << args;
  }
}

}  // namespace
