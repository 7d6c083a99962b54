// `fringe campaign` beyond one process, end to end: over 1 to 4 MPI ranks, with a journal
// that survives a killed rank and SIGTERM, in shards that `fringe merge` puts back; every
// way writes the records of the plain campaign, and bad input is refused in one line.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fringe/algorithms.hpp>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "distributed/journal.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using fringe::test::fringe_cli;
using fringe::test::Outcome;
using fringe::test::read_file;
using fringe::test::TempDir;

#ifdef FRINGE_WITH_MPI
constexpr bool kMpi = true;
#else
constexpr bool kMpi = false;
#endif

#define REQUIRE_MPI() \
  if (!kMpi) GTEST_SKIP() << "MPI is not built (Debian: libopenmpi-dev openmpi-bin)"

const std::string kSmall =
    "campaign --objectives UF_f1,MF_f7,MV_f29,MV_f43 --runs 9 --max-iter 300";
// Runs of 50 ms or so that never reach their target: long enough to kill the job midway.
const std::string kLong = "campaign --objectives MF_f7,MV_f29 --runs 60 --max-iter 20000 --target -1000";
// The same, five times as many: still running when SIGTERM comes.
const std::string kLonger = "campaign --objectives MF_f7,MV_f29 --runs 300 --max-iter 20000 --target -1000";

std::string mpirun(int ranks) {
  // Open MPI keeps allocations to the end: under the sanitizers ranks skip the leak check.
  return "env ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" " + std::string(FRINGE_MPIEXEC) +
         " -q --allow-run-as-root --oversubscribe --bind-to none -np " + std::to_string(ranks) +
         " ";
}

// An output with what describes the machine taken out, everything else to match byte for
// byte. The result file (JSON) holds no wall time nor threads: --jobs from its recorded
// command line. The model's CSV: the lines of wall time, threads and the command line, and
// each summary line's run seconds.
std::string comparable(const std::string& text) {
  if (text.rfind("# ", 0) != 0) {
    auto doc = nlohmann::ordered_json::parse(text);
    auto& args = doc.at("arguments");
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "--jobs") {
        args.erase(i);
        args.erase(i);
      }
    }
    return doc.dump(1);
  }
  std::string kept;
  for (const std::string& line : fringe::test::lines_of(text)) {
    if (line.rfind("# wall_time_s", 0) == 0 || line.rfind("# jobs_used", 0) == 0 ||
        line.rfind("# setting,jobs", 0) == 0 || line.rfind("# arguments", 0) == 0) {
      continue;
    }
    kept += line.rfind("# summary,", 0) == 0 ? line.substr(0, line.rfind(',', line.rfind(',') - 1))
                                             : line;
    kept += '\n';
  }
  return kept;
}

