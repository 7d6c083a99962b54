// The tool's readers of a user's files end to end (compare, report, replay, merge and a
// resumed journal): a field of the wrong kind is refused in one line naming the file, the
// field and the run; an endless pipe or an over-long line ends in one line within the
// reader's bound, under a memory limit that would stop a reader holding it all.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "distributed/journal.hpp"
#include "experiment/gzip.hpp"
#include "experiment/text_input.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe::test;
using nlohmann::json;

// A bad value as JSON text, and how a refusal names what it found.
struct Bad {
  const char* value;
  const char* found;
};

const Bad kNotANumber[] = {{"null", "null"},
                           {"{}", "an object"},
                           {"\"x\"", "a string \"x\""},
                           {"[1]", "an array"},
                           {"true", "true"}};
const Bad kNotACount[] = {{"null", "null"}, {"\"7\"", "a string \"7\""},
                          {"1.5", "1.5"},   {"3.0", "3.0"},
                          {"-1", "-1"},     {"{}", "an object"}};
const Bad kNotAString[] = {
    {"null", "null"}, {"7", "7"}, {"{}", "an object"}, {"[\"x\"]", "an array"}};
const Bad kNotAnArray[] = {
    {"null", "null"}, {"7", "7"}, {"{}", "an object"}, {"\"x\"", "a string \"x\""}};
const Bad kNotAnObject[] = {
    {"null", "null"}, {"7", "7"}, {"[]", "an array"}, {"\"x\"", "a string \"x\""}};
const Bad kNotABoolean[] = {{"null", "null"}, {"1", "1"}, {"\"yes\"", "a string \"yes\""}};

// Which readers read a field: compare and report (every field of the comparison), replay
// (the model's settings and runs).
enum Readers { kCompare = 1, kReplay = 2, kBoth = 3 };

struct FieldCase {
  const char* pointer;   // where the bad value goes
  const char* path;      // how the refusal names it
  const char* expected;  // what it says belongs there
  std::span<const Bad> values;
  int readers;
};

