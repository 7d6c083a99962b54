// Output files that appear whole or not at all.
#include "cli/atomic_file.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::cli;
using namespace fringe::test;

TEST(AtomicFile, AppearsWholeOnCommitAndNotAtAllOtherwise) {
  const TempDir dir;
  const std::string path = dir / "out.csv";
  {
    AtomicFile file(path);
    file.stream() << "half";
    // Nothing shows under the final name while the stream is still being written.
    EXPECT_FALSE(fs::exists(path));
  }
  // Leaving the scope without commit() discards the output, temporary included.
  EXPECT_TRUE(dir.entries().empty()) << "temporary left behind";
  {
    AtomicFile file(path);
    file.stream() << "whole\n";
    file.commit();
  }
  EXPECT_EQ(read_file(path), "whole\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.csv"});

  // A directory and a path in a missing folder are both refused.
  EXPECT_THROW(AtomicFile::check_writable(dir.path().string()), std::runtime_error);
  EXPECT_THROW(AtomicFile::check_writable(dir / "missing/out.csv"), std::runtime_error);
  EXPECT_NO_THROW(AtomicFile::check_writable(dir / "new.json"));
  // Checking a writable path must not leave the probed file behind, so new.json is absent here.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.csv"});
}

}  // namespace
