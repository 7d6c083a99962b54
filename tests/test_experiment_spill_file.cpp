// A spill file: bytes written whole at offsets read back as written, nothing left in the
// folder, and each failure one message naming the folder.
#include "experiment/spill_file.hpp"

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support.hpp"

namespace {

using namespace fringe::experiment;
using namespace fringe::test;

std::string message_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(SpillFile, BytesReadBackAsWrittenWhereverAndByWhoeverTheyWereWritten) {
  TempDir dir;
  const SpillFile file(dir.path().string());
  EXPECT_TRUE(dir.entries().empty());  // unlinked from the start
  // Blocks written out of order, by several threads at once, one past a gap, one empty.
  constexpr std::size_t kBlock = 100'003;
  constexpr int kBlocks = 8;
  std::vector<std::string> blocks;
  for (int b = 0; b < kBlocks; ++b) blocks.emplace_back(kBlock, static_cast<char>('a' + b));
  std::vector<std::thread> writers;
  for (int b = kBlocks - 1; b >= 0; --b) {
    writers.emplace_back([&, b] {
      file.write_at(blocks[static_cast<std::size_t>(b)].data(), kBlock,
                    static_cast<std::uint64_t>(b) * kBlock);
    });
  }
  for (std::thread& t : writers) t.join();
  file.write_at("tail", 4, kBlocks * kBlock + 5);
  file.write_at("", 0, 3);
  for (int b = 0; b < kBlocks; ++b) {
    std::string back(kBlock, '\0');
    file.read_at(back.data(), kBlock, static_cast<std::uint64_t>(b) * kBlock);
    EXPECT_EQ(back, blocks[static_cast<std::size_t>(b)]) << b;
  }
  std::string tail(9, '?');
  file.read_at(tail.data(), tail.size(), kBlocks * kBlock);
  EXPECT_EQ(tail, std::string(5, '\0') + "tail");
  // Bytes written again over the old ones replace them.
  file.write_at("XY", 2, 1);
  std::string head(4, '\0');
  file.read_at(head.data(), head.size(), 0);
  EXPECT_EQ(head, "aXYa");
  EXPECT_TRUE(dir.entries().empty());
}

TEST(SpillFile, FailuresNameTheFolder) {
  TempDir dir;
  const std::string missing = dir / "missing";
  EXPECT_EQ(message_of([&] { SpillFile file(missing); }),
            "cannot make a spill file in " + missing + ": No such file or directory");
  const SpillFile file(dir.path().string());
  file.write_at("abc", 3, 0);
  char into[4];
  const std::string cut = "the spill file in " + dir.path().string() + ": cut short";
  EXPECT_EQ(message_of([&] { file.read_at(into, 4, 0); }), cut);   // the file ends first
  EXPECT_EQ(message_of([&] { file.read_at(into, 1, 10); }), cut);  // wholly past its end
  EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