// The result file of two algorithms on one function: runs[0..2] are ydse's, runs[3..5]
// random's, each of 300 evaluations.
TEST(Readers, AFieldOfTheWrongKindIsRefusedNamingTheFileTheFieldAndTheRun) {
  const TempDir dir;
  ASSERT_EQ(fringe_cli(dir,
                       "run sphere --dim 2 --algorithm ydse,random --runs 3 --budget 300 "
                       "--out r.json --quiet")
                .status,
            0);
  const json doc = json::parse(read_file(dir / "r.json"));
  ASSERT_EQ(doc["runs"][1]["algorithm"], "ydse");
  ASSERT_EQ(doc["runs"][4]["algorithm"], "random");
  ASSERT_EQ(doc["runs"][4]["evaluations"], 300);
  ASSERT_GE(doc["runs"][4]["trace_evaluations"].size(), 2u);

  const Bad runs_past[] = {{"10000001", "10000001"}, {"0", "0"}};
  const Bad int_past[] = {{"2147483648", "2147483648"}};
  const Bad u64_past[] = {{"18446744073709551616", "1.8446744073709552e+19"}};
  const Bad lcg_past[] = {{"4294967296", "4294967296"}};
  const Bad count_past[] = {{"9223372036854775808", "9223372036854775808"}};
  const Bad generator_word[] = {{"\"pcg\"", "a string \"pcg\""}};
  const Bad empty_name[] = {{"\"\"", "a string \"\""}};
  const Bad stop_word[] = {{"\"done\"", "a string \"done\""}};
  const FieldCase cases[] = {
      // Reals: a number, or null with KEY_nonfinite saying which.
      {"/runs/1/best_fitness", "runs[1].best_fitness", "a number", kNotANumber, kBoth},
      {"/runs/4/trace_best/0", "runs[4].trace_best[0]", "a number", kNotANumber, kCompare},
      {"/runs/1/best_position/1", "runs[1].best_position[1]", "a number", kNotANumber, kReplay},
      {"/functions/0/lower", "functions[0].lower", "a number", kNotANumber, kBoth},
      {"/functions/0/known_minimum", "functions[0].known_minimum", "a number", kNotANumber,
       kCompare},
      {"/settings/tol", "settings.tol", "a number from 0", kNotANumber, kCompare},
      {"/ladder/0", "ladder[0]", "a number from 0", kNotANumber, kCompare},
      // Counts, in their own range and their type's.
      {"/runs/1/evaluations", "runs[1].evaluations", "a whole number from 0", kNotACount, kBoth},
      {"/runs/1/evaluations", "runs[1].evaluations", "a whole number from 0", count_past, kBoth},
      {"/runs/1/run", "runs[1].run", "a whole number from 0 to 2147483647", kNotACount, kBoth},
      {"/runs/1/run", "runs[1].run", "a whole number from 0 to 2147483647", int_past, kBoth},
      {"/runs/1/n", "runs[1].n", "a whole number from 1 to 2147483647", kNotACount, kBoth},
      {"/runs/1/instance", "runs[1].instance", "a whole number from 0", kNotACount, kBoth},
      {"/runs/1/start_state", "runs[1].start_state", "a whole number from 0 to 4294967295",
       lcg_past, kReplay},
      {"/runs/1/repaired", "runs[1].repaired", "a whole number from 0", kNotACount, kReplay},
      {"/runs/4/trace_evaluations/0", "runs[4].trace_evaluations[0]",
       "a whole number from 1 to 300", kNotACount, kCompare},
      {"/settings/runs", "settings.runs", "a whole number from 1 to 10000000", kNotACount,
       kCompare},
      {"/settings/runs", "settings.runs", "a whole number from 1 to 10000000", runs_past, kCompare},
      {"/settings/seed", "settings.seed", "a whole number from 0 to 18446744073709551615",
       kNotACount, kBoth},
      {"/settings/seed", "settings.seed", "a whole number from 0 to 18446744073709551615", u64_past,
       kBoth},
      {"/settings/np", "settings.np", "a whole number from 1 to 2147483647", kNotACount, kBoth},
      {"/settings/max_iter", "settings.max_iter", "a whole number from 1 to 2147483647", kNotACount,
       kReplay},
      {"/settings/budget", "settings.budget", "a whole number from 1", kNotACount, kCompare},
      {"/functions/0/dim", "functions[0].dim", "a whole number from 1 to 2147483647", kNotACount,
       kBoth},
      {"/functions/0/budget", "functions[0].budget", "a whole number from 1", kNotACount, kBoth},
      {"/functions/0/function_id", "functions[0].function_id",
       "a whole number from 0 to 2147483647", kNotACount, kCompare},
      {"/functions/0/ydse_budget", "functions[0].ydse_budget", "a whole number from 1", kNotACount,
       kCompare},
      {"/functions/0/ydse_max_iter", "functions[0].ydse_max_iter",
       "a whole number from 1 to 2147483647", kNotACount, kReplay},
      // Strings and names.
      {"/runs/1/algorithm", "runs[1].algorithm", "a string", kNotAString, kBoth},
      {"/runs/4/function", "runs[4].function", "a string", kNotAString, kCompare},
      {"/runs/1/stop", "runs[1].stop", "a string", kNotAString, kReplay},
      {"/runs/1/stop", "runs[1].stop", "\"budget\", \"target\" or \"iterations\"", stop_word,
       kReplay},
      {"/functions/0/name", "functions[0].name", "a name (a string, not empty)", kNotAString,
       kBoth},
      {"/functions/0/name", "functions[0].name", "a name (a string, not empty)", empty_name, kBoth},
      {"/algorithms/1/name", "algorithms[1].name", "a name (a string, not empty)", kNotAString,
       kCompare},
      {"/settings/generator", "settings.generator", "a string", kNotAString, kBoth},
      {"/settings/generator", "settings.generator", "\"lcg\" or \"mt64\"", generator_word, kBoth},
      {"/version", "version", "a string", kNotAString, kReplay},
      // Lists and objects.
      {"/ladder", "ladder", "an array", kNotAnArray, kCompare},
      {"/functions", "functions", "an array", kNotAnArray, kBoth},
      {"/algorithms", "algorithms", "an array", kNotAnArray, kCompare},
      {"/runs", "runs", "an array", kNotAnArray, kBoth},
      {"/runs/4/trace_evaluations", "runs[4].trace_evaluations", "an array", kNotAnArray, kCompare},
      {"/runs/1/best_position", "runs[1].best_position", "an array", kNotAnArray, kReplay},
      {"/settings", "settings", "an object", kNotAnObject, kBoth},
      {"/functions/0", "functions[0]", "an object", kNotAnObject, kBoth},
      {"/runs/4", "runs[4]", "an object", kNotAnObject, kCompare},
      {"/runs/1", "runs[1]", "an object", kNotAnObject, kBoth},
      {"/settings/budget_given", "settings.budget_given", "true or false", kNotABoolean, kReplay},
  };
  const std::vector<std::string> before = dir.entries();
  for (const FieldCase& c : cases) {
    for (std::size_t v = 0; v < c.values.size(); ++v) {
      const Bad& bad = c.values[v];
      json copy = doc;
      copy[json::json_pointer(c.pointer)] = json::parse(bad.value);
      write_file(dir / "bad.json", copy.dump(2));
      const std::string said =
          std::string(c.path) + ": expected " + c.expected + ", found " + bad.found + "\n";
      // report reads through compare's reader: its first bad value of each field shows it
      // is refused alike, and that no report folder is left.
      std::vector<std::string> commands;
      if (c.readers & kCompare) commands.push_back("compare bad.json");
      if ((c.readers & kCompare) && v == 0) commands.push_back("report bad.json --out rep");
      if (c.readers & kReplay) commands.push_back("replay bad.json --run 0");
      for (const std::string& command : commands) {
        const Outcome o = fringe_cli(dir, command);
        const std::string reader = command.substr(0, command.find(' '));
        EXPECT_EQ(o.status, 2) << command << " with " << c.pointer << " = " << bad.value;
        EXPECT_EQ(o.err, "fringe: " + reader + " bad.json: " + said)
            << command << " with " << c.pointer << " = " << bad.value;
        EXPECT_EQ(o.out, "") << command;
      }
    }
  }
  fs::remove(dir.path() / "bad.json");
  EXPECT_EQ(dir.entries(), before) << "a refused read left something behind";

  // What a reader checks beyond the kind of one value: traces in step, counts that grow.
  const struct {
    const char* what;
    void (*change)(json&);
    const char* said;
  } others[] = {
      {"a trace of unequal lengths", [](json& d) { d["runs"][4]["trace_best"].erase(0); },
       "runs[4].trace_best: "},
      {"a trace going back", [](json& d) { d["runs"][4]["trace_evaluations"][1] = 1; },
       "runs[4].trace_evaluations[1]: expected a whole number from "},
      {"null without its reason", [](json& d) { d["runs"][4]["trace_best"][0] = nullptr; },
       "runs[4].trace_best[0]: expected a number, found null"},
      {"null with another reason",
       [](json& d) {
         d["runs"][4]["best_fitness"] = nullptr;
         d["runs"][4]["best_fitness_nonfinite"] = "huge";
       },
       "runs[4].best_fitness_nonfinite: expected \"inf\", \"-inf\" or \"nan\", found a string "
       "\"huge\""},
      {"a budget per n of the wrong kind",
       [](json& d) {
         d["settings"]["budget"] = nullptr;
         d["settings"]["budget_per_n"] = -3;
       },
       "settings.budget_per_n: expected a whole number from 1, found -3"},
      {"a kind that is no string", [](json& d) { d["kind"] = 7; }, "is not a result file"},
      {"a run of no listed function", [](json& d) { d["runs"][4]["n"] = 3; },
       "malformed: a run of an unlisted function sphere (n 3, instance 0) (runs[4])"},
  };
  for (const auto& other : others) {
    json copy = doc;
    other.change(copy);
    write_file(dir / "bad.json", copy.dump(2));
    const Outcome o = fringe_cli(dir, "compare bad.json");
    EXPECT_EQ(o.status, 2) << other.what;
    EXPECT_TRUE(starts_with(o.err, "fringe: compare bad.json: ")) << other.what << ": " << o.err;
    EXPECT_NE(o.err.find(other.said), std::string::npos) << other.what << ": " << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  }
}

