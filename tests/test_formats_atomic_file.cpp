// Output files that appear whole or not at all.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "experiment/gzip.hpp"
#include "experiment/text_input.hpp"
#include "formats/atomic_file.hpp"
#include "formats/staging.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::experiment;
using namespace fringe::formats;
using namespace fringe::test;

// Writes through AtomicFile in a real temporary folder and checks what the file system shows
// afterwards. Text goes into stream(), commit() puts it under the destination's name, and a writer
// destroyed without commit() leaves nothing there. The tests that write also compare the folder's
// whole listing, so a leftover temporary is caught as well as wrong content. They cover compressed
// names, links, FIFOs and devices, names at the length limit and the temporaries of a dead
// process; the last test compares two paths.
TEST(AtomicFile, AppearsWholeOnCommitAndNotAtAllOtherwise) {
  const TempDir dir;
  const std::string path = dir / "out.csv";
  {
    AtomicFile file(path);
    file.stream() << "half";
    EXPECT_FALSE(fs::exists(path));
  }
  EXPECT_TRUE(dir.entries().empty()) << "temporary left behind";
  {
    AtomicFile file(path);
    file.stream() << "whole\n";
    file.commit();
  }
  EXPECT_EQ(read_file(path), "whole\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.csv"});

  // A folder, and a name under a folder that does not exist, are both refused. The probe of a good
  // new name must not create it, which the listing afterwards shows.
  EXPECT_THROW(AtomicFile::check_writable(dir.path().string()), std::runtime_error);
  EXPECT_THROW(AtomicFile::check_writable(dir / "missing/out.csv"), std::runtime_error);
  EXPECT_NO_THROW(AtomicFile::check_writable(dir / "new.json"));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.csv"});
}

// A name ending in .gz (any case) is written compressed, as whole or as absent as any other;
// any other name is written as it is, gzip's bytes or not.
TEST(AtomicFile, ANameEndingInGzIsWrittenCompressed) {
  if (!gzip_available()) GTEST_SKIP() << "built without zlib";
  const TempDir dir;
  std::string text;
  // Multiplying by 7919 modulo 100003 scatters the numbers (0, 7919, 15838, ..., and 102947 -
  // 100003 = 2944 at i = 13), so the text is no short repeated pattern, yet its few distinct
  // characters still pack below half.
  for (int i = 0; i < 100000; ++i) text += std::to_string(i * 7919 % 100003) + ",\n";
  for (const char* name : {"r.json.gz", "R.CSV.GZ", "plain.json"}) {
    // From the second name on, the folder already holds the earlier files; an abandoned writer
    // must leave exactly those.
    const std::vector<std::string> before = dir.entries();
    {
      AtomicFile file(dir / name);
      file.stream() << "half";
    }
    EXPECT_EQ(dir.entries(), before) << name;
    // This writer is still alive when the file is read below, so commit() itself has to finish the
    // compressed data, not the destructor.
    AtomicFile file(dir / name);
    file.stream() << text;
    file.commit();
    const std::string bytes = read_file(dir / name);
    EXPECT_EQ(has_gzip_magic(bytes.data(), bytes.size()), is_gzip_name(name)) << name;
    if (is_gzip_name(name)) {
      EXPECT_LT(bytes.size(), text.size() / 2) << name;
    }
    EXPECT_EQ(read_text_input(dir / name), text) << name;
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"R.CSV.GZ", "plain.json", "r.json.gz"}));
}