// The fringe lines of standard error (Open MPI may warn about the machine too).
std::vector<std::string> said(const std::string& err) {
  std::vector<std::string> lines;
  for (const std::string& line : fringe::test::lines_of(err)) {
    if (line.rfind("fringe: ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

// The small campaign's output into `out` (its extension names the format: r.json the result
// file, r.csv the model's own records), made on two threads without units.
std::string reference_small_of(const std::string& out) {
  TempDir dir;
  const Outcome o = fringe_cli(dir, kSmall + " --jobs 2 --out " + out + " -q");
  EXPECT_EQ(o.status, 0) << o.err;
  return comparable(read_file(dir / out));
}

const std::string& reference_small() {
  static const std::string text = reference_small_of("r.json");
  return text;
}

void expect_valid_journal(const std::string& path, std::size_t at_most) {
  const auto contents = fringe::distributed::parse_journal(read_file(path), path);
  EXPECT_FALSE(contents.fingerprint.empty());
  EXPECT_FALSE(contents.dropped_tail);
  EXPECT_LE(contents.units.size(), at_most);
}

// Starts `command` (through the shell) with its standard error into `err`; returns its pid.
pid_t spawn(const std::string& command, const std::string& err) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    ::setpgid(0, 0);
    ::execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Waits until the journal at `path` holds at least `lines` lines (header included).
void wait_for_lines(const std::string& path, std::size_t lines) {
  for (int i = 0; i < 3000; ++i) {
    if (fringe::test::lines_of(read_file(path)).size() >= lines) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The pid of MPI rank `rank` among the processes whose command line holds `marker`.
pid_t rank_pid(int rank, const std::string& marker) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = read_file(e.path() / "cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find(marker) == std::string::npos || cmdline.find("mpirun") != std::string::npos ||
        cmdline.find("/bin/sh") == 0) {
      continue;
    }
    std::string environ = read_file(e.path() / "environ");
    const std::string want = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
    for (std::size_t at = 0; (at = environ.find(want, at)) != std::string::npos; ++at) {
      const std::size_t end = at + want.size();
      if ((at == 0 || environ[at - 1] == '\0') && (end == environ.size() || environ[end] == '\0')) {
        return static_cast<pid_t>(std::stoi(name));
      }
    }
  }
  return -1;
}

int wait_status(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST(CampaignCluster, ThreadsJournalAndRanksWriteThePlainRecords) {
  TempDir dir;
  struct Case {
    int ranks;  // 0: no launcher
    const char* options;
  };
  std::vector<Case> cases = {{0, "--jobs 1 --checkpoint j"}, {0, "--jobs 5 --checkpoint j"}};
  if (kMpi) {
    for (const Case c : {Case{1, "--jobs 1"}, Case{2, "--jobs 1"}, Case{3, "--jobs 2"},
                         Case{4, "--jobs 1"}, Case{4, "--jobs 3 --checkpoint j"}}) {
      cases.push_back(c);
    }
  }
  // The model's own records (CSV: the units' lines of the model) and the result file (the
  // comparison's units, each run with its trace).
  for (const std::string out : {"r.csv", "r.json"}) {
    const std::string reference = reference_small_of(out);
    for (const Case& c : cases) {
      SCOPED_TRACE(out + ", " + std::to_string(c.ranks) + " ranks, " + c.options);
      fs::remove(dir / "j");
      fs::remove(dir / out);
      const std::string launcher = c.ranks > 0 ? mpirun(c.ranks) : "";
      const Outcome run = fringe::test::run_shell("cd '" + dir.path().string() + "' && " +
                                                  launcher + FRINGE_CLI_PATH + " " + kSmall + " " +
                                                  c.options + " --out " + out + " -q");
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(said(run.err), std::vector<std::string>{}) << run.err;
      EXPECT_EQ(comparable(read_file(dir / out)), reference);
    }
  }
}

// Past 2048 units the records are decoded on several threads, each a stretch of the units
// written straight into its place among its plan's: here a stretch ends inside the second
// plan, so a stretch's start counted wrong misplaces records.
TEST(CampaignCluster, RecordsDecodedOnSeveralThreadsKeepTheirPlaces) {
  // The model's own records (CSV) and the result file's runs (JSON), --format given alike
  // (the merged output records the shards' command line).
  for (const std::string format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    const std::string many =
        "campaign --objectives MF_f7,MF_f21,MV_f29 --runs 1000 --max-iter 2 --format " + format;
    TempDir plain, journal, shards, merged;  // each writes r, as the command lines differ
    ASSERT_EQ(fringe_cli(plain, many + " --jobs 1 --out r -q").status, 0);
    const std::string want = comparable(read_file(plain / "r"));
    const Outcome kept = fringe_cli(journal, many + " --jobs 4 --checkpoint j --out r -q");
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_TRUE(comparable(read_file(journal / "r")) == want);
    for (const std::string shard : {"1", "2"}) {
      const Outcome o =
          fringe_cli(shards, many + " --jobs 4 --shard " + shard + "/2 --out r-" + shard + " -q");
      ASSERT_EQ(o.status, 0) << o.err;
    }
    const Outcome m =
        fringe_cli(merged, "merge " + shards / "r-1" + " " + shards / "r-2" + " --out r");
    ASSERT_EQ(m.status, 0) << m.err;
    // Compared as a whole: a failure's diff of a 2 MB record would take gtest minutes.
    EXPECT_TRUE(comparable(read_file(merged / "r")) == want);
  }
}

TEST(CampaignCluster, AWorkerKilledMidwayIsNamedAndResumeGivesTheUninterruptedRecords) {
  REQUIRE_MPI();
  TempDir dir;
  const Outcome plain = fringe_cli(dir, kLong + " --jobs 4 --out r.json -q");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string want = comparable(read_file(dir / "r.json"));
  fs::remove(dir / "r.json");
  // The folder's name marks this job's ranks among the machine's processes.
  const pid_t job = spawn(mpirun(3) + FRINGE_CLI_PATH + " " + kLong + " --jobs 1 --checkpoint " +
                              dir / "j" + " --out " + dir / "r.json" + " -q",
                          dir / "err");
  ASSERT_GT(job, 0);
  wait_for_lines(dir / "j", 6);
  const pid_t victim = rank_pid(2, dir.path().string());
  ASSERT_GT(victim, 0);
  ASSERT_EQ(::kill(victim, SIGKILL), 0);
  EXPECT_NE(wait_status(job), 0);
  const auto lines = said(read_file(dir / "err"));
  ASSERT_EQ(lines.size(), 1u) << read_file(dir / "err");
  EXPECT_NE(lines[0].find("rank 2"), std::string::npos) << lines[0];
  EXPECT_FALSE(fs::exists(dir / "r.json"));
  expect_valid_journal(dir / "j", 119);

  const Outcome resumed = fringe_cli(dir, kLong + " --jobs 4 --checkpoint j --resume --out r.json -q");
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(comparable(read_file(dir / "r.json")), want);
}

TEST(CampaignCluster, SigtermStopsPromptlyKeepingTheJournal) {
  TempDir dir;
  std::vector<int> ranks = {0};
  if (kMpi) ranks.push_back(3);
  for (const int n : ranks) {
    SCOPED_TRACE(std::to_string(n) + " ranks");
    fs::remove(dir / "j");
    const std::string launcher = n > 0 ? mpirun(n) : "";
    const pid_t job = spawn(launcher + FRINGE_CLI_PATH + " " + kLonger + " --jobs 2 --checkpoint " +
                                dir / "j" + " --out " + dir / "r.json" + " -q",
                            dir / "err");
    ASSERT_GT(job, 0);
    wait_for_lines(dir / "j", 4);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(job, SIGTERM), 0);
    const int status = wait_status(job);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    // Two seconds is the aim; the bound leaves room for a loaded machine.
    EXPECT_LT(seconds, 4.0);
    RecordProperty("seconds_to_stop_" + std::to_string(n), std::to_string(seconds));
    EXPECT_NE(status, 0);
    if (n == 0) {
      EXPECT_EQ(status, 143);
    }
    const auto lines = said(read_file(dir / "err"));
    ASSERT_EQ(lines.size(), 1u) << read_file(dir / "err");
    EXPECT_NE(lines[0].find("stopped"), std::string::npos) << lines[0];
    EXPECT_FALSE(fs::exists(dir / "r.json"));
    expect_valid_journal(dir / "j", 599);
  }
}

TEST(CampaignCluster, ATornLastLineIsRedone) {
  TempDir dir;
  ASSERT_EQ(fringe_cli(dir, kSmall + " --jobs 3 --checkpoint j --out first.json -q").status, 0);
  std::string journal = read_file(dir / "j");
  journal.resize(journal.size() - 7);  // the last line torn, as by a kill mid-write
  fringe::test::write_file(dir / "j", journal);
  const Outcome o = fringe_cli(dir, kSmall + " --jobs 3 --checkpoint j --resume --out r.json -q");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(comparable(read_file(dir / "r.json")), reference_small());
}

// A journal line changed and given a new checksum still holds a start state the seed mix
// did not give its run: refused before any run, the journal left as it is.
TEST(CampaignCluster, AJournalRecordOfAnotherStartStateIsRefused) {
  TempDir dir;
  const struct {
    const char* out;
    std::size_t word;  // of the start state in a journal line
  } cases[] = {
      // Every record: "<unit> r3 <algorithm> <run> <start state> ... <checksum>".
      {"r.csv", 4},   // the model's records
      {"r.json", 4},  // the result file's runs
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const std::string out = c.out;
    fs::remove(dir / "j");
    ASSERT_EQ(fringe_cli(dir, kSmall + " --checkpoint j --out first-" + out + " -q").status, 0);
    std::vector<std::string> lines = fringe::test::lines_of(read_file(dir / "j"));
    std::vector<std::string> words = fringe::test::split(lines[5], ' ');
    const std::string unit = words[0], start_state = words[c.word];
    words[c.word] = std::to_string(std::stoull(start_state) ^ 1);
    words.pop_back();
    std::string body;
    for (const std::string& w : words) body += (body.empty() ? "" : " ") + w;
    lines[5] = body + " " + fringe::distributed::hex16(fringe::distributed::fnv1a64(body));
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    fringe::test::write_file(dir / "j", text);
    const Outcome o = fringe_cli(dir, kSmall + " --checkpoint j --resume --out " + out + " -q");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "fringe: --resume --checkpoint j: unit " + unit + ": record's start state " +
                         words[c.word] + " is not the seed mix's " + start_state +
                         " for its run\n");
    EXPECT_FALSE(fs::exists(dir / out));
    EXPECT_EQ(read_file(dir / "j"), text);
  }
}

TEST(CampaignCluster, ShardsMergeToTheUnshardedOutput) {
  TempDir dir;
  for (const char* format : {"json", "csv"}) {
    SCOPED_TRACE(format);
    const std::string out = std::string("whole.") + format;
    // --format given alike: the merged output records the shards' command line.
    const std::string common = kSmall + " --format " + format;
    ASSERT_EQ(fringe_cli(dir, common + " --jobs 2 --out " + out + " -q").status, 0);
    std::string shards;
    for (int i = 1; i <= 3; ++i) {
      const std::string name = "part-" + std::to_string(i);
      const Outcome o = fringe_cli(dir, common + " --jobs " + std::to_string(i) + " --shard " +
                                            std::to_string(i) + "/3 --out " + name + " -q");
      ASSERT_EQ(o.status, 0) << o.err;
      shards = dir / name + " " + shards;  // any order
    }
    TempDir merged;  // --out as the unsharded campaign had it, in another folder
    const Outcome m = fringe_cli(merged, "merge " + shards + " --out " + out);
    ASSERT_EQ(m.status, 0) << m.err;
    const std::string a = comparable(read_file(dir / out)), b = comparable(read_file(merged / out));
    EXPECT_TRUE(a == b) << a << "\n---- merged:\n" << b;
  }
}

// The records of a campaign run as units, and those a merge reads, wait in a spill file in
// TMPDIR: nothing of it is left there, and a spill the disk cannot take is named in one line
// (exit 1, no output). A file limit of 4 KiB stands for the full disk.
TEST(CampaignCluster, UnitsRecordsWaitInTmpdirAndAFullDiskIsNamedInOneLine) {
  TempDir dir;
  const std::string tmp = dir / "tmp";
  fs::create_directory(tmp);
  const std::string env = "TMPDIR=" + tmp;
  const std::string common = kSmall + " --format json -q";
  for (const std::string& run :
       {std::string(" --checkpoint j --out ck.json"), std::string(" --shard 1/2 --out p1"),
        std::string(" --shard 2/2 --out p2")}) {
    const Outcome o = fringe_cli(dir, common + run, env);
    ASSERT_EQ(o.status, 0) << run << ": " << o.err;
    EXPECT_TRUE(fs::is_empty(tmp)) << run;
  }
  TempDir merged;  // --out as the campaign had it, in another folder
  const Outcome m =
      fringe_cli(merged, "merge " + dir / "p1" + " " + dir / "p2" + " --out ck.json", env);
  ASSERT_EQ(m.status, 0) << m.err;
  EXPECT_TRUE(fs::is_empty(tmp));
  EXPECT_EQ(comparable(read_file(merged / "ck.json")), comparable(read_file(dir / "ck.json")));

  struct Case {
    std::string args, out, said;
  };
  for (const Case& c :
       std::vector<Case>{{"merge p1 p2 --out full.json", "full.json", "fringe: the spill file in "},
                         {common + " --shard 1/2 --out full-part", "full-part",
                          "fringe: campaign: the spill file in "}}) {
    SCOPED_TRACE(c.args);
    const Outcome o = fringe::test::run_shell("cd '" + dir.path().string() +
                                              "' && trap '' XFSZ && ulimit -f 8 && " + env + " " +
                                              FRINGE_CLI_PATH + " " + c.args);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.err, c.said + tmp + ": File too large\n");
    EXPECT_FALSE(fs::exists(dir / c.out));
    EXPECT_TRUE(fs::is_empty(tmp));
  }
}

// A shard file's unit lines may come in any order (the merge does not rely on the rising
// order a shard writes them in), and a unit given twice is refused wherever the copy is.
TEST(CampaignCluster, ShardUnitsMergeInAnyOrderAndARepeatIsRefusedWhereItIs) {
  TempDir dir;
  for (const char* shard : {"1", "2"}) {
    ASSERT_EQ(fringe_cli(dir, kSmall + " --shard " + shard + "/2 --out p" + shard + " -q").status,
              0);
  }
  ASSERT_EQ(fringe_cli(dir, "merge p1 p2 --out m.csv").status, 0);
  const std::string whole = comparable(read_file(dir / "m.csv"));
  const std::vector<std::string> lines = fringe::test::lines_of(read_file(dir / "p2"));
  std::vector<std::size_t> units;  // indices of the unit lines
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (fringe::test::starts_with(lines[i], "unit ")) units.push_back(i);
  }
  ASSERT_GE(units.size(), 4u);
  const std::size_t a = units[0], b = units[1], c = units[2], d = units[3];
  // "line L: unit U again (first on line F)", L and F counted from the file's first unit line.
  const auto again = [&](std::size_t unit_line, std::size_t at, std::size_t first) {
    const std::size_t f = units.front() + 1;
    return "line " + std::to_string(f + at) + ": unit " +
           fringe::test::split(lines[unit_line], ' ')[1] + " again (first on line " +
           std::to_string(f + first) + ")";
  };
  const struct {
    const char* what;
    std::vector<std::size_t> order;  // indices into `lines`: the file's unit lines
    std::string message;             // empty: merges to the bytes of the shards as written
  } cases[] = {
      {"reversed", {units.rbegin(), units.rend()}, ""},
      {"the first two swapped", [&] {
         std::vector<std::size_t> o = units;
         std::swap(o[0], o[1]);
         return o;
       }(), ""},
      {"a unit again next to itself", {a, a, b, c, d}, again(a, 1, 0)},
      {"a unit again after higher ones", {a, b, c, b, d}, again(b, 3, 1)},
      {"out of order, then a unit again", {c, a, b, d, a}, again(a, 4, 1)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::string text;
    for (std::size_t i = 0; i < units.front(); ++i) text += lines[i] + "\n";
    for (const std::size_t i : k.order) text += lines[i] + "\n";
    if (k.message.empty()) {
      for (std::size_t i = units.back() + 1; i < lines.size(); ++i) text += lines[i] + "\n";
    } else {  // the end line counts the units as written
      const std::string body = "end " + std::to_string(k.order.size());
      text += body + " " + fringe::distributed::hex16(fringe::distributed::fnv1a64(body)) + "\n";
    }
    fringe::test::write_file(dir / "q2", text);
    fs::remove(dir / "n.csv");
    const Outcome o = fringe_cli(dir, "merge p1 q2 --out n.csv");
    if (k.message.empty()) {
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(comparable(read_file(dir / "n.csv")), whole);
    } else {
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(o.err, "fringe: merge q2: " + k.message + "\n");
      EXPECT_FALSE(fs::exists(dir / "n.csv"));
    }
  }
}

TEST(CampaignCluster, MergeRefusesOverlapGapsAndMismatchesInOneLine) {
  TempDir dir;
  for (int i = 1; i <= 3; ++i) {
    const std::string s = std::to_string(i);
    ASSERT_EQ(fringe_cli(dir, kSmall + " --shard " + s + "/3 --out p" + s + " -q").status, 0);
  }
  ASSERT_EQ(fringe_cli(dir, kSmall + " --seed 2 --shard 3/3 --out other -q").status, 0);
  ASSERT_EQ(fringe_cli(dir, kSmall + " --shard 1/2 --out half -q").status, 0);
  fringe::test::write_file(dir / "junk", "not a shard\n");
  fringe::test::write_file(dir / "zeros", std::string(100, '\0'));
  const struct {
    const char* files;
    const char* names;
    const char* out = "m.csv";
  } cases[] = {
      {"p1 p2", "shard 3/3 is missing"},
      {"p1 p2 p2", "p2"},
      {"p1 p2 other", "seed"},
      {"p1 p2 half", "half"},
      {"p1 p2 junk", "junk"},
      {"p1 p2 absent", "absent: cannot read: No such file"},
      // What a file that cannot be a shard is, said at once.
      {"p1 p2 .", "merge .: is a directory"},
      {"p1 p2 /dev/zero", "merge /dev/zero: is a character device, not a file"},
      {"p1 p2 zeros", "merge zeros: holds a NUL byte at byte 0"},
      {"p1 p2 p3", "shard files", "p3"},
      {"p1 p2 p3 --format iohprofiler", "model's own campaign"},  // not a comparison
      // The model's records hold no traces: a result file is not made of them.
      {"p1 p2 p3", "--out m.json: the shards hold the model's runs for a text or CSV output",
       "m.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files);
    const Outcome o = fringe_cli(dir, std::string("merge ") + c.files + " --out " + c.out);
    EXPECT_EQ(o.status, 2);
    const auto lines = fringe::test::lines_of(o.err);
    ASSERT_EQ(lines.size(), 1u) << o.err;
    EXPECT_NE(lines[0].find(c.names), std::string::npos) << lines[0];
    EXPECT_FALSE(fs::exists(dir / "m.csv"));
    EXPECT_FALSE(fs::exists(dir / "m.json"));
  }
  EXPECT_EQ(fringe::test::lines_of(read_file(dir / "p3")).front(), "fringe-shard 2");
}

// A shard changed after it was written is refused, naming the file and the line: any
// change by its line's checksum, a start state changed with the checksum made anew by the
// seed mix, a record that is not one by its reader.
TEST(CampaignCluster, MergeRefusesADamagedShardNamingTheFileAndTheLine) {
  TempDir dir;
  for (const char* shard : {"1", "2"}) {
    ASSERT_EQ(fringe_cli(dir, kSmall + " --shard " + shard + "/2 --out p" + shard + " -q").status,
              0);
  }
  const std::vector<std::string> lines = fringe::test::lines_of(read_file(dir / "p2"));
  // The line of unit 7: "unit 7 r3 <algorithm> <run> <start state> <end state> <evaluations>
  // <best fitness> ...".
  std::size_t at = 0;
  while (at < lines.size() && !fringe::test::starts_with(lines[at], "unit 7 ")) ++at;
  ASSERT_LT(at, lines.size());
  const std::string where = "merge p2: line " + std::to_string(at + 1);
  auto word_changed = [&](std::size_t word, const std::function<void(std::string&)>& change,
                          bool new_checksum) {
    std::vector<std::string> words = fringe::test::split(lines[at], ' ');
    change(words[word]);
    std::string line;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) line += (i ? " " : "") + words[i];
    line += " " + (new_checksum ? fringe::distributed::hex16(fringe::distributed::fnv1a64(line))
                                : words.back());
    return line;
  };
  auto next_digit = [](std::string& w) { w[1] = w[1] == '9' ? '0' : static_cast<char>(w[1] + 1); };
  // The wall line: "wall <16 hex digits> <checksum>".
  std::size_t wall = 0;
  while (wall < lines.size() && !fringe::test::starts_with(lines[wall], "wall ")) ++wall;
  ASSERT_LT(wall, lines.size());
  std::string wall_changed = lines[wall];
  wall_changed[6] = wall_changed[6] == '0' ? '1' : '0';
  const std::string start_state = fringe::test::split(lines[at], ' ')[5];
  std::string forged_state = start_state;
  next_digit(forged_state);
  const struct {
    const char* what;
    std::size_t line;  // index in `lines`
    std::string text;  // that line's new text
    std::string message;
  } cases[] = {
      {"a start state's digit", at, word_changed(5, next_digit, false),
       where + " is damaged (its checksum does not match)"},
      {"a best fitness's digit", at, word_changed(8, next_digit, false),
       where + " is damaged (its checksum does not match)"},
      {"the wall time's digit", wall, wall_changed,
       "merge p2: line " + std::to_string(wall + 1) + " is damaged (its checksum does not match)"},
      {"a start state, checksum made anew", at, word_changed(5, next_digit, true),
       where + ": record's start state " + forged_state + " is not the seed mix's " + start_state +
           " for its run"},
      {"evaluations not a number, checksum made anew", at,
       word_changed(
           7, [](std::string& w) { w = "zz"; }, true),
       where + ": record's evaluations 'zz' is not a number"},
      {"a shard of format 1", 0, "fringe-shard 1",
       "merge p2: a shard file of format 1, whose lines carry no checksum, is not read: make the "
       "shard again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> changed = lines;
    changed[c.line] = c.text;
    std::string text;
    for (const std::string& l : changed) text += l + "\n";
    fringe::test::write_file(dir / "p2", text);
    const Outcome o = fringe_cli(dir, "merge p1 p2 --out m.csv");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "fringe: " + c.message + "\n");
    EXPECT_FALSE(fs::exists(dir / "m.csv"));
  }
  // Both shards' settings changed alike, checksums made anew: they no longer match the
  // command line the shards recorded, and the refusal says where.
  std::string original;
  for (const std::string& l : lines) original += l + "\n";
  for (const char* shard : {"p1", "p2"}) {
    std::string text = shard == std::string("p2") ? original : read_file(dir / shard);
    const std::size_t at_seed = text.find("\nsetting seed=1 ") + 1;
    const std::string body = "setting seed=2";
    text.replace(at_seed, text.find('\n', at_seed) - at_seed,
                 body + " " + fringe::distributed::hex16(fringe::distributed::fnv1a64(body)));
    fringe::test::write_file(dir / shard, text);
  }
  const Outcome o = fringe_cli(dir, "merge p1 p2 --out m.csv");
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "fringe: merge p1: its settings do not match its command line: seed 2, the "
            "command line gives 1\n");
  EXPECT_FALSE(fs::exists(dir / "m.csv"));
}

TEST(CampaignCluster, AComparisonRunsAsUnitsInEveryWayAndGivesThePlainBytes) {
#ifndef FRINGE_HAVE_COMPARE
  GTEST_SKIP() << "the comparison is not built (Debian: libboost-math-dev)";
#endif
  // The comparison's records hold no wall time: apart from the recorded command line every
  // way of running it writes the same bytes, its folders included: the IOHprofiler one, and
  // for COCO's suite (a budget per dimension, the default year's instances) COCO's.
  const std::string algorithms =
      fringe::pagmo_version().empty() ? "ydse,random" : "ydse,random,de,cmaes";
  struct Case {
    std::string settings;
    std::vector<std::string> formats;  // of the result: the file, then folders
  };
  for (const Case& c : std::vector<Case>{
           {"campaign --objectives rastrigin,MF_f7 --dims 2 --instances 0-1 --runs 3 --max-iter 80 "
            "--budget 1500 --algorithm ",
            {"json", "iohprofiler"}},
           {"campaign --objectives bbob_f1,bbob_f20,bbob_f24 --dims 2,3 --runs 1 --budget 100n "
            "--algorithm ",
            {"json", "iohprofiler", "coco"}},
           // A sweep: its points are algorithms of the comparison in every way of running it.
           {"campaign --objectives bbob_f1,bbob_f15 --dims 2 --runs 2 --budget 60n "
            "--sweep 'np=8,16;I=0.01,0.2' --algorithm ",
            {"json", "iohprofiler", "coco"}}}) {
    SCOPED_TRACE(c.settings);
    const std::string common = c.settings + algorithms;
    TempDir dir;
    auto without_arguments = [](const std::string& text) {
      auto doc = nlohmann::ordered_json::parse(text);
      doc.erase("arguments");
      return doc.dump(1);
    };
    // What the output named `name` of `format` holds, to compare with the plain run's.
    auto held = [&](const std::string& format, const std::string& name) {
      if (format == "json") return without_arguments(read_file(dir / name));
      const Outcome listed = fringe::test::run_shell(
          "cd '" + (dir / name) +
          "' && for f in $(find . -type f | sort); do echo \"== $f\"; cat \"$f\"; done");
      EXPECT_EQ(listed.status, 0) << listed.err;
      return listed.out;
    };
    std::map<std::string, std::string> plain;
    for (const std::string& format : c.formats) {
      ASSERT_EQ(
          fringe_cli(dir, common + " --format " + format + " --out plain-" + format + " -q").status,
          0);
      plain[format] = held(format, "plain-" + format);
    }
    ASSERT_FALSE(plain["json"].empty());

    std::vector<std::string> ways = {"--jobs 3 --checkpoint j1"};
    if (kMpi) ways.push_back("--jobs 2 --checkpoint j2 @3");
    for (const std::string& way : ways) {
      SCOPED_TRACE(way);
      const std::size_t at = way.find('@');
      const std::string launcher =
          at == std::string::npos ? "" : mpirun(std::stoi(way.substr(at + 1)));
      const Outcome o = fringe::test::run_shell("cd '" + dir.path().string() + "' && " + launcher +
                                                FRINGE_CLI_PATH + " " + common + " " +
                                                way.substr(0, at) + " --out u.json -q");
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(held("json", "u.json"), plain["json"]);
      fs::remove(dir / "u.json");
    }
    if (kMpi) {
      // A folder too, written by the output rank alone.
      const std::string last = c.formats.back();
      const Outcome o = fringe::test::run_shell("cd '" + dir.path().string() + "' && " +
                                                mpirun(3) + FRINGE_CLI_PATH + " " + common +
                                                " --jobs 1 --format " + last + " --out m -q");
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(held(last, "m"), plain[last]);
    }
    // A torn last line in the journal: that unit is redone, the rest taken as they are.
    std::string journal = read_file(dir / "j1");
    journal.resize(journal.size() - 9);
    fringe::test::write_file(dir / "j1", journal);
    ASSERT_EQ(fringe_cli(dir, common + " --checkpoint j1 --resume --out resumed.json -q").status,
              0);
    EXPECT_EQ(held("json", "resumed.json"), plain["json"]);
    // A journal of one comparison is refused by another: other algorithms, or another ladder.
    for (const std::string& other :
         {c.settings + "random,ydse", common + " --targets 1,1e-3"}) {
      SCOPED_TRACE(other);
      const Outcome o = fringe_cli(dir, other + " --checkpoint j1 --resume --out x.json -q");
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(fringe::test::lines_of(o.err).size(), 1u) << o.err;
      EXPECT_FALSE(fs::exists(dir / "x.json"));
    }

    // Shards run with any of the formats merge to each of them.
    for (const std::string& format : c.formats) {
      SCOPED_TRACE(format);
      std::string shards;
      for (int i = 1; i <= 3; ++i) {
        const std::string name = format + "-part" + std::to_string(i);
        const Outcome o = fringe_cli(dir, common + " --format " + format + " --shard " +
                                              std::to_string(i) + "/3 --out " + name + " -q");
        ASSERT_EQ(o.status, 0) << o.err;
        shards += " " + name;
      }
      for (const std::string& to : c.formats) {
        const std::string out = format + "-to-" + to;
        const Outcome m = fringe_cli(dir, "merge" + shards + " --out " + out + " --format " + to);
        ASSERT_EQ(m.status, 0) << to << ": " << m.err;
        EXPECT_EQ(held(to, out), plain[to]) << to;
      }
    }
  }
}

// A journal or a shard of other settings names the first that differs as it was typed, or in
// the fewest digits, never as the hex of the bits its record keeps.
TEST(CampaignCluster, OtherSettingsAreNamedAsTyped) {
#ifndef FRINGE_HAVE_COMPARE
  GTEST_SKIP() << "the comparison is not built (Debian: libboost-math-dev)";
#endif
  TempDir dir;
  const std::string base =
      "campaign --objectives sphere,MF_f7 --runs 2 --algorithm ydse,ipop-ydse,random -q";
  const std::string journal = " --budget 100 --tol 1e-3 --targets 0.1,1e-3";
  ASSERT_EQ(fringe_cli(dir, base + journal + " --checkpoint j --out r.json").status, 0);
  const std::string other =
      "fringe: --resume --checkpoint j: written by a campaign with other settings: ";
  const struct {
    std::string options, message;
  } resumed[] = {
      {" --budget 100 --tol 1e-3", "ladder COCO's 26 (1e2 ... 0.001), the journal has 0.1,0.001"},
      {" --budget 100 --tol 1e-3 --targets 1,2.5e-1", "ladder 1,0.25, the journal has 0.1,0.001"},
      {" --budget 1e9 --tol 1e-3 --targets 0.1,1e-3", "budget 1e9, the journal has 100"},
      {" --budget 1e4n --tol 1e-3 --targets 0.1,1e-3", "budget 10000n, the journal has 100"},
      {" --budget 100 --tol 1e-4 --targets 0.1,1e-3", "tol 1e-4, the journal has 0.001"},
      {" --budget 100 --tol 1e-3 --targets 0.1,1e-3 --lb -2.5", "lb -2.5, the journal has none"},
      {" --budget 100 --tol 1e-3 --targets 0.1,1e-3 --restarts factor=3",
       "restarts tolerance=1e-12,generations=300,factor=3, the journal has no restarts"},
  };
  const std::string kept = read_file(dir / "j");
  for (const auto& c : resumed) {
    SCOPED_TRACE(c.options);
    const Outcome o = fringe_cli(dir, base + c.options + " --checkpoint j --resume --out r2.json");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, other + c.message + "\n");
    EXPECT_EQ(read_file(dir / "j"), kept);
    EXPECT_FALSE(fs::exists(dir / "r2.json"));
  }
  ASSERT_EQ(fringe_cli(dir, base + " --budget 100 --shard 1/2 --out s1").status, 0);
  ASSERT_EQ(fringe_cli(dir, base + " --budget 100 --targets 0.5 --shard 2/2 --out s2").status, 0);
  const Outcome merged = fringe_cli(dir, "merge s1 s2 --out m.json");
  EXPECT_EQ(merged.status, 2);
  EXPECT_EQ(merged.err,
            "fringe: merge: shard file s2's settings differ from s1's in field tol (0.5 vs "
            "1e-8)\n");
  EXPECT_FALSE(fs::exists(dir / "m.json"));
}