// The address space each reader below runs in, where the build allows one: a reader that
// held an endless input would fail on it within a second, not eat the machine. (The
// sanitizers reserve far more address space than this, so their builds run unlimited.)
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kLimit = "";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr const char* kLimit = "";
#else
constexpr const char* kLimit = "ulimit -v 1048576";
#endif
#else
constexpr const char* kLimit = "ulimit -v 1048576";
#endif

// Runs the bash command `pipeline`, in which FRINGE stands for the built tool, in `dir`
// under kLimit; a reader that reads on for ever is stopped after a minute (status 124).
Outcome bounded(const TempDir& dir, const std::string& pipeline) {
  std::string command = pipeline;
  for (std::size_t at; (at = command.find("FRINGE")) != std::string::npos;) {
    command.replace(at, 6, FRINGE_CLI_PATH);
  }
  const std::string script = dir.path().string() + ".sh", err = dir.path().string() + ".stderr";
  write_file(script, "cd '" + dir.path().string() + "' || exit 99\n" + kLimit + "\n{ " + command +
                         "; } 2>'" + err + "' >/dev/null\n");
  Outcome o;
  const int status = std::system(("timeout 60 bash '" + script + "'").c_str());
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.err = read_file(err);
  fs::remove(script);
  fs::remove(err);
  return o;
}

