// `fringe report` end to end: result files of run/campaign --algorithm into a folder, every
// refusal one line with exit status 2 and nothing written, a stop that writes nothing, and
// the staging folders a process that is gone left removed by the next report.
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <memory>

#include "formats/staging.hpp"
#include "support.hpp"

namespace fringe::test {
namespace {

class ReportCli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    // Two files of the same functions, n, instances and seed, and one of another seed (the
    // model and random search: no optional library needed).
    for (const auto& [file, args] : std::vector<std::pair<std::string, std::string>>{
             {"a.json", "--algorithm ydse"},
             {"b.json", "--algorithm random"},
             {"c.json", "--algorithm random --seed 7"}}) {
      const Outcome o = fringe_cli(*dir_,
                                   "campaign --objectives sphere,rastrigin --dims 2,3 "
                                   "--instances 0-2 --runs 3 --budget 300 --jobs 2 -q " +
                                       args + " --out " + file);
      ASSERT_EQ(o.status, 0) << o.err;
    }
  }
  static void TearDownTestSuite() { dir_.reset(); }
  static inline std::unique_ptr<TempDir> dir_;
};

TEST_F(ReportCli, WritesTheFolderOfAgreeingFilesAndReplacesItsOwnPreviousReport) {
  const TempDir& dir = *dir_;
  Outcome o = fringe_cli(dir, "report a.json b.json --out rep");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  for (const char* f : {"index.html", "origin.html", "tables/ert-n3.tex", "fig/ecdf-n2.svg"}) {
    EXPECT_TRUE(fs::exists(dir / ("rep/" + std::string(f)))) << f;
  }
  const std::string index = read_file(dir / "rep/index.html");
  for (const char* a : {"ydse", "random"}) EXPECT_NE(index.find(a), std::string::npos) << a;
  o = fringe_cli(dir, "report b.json --out rep");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(read_file(dir / "rep/index.html").find("ydse"), std::string::npos);
  fs::remove_all(dir / "rep");
}

// COCO's suite with a budget per dimension: each n its own budget in the captions, and the
// overview's ECDFs per bbob group.
TEST(ReportBbob, TakesBudgetsPerDimensionAndTheSuitesGroups) {
  const TempDir dir;
  const Outcome run = fringe_cli(dir,
                                 "campaign --objectives bbob_f1,bbob_f15,bbob_f21 --dims 2,3 "
                                 "--instances 1-2 --runs 2 --budget 100n --jobs 2 -q "
                                 "--algorithm ydse,random --out b.json");
  ASSERT_EQ(run.status, 0) << run.err;
  const Outcome o = fringe_cli(dir, "report b.json --out rep");
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string index = read_file(dir / "rep/index.html");
  for (const char* text : {"Budget 200 evaluations", "Budget 300 evaluations", "separable",
                           "multi-modal with adequate global structure",
                           "multi-modal with weak global structure"}) {
    EXPECT_NE(index.find(text), std::string::npos) << text;
  }
}

