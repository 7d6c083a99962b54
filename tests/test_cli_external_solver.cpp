// `--solver NAME=COMMAND` end to end: docs/own-algorithms.md's Python (1+1)-ES
// (FRINGE_SOLVER_EXAMPLE) in campaigns of the built `fringe`, the same records on any number
// of threads, through a journal and in shards; the protocol's header and a solver's own end;
// and every fault of a solver refused in one line with nothing written and nothing left running.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support.hpp"

namespace {

using namespace fringe::test;
using nlohmann::json;

// The single quotes keep NAME=COMMAND together as one argument, because the command itself
// contains spaces: the interpreter, the script and its --sigma option.
const std::string kSolver =
    std::string("es='") + FRINGE_PYTHON + " " + FRINGE_SOLVER_EXAMPLE + " --sigma 0.3'";

// Four objectives, two values of n, two instances and three runs make 48 runs for each algorithm,
// 96 with both es and ydse. The string ends with the --solver argument, so a test appends its own
// options after a leading space.
const std::string kCampaign =
    "campaign --objectives sphere,rastrigin,bbob_f8,bbob_f12 --dims 2,5 --instances 1-2 "
    "--runs 3 --budget 400 -q --algorithm es,ydse --solver " +
    kSolver;

// The runs of `file`, each as its JSON text, in the file's order.
std::vector<std::string> runs_of(const std::string& file) {
  // Just the "runs" array is taken, so a difference elsewhere in the document does not count.
  // Comparing two of these vectors checks the text of each record and the order of the records at
  // once.
  std::vector<std::string> runs;
  const json doc = json::parse(read_file(file));
  for (const json& run : doc["runs"]) runs.push_back(run.dump());
  return runs;
}

// A solver `name` in `dir`: a shell script of `body`.
void write_solver(const TempDir& dir, const std::string& name, const std::string& body) {
  // The scripts are started by path as ./name, so the file needs its execute bit as well as the
  // interpreter line.
  write_file(dir / name, "#!/bin/sh\n" + body + "\n");
  ::chmod((dir / name).c_str(), 0755);
}

// Whether process `pid` is gone or a zombie left to init (nothing of it runs).
bool gone(const std::string& pid) {
  // Polls up to 200 times with 10 ms between tries, about 2 s in all, since a killed process may
  // take a moment to disappear.
  for (int i = 0; i < 200; ++i) {
    const std::string stat = read_file("/proc/" + pid + "/stat");
    // The process name stands in parentheses in the stat line and may itself hold spaces or a ')'.
    // Searching from the right finds the one that closes it; the state letter follows after one
    // space, hence paren + 2.
    const std::size_t paren = stat.rfind(')');
    if (stat.empty() || (paren != std::string::npos && stat.substr(paren + 2, 1) == "Z")) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ExternalSolver, RecordsAreTheSameOnAnyThreadsThroughAJournalAndInShards) {
  const TempDir dir;
  const Outcome first = fringe_cli(dir, kCampaign + " --jobs 1 --out one.json");
  ASSERT_EQ(first.status, 0) << first.err;
  // The single-threaded campaign is the reference; each later way of running must reproduce these
  // records in the same order.
  const std::vector<std::string> want = runs_of(dir / "one.json");
  ASSERT_EQ(fringe_cli(dir, kCampaign + " --jobs 4 --out four.json").status, 0);
  EXPECT_EQ(runs_of(dir / "four.json"), want);
  ASSERT_EQ(fringe_cli(dir, kCampaign + " --jobs 3 --checkpoint j --out journal.json").status, 0);
  EXPECT_EQ(runs_of(dir / "journal.json"), want);
  // The journal j was filled by the complete campaign just before, so this resume must yield the
  // full set of records from it.
  ASSERT_EQ(fringe_cli(dir, kCampaign + " --checkpoint j --resume --out resumed.json").status, 0);
  EXPECT_EQ(runs_of(dir / "resumed.json"), want);
  for (const char* shard : {"1/3", "2/3", "3/3"}) {
    // The digit before the slash names the file, so shard "2/3" writes s2.
    const std::string name = std::string("s") + shard[0];
    ASSERT_EQ(fringe_cli(dir, kCampaign + " --shard " + shard + " --out " + name).status, 0)
        << shard;
  }
  const Outcome merged = fringe_cli(dir, "merge s1 s2 s3 --out merged.json");
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(runs_of(dir / "merged.json"), want);

  // What ran is stated: the command in the algorithm's entry and in every record, and each
  // run kept to its budget by the recorder, ended by the budget or the target.
  const json doc = json::parse(read_file(dir / "one.json"));
  // The same command as in kSolver without the quotes, which belong to the command line and must
  // not show up in the records.
  const std::string command =
      FRINGE_PYTHON + std::string(" ") + FRINGE_SOLVER_EXAMPLE + " --sigma 0.3";
  bool listed = false;
  for (const json& a : doc["algorithms"]) {
    if (a["name"] == "es") {
      listed = true;
      EXPECT_EQ(a["description"], "external solver: " + command);
      EXPECT_EQ(a["parameters"]["command"], command);
    }
  }
  EXPECT_TRUE(listed);
  // Counted so that the checks inside the loop cannot pass by finding no es record at all; 4
  // objectives, 2 dims, 2 instances and 3 runs give 48.
  int es_runs = 0;
  std::set<std::string> stops;
  for (const json& run : doc["runs"]) {
    if (run["algorithm"] != "es") continue;
    ++es_runs;
    EXPECT_EQ(run["parameters"]["command"], command);
    // The seed parameter is recorded as text while the run's own seed is a number, so the number
    // is converted before comparing.
    EXPECT_EQ(run["parameters"]["seed"], std::to_string(run["seed"].get<unsigned long long>()));
    EXPECT_LE(run["evaluations"].get<long long>(), 400);
    stops.insert(run["stop"].get<std::string>());
  }
  EXPECT_EQ(es_runs, 4 * 2 * 2 * 3);
  // Equality of the sets asks for both endings to occur at least once among the es runs, and for
  // no third one.
  EXPECT_EQ(stops, (std::set<std::string>{"budget", "target"}));
}

TEST(ExternalSolver, HearsTheRunsHeaderAndItsValuesAndMayEndTheRunItself) {
  const TempDir dir;
  // One point, its value kept, then an exit of its own with evaluations left.
  write_solver(dir, "once",
               "read h; echo \"$h\" > header; echo 1.5 -2; read v; echo \"$v\" > value");
  const Outcome o = fringe_cli(dir,
                               "run sphere --dim 2 --runs 1 --budget 50 --format json --out r.json "
                               "--algorithm mine --solver mine=./once");
  ASSERT_EQ(o.status, 0) << o.err;
  const json run = json::parse(read_file(dir / "r.json"))["runs"][0];
  // After the budget of 50 and the seed come the two lower bounds, then the two upper bounds:
  // grouped by bound, not by coordinate.
  EXPECT_EQ(read_file(dir / "header"), "fringe-solver 1 2 50 " +
                                           std::to_string(run["seed"].get<unsigned long long>()) +
                                           " -5.12 -5.12 5.12 5.12\n");
  // Compared without a tolerance, so the value sent to the solver must carry enough digits to read
  // back as the same double.
  EXPECT_EQ(std::stod(read_file(dir / "value")), run["best_fitness"].get<double>());
  EXPECT_EQ(run["best_position"], json::parse("[1.5, -2]"));
  EXPECT_EQ(run["evaluations"], 1);
  // An exit with status 0 after one of 50 evaluations is a normal end, recorded as "iterations"
  // and not as a fault.
  EXPECT_EQ(run["stop"], "iterations");
}

TEST(ExternalSolver, EachFaultOfASolverIsRefusedInOneLineWithNothingWrittenOrLeftRunning) {
  struct Case {
    const char* solver;  // the script's body after #!/bin/sh
    const char* says;    // in the one line after "run K of mine on sphere:2:0: "
  };
  // The counts in the messages follow from --budget 50: a script that exits after one answered
  // point has 49 evaluations left. The sleeping scripts write the process id of their background
  // child to sleeper, so the check can tell whether that child ended along with the shell.
  const Case cases[] = {
      {"read h; echo 1 2 3; read v", "solver mine: point 1 has 3 coordinates; the problem has 2"},
      {"read h; echo 1 1; read v; echo 1 abc; read v",
       "solver mine: point 2: 'abc' is not a number"},
      {"read h; echo nan 1; read v", "solver mine: point 1: coordinate 0 is NaN"},
      {"read h; echo 1 100; read v",
       "mine evaluated a point whose coordinate 1 is 100, outside the box"},
      {"read h; echo 1 1; while read v; do echo 1 1; done; echo 1 1",
       "solver mine: wrote a point after the run ended (its budget of 50 evaluations spent)"},
      {"read h; echo 1 1; read v; exit 3",
       "solver mine: exited with status 3 with 49 of its evaluations left"},
      {"read h; kill -SEGV $$", "solver mine: killed by signal 11 (Segmentation fault)"},
      {"read h; sleep 30 & echo $! > sleeper; wait", "solver mine: wrote no line for 1 s; killed"},
      {"read h; echo 1 1; while read v; do case $v in end*) break;; esac; echo 1 1; done; "
       "sleep 30 & echo $! > sleeper; wait",
       "solver mine: did not exit within 1 s after the run ended; killed"},
  };
  for (const Case& c : cases) {
    const TempDir dir;
    // A fresh directory for each case keeps a sleeper file or output of one script from being
    // taken for another's.
    write_solver(dir, "bad", c.solver);
    const Outcome o = fringe_cli(dir,
                                 "campaign --objectives sphere --dims 2 --runs 2 --jobs 2 "
                                 "--budget 50 -q --algorithm ydse,mine --solver mine=./bad "
                                 "--solver-timeout 1 --out out.json");
    EXPECT_EQ(o.status, 1) << c.solver << "\n" << o.err;
    // Two runs of the faulty solver may fail at the same time on the two jobs, yet one line is
    // expected. Which run it names is left open: the prefix stops before the run number and the
    // search below starts after it.
    EXPECT_EQ(lines_of(o.err).size(), 1U) << c.solver << "\n" << o.err;
    EXPECT_TRUE(starts_with(o.err, "fringe: campaign: run ")) << o.err;
    EXPECT_NE(o.err.find(" of mine on sphere:2:0: " + std::string(c.says)), std::string::npos)
        << c.solver << "\n"
        << o.err;
    std::vector<std::string> left = dir.entries();
    EXPECT_EQ(std::count(left.begin(), left.end(), "out.json"), 0) << c.solver;
    // Only the scripts that start a background sleep leave this file. The sleep lasts 30 s, well
    // beyond the 1 s timeout and the 2 s that gone() waits, so a surviving child cannot pass by
    // finishing on its own.
    if (std::count(left.begin(), left.end(), "sleeper") > 0) {
      std::string pid = read_file(dir / "sleeper");
      // echo ends the id with a newline, which would spoil the /proc path built from it.
      pid.erase(pid.find_last_not_of("\n") + 1);
      EXPECT_TRUE(gone(pid)) << c.solver << ": its child " << pid << " still runs";
    }
  }
}

TEST(ExternalSolver, ASolverOptionThatCannotRunIsRefusedBeforeAnyRun) {
  struct Case {
    const char* options;
    const char* says;
  };
  const Case cases[] = {
      {"--solver mine", "--solver mine: expected NAME=COMMAND"},
      {"--solver mine=", "--solver mine=: the command is empty"},
      {"--solver mine=./nope", "--solver mine=./nope: no program './nope' to run"},
      {"--solver mine=nope-fringe-solver", "no program 'nope-fringe-solver' to run on PATH"},
      {"--solver 'mine=./ok \"--flag'", "the command has an open \" quote"},
      {"--solver 'de=./ok'", "algorithm name 'de' is a built-in algorithm's"},
      {"--solver 'my solver=./ok'", "algorithm name 'my solver': only letters"},
      {"--solver mine=./ok --solver mine=./ok", "algorithm 'mine' added twice"},
      {"--solver mine=./ok --solver-timeout 0", "--solver-timeout 0: expected a positive number"},
      {"--solver-timeout 5", "--solver-timeout 5: no --solver to time"},
      {"--solver other=./ok", "unknown algorithm 'mine'"},
  };
  const TempDir dir;
  // A program that exists and can be executed, so the cases naming ./ok are refused for their
  // options and not for a missing file.
  write_solver(dir, "ok", "exit 0");
  for (const Case& c : cases) {
    const Outcome o = fringe_cli(dir,
                                 "campaign --objectives sphere --dims 2 --runs 1 --budget 50 "
                                 "-q --algorithm mine --out out.json " +
                                     std::string(c.options));
    // Status 2 marks a command line refused up front, while a solver that fails during a run gives
    // status 1.
    EXPECT_EQ(o.status, 2) << c.options << "\n" << o.err;
    EXPECT_EQ(lines_of(o.err).size(), 1U) << c.options << "\n" << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << c.options << "\n" << o.err;
  }
  // The cases share one directory, so this single check covers them all: no refused command left
  // an output file beside the script.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"ok"});
}

}  // namespace