TEST(Readers, AnEndlessPipeOrAnOverlongLineEndsInOneLineWithinTheBound) {
  const TempDir dir;
  // A result file, a shard of a campaign and a journal to start from.
  ASSERT_EQ(fringe_cli(dir,
                       "run sphere --dim 2 --algorithm ydse --runs 2 --budget 100 "
                       "--out r.json --quiet")
                .status,
            0);
  ASSERT_EQ(fringe_cli(dir,
                       "campaign --objectives MF_f7 --runs 4 --iters 20 --shard 1/2 "
                       "--out p1 --quiet")
                .status,
            0);
  ASSERT_EQ(fringe_cli(dir,
                       "campaign --objectives MF_f7 --runs 4 --iters 20 --checkpoint j "
                       "--out c.csv --quiet --jobs 1")
                .status,
            0);
  const std::string result = read_file(dir / "r.json");
  const std::size_t runs_at = result.find("\"runs\": [");
  ASSERT_NE(runs_at, std::string::npos);
  write_file(dir / "head.json", result.substr(0, runs_at + 9) + "\n");
  // The head of a file up to its runs, in the order of `doc`'s keys, before endless runs.
  const auto head_of = [](const auto& doc) {
    const std::string text = doc.dump(2);
    return text.substr(0, text.find("\"runs\": [") + 9) + "\n";
  };
  nlohmann::ordered_json doc = nlohmann::ordered_json::parse(result);
  write_file(dir / "run.txt", doc["runs"][0].dump() + ",");
  write_file(dir / "sorted-head.json", head_of(json(doc)));  // "runs" before "settings"
  doc["settings"]["runs"] = nullptr;
  write_file(dir / "unset-head.json", head_of(doc));
  const std::string line(fringe::experiment::kMaxInputLine + 1, 'x');
  write_file(dir / "long.json", "{\"kind\": \"algorithm comparison\", \"x\": \"" + line + "\"}\n");
  write_file(dir / "long.csv", "# fringe,0.1.0\n#" + line + "\n");
  write_file(dir / "long-shard", "fringe-shard 2\n" + line + "\n");
  write_file(dir / "long-journal", lines_of(read_file(dir / "j")).at(0) + "\n" + line + "\n");
  static_assert(fringe::distributed::kMaxJournalLine == fringe::experiment::kMaxInputLine);
  // A journal far longer than any reader takes, without its bytes on the disk.
  bool sparse = true;
  try {
    write_file(dir / "huge-journal", read_file(dir / "j"));
    fs::resize_file(dir.path() / "huge-journal", fringe::experiment::kMaxInputBytes + 1);
  } catch (const fs::filesystem_error&) {
    sparse = false;
    fs::remove(dir.path() / "huge-journal");
  }
  const std::string resume =
      "FRINGE campaign --objectives MF_f7 --runs 4 --iters 20 --out c2.csv --quiet --jobs 1 "
      "--resume --checkpoint ";
  // The bound of these is half the machine's memory: without the limit, a slow way there.
  constexpr bool kByMemory = true;
  struct Case {
    std::string pipeline;
    std::string said;  // how the line starts
    std::string also = "";
    bool by_memory = false;
  };
  std::vector<Case> cases = {
      // Anything but what the reader takes ends at its first line.
      {"yes | FRINGE compare /dev/stdin", "compare /dev/stdin: is not JSON"},
      {"yes | FRINGE report /dev/stdin --out rep", "report /dev/stdin: is not JSON"},
      {"yes | FRINGE replay /dev/stdin --run 0",
       "replay /dev/stdin: not a per-run CSV output of fringe"},
      {"FRINGE merge <(yes) --out m.csv", "merge /dev/fd/", ": not a shard file of fringe"},
      // A list or a run of a result file that never ends.
      {R"({ printf '{"kind": "algorithm comparison", "functions": ['; yes '1,'; } |)"
       " FRINGE compare /dev/stdin",
       "compare /dev/stdin: functions goes on for more than 8388608 values, more than any run or "
       "list fringe writes"},
      {R"({ cat head.json; printf '{"trace_best": ['; yes '1,'; } | FRINGE report /dev/stdin)"
       " --out rep",
       "report /dev/stdin: runs[0] goes on for more than 8388608 values"},
      // One run over and over, or endless runs after settings refused: refused at once.
      {R"sh({ cat head.json; yes "$(cat run.txt)"; } | FRINGE compare /dev/stdin)sh",
       "compare /dev/stdin: malformed: run 0 of ydse on sphere (n 2, instance 0) twice (runs[1])"},
      {R"sh({ cat unset-head.json; yes "$(cat run.txt)"; } | FRINGE compare /dev/stdin)sh",
       "compare /dev/stdin: settings.runs: expected a whole number from 1 to 10000000, found "
       "null"},
      {R"sh({ cat sorted-head.json; yes "$(cat run.txt)"; } | FRINGE report /dev/stdin)sh"
       " --out rep",
       "report /dev/stdin: its runs come before its settings (keys sorted?), and a pipe cannot "
       "be read again for them: give the file itself"},
      // A shard's unit line over and over: refused at its second copy.
      {R"sh({ sed '/^end /d' p1; yes "$(grep -m1 '^unit ' p1)"; } | FRINGE merge /dev/stdin)sh"
       " --out m.csv",
       "merge /dev/stdin: line ", " again (first on line "},
      // What replay keeps, past what the machine can hold.
      {R"({ printf '{"program": "fringe", "objectives": ['; yes '1,'; } |)"
       " FRINGE replay /dev/stdin --run 0",
       "replay /dev/stdin: holds more than the ", " values replay keeps in ", kByMemory},
      {"{ echo '# fringe,0.1.0'; yes '# a comment'; } | FRINGE replay <(cat) --run 0",
       "replay /dev/fd/", ": is longer than ", kByMemory},
      // A line longer than any the tool writes, in each reader.
      {"FRINGE compare long.json", "compare long.json: has a line longer than 64 MiB (line 1)"},
      {"FRINGE report long.json --out rep", "report long.json: has a line longer than 64 MiB"},
      {"FRINGE replay long.csv --run 0", "replay long.csv: has a line longer than 64 MiB (line 2)"},
      {"FRINGE merge long-shard --out m.csv",
       "merge long-shard: has a line longer than 64 MiB (line 2)"},
      {resume + "long-journal",
       "--resume --checkpoint long-journal: line 2 is longer than 64 MiB: not a record"},
  };
  if (sparse) {
    cases.push_back(
        {resume + "huge-journal", "--resume --checkpoint huge-journal: is longer than "});
  }
  const std::vector<std::string> before = dir.entries();
  for (const Case& c : cases) {
    if (c.by_memory && std::string(kLimit).empty()) continue;
    const Outcome o = bounded(dir, c.pipeline);
    EXPECT_EQ(o.status, 2) << c.pipeline << ": " << o.err;
    EXPECT_TRUE(starts_with(o.err, "fringe: " + c.said)) << c.pipeline << ": " << o.err;
    EXPECT_NE(o.err.find(c.also), std::string::npos) << c.pipeline << ": " << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.pipeline << ": " << o.err;
    EXPECT_EQ(dir.entries(), before) << c.pipeline << " left something behind";
  }
}

}  // namespace

