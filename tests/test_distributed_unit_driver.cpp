// The synthetic-unit driver end to end: the same bytes from every way of running the
// campaign (threads, 1 to 4 MPI ranks, shards merged, a resumed kill), and the refusals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "distributed/journal.hpp"
#include "support.hpp"

namespace fd = fringe::distributed;
namespace fs = std::filesystem;
using fringe::test::Outcome;
using fringe::test::read_file;
using fringe::test::run_shell;
using fringe::test::TempDir;

namespace {

#ifdef FRINGE_WITH_MPI
constexpr bool kMpi = true;
#else
constexpr bool kMpi = false;
#endif

const std::string kDriver = FRINGE_UNIT_DRIVER_PATH;
const std::string kCampaign = " --units 40 --cost 2";

// Open MPI keeps some allocations to the end and unloads its plug-ins before the leak check,
// which then reports them as leaks from unknown modules: under the sanitizers, the ranks
// check memory errors but not leaks.
constexpr const char* kNoLeakCheck = "ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" ";

std::string mpirun(int ranks) {
  return kNoLeakCheck + std::string(FRINGE_MPIEXEC) + " -q --allow-run-as-root --oversubscribe -np " +
         std::to_string(ranks) + " ";
}

Outcome driver(const std::string& args) { return run_shell(kDriver + " " + args); }
Outcome driver_mpi(int ranks, const std::string& args) {
  return run_shell(mpirun(ranks) + kDriver + " " + args);
}

// The campaign run plainly on one thread: what every other way must write.
const std::string& reference() {
  static const std::string text = [] {
    TempDir dir;
    const Outcome o = driver(kCampaign + " --jobs 1 --out " + dir / "ref");
    EXPECT_EQ(o.status, 0) << o.err;
    return read_file(dir / "ref");
  }();
  return text;
}

#define REQUIRE_MPI() \
  if (!kMpi) GTEST_SKIP() << "MPI is not built (Debian: libopenmpi-dev openmpi-bin)"

// The lines the driver itself wrote to standard error; Open MPI may add warnings of its own
// about the machine it runs on.
std::vector<std::string> said(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("fringe_unit_driver: ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

// The journal at `path` is intact and holds only records the reference has.
void expect_valid_journal(const std::string& path) {
  const auto contents = fd::parse_journal(read_file(path), path);
  EXPECT_FALSE(contents.fingerprint.empty());
  for (const auto& [unit, record] : contents.units) {
    EXPECT_NE(reference().find(record + "\n"), std::string::npos) << "unit " << unit;
  }
}

}  // namespace

TEST(Driver, WritesTheSameBytesOnAnyNumberOfThreads) {
  ASSERT_EQ(std::count(reference().begin(), reference().end(), '\n'), 40);
  TempDir dir;
  for (const char* jobs : {"2", "7", "64"}) {
    SCOPED_TRACE(jobs);
    const Outcome o = driver(kCampaign + " --jobs " + jobs + " --out " + dir / "out");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(read_file(dir / "out"), reference());
  }
}

TEST(Driver, WritesTheSameBytesOnOneToFourRanks) {
  REQUIRE_MPI();
  TempDir dir;
  const struct {
    int ranks;
    const char* options;
  } cases[] = {{1, "--jobs 1"}, {2, "--jobs 1"}, {3, "--jobs 2"}, {4, "--jobs 1"},
               {4, "--jobs 3"}, {2, "--jobs 2 --root-idle"}, {3, "--jobs 1 --root-idle"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ranks) + " ranks " + c.options);
    fs::remove(dir / "out");
    const Outcome o = driver_mpi(c.ranks, kCampaign + " " + c.options + " --out " + dir / "out");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(said(o.err), std::vector<std::string>{}) << o.err;
    EXPECT_EQ(read_file(dir / "out"), reference());
  }
}

// Many units of next to no work go out in batches of thousands and come back in long
// messages (past MPI's eager size, while rank 0 answers another request): every record once,
// in order, on workers alone or with rank 0 working, one thread or several.
TEST(Driver, ManyShortUnitsGoInBatchesAndComeBackWhole) {
  REQUIRE_MPI();
  TempDir dir;
  const std::string many = " --units 30000 --cost 0";
  ASSERT_EQ(driver(many + " --jobs 1 --out " + dir / "ref").status, 0);
  const std::string expected = read_file(dir / "ref");
  const struct {
    int ranks;
    const char* options;
  } cases[] = {{3, "--jobs 1 --root-idle"}, {4, "--jobs 2 --root-idle"}, {3, "--jobs 2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ranks) + " ranks " + c.options);
    fs::remove(dir / "out");
    const Outcome o = driver_mpi(c.ranks, many + " " + c.options + " --out " + dir / "out");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(read_file(dir / "out") == expected);
  }
}

// A rank killed with SIGKILL mid-run: the job fails naming the rank, writes no output and
// leaves a journal that resumes to the uninterrupted campaign's bytes.
TEST(Driver, AKilledRankLeavesAJournalThatResumesToTheSameBytes) {
  struct Case {
    const char* what;
    int ranks;  // 0: no mpirun
    const char* kill;
    const char* named;
  };
  std::vector<Case> cases = {{"plain", 0, "--jobs 3 --kill-rank 0 --kill-after 5", ""}};
  if (kMpi) {
    cases.push_back({"a worker", 3, "--jobs 2 --kill-rank 2 --kill-after 3", "rank 2"});
    cases.push_back({"another worker", 4, "--jobs 1 --kill-rank 1 --kill-after 2", "rank 1"});
    cases.push_back({"rank 0", 3, "--jobs 2 --kill-rank 0 --kill-after 4", "rank 0"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string files = " --checkpoint " + dir / "journal" + " --out " + dir / "out";
    auto run = [&](const std::string& args) {
      return c.ranks ? driver_mpi(c.ranks, args) : driver(args);
    };
    const Outcome killed = run(kCampaign + " --sleep-ms 20 " + c.kill + files);
    EXPECT_NE(killed.status, 0);
    if (c.ranks) {
      EXPECT_EQ(said(killed.err), std::vector<std::string>{std::string("fringe_unit_driver: ") +
                                                           c.named +
                                                           " stopped answering: it died or was "
                                                           "killed"})
          << killed.err;
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
    expect_valid_journal(dir / "journal");
    const auto kept = fd::parse_journal(read_file(dir / "journal"), "journal").units.size();
    EXPECT_LT(kept, 40u);

    const Outcome resumed = run(kCampaign + " --jobs 2 --resume" + files);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(read_file(dir / "out"), reference());
    EXPECT_EQ(fd::parse_journal(read_file(dir / "journal"), "journal").units.size(), 40u);
  }
}

TEST(Driver, AFailingUnitEndsTheJobNamingTheUnitAndItsRank) {
  TempDir dir;
  const std::string args = kCampaign + " --fail-unit 7 --jobs 2 --out " + dir / "out";
  const Outcome plain = driver(args);
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.err, "fringe_unit_driver: unit 7: failed on purpose\n");
  if (kMpi) {
    const Outcome o = driver_mpi(3, args);
    EXPECT_NE(o.status, 0);
    const auto lines = said(o.err);
    ASSERT_EQ(lines.size(), 1u) << o.err;
    EXPECT_TRUE(lines[0].starts_with("fringe_unit_driver: rank ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(": unit 7: failed on purpose")) << lines[0];
  }
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// SIGTERM, as a scheduler sends it, ends every rank at once, not after the units in flight
// (each would take 30 s): a non-zero exit, no output, a valid journal.
TEST(Driver, SigtermStopsTheRunsInFlight) {
  std::vector<int> ranks = {0};
  if (kMpi) ranks.push_back(3);
  for (const int n : ranks) {
    SCOPED_TRACE(n);
    TempDir dir;
    std::vector<std::string> args;
    if (n) {
      args = {FRINGE_MPIEXEC, "-q", "--allow-run-as-root", "--oversubscribe", "-np",
              std::to_string(n)};
    }
    for (const char* a : {FRINGE_UNIT_DRIVER_PATH, "--units", "200", "--jobs", "2", "--sleep-ms",
                          "30000"}) {
      args.emplace_back(a);
    }
    for (const std::string& a : {std::string("--checkpoint"), dir / "journal", std::string("--out"),
                                 dir / "out"}) {
      args.push_back(a);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string err = dir / "err";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (n) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
      }
      const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    // Until the journal's header shows that the campaign is under way.
    for (int i = 0; i < 500 && read_file(dir / "journal").empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    // Two seconds is the aim; the bound leaves room for a loaded machine, and is still far
    // below one unit's 30 s.
    EXPECT_LT(seconds, 5.0) << read_file(err);
    RecordProperty("seconds_to_stop", std::to_string(seconds));
    EXPECT_TRUE(!WIFEXITED(status) || WEXITSTATUS(status) != 0);
    const auto lines = said(read_file(err));
    ASSERT_EQ(lines.size(), 1u) << read_file(err);
    EXPECT_NE(lines[0].find("stopped"), std::string::npos) << lines[0];
    EXPECT_FALSE(fs::exists(dir / "out"));
    expect_valid_journal(dir / "journal");
  }
}

TEST(Driver, ShardsMergeToTheUnshardedBytes) {
  TempDir dir;
  std::string files;
  for (int i = 1; i <= 3; ++i) {
    const std::string shard = std::to_string(i) + "/3";
    const std::string out = dir / std::string("s").append(std::to_string(i));
    // One shard over MPI ranks when there are some: shards and ranks combine.
    const std::string args = kCampaign + " --jobs 2 --shard " + shard + " --out " + out;
    const Outcome o = (kMpi && i == 2) ? driver_mpi(2, args) : driver(args);
    ASSERT_EQ(o.status, 0) << o.err;
    files += " " + out;
  }
  const Outcome merged = driver("merge --units 40" + files + " --out " + dir / "merged");
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(read_file(dir / "merged"), reference());
}

TEST(Driver, MergeRefusesOverlapsGapsAndMismatchesInOneLine) {
  TempDir dir;
  for (int i = 1; i <= 3; ++i) {
    const std::string n = std::to_string(i);
    ASSERT_EQ(driver(kCampaign + " --shard " + n + "/3 --out " + dir / ("s" + n)).status, 0);
  }
  ASSERT_EQ(driver(" --units 40 --cost 3 --shard 3/3 --out " + dir / "other").status, 0);
  // Shard 1 with a line of unit 1 (shard 2's) added.
  fringe::test::write_file(dir / "overlap", read_file(dir / "s1") + "1 {}\n");
  const std::string s1 = dir / "s1", s2 = dir / "s2", s3 = dir / "s3";
  const struct {
    std::string files;
    std::string message;
  } cases[] = {
      {s1 + " " + s3, "unit 1 is in no shard file (shard 2/3 is missing)"},
      {s1 + " " + s2 + " " + s2, "shard files " + s2 + " and " + s2 + " are both shard 2/3"},
      {s1 + " " + s2 + " " + dir / "other",
       "shard file " + dir / "other" + "'s settings differ from " + s1 + "'s in field cost (3 vs 2)"},
      {dir / "overlap" + " " + s2 + " " + s3, "unit 1 is in both " + dir / "overlap" + " and " + s2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome o = driver("merge --units 40 " + c.files + " --out " + dir / "merged");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "fringe_unit_driver: " + c.message + "\n");
    EXPECT_FALSE(fs::exists(dir / "merged"));
  }
}

// Bad input: one line, exit 2, nothing written or changed; the same under mpirun.
TEST(Driver, RefusesBadInputBeforeAnyWork) {
  TempDir dir;
  const std::string journal = dir / "journal";
  ASSERT_EQ(driver(" --units 41 --checkpoint " + journal + " --out " + dir / "first").status, 0);
  const std::string kept = read_file(journal);
  fs::remove(dir / "first");
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"--shard 0/3", "--shard: shard '0/3' is out of range: I must be 1 to N"},
      {"--shard 4/3", "--shard: shard '4/3' is out of range: I must be 1 to N"},
      {"--shard 1/x",
       "--shard: shard '1/x' is not I/N with I and N plain decimal numbers (e.g. 2/8)"},
      {"--resume", "--resume needs --checkpoint FILE"},
      {"--resume --checkpoint " + dir / "none",
       "journal " + dir / "none" + ": not found (nothing to resume)"},
      {"--resume --checkpoint " + journal,
       "journal " + journal +
           ": written by a campaign with other settings: units 40, the journal has 41"},
      {"--checkpoint " + journal,
       "journal " + journal + ": already exists; resume it or remove it to start afresh"},
      {"--checkpoint " + dir / "no/journal",
       "journal " + dir / "no/journal" + ": cannot open for writing: No such file or directory"},
  };
  std::vector<int> ranks = {0};
  if (kMpi) ranks.push_back(3);
  for (const int n : ranks) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(n) + " ranks: " + c.args);
      const std::string args = kCampaign + " " + c.args + " --out " + dir / "out";
      const Outcome o = n ? driver_mpi(n, args) : driver(args);
      EXPECT_EQ(o.status, 2);
      const auto lines = said(o.err);
      ASSERT_EQ(lines.size(), 1u) << o.err;
      EXPECT_EQ(lines[0].rfind("fringe_unit_driver: " + c.message, 0), 0u) << o.err;
      if (!n) {
        EXPECT_EQ(o.err, lines[0] + "\n");
      }
      EXPECT_FALSE(fs::exists(dir / "out"));
      EXPECT_EQ(read_file(journal), kept);
      EXPECT_FALSE(fs::exists(dir / "none"));
    }
  }
}