// Journals and shards this program wrote at its earlier record formats (tests/fixtures) still
// serve: a journal cut short resumes, its missing runs made now and appended, and an earlier
// shard merges with one made now, each to the bytes of the campaign made in one go: the
// model's records (with a history, on mt64 with a budget) and a comparison's runs.
TEST(CampaignCluster, EarlierJournalsResumeAndEarlierShardsMergeToTheFreshBytes) {
  const std::string fixtures = FRINGE_FIXTURES_DIR;
  const std::string comparison =
      "campaign --objectives UF_f1,sphere --dim 2 --runs 3 --max-iter 20 --algorithm "
      "ydse,random,de --format json";
  const std::string model = "campaign --objectives UF_f1,MV_f29,MF_f7 --runs 3 --max-iter 30";
  const struct {
    const char* fixture;
    std::string command;
    std::vector<std::string> outputs;  // the first is --out
    bool compares;
  } journals[] = {
      {"journal-format-2-model.txt", model + " --history h.csv", {"m.csv", "h.csv"}, false},
      {"journal-format-2-model-mt64.txt",
       "campaign --objectives UF_f1,MF_f7 --runs 3 --max-iter 40 --generator mt64 --budget 100",
       {"m.csv"},
       false},
      {"journal-format-2-comparison.txt", comparison, {"r.json"}, true},
  };
  const bool can_compare = !fringe::pagmo_version().empty()
#ifndef FRINGE_HAVE_COMPARE
                           && false
#endif
      ;
  for (const auto& c : journals) {
    SCOPED_TRACE(c.fixture);
    if (c.compares && !can_compare) continue;  // its runs need pagmo2's de and the statistics
    TempDir dir, fresh;  // the same names in two folders: the outputs record --out
    ASSERT_EQ(fringe_cli(fresh, c.command + " --out " + c.outputs[0] + " -q").status, 0);
    const std::vector<std::string> lines =
        fringe::test::lines_of(read_file(fixtures + "/" + c.fixture));
    for (const std::size_t kept : {lines.size(), lines.size() / 2}) {
      SCOPED_TRACE(kept);
      std::string journal;
      for (std::size_t i = 0; i < kept; ++i) journal += lines[i] + "\n";
      fringe::test::write_file(dir / "j", journal);
      const Outcome o =
          fringe_cli(dir, c.command + " --checkpoint j --resume --out " + c.outputs[0] + " -q");
      ASSERT_EQ(o.status, 0) << o.err;
      for (const std::string& out : c.outputs) {
        EXPECT_EQ(comparable(read_file(dir / out)), comparable(read_file(fresh / out))) << out;
      }
      // The journal holds every run now, and resumes once more to the same bytes.
      EXPECT_EQ(fringe::test::lines_of(read_file(dir / "j")).size(), lines.size());
      fs::remove(dir / c.outputs[0]);
      ASSERT_EQ(
          fringe_cli(dir, c.command + " --checkpoint j --resume --out " + c.outputs[0] + " -q")
              .status,
          0);
      EXPECT_EQ(comparable(read_file(dir / c.outputs[0])),
                comparable(read_file(fresh / c.outputs[0])));
    }
  }
  const struct {
    const char* fixture;
    std::string command;
    const char* out;
    bool compares;
  } shards[] = {
      {"shard-format-2-model.txt", model, "m.csv", false},
      {"shard-format-2-comparison.txt", comparison, "r.json", true},
  };
  for (const auto& c : shards) {
    SCOPED_TRACE(c.fixture);
    if (c.compares && !can_compare) continue;
    TempDir dir, fresh;
    ASSERT_EQ(fringe_cli(fresh, c.command + " --out " + c.out + " -q").status, 0);
    fringe::test::write_file(dir / "p1", read_file(fixtures + "/" + c.fixture));
    ASSERT_EQ(fringe_cli(dir, c.command + " --shard 2/2 --out p2 -q").status, 0);
    const Outcome m = fringe_cli(dir, std::string("merge p2 p1 --out ") + c.out);
    ASSERT_EQ(m.status, 0) << m.err;
    EXPECT_EQ(comparable(read_file(dir / c.out)), comparable(read_file(fresh / c.out)));
  }
}