// What each kind of destination becomes: a regular file or a new name is replaced whole,
// a link's target is replaced and the link kept, a FIFO or a device is written in place, a
// folder is refused.
TEST(AtomicFile, EachKindOfDestinationIsTreatedByWhatItIs) {
  const TempDir dir;
  write_file(dir / "old.csv", "old\n");
  fs::create_symlink("old.csv", dir / "link.csv");
  fs::create_symlink("fresh.csv", dir / "dangling.csv");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");

  {  // a link: its target replaced, the link kept
    AtomicFile file(dir / "link.csv");
    file.stream() << "new\n";
    file.commit();
  }
  EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
  EXPECT_EQ(read_file(dir / "old.csv"), "new\n");
  {  // a link to a new name: the name made, the link kept
    AtomicFile file(dir / "dangling.csv");
    file.stream() << "fresh\n";
    file.commit();
  }
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.csv"));
  EXPECT_EQ(read_file(dir / "fresh.csv"), "fresh\n");

  {  // a FIFO: written in place, still a FIFO
    std::string received;
    // Opening a FIFO for writing waits for a reader, so the reader starts first, on its own
    // thread. It ends at end of file, so join() returns only once commit() has closed the pipe.
    std::thread reader([&] { received = read_file(dir / "fifo"); });
    AtomicFile file(dir / "fifo");
    EXPECT_TRUE(file.in_place());
    file.stream() << "through the pipe\n";
    file.commit();
    reader.join();
    EXPECT_EQ(received, "through the pipe\n");
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  }
  {  // a character device
    AtomicFile file("/dev/null");
    EXPECT_TRUE(file.in_place());
    file.stream() << "gone";
    EXPECT_NO_THROW(file.commit());
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
  }
  for (const std::string& refused : {dir / "folder", dir / "folder/", dir / "missing/x.csv"}) {
    EXPECT_THROW(AtomicFile::check_writable(refused), std::runtime_error) << refused;
    EXPECT_THROW(AtomicFile file(refused), std::runtime_error) << refused;
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"dangling.csv", "fifo", "folder", "fresh.csv",
                                                     "link.csv", "old.csv"}))
      << "a temporary left behind";
}

TEST(AtomicFile, TheLongestLegalNameWorks) {
  const TempDir dir;
  const auto limit = static_cast<std::size_t>(pathconf(dir.path().c_str(), _PC_NAME_MAX));
  for (const std::string& suffix : {std::string(), std::string(".svg")}) {
    // The name fills the limit exactly: with 255, 251 letters and the 4 of ".csv". A temporary
    // that merely added its marks to it would be too long to create.
    const std::string name = std::string(limit - 4, 'n') + ".csv";
    AtomicFile file(dir / name, suffix);
    EXPECT_LE(fs::path(file.temporary_path()).filename().string().size(), limit);
    file.stream() << "x";
    file.commit();
    EXPECT_EQ(read_file(dir / name), "x");
    fs::remove(dir / name);
  }
  EXPECT_TRUE(dir.entries().empty());
}

TEST(AtomicFile, StaleTemporariesOfTheSameFileAreRemovedOthersKept) {
  const TempDir dir;
  // The child exits at once and is waited for, so its process number no longer belongs to a
  // process; until then it would still exist as a zombie.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string host = staging_owner().substr(staging_owner().find('@'));  // "@<host>"
  const std::string dead = ".r.csv.fringe-" + std::to_string(gone) + host + "+abcdef";
  const std::string alive = ".r.csv.fringe-" + std::to_string(getpid()) + host + "+abcdef";
  const std::string other = ".q.csv.fringe-" + std::to_string(gone) + host + "+abcdef";
  // Of the three, only the first names both r.csv and a process that has ended. The second carries
  // this test's own number, the third belongs to q.csv.
  for (const std::string& name : {dead, alive, other}) write_file(dir / name, "partial");
  {
    AtomicFile file(dir / "r.csv");
    file.stream() << "whole";
    file.commit();
  }
  std::vector<std::string> kept{alive, other, "r.csv"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(dir.entries(), kept);
}

TEST(AtomicFile, SameFileSeesThroughSpellingsAndLinks) {
  const TempDir dir;
  write_file(dir / "a.csv", "a");
  fs::create_symlink("a.csv", dir / "l.csv");
  EXPECT_TRUE(AtomicFile::same_file(dir / "a.csv", dir / "./a.csv"));
  EXPECT_TRUE(AtomicFile::same_file(dir / "a.csv", dir / "l.csv"));
  // Neither path exists here, so the answer has to come from the names and their folder, not from
  // a file.
  EXPECT_TRUE(AtomicFile::same_file(dir / "new.csv", dir / "./new.csv"));
  EXPECT_FALSE(AtomicFile::same_file(dir / "a.csv", dir / "new.csv"));
  EXPECT_FALSE(AtomicFile::same_file(dir / "x.csv", dir / "y.csv"));
}

}  // namespace