TEST_F(ReportCli, RefusesBadInputInOneLineAndWritesNothing) {
  const TempDir& dir = *dir_;
  fs::create_directories(dir / "taken");
  write_file(dir / "taken/x.txt", "mine");
  write_file(dir / "not-json.json", "{");
  struct Case {
    std::string args, said;
  };
  const Case cases[] = {
      {"report a.json c.json --out out", "seed 7 where it has 1"},
      {"report a.json a.json --out out", "algorithm ydse is in both"},
      {"report a.json missing.json --out out", "missing.json: cannot read: No such file"},
      {"report not-json.json --out out", "is not JSON"},
      {"report a.json --out taken", "exists and is not a previous report"},
      {"report a.json --out no/such/out", "its folder does not exist"},
      {"report a.json", "missing --out"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> before = dir.entries();
    const Outcome o = fringe_cli(dir, c.args);
    EXPECT_EQ(o.status, 2) << c.args;
    EXPECT_NE(o.err.find(c.said), std::string::npos) << c.args << ": " << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(dir.entries(), before) << c.args;
  }
  EXPECT_EQ(read_file(dir / "taken/x.txt"), "mine");
}

// A stop while the report reads its files writes nothing, says so in one line and exits with
// the signal's status. The file comes through a FIFO the test feeds: half of it, the signal,
// then the rest, so the stop lands while the runs are read.
TEST_F(ReportCli, AStopWhileItReadsWritesNothingAndSaysSoInOneLine) {
  const TempDir dir;
  const std::string file = read_file(*dir_ / "a.json");
  const std::string err = dir.path().string() + ".err";
  ASSERT_EQ(mkfifo((dir / "in.json").c_str(), 0600), 0);
  const auto saved = std::signal(SIGPIPE, SIG_IGN);  // the report may be gone before the rest
  for (const int signal : {SIGTERM, SIGINT}) {
    const pid_t pid = start_and_wait_for_handlers(dir, {"report", "in.json", "--out", "rep"}, err);
    ASSERT_GT(pid, 0);
    {
      std::ofstream feed(dir / "in.json", std::ios::binary);  // once the report opens it
      feed << file.substr(0, file.size() / 2) << std::flush;
      kill(pid, signal);
      feed << file.substr(file.size() / 2) << std::flush;
    }
    EXPECT_EQ(exit_status_within(pid, 30), 128 + signal) << signal;
    EXPECT_EQ(read_file(err), "fringe: interrupted; nothing written\n") << signal;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.json"}) << signal;
  }
  std::signal(SIGPIPE, saved);
  fs::remove(err);
}

// The next report to a folder removes the staging folders a process of this host that is gone
// left for it, and keeps those of a live process, of another host and of an earlier version.
TEST_F(ReportCli, TheNextReportRemovesWhatAGoneProcessStagedForItAndNothingElse) {
  const TempDir dir;
  write_file(dir / "a.json", read_file(*dir_ / "a.json"));
  const std::string owner = formats::staging_owner();
  const std::string host = owner.substr(owner.find('@') + 1);
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string dead = ".rep.fringe-" + std::to_string(gone) + "@" + host + "+abcdef";
  const std::vector<std::string> kept{
      ".rep.fringe-" + std::to_string(getpid()) + "@" + host + "+abcdef",
      ".rep.fringe-" + std::to_string(gone) + "@elsewhere+abcdef", ".rep.fringe-report-abcdef"};
  for (const std::string& name : kept) fs::create_directory(dir / name);
  fs::create_directories(dir / (dead + "/fig"));
  write_file(dir / (dead + "/fig/ecdf-n2.svg"), "<svg");
  const Outcome o = fringe_cli(dir, "report a.json --out rep");
  ASSERT_EQ(o.status, 0) << o.err;
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {"a.json", "rep"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.entries(), expected);
}

// --origin-check runs instance 0 beside the moved ones; the report then compares them.
TEST_F(ReportCli, OriginCheckRunsThePlainFunctionBesideTheMovedInstances) {
  const TempDir& dir = *dir_;
  const std::string common =
      "campaign --objectives sphere --dims 2,3 --runs 2 --budget 200 --jobs 2 -q "
      "--algorithm ydse,random --origin-check";
  Outcome o = fringe_cli(dir, common + " --instances 1-2 --out o.json");
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string file = read_file(dir / "o.json");
  for (const char* instance : {"\"instance\": 0", "\"instance\": 1", "\"instance\": 2"}) {
    EXPECT_NE(file.find(instance), std::string::npos) << instance;
  }
  EXPECT_EQ(file.find("\"instance\": 3"), std::string::npos);
  o = fringe_cli(dir, "report o.json --out origin-report");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(fs::exists(dir / "origin-report/origin.html"));
  fs::remove_all(dir / "origin-report");
  fs::remove(dir / "o.json");
  // Without --instances: 0 to 15. The moved ones must start at 1.
  o = fringe_cli(dir, common + " --out fifteen.json");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(read_file(dir / "fifteen.json").find("\"instance\": 15"), std::string::npos);
  fs::remove(dir / "fifteen.json");
  for (const char* refused : {" --instances 2-5", " --instances 0-0", " --instance 3"}) {
    o = fringe_cli(dir, common + refused + " --out x.json");
    EXPECT_EQ(o.status, 2) << refused;
    EXPECT_FALSE(fs::exists(dir / "x.json")) << refused;
  }
}

}  // namespace
}  // namespace fringe::test