TEST(CampaignCluster, BadInputIsOneLineAndChangesNothing) {
  TempDir dir;
  ASSERT_EQ(fringe_cli(dir, kSmall + " --checkpoint kept --out r.json -q").status, 0);
  fs::remove(dir / "r.json");
  const std::string kept = read_file(dir / "kept");
  const struct {
    std::string options;
    const char* names;
  } cases[] = {
      {"--shard 0/3 --out s", "--shard"},
      {"--shard 4/3 --out s", "--shard"},
      {"--shard 1/0 --out s", "--shard"},
      {"--shard 1-3 --out s", "--shard"},
      {"--shard 01/3 --out s", "--shard"},
      {"--shard 1/3", "--out"},
      {"--resume", "--checkpoint"},
      {"--checkpoint missing --resume", "missing"},
      {"--checkpoint kept", "kept"},  // finished work is never overwritten
      // Other settings: the first that differs, with both values, once.
      {"--checkpoint kept --resume --np 20",
       "fringe: --resume --checkpoint kept: written by a campaign with other settings: np 20, "
       "the journal has 30"},
      {"--checkpoint kept --resume --seed 7",
       "fringe: --resume --checkpoint kept: written by a campaign with other settings: seed 7, "
       "the journal has 1"},
      {"--checkpoint no/such/folder/j", "no/such/folder/j"},
      {"--checkpoint r.json --out r.json", "r.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const std::vector<std::string> files = dir.entries();
    const Outcome o = fringe_cli(dir, kSmall + " " + c.options + " -q");
    EXPECT_EQ(o.status, 2);
    const auto lines = fringe::test::lines_of(o.err);
    ASSERT_EQ(lines.size(), 1u) << o.err;
    EXPECT_NE(lines[0].find(c.names), std::string::npos) << lines[0];
    EXPECT_EQ(dir.entries(), files);
    EXPECT_EQ(read_file(dir / "kept"), kept);
  }
}

namespace {

// The text with `from` replaced by `to`, once; fails the test when `from` is not there (the
// page changed and the test must follow).
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "not found: " << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The shell blocks of docs/clusters.md, in order.
std::vector<std::string> cluster_page_scripts() {
  const std::string page = read_file(FRINGE_CLUSTERS_PAGE);
  std::vector<std::string> blocks;
  for (std::size_t at = 0; (at = page.find("```sh\n", at)) != std::string::npos;) {
    at += 6;
    const std::size_t end = page.find("```", at);
    blocks.push_back(page.substr(at, end - at));
    at = end + 3;
  }
  return blocks;
}

// Everything an output holds: a file's bytes, or a folder's files (sorted by path, each with
// its bytes).
std::string output_text(const fs::path& path) {
  if (!fs::is_directory(path)) return fs::exists(path) ? read_file(path.string()) : "(none)";
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(path)) {
    if (!e.is_directory()) files.push_back(e.path().lexically_relative(path).generic_string());
  }
  std::sort(files.begin(), files.end());
  std::string text;
  for (const std::string& f : files) text += "== " + f + "\n" + read_file((path / f).string());
  return text;
}

// A job of a cluster's queue: `sh job.sh` in `dir`, as the scheduler starts it, with `fringe`
// and `srun` (which runs its command on this machine, one rank) on the PATH, and the task's
// SLURM_ variables. Its own process group, so that a kill takes the job whole.
pid_t start_job(const TempDir& dir, const std::string& task) {
  const pid_t pid = fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(99);
    const int err = ::open("job.err", O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int out = ::open("/dev/null", O_WRONLY);
    ::dup2(err, 2);
    ::dup2(out, 1);
    const std::string path = (dir.path() / "bin").string() + ":" + std::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);
    ::setenv("SLURM_CPUS_PER_TASK", "2", 1);
    ::setenv("SLURM_ARRAY_TASK_ID", task.c_str(), 1);
    ::execl("/bin/sh", "sh", "job.sh", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// A folder to run the job `script` in: the script as job.sh, and bin/ with fringe and srun.
void prepare_job(const TempDir& dir, const std::string& script) {
  fs::create_directory(dir.path() / "bin");
  fs::create_symlink(FRINGE_CLI_PATH, dir.path() / "bin" / "fringe");
  fringe::test::write_file(dir / "bin/srun", "#!/bin/sh\nexec \"$@\"\n");
  fs::permissions(dir.path() / "bin" / "srun", fs::perms::owner_all);
  fringe::test::write_file(dir / "job.sh", script);
}

// How a job ended: its exit status, or that our kill ended it.
struct JobEnd {
  bool killed = false;
  int status = 0;
};

JobEnd wait_job(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFSIGNALED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Whether a process of the group `group` still runs (one that has exited, its files closed,
// is at most a zombie that no one may reap here).
bool group_runs(pid_t group) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file((e.path() / "stat").string());
    const std::size_t after = stat.rfind(')');
    if (after == std::string::npos) continue;
    std::istringstream fields(stat.substr(after + 1));
    std::string state;
    pid_t parent = 0, pgrp = 0;
    fields >> state >> parent >> pgrp;
    if (pgrp == group && state != "Z" && state != "X") return true;
  }
  return false;
}

// Kills the job's whole process group, reaps it and waits until every process of it has
// exited, as a scheduler does before it starts the job again (a killed process holds its
// files, and their locks, until then).
JobEnd kill_job(pid_t pid) {
  ::kill(-pid, SIGKILL);
  const JobEnd end = wait_job(pid);
  // A loaded machine may take seconds to end a process caught in a sync: a minute at most.
  for (int i = 0; i < 60000 && group_runs(pid); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return end;
}

}  // namespace

// Whole job scripts killed at many moments, and racing pairs of campaigns, are schedules the
// optimised release pass runs: under the sanitizers and in Debug builds the units they drive
// (the journal's locks, the matched folder, the held-folder check) are checked by their own
// tests, many times faster, and the kills' moments, set for an optimised tool, fall elsewhere.
#if !defined(NDEBUG)
constexpr bool kNotTheReleasePass = true;
#elif defined(__SANITIZE_ADDRESS__)
constexpr bool kNotTheReleasePass = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kNotTheReleasePass = true;
#else
constexpr bool kNotTheReleasePass = false;
#endif
#else
constexpr bool kNotTheReleasePass = false;
#endif

// The job scripts of docs/clusters.md, each a requeue loop (a journal, then --resume while it
// is there), killed with SIGKILL at moments spread over the whole job and, watched for, just
// after the output is in place; the job is then started again as the scheduler would, and
// that run must end it (exit 0) with byte for byte what the uninterrupted job writes. The MPI
// job writes a file, an IOHprofiler or a COCO folder; the job array writes shards (files),
// merged once every task finished (the merge is no requeued job).
TEST(CampaignCluster, TheJobScriptsFinishWholeAfterAKillAtAnyMoment) {
  if (kNotTheReleasePass) GTEST_SKIP() << "a schedule of the release pass";
  const std::vector<std::string> blocks = cluster_page_scripts();
  std::string mpi_job, shard_job, merge;
  for (const std::string& b : blocks) {
    if (b.rfind("#!/bin/sh", 0) == 0 && b.find("srun ") != std::string::npos) mpi_job = b;
    if (b.rfind("#!/bin/sh", 0) == 0 && b.find("--shard") != std::string::npos) shard_job = b;
    if (b.find("fringe merge") != std::string::npos) merge = b;
  }
  ASSERT_FALSE(mpi_job.empty() || shard_job.empty() || merge.empty());
  // The page's campaign made small: a fraction of a second.
  const std::string page_size = "--objectives all --runs 100000";
  const std::string small = "--objectives all --runs 10";
  struct Job {
    const char* what;
    std::string script;
    int tasks;            // 0: one job; else an array of that many tasks, then the merge
    std::string watched;  // the output whose appearance a watched kill waits for
    std::string kept;     // what the job leaves for the user
  };
  const std::string mpi_small = replaced(mpi_job, page_size, small);
  const std::string shards = replaced(replaced(shard_job, page_size, small), "n=10;", "n=3;");
  const std::vector<Job> jobs = {
      {"the MPI job, its result file", mpi_small, 0, "campaign.json", "campaign.json"},
      {"the MPI job into an IOHprofiler folder",
       replaced(mpi_small, "--out campaign.json", "--format iohprofiler --out campaign"), 0,
       "campaign", "campaign"},
      {"the MPI job into a COCO folder",
       replaced(replaced(mpi_job, page_size,
                         "--objectives bbob_f1,bbob_f8,bbob_f15,bbob_f21 --dims 2 --runs 2"),
                "--out campaign.json", "--format coco --out campaign"),
       0, "campaign", "campaign"},
      {"the job array of shards", shards, 3, "shard-", "campaign.json"},
  };
  std::string merge_line = merge.substr(merge.find("fringe merge"));
  merge_line = merge_line.substr(0, merge_line.find('\n'));
  std::mt19937 jitter(2027);  // the same moments on every run of the test
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.what);
    // Runs the job in `dir` to its end: each task killed first at the moments `kills` gives
    // (in seconds after its start; negative: as soon as the watched output appears), then
    // started again as it is requeued, which must end it. Returns the kills that landed
    // after the output was in place.
    auto run = [&](const TempDir& dir, const std::vector<double>& kills) {
      int landed = 0;
      for (int t = 1; t <= std::max(1, job.tasks); ++t) {
        const std::string task = std::to_string(t);
        const fs::path output = dir.path() / (job.tasks > 0 ? job.watched + task : job.watched);
        for (const double kill_at : kills) {
          const pid_t pid = start_job(dir, task);
          if (kill_at < 0) {
            siginfo_t ended{};  // stays zero while the job runs (WNOWAIT: not reaped here)
            while (!fs::exists(output) &&
                   ::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) ==
                       0 &&
                   ended.si_pid == 0) {
              std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
          } else {
            std::this_thread::sleep_for(std::chrono::duration<double>(kill_at));
          }
          const JobEnd end = kill_job(pid);
          if (end.killed && fs::exists(output)) ++landed;
          if (!end.killed) {
            EXPECT_EQ(end.status, 0) << read_file(dir / "job.err");
          }
        }
        const JobEnd requeued = wait_job(start_job(dir, task));
        EXPECT_EQ(requeued.status, 0) << read_file(dir / "job.err");
      }
      if (job.tasks > 0) {
        const Outcome m = fringe_cli(dir, merge_line.substr(std::string("fringe ").size()));
        EXPECT_EQ(m.status, 0) << m.err;
      }
      return landed;
    };
    TempDir plain;
    prepare_job(plain, job.script);
    const auto start = std::chrono::steady_clock::now();
    run(plain, {});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        std::max(1, job.tasks);
    const std::string want = output_text(plain.path() / job.kept);
    ASSERT_NE(want, "(none)");
    // Kills spread over the job's time and a little past it, each moment jittered; every
    // other time the requeued job is killed too. Then kills as soon as the output shows,
    // until a few have landed between the output being in place and the process's end.
    std::vector<std::vector<double>> schedules;
    constexpr int kSpread = 8;
    for (int k = 0; k < kSpread; ++k) {
      const double at =
          seconds * 1.2 * (k + std::uniform_real_distribution<>(0, 1)(jitter)) / kSpread;
      schedules.push_back({at});
      if (k % 2 == 1) {
        schedules.back().push_back(std::uniform_real_distribution<>(0, seconds)(jitter));
      }
    }
    int landed = 0;
    for (const auto& kills : schedules) {
      SCOPED_TRACE("killed at " + std::to_string(kills.front()) + " s");
      TempDir dir;
      prepare_job(dir, job.script);
      run(dir, kills);
      EXPECT_TRUE(output_text(dir.path() / job.kept) == want);
    }
    for (int tries = 0; tries < 10 && landed < 2; ++tries) {
      SCOPED_TRACE("killed once the output was in place");
      TempDir dir;
      prepare_job(dir, job.script);
      landed += run(dir, {-1});
      EXPECT_TRUE(output_text(dir.path() / job.kept) == want);
    }
    EXPECT_GE(landed, 1);
    RecordProperty("kills_with_the_output_in_place_" + std::to_string(&job - jobs.data()), landed);
  }
}

// Two campaigns started at once on one journal, in every pairing a requeue can make (a fresh
// start beside a resume, in both orders; two resumes; two fresh starts on an empty journal,
// which a kill before its header leaves, or on none): exactly one runs to its end (exit 0),
// the other is refused in one line (exit 2), and the journal is whole and resumes. Where a
// journal exists both are held at its deciding lock and let go together, so that they meet
// there however the machine schedules them; two fresh starts on no journal race freely.
TEST(CampaignCluster, OfTwoCampaignsOnOneJournalExactlyOneRuns) {
  if (kNotTheReleasePass) GTEST_SKIP() << "a schedule of the release pass";
  TempDir dir;
  const std::string campaign = "campaign --objectives all --runs 20 --jobs 2 --out r.json -q";
  const std::string path = dir / "j";
  // Started where the test runs: the files named in full, as the output records them.
  const std::string campaign_at = replaced(campaign, "r.json", dir / "r.json");
  ASSERT_EQ(fringe_cli(dir, campaign_at + " --checkpoint whole").status, 0);
  const std::string want = read_file(dir / "r.json");
  // A journal of the campaign's first 30 runs: what a killed job leaves.
  const std::vector<std::string> whole = fringe::test::lines_of(read_file(dir / "whole"));
  std::string part;
  for (std::size_t i = 0; i <= 30; ++i) part += whole[i] + "\n";
  const std::vector<std::string> refusals = {
      "fringe: --checkpoint " + path + ": in use by another process",
      "fringe: --resume --checkpoint " + path + ": in use by another process",
      "fringe: --checkpoint " + path + ": already exists; resume it or remove it to start afresh"};
  const struct {
    const char* what;
    const char* journal;  // "part", "empty" or "none"
    const char* first;    // --resume or not, for the one started first
    const char* second;
  } cases[] = {
      {"fresh, then resume", "part", "", "--resume"},
      {"resume, then fresh", "part", "--resume", ""},
      {"resume beside resume", "part", "--resume", "--resume"},
      {"fresh beside fresh, an empty journal", "empty", "", ""},
      {"fresh beside fresh, no journal", "none", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      fs::remove(path);
      fs::remove(dir / "r.json");
      const std::string journal = c.journal;
      if (journal != "none") fringe::test::write_file(path, journal == "part" ? part : "");
      // The deciding lock, held here until both wait for it (on a file the two do not inherit:
      // the lock belongs to the open file).
      const int held = journal != "none" ? ::open(path.c_str(), O_RDWR | O_CLOEXEC) : -1;
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = fringe::distributed::Journal::kDecidingByte;
      lock.l_len = 1;
      if (held >= 0) {
        ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);
      }
      const std::string tool =
          std::string(FRINGE_CLI_PATH) + " " + campaign_at + " --checkpoint " + path + " ";
      const pid_t first = spawn(tool + c.first, dir / "first.err");
      const pid_t second = spawn(tool + c.second, dir / "second.err");
      ASSERT_GT(first, 0);
      ASSERT_GT(second, 0);
      if (held >= 0) {
        // A loaded machine may take seconds to start them; the bound only keeps a fault from
        // hanging the test.
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        auto waiting = [&](pid_t pid) {
          return fringe::test::waits_for_file_lock("/proc/" + std::to_string(pid));
        };
        while (!(waiting(first) && waiting(second)) && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(waiting(first) && waiting(second))
            << read_file("/proc/" + std::to_string(first) + "/syscall") << " / "
            << read_file("/proc/" + std::to_string(second) + "/syscall");
        ::close(held);
      }
      const int statuses[] = {wait_status(first), wait_status(second)};
      const std::string errs[] = {read_file(dir / "first.err"), read_file(dir / "second.err")};
      ASSERT_EQ((statuses[0] == 0) + (statuses[1] == 0), 1)
          << statuses[0] << ": " << errs[0] << statuses[1] << ": " << errs[1];
      const int loser = statuses[0] == 0 ? 1 : 0;
      EXPECT_EQ(statuses[loser], 2);
      EXPECT_EQ(errs[1 - loser], "");
      const std::vector<std::string> said_by_loser = fringe::test::lines_of(errs[loser]);
      ASSERT_EQ(said_by_loser.size(), 1u) << errs[loser];
      EXPECT_NE(std::find(refusals.begin(), refusals.end(), said_by_loser[0]), refusals.end())
          << said_by_loser[0];
      EXPECT_TRUE(read_file(dir / "r.json") == want);
      expect_valid_journal(path, whole.size() - 1);
      EXPECT_EQ(fringe::distributed::parse_journal(read_file(path), path).units.size(),
                whole.size() - 1);
    }
  }
  // The journal the last round left resumes, to the same output.
  const Outcome resumed = fringe_cli(dir, campaign_at + " --checkpoint j --resume");
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(read_file(dir / "r.json") == want);
}

// A resumed campaign keeps a --out folder that holds exactly what it writes, and only that:
// a folder changed in any way, another campaign's, or one beside a journal that lacks runs
// (the campaign puts its folder in place only once every run is in the journal) is refused
// in one line, exit 2, and left as it is, with the journal.
TEST(CampaignCluster, AResumedCampaignKeepsOnlyAFolderHoldingExactlyItsOutput) {
  const std::string campaign =
      "campaign --objectives MF_f7,MV_f29 --runs 4 --format iohprofiler --out f -q";
  const std::string other_folder =
      "is a folder that is not empty and holds something other than this campaign's output";
  const struct {
    const char* what;
    std::function<void(const TempDir&)> change;
    std::string refusal;  // empty: kept
  } cases[] = {
      {"its own folder", [](const TempDir&) {}, ""},
      {"a file more",
       [](const TempDir& d) { fringe::test::write_file(d / "f/notes.txt", "mine\n"); },
       other_folder},
      {"a byte changed",
       [](const TempDir& d) {
         for (const auto& e : fs::recursive_directory_iterator(d / "f")) {
           if (e.path().extension() != ".dat") continue;
           std::string text = read_file(e.path().string());
           text[text.size() - 2] = text[text.size() - 2] == '1' ? '2' : '1';
           fringe::test::write_file(e.path().string(), text);
           break;
         }
       },
       other_folder},
      {"another campaign's folder",
       [&](const TempDir& d) {
         fs::remove_all(d / "f");
         ASSERT_EQ(fringe_cli(d, campaign + " --seed 2").status, 0);
       },
       other_folder},
      {"a journal without its last run",
       [](const TempDir& d) {
         std::vector<std::string> lines = fringe::test::lines_of(read_file(d / "j"));
         lines.pop_back();
         std::string text;
         for (const std::string& l : lines) text += l + "\n";
         fringe::test::write_file(d / "j", text);
       },
       "is a folder that is not empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_EQ(fringe_cli(dir, campaign + " --checkpoint j").status, 0);
    c.change(dir);
    const std::string folder = output_text(dir.path() / "f"), journal = read_file(dir / "j");
    const std::vector<std::string> entries = dir.entries();
    const Outcome o = fringe_cli(dir, campaign + " --checkpoint j --resume");
    if (c.refusal.empty()) {
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(o.err, "fringe: --out f: " + c.refusal + "\n");
    }
    EXPECT_TRUE(output_text(dir.path() / "f") == folder);
    EXPECT_EQ(read_file(dir / "j"), journal);
    EXPECT_EQ(dir.entries(), entries);
  }
}
