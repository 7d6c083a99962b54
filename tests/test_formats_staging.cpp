// What is staged beside an output: names that say whose they are, what the next write
// removes (only what a process of this host that is gone left), the umask, followed links.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "formats/staging.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::formats;
using namespace fringe::test;

// A pid no process has: one that ran and was waited for.
pid_t gone_pid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

mode_t mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(Staging, NamesSayWhoseTheyAre) {
  const TempDir dir;
  const std::string owner = staging_owner();
  EXPECT_EQ(owner.substr(0, owner.find('@')), std::to_string(getpid()));
  const std::string host = owner.substr(owner.find('@') + 1);
  EXPECT_FALSE(host.empty());
  EXPECT_EQ(host.find_first_of("+/"), std::string::npos) << host;
  EXPECT_EQ(staging_pattern(dir / "out"), dir / (".out.fringe-" + owner + "+XXXXXX"));
  const StagingFolder staged(dir / "out");
  EXPECT_TRUE(
      starts_with(fs::path(staged.path()).filename().string(), ".out.fringe-" + owner + "+"));
}

// The next write of an output removes what a process of this host that is gone staged for
// it, file or folder, and nothing else: not a live process's, another host's, another
// output's, an earlier version's names, nor what a link that looks like one points to.
TEST(Staging, TheNextWriteRemovesOnlyWhatAGoneProcessOfThisHostLeft) {
  const TempDir dir, elsewhere;
  write_file(elsewhere / "keep.txt", "not ours");
  const std::string host = staging_owner().substr(staging_owner().find('@') + 1);
  const std::string dead = std::to_string(gone_pid());
  const std::string live = std::to_string(getpid());
  struct Case {
    std::string name;
    bool folder;
    bool removed;
  };
  const Case cases[] = {
      {".out.fringe-" + dead + "@" + host + "+abcdef", false, true},
      {".out.fringe-" + dead + "@" + host + "+ghijkl", true, true},
      {".out.fringe-" + dead + "@" + host + "+mnopqr.svg", false, true},
      {".out.fringe-" + live + "@" + host + "+abcdef", true, false},
      {".out.fringe-1@" + host + "+abcdef", true, false},  // init: always running
      {".out.fringe-" + dead + "@" + host + "x+abcdef", true, false},
      {".out.fringe-" + dead + "@other-" + host + "+abcdef", true, false},
      {".out.fringe-" + dead + "@" + host + "+abc", false, false},  // too short to be one
      {".out.fringe-" + dead + "-abcdef", false, false},            // an earlier version's
      {".out.tmp-abcdef", true, false},
      {".out.fringe-report-abcdef", true, false},
      {".other.fringe-" + dead + "@" + host + "+abcdef", true, false},
      {"out.fringe-" + dead + "@" + host + "+abcdef", false, false},
  };
  std::vector<std::string> kept;
  for (const Case& c : cases) {
    if (c.folder) {
      fs::create_directories(dir / (c.name + "/data/f1"));
      write_file(dir / (c.name + "/data/f1/a.dat"), "partial");
    } else {
      write_file(dir / c.name, "partial");
    }
    if (!c.removed) kept.push_back(c.name);
  }
  const std::string link = ".out.fringe-" + dead + "@" + host + "+stuvwx";
  fs::create_directory_symlink(elsewhere.path(), dir / link);
  kept.push_back("out");
  write_file(dir / "out", "the output itself");

  EXPECT_EQ(remove_stale_staging(dir / "out"), 4);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(dir.entries(), kept);
  EXPECT_EQ(read_file(elsewhere / "keep.txt"), "not ours") << "a link was followed";
  EXPECT_EQ(remove_stale_staging(dir / "out"), 0);
}

// A staging folder takes the umask, as any new folder, not mkdtemp's 0700; it is removed with
// everything in it unless placed.
TEST(Staging, AStagingFolderTakesTheUmaskAndLeavesNothingUnlessPlaced) {
  const TempDir dir;
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}, mode_t{002}}) {
    const mode_t saved = umask(mask);
    EXPECT_EQ(process_umask(), mask);
    {
      const StagingFolder staged(dir / "out");
      EXPECT_EQ(mode_of(staged.path()), 0777 & ~mask) << std::oct << mask;
      fs::create_directories(staged.path() + "/a/b");
      write_file(staged.path() + "/a/b/c.txt", "x");
    }
    {
      StagingFolder staged(dir / "placed");
      fs::rename(staged.path(), dir / "placed");
      staged.placed();
    }
    umask(saved);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"placed"}) << std::oct << mask;
    fs::remove_all(dir / "placed");
  }
}

TEST(Staging, FollowedLinksLeadWhereTheKernelGoes) {
  const TempDir dir;
  fs::create_directory(dir / "real");
  fs::create_directory_symlink("real", dir / "one");
  fs::create_symlink(dir / "one", dir / "two");  // absolute, to a link
  fs::create_symlink("new", dir / "dangling");
  fs::create_symlink("loop", dir / "loop");
  const std::pair<std::string, std::string> cases[] = {
      {dir / "real", dir / "real"},    {dir / "real/", dir / "real"},
      {dir / "one", dir / "real"},     {dir / "two/", dir / "real"},
      {dir / "dangling", dir / "new"}, {dir / "missing", dir / "missing"},
  };
  for (const auto& [path, target] : cases) EXPECT_EQ(followed_links(path), target) << path;
  EXPECT_THROW(followed_links(dir / "loop"), std::runtime_error);
}

}  // namespace
