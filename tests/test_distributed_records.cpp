// Records: the lines put at their positions from several threads read back as they were
// put, the spill file gone from its folder from the start, and a file that cannot be made
// or written named in one line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <csignal>
#include <stdexcept>
#include <thread>

#include "distributed/records.hpp"
#include "support.hpp"

namespace fd = fringe::distributed;
using fringe::test::TempDir;

namespace {

// Line p of a store of `count`: lengths from empty to longer than a page, every byte value.
std::string line_at(std::size_t p) {
  std::string line;
  const std::size_t length = p % 7 == 0 ? 0 : (p * 37) % 9000;
  for (std::size_t i = 0; i < length; ++i) line += static_cast<char>((p * 131 + i * 7) % 256);
  return line;
}

}  // namespace

TEST(Records, LinesPutOutOfOrderFromSeveralThreadsReadBackAsPut) {
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{997}}) {
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::to_string(count) + " positions, " + std::to_string(threads) + " threads");
      TempDir dir;
      fd::Records records(count, dir.path().string());
      EXPECT_TRUE(dir.entries().empty());  // unlinked as soon as made
      {
        std::vector<std::jthread> pool;
        for (unsigned t = 0; t < threads; ++t) {
          pool.emplace_back([&, t] {
            // Each thread its own positions, from the top down.
            for (std::size_t p = count; p-- > 0;) {
              if (p % threads == t) records.put(p, line_at(p));
            }
          });
        }
      }
      fd::Records moved = std::move(records);
      ASSERT_EQ(moved.size(), count);
      for (std::size_t p = 0; p < count; ++p) {
        ASSERT_TRUE(moved.has(p));
        ASSERT_EQ(moved[p], line_at(p)) << p;
      }
      EXPECT_TRUE(dir.entries().empty());
    }
  }
}

TEST(Records, GrowsToTakeLaterPositionsAndRefusesOnesNotPut) {
  TempDir dir;
  fd::Records records(0, dir.path().string());
  for (const std::size_t p : {std::size_t{5}, std::size_t{2}, std::size_t{40}}) {
    records.grow(p + 1);
    records.put(p, "record " + std::to_string(p));
  }
  // Read back between puts: a line still waiting to be written, and one in a part of the
  // file read before it grew.
  fd::Records mixed(300, dir.path().string());
  for (std::size_t p = 0; p < mixed.size(); ++p) {
    mixed.put(p, line_at(p + 1));
    for (const std::size_t q : {p / 2, p}) ASSERT_EQ(mixed[q], line_at(q + 1)) << p << " " << q;
  }
  records.grow(3);  // never shrinks
  EXPECT_EQ(records.size(), 41u);
  EXPECT_EQ(records[2], "record 2");
  EXPECT_EQ(records[40], "record 40");
  EXPECT_FALSE(records.has(3));
  EXPECT_THROW((void)records[3], std::runtime_error);
  EXPECT_THROW((void)records[41], std::out_of_range);
}

TEST(Records, AFileThatCannotBeMadeOrWrittenIsNamedInOneLine) {
  TempDir dir;
  const std::string missing = dir / "missing";
  try {
    fd::Records records(3, missing);
    ADD_FAILURE() << "made a spill file in a missing folder";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot make a spill file in " + missing + ": No such file or directory");
  }
  // A file that may not grow past 4 KiB: a full disk as far as the store can tell.
  fd::Records records(2, dir.path().string());
  records.put(0, "short");
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit kept = limit;
  limit.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::string what;
  try {
    records.put(1, std::string(std::size_t{1} << 17, 'x'));  // more than one write's chunk
  } catch (const std::runtime_error& e) {
    what = e.what();
  }
  setrlimit(RLIMIT_FSIZE, &kept);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(what, "the spill file in " + dir.path().string() + ": File too large");
  // The store is then spent: what it held is not given as if whole.
  EXPECT_THROW((void)records[0], std::runtime_error);
  EXPECT_THROW(records.put(1, "x"), std::runtime_error);
}
