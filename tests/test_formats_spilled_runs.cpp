// The runs a comparison keeps on disk and reads back a (function, dimension) group at a time:
// every figure of the comparison's text is that of the runs held in memory, to the byte,
// whatever order the runs come in and however the chunks fall; nothing is left in the
// folder; a file that cannot be made or written is named in one line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formats/comparison_reporters.hpp"
#include "formats/spilled_runs.hpp"
#include "tests/support.hpp"

namespace fringe::formats {
namespace {

using compare::RunEntry;
using compare::RunGroup;
using test::TempDir;

// A comparison of `algorithms` on `functions` x `dims` x `instances`, `runs` runs each, their
// traces drawn from `seed`: some reach 1e-8, some stop early, some never improve.
std::vector<RunEntry> campaign(int algorithms, int functions, std::vector<int> dims, int instances,
                               int runs, unsigned seed) {
  std::mt19937_64 draw(seed);
  std::vector<RunEntry> entries;
  for (int a = 0; a < algorithms; ++a) {
    for (int f = 1; f <= functions; ++f) {
      for (const int dim : dims) {
        for (int k = 1; k <= instances; ++k) {
          auto group = std::make_shared<RunGroup>();
          group->algorithm = std::string("alg").append(std::to_string(a));
          group->function = std::string("f").append(std::to_string(f));
          group->function_id = f;
          group->dim = dim;
          group->instance = k;
          group->known_minimum = 0.5 * f;
          group->budget = 1000LL * dim;
          for (int r = 0; r < runs; ++r) {
            RunEntry e;
            e.group = group;
            e.evaluations =
                group->budget - static_cast<long long>(draw() % 3 == 0 ? draw() % 500 : 0);
            double error = std::ldexp(1.0, static_cast<int>(draw() % 10));
            long long at = 0;
            const int steps = static_cast<int>(draw() % 60);
            for (int s = 0; s < steps && at < e.evaluations; ++s) {
              at += 1 + static_cast<long long>(draw() % 97);
              error *= 0.05 + 0.9 * static_cast<double>(draw() % 1000) / 1000;
              if (at <= e.evaluations) e.trace.push_back({at, group->known_minimum + error});
            }
            e.best_value = e.trace.empty() ? 1e300 : e.trace.back().best;
            entries.push_back(std::move(e));
          }
        }
      }
    }
  }
  return entries;
}

std::string text_of(const compare::RunGroups& runs, bool cocopp) {
  const std::vector<double> ladder{100, 1, 1e-2, 1e-4, 1e-8};
  return comparison_text("heading", runs, 1e-4, ladder, cocopp);
}

TEST(SpilledRuns, GivesTheTextOfTheRunsHeldInMemoryInAnyOrderAndChunking) {
  struct Case {
    int algorithms, functions;
    std::vector<int> dims;
    int instances, runs;
    std::size_t chunk;
    std::uint64_t pending;
  };
  const Case cases[] = {
      {1, 1, {2}, 1, 1, 64 * 1024, 8u << 20},    // one run
      {2, 3, {2, 5}, 2, 7, 1, 1},                // every run a chunk, written at once
      {3, 4, {2, 3, 10}, 3, 11, 512, 4096},      // chunks by size and by the whole
      {4, 2, {40}, 5, 20, 64 * 1024, 8u << 20},  // nothing written until read
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    const std::vector<RunEntry> runs =
        campaign(c.algorithms, c.functions, c.dims, c.instances, c.runs, seed++);
    // Handed over shuffled, each with its place in the held order.
    std::vector<std::size_t> order(runs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937_64(seed));
    TempDir dir;
    SpilledRuns spilled(dir.path().string(), c.chunk, c.pending);
    for (const std::size_t i : order) spilled.put(runs[i], {i / 1000, i % 1000});
    EXPECT_EQ(spilled.size(), static_cast<long long>(runs.size()));
    const compare::HeldRunGroups held(runs);
    EXPECT_EQ(spilled.algorithms(), held.algorithms());
    for (const bool cocopp : {false, true}) {
      const std::string expected = text_of(held, cocopp);
      EXPECT_EQ(text_of(spilled, cocopp), expected)
          << c.algorithms << " algorithms, chunk " << c.chunk;
      EXPECT_EQ(text_of(spilled, cocopp), expected) << "read twice";
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << "the spill file is unlinked";
  }
}

TEST(SpilledRuns, HandsOutEachGroupWhole) {
  const std::vector<RunEntry> runs = campaign(2, 3, {2, 7}, 2, 3, 9);
  TempDir dir;
  SpilledRuns spilled(dir.path().string(), 256, 1024);
  for (std::size_t i = 0; i < runs.size(); ++i) spilled.put(runs[i], {0, i});
  std::vector<std::pair<int, int>> seen;
  spilled.for_each([&](std::span<const RunEntry* const> group) {
    ASSERT_EQ(group.size(), 2u * 2u * 3u);
    for (const RunEntry* e : group) {
      EXPECT_EQ(e->function_id(), group.front()->function_id());
      EXPECT_EQ(e->dim(), group.front()->dim());
    }
    seen.emplace_back(group.front()->function_id(), group.front()->dim());
  });
  const std::vector<std::pair<int, int>> expected{{1, 2}, {1, 7}, {2, 2}, {2, 7}, {3, 2}, {3, 7}};
  EXPECT_EQ(seen, expected);
}

TEST(SpilledRuns, NamesAFolderItCannotUseAndAFileThatCannotGrow) {
  TempDir dir;
  try {
    SpilledRuns spilled(dir / "missing");
    ADD_FAILURE() << "made a spill file in a missing folder";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot make a spill file in " + (dir / "missing") + ": No such file or directory");
  }
  // A file size limit stands in for a full disk: the write fails as one on a full disk does.
  const std::vector<RunEntry> runs = campaign(1, 1, {2}, 1, 50, 3);
  SpilledRuns spilled(dir.path().string(), 1, 1);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 512;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  try {
    for (const RunEntry& e : runs) spilled.put(e, {0, 0});
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(message, "the spill file in " + dir.path().string() + ": File too large");
  EXPECT_EQ(message.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace fringe::formats