namespace {

// Every file under `root` by its path inside it, with its bytes.
std::vector<std::pair<std::string, std::string>> tree_of(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) {
      files.emplace_back(fs::relative(e.path(), root).string(), read_file(e.path().string()));
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// The same files, plain in one folder and gzip-compressed under the same names in another
// (a name need not end in .gz: the bytes tell), give every reader the same output to the
// byte; the tool's own .gz outputs hold the text it writes uncompressed.
TEST(Readers, ACompressedFileReadsAsThePlainOneInEveryReader) {
  if (!fringe::experiment::gzip_available()) GTEST_SKIP() << "built without zlib";
  const TempDir plain, packed;
  const std::string comparison = "--dim 2 --algorithm ydse,random --runs 3 --budget 300 --quiet";
  const std::string shards =
      "campaign --objectives MF_f7,sphere --dims 2 --algorithm ydse,random --runs 2 --budget 200 "
      "--format json --quiet --shard ";
  for (const std::string& args : std::vector<std::string>{
           "run sphere " + comparison + " --out r.json",
           "campaign --objectives MF_f7,sphere --runs 4 --iters 20 --out m.csv --quiet",
           shards + "1/2 --out p1", shards + "2/2 --out p2"}) {
    ASSERT_EQ(fringe_cli(plain, args).status, 0) << args;
  }
  for (const char* name : {"r.json", "m.csv", "p1", "p2"}) {
    ASSERT_EQ(std::system(("gzip -c '" + plain / name + "' > '" + packed / name + "'").c_str()), 0);
    ASSERT_NE(read_file(packed / name), read_file(plain / name));
  }
  const char* readers[] = {"compare r.json",
                           "compare r.json --ranksum cocopp",
                           "report r.json --out rep",
                           "replay r.json --run 1",
                           "replay m.csv --objective MF_f7 --run 2",
                           "merge p1 p2 --out merged.json",
                           "merge p1 p2 --out merged.csv --format csv"};
  for (const char* args : readers) {
    const Outcome a = fringe_cli(plain, args), b = fringe_cli(packed, args);
    EXPECT_EQ(a.status, 0) << args << ": " << a.err;
    EXPECT_EQ(b.status, a.status) << args << ": " << b.err;
    EXPECT_EQ(b.out, a.out) << args;
    EXPECT_EQ(b.err, a.err) << args;
  }
  for (const char* name : {"r.json", "m.csv", "p1", "p2"}) fs::remove(packed / name);
  for (const char* name : {"r.json", "m.csv", "p1", "p2"}) fs::remove(plain / name);
  EXPECT_EQ(tree_of(packed.path()), tree_of(plain.path()));

  // Written by the tool itself: the text of the plain output, but for the name on its
  // command line; and read back as the plain output is.
  const auto unpacked = [&](const std::string& name) {
    const Outcome o = shell_output("gzip -dc '" + packed / name + "'");
    EXPECT_EQ(o.status, 0) << name;
    return o.out;
  };
  const auto renamed = [](std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
      text.replace(at, from.size(), to);
    return text;
  };
  // A result file's text is the same to the byte; the CSV and text outputs, which state
  // their times, are read back as theirs are.
  ASSERT_EQ(fringe_cli(plain, "run sphere " + comparison + " --out w.json").status, 0);
  ASSERT_EQ(fringe_cli(packed, "run sphere " + comparison + " --out w.json.gz").status, 0);
  EXPECT_EQ(unpacked("w.json.gz"), renamed(read_file(plain / "w.json"), "w.json", "w.json.gz"));
  const std::string model = "campaign --objectives MF_f7,sphere --runs 3 --iters 20 --quiet --out ";
  ASSERT_EQ(fringe_cli(plain, model + "w.csv").status, 0);
  ASSERT_EQ(fringe_cli(packed, model + "w.csv.gz").status, 0);
  const Outcome replayed = fringe_cli(plain, "replay w.csv --objective sphere --run 2");
  EXPECT_EQ(replayed.status, 0) << replayed.err;
  EXPECT_EQ(fringe_cli(packed, "replay w.csv.gz --objective sphere --run 2").out, replayed.out);
  ASSERT_EQ(fringe_cli(packed, model + "w.txt.gz").status, 0);
  EXPECT_TRUE(starts_with(unpacked("w.txt.gz"), "campaign: 2 objectives, 3 runs"))
      << unpacked("w.txt.gz");
  const Outcome from_plain = fringe_cli(plain, "compare w.json");
  EXPECT_EQ(fringe_cli(packed, "compare w.json.gz").out, from_plain.out);
  ASSERT_EQ(fringe_cli(plain, shards + "1/2 --out q1").status, 0);
  ASSERT_EQ(fringe_cli(plain, shards + "2/2 --out q2").status, 0);
  ASSERT_EQ(fringe_cli(packed, shards + "1/2 --out q1.gz").status, 0);
  ASSERT_EQ(fringe_cli(packed, shards + "2/2 --out q2.gz").status, 0);
  ASSERT_EQ(fringe_cli(plain, "merge q1 q2 --out all.json").status, 0);
  ASSERT_EQ(fringe_cli(packed, "merge q1.gz q2.gz --out all.json.gz").status, 0);
  EXPECT_EQ(unpacked("all.json.gz"),
            renamed(read_file(plain / "all.json"), "all.json", "all.json.gz"));
}

// A compressed file cut short or damaged is refused by every reader in one line naming it
// (exit 2), and nothing is written.
TEST(Readers, ACutOrCorruptCompressedFileIsRefusedInOneLine) {
  if (!fringe::experiment::gzip_available()) GTEST_SKIP() << "built without zlib";
  const TempDir dir;
  ASSERT_EQ(fringe_cli(dir,
                       "run sphere --dim 2 --algorithm ydse,random --runs 3 --budget 300 "
                       "--out r.json.gz --quiet")
                .status,
            0);
  ASSERT_EQ(fringe_cli(dir,
                       "campaign --objectives MF_f7 --runs 4 --iters 20 --shard 1/2 "
                       "--out p1.gz --quiet")
                .status,
            0);
  ASSERT_EQ(fringe_cli(dir,
                       "campaign --objectives MF_f7 --runs 4 --iters 20 --out m.csv.gz "
                       "--quiet")
                .status,
            0);
  for (const char* name : {"r.json.gz", "p1.gz", "m.csv.gz"}) {
    const std::string bytes = read_file(dir / name);
    ASSERT_GT(bytes.size(), 200u) << name;
    write_file(dir / (std::string("cut-") + name), bytes.substr(0, bytes.size() / 2));
    std::string damaged = bytes;
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5a);
    write_file(dir / (std::string("bad-") + name), damaged);
    std::string trailer = bytes;  // the text whole, its checksum wrong
    trailer[trailer.size() - 6] = static_cast<char>(trailer[trailer.size() - 6] ^ 0x01);
    write_file(dir / (std::string("sum-") + name), trailer);
  }
  const std::vector<std::string> before = dir.entries();
  const std::pair<const char*, const char*> readers[] = {{"compare ", "r.json.gz"},
                                                         {"report --out rep ", "r.json.gz"},
                                                         {"replay --run 0 ", "r.json.gz"},
                                                         {"replay --run 0 ", "m.csv.gz"},
                                                         {"merge --out merged.csv ", "p1.gz"}};
  for (const auto& [command, name] : readers) {
    for (const auto& [kind, said] : std::vector<std::pair<std::string, std::string>>{
             {"cut-", "is cut short: its gzip stream ends early"},
             {"bad-", "is a corrupt gzip file (zlib: "},
             {"sum-", "is a corrupt gzip file (zlib: incorrect data check)"}}) {
      const std::string file = kind + name;
      const Outcome o = fringe_cli(dir, command + file);
      const std::string head = std::string(command).substr(0, std::string(command).find(' '));
      EXPECT_EQ(o.status, 2) << command << file << ": " << o.err;
      EXPECT_TRUE(starts_with(o.err, "fringe: " + head + " " + file + ": " + said))
          << command << file << ": " << o.err;
      EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
  }
  EXPECT_EQ(dir.entries(), before);
}
