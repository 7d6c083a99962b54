// `fringe report` end to end: result files of run/campaign --algorithm into a folder, every
// refusal one line with exit status 2 and nothing written, a stop that writes nothing, the
// staging folders a process that is gone left removed by the next report, and the origin
// check on known cases.
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <fringe/algorithms.hpp>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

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

// What the pages read of the runs waits in TMPDIR, in a file no name points to: the report of
// runs enough to fill its chunks (a group's curve and its runs' figures) leaves nothing there.
TEST(ReportSpill, LeavesNothingInTmpdir) {
  const TempDir dir, temporary;
  const Outcome made = fringe_cli(dir,
                                  "campaign --objectives sphere,rastrigin --dims 2,5 --instances "
                                  "0-2 --runs 40 --budget 400 --jobs 2 -q --algorithm ydse,random "
                                  "--out r.json");
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_EQ(setenv("TMPDIR", temporary.path().c_str(), 1), 0);
  const Outcome o = fringe_cli(dir, "report r.json --out rep");
  unsetenv("TMPDIR");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(fs::exists(dir / "rep/functions.html"));
  EXPECT_TRUE(temporary.entries().empty()) << "a file was left in TMPDIR";
}

// One verdict everywhere: on a campaign of several functions, dimensions and algorithms, the
// report's tables at --tol say of each algorithm against the row's best what the result
// file's tests and compare's text table say of that pair (where both corrections find it
// significant, or neither), and mark it worse exactly where the verdict names the best.
TEST(ReportVerdicts, AreTheComparisonsOnACampaign) {
  const TempDir dir;
  std::string algorithms = "ydse,random";
  const std::string listed = fringe_cli(dir, "list --algorithms").out;
  for (const char* pagmo : {"de", "cmaes"}) {
    // Listed either way; "not in this build" without pagmo2.
    const std::size_t at = listed.find(std::string("\n") + pagmo + " ");
    if (at != std::string::npos &&
        listed.substr(at, listed.find('\n', at + 1) - at).find("not in this build") ==
            std::string::npos) {
      algorithms += std::string(",") + pagmo;
    }
  }
  const Outcome run = fringe_cli(dir,
                                 "campaign --objectives sphere,rastrigin,ellipsoid --dims 2,5 "
                                 "--instances 1-2 --runs 6 --budget 3000 --tol 1e-2 --jobs 2 -q "
                                 "--algorithm " + algorithms + " --out c.json");
  ASSERT_EQ(run.status, 0) << run.err;
  const Outcome text = fringe_cli(dir, "compare c.json");
  ASSERT_EQ(text.status, 0) << text.err;
  ASSERT_EQ(fringe_cli(dir, "report c.json --out rep").status, 0);
  const nlohmann::json doc = nlohmann::json::parse(read_file(dir / "c.json"));
  // (function, n, the pair's names in order) -> the result file's verdict
  std::map<std::tuple<std::string, int, std::set<std::string>>, std::string> verdicts;
  for (const nlohmann::json& t : doc["comparison"]["tests"]["tests"]) {
    const std::string first = t["first"], second = t["second"], verdict = t["verdict"];
    verdicts[{t["function"], t["n"], {first, second}}] = verdict;
    // The text table's line of the same test ends in the same verdict.
    bool found = false;
    for (const std::string& line : lines_of(text.out)) {
      found = found || (line.starts_with(t["function"].get<std::string>() + " ") &&
                        line.find(first + " vs " + second) != std::string::npos &&
                        line.find("  " + verdict) != std::string::npos);
    }
    EXPECT_TRUE(found) << first << " vs " << second << " on " << t["function"] << ": " << verdict;
  }
  int agreed = 0, better = 0;
  for (const int n : {2, 5}) {
    const std::string csv = read_file(dir / ("rep/tables/ert-n" + std::to_string(n) + ".csv"));
    std::map<std::string, std::string> best;  // function -> the bold algorithm at --tol
    for (const std::string& line : lines_of(csv)) {
      const std::vector<std::string> f = split(line);
      if (f[0] != "function" && std::stod(f[2]) == 1e-2 && f[11] == "1") best[f[0]] = f[3];
    }
    for (const std::string& line : lines_of(csv)) {
      const std::vector<std::string> f = split(line);
      if (f[0] == "function" || std::stod(f[2]) != 1e-2 || !best.contains(f[0]) ||
          f[3] == best[f[0]]) {
        continue;
      }
      SCOPED_TRACE(line);
      const std::size_t open = line.find('"');
      ASSERT_NE(open, std::string::npos);
      const std::string verdict = line.substr(open + 1, line.rfind('"') - open - 1);
      EXPECT_EQ(f[13], verdict == best[f[0]] + " better" ? "1" : "0");
      const std::string& theirs = verdicts.at({f[0], n, {best[f[0]], f[3]}});
      // Only the families of Holm's correction differ: the report's is each n's table.
      if (verdict != "no significant difference" && theirs != "no significant difference") {
        EXPECT_EQ(verdict, theirs);
        ++agreed;
        better += verdict.ends_with(" better");
      }
    }
  }
  EXPECT_GT(better, 0) << "a campaign with verdicts to compare";
  EXPECT_GT(agreed, 3);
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

// Known cases, each a small campaign --origin-check and its report: ydse is drawn to the
// origin at n = 10, where the runs reach the target and the test compares runtimes, and at
// n = 20, where they do not and it compares the errors at the budget, and hurt by rotation on
// the ellipsoid; de (where pagmo2 is built) is hurt by rotation and not drawn to the origin;
// random search in two dimensions is neither.
TEST(ReportOrigin, SeparatesTheShiftFromTheRotationOnKnownCases) {
  struct Case {
    std::string campaign;
    std::vector<std::string> expected;  // "algorithm function n effect compared verdict"
  };
  std::vector<Case> cases = {
      {"--algorithm ydse --objectives sphere,ellipsoid --dim 10 --budget 60000",
       {"ydse sphere 10 shift ert drawn to the origin",
        "ydse ellipsoid 10 shift ert;ert drawn to the origin",
        "ydse ellipsoid 10 rotation ert;ert hurt by rotation"}},
      {"--algorithm ydse --objectives sphere,ellipsoid --dim 20 --budget 20000",
       {"ydse sphere 20 shift error drawn to the origin",
        "ydse ellipsoid 20 shift error;error drawn to the origin",
        "ydse ellipsoid 20 rotation error;error hurt by rotation"}},
      {"--algorithm random --objectives sphere,ellipsoid,rastrigin --dim 2 --budget 1000",
       {"random sphere 2 shift error no clear effect",
        "random ellipsoid 2 shift error;error no clear effect",
        "random ellipsoid 2 rotation error;error no clear effect",
        "random rastrigin 2 shift error;error no clear effect",
        "random rastrigin 2 rotation error;error no clear effect"}},
  };
  if (!fringe::pagmo_version().empty()) {
    cases.push_back({"--algorithm de --objectives ellipsoid,rastrigin --dim 10 --budget 20000",
                     {"de ellipsoid 10 shift ert;error no clear effect",
                      "de ellipsoid 10 rotation solved;solved hurt by rotation",
                      "de rastrigin 10 shift error;error no clear effect",
                      "de rastrigin 10 rotation error;error hurt by rotation"}});
  }
  const TempDir dir;
  for (const Case& c : cases) {
    Outcome o = fringe_cli(dir, "campaign --origin-check --instances 1-3 --runs 5 --jobs 2 -q " +
                                    c.campaign + " --out o.json");
    ASSERT_EQ(o.status, 0) << o.err;
    o = fringe_cli(dir, "report o.json --out rep");
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> found;
    const std::vector<std::string> rows = lines_of(read_file(dir / "rep/tables/origin.csv"));
    for (std::size_t i = 1; i < rows.size(); ++i) {
      const std::vector<std::string> f = split(rows[i]);
      if (f.at(3) == "rotation" && f.at(4) == "0") continue;  // sphere does not rotate
      found.push_back(f[0] + " " + f[1] + " " + f[2] + " " + f[3] + " " + f[5] + " " + f[12]);
    }
    EXPECT_EQ(found, c.expected) << c.campaign;
    fs::remove_all(dir / "rep");
  }
}

}  // namespace
}  // namespace fringe::test
