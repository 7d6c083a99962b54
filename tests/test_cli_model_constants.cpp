// The model's run constants through the built `fringe` (FRINGE_CLI_PATH): every record and
// manifest states them where they are not the model's, a record of them replays, a journal
// of other constants is refused, and a value the model cannot compute with is refused in one
// line before anything is written.
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support.hpp"

namespace {

using namespace fringe::test;
using nlohmann::json;

// Sets three of the six constants; the rest stay at the model's own values. kText below is the
// same set as the outputs must state it: six entries in a fixed order, joined by semicolons, with
// 1e40 printed as 1e+40.
const std::string kConstants = "I=0.5,Lambda=-3,Delta=1e40";
const std::string kText = "Int_max0=1e-20;L=1;d=-49;I=0.5;Lambda=-3;Delta=1e+40";
// 3 functions x 2 dimensions x 2 instances make 12 problems, and 3 runs of each make 36 runs per
// algorithm. The counts 13 and 36 below follow from this, so a change here changes them.
const std::string kCampaign =
    "campaign --objectives sphere,rastrigin,bbob_f8 --dims 2,5 --instances 1-2 --runs 3 "
    "--budget 400 --quiet";

// Restarts one character past the last hit, so overlapping occurrences count as well.
std::size_t count(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

TEST(ModelConstantsProgram, EveryOutputRecordsThemAndEachRecordReplays) {
  const TempDir dir;
  for (const std::string out : {"c.csv", "c.json", "cmp.json"}) {
    SCOPED_TRACE(out);
    const std::string algorithms = out == "cmp.json" ? " --algorithm ydse,random" : "";
    ASSERT_EQ(fringe_cli(dir, kCampaign + algorithms + " --model-constants " + kConstants +
                                  " --out " + out)
                  .status,
              0);
    ASSERT_EQ(fringe_cli(dir, kCampaign + algorithms + " --out plain-" + out).status, 0);
    const std::string text = read_file(dir / out);
    const std::string plain = read_file(dir / ("plain-" + out));
    // Both spellings are looked for: the settings use the underscore, a run's parameters the
    // space.
    EXPECT_EQ(count(plain, "model_constants") + count(plain, "model constants"), 0u)
        << "the model's own constants leave the records as they were";
    if (out == "c.csv") {
      // The manifest's setting and each of the 12 problems' lines.
      EXPECT_EQ(count(text, "# setting,model_constants," + kText + "\n"), 1u);
      // The setting line holds this shorter text too, so it is counted again here: 1 + 12 = 13.
      EXPECT_EQ(count(text, ",model_constants," + kText + "\n"), 13u);
    } else {
      const json doc = json::parse(text);
      const json want = {{"Int_max0", 1e-20}, {"L", 1.0},     {"d", -49.0},
                         {"I", 0.5},          {"Lambda", -3.0}, {"Delta", 1e40}};
      EXPECT_EQ(doc["settings"]["model_constants"], want);
      std::size_t model_runs = 0;
      for (const json& run : doc["runs"]) {
        if (run["algorithm"] != "ydse") continue;
        ++model_runs;
        EXPECT_EQ(run["parameters"]["model constants"], kText);
      }
      // Guards against a loop that skipped every run and so checked nothing: 12 problems x 3 runs.
      EXPECT_EQ(model_runs, 36u);
    }
    // Other constants, other runs: their best values differ.
    const auto bests = [&](const std::string& file) {
      // The head is cut off because its setting line differs in any case. Without a summary, find
      // gives npos and substr throws, which fails the test.
      if (out == "c.csv") return file.substr(file.find("\n# summary"));
      std::string values;
      const json doc = json::parse(file);
      for (const json& run : doc["runs"]) values += run["best_fitness"].dump() + " ";
      return values;
    };
    EXPECT_NE(bests(text), bests(plain));
    for (const char* which : {"--run 0 --objective sphere --dim 2 --instance 1",
                              "--run 2 --objective rastrigin --dim 5 --instance 2",
                              "--run 1 --objective bbob_f8 --dim 5 --instance 1"}) {
      // The command names no constants, so they have to come from the file being replayed.
      const Outcome replay = fringe_cli(dir, "replay " + out + " " + which);
      EXPECT_EQ(replay.status, 0) << which << ": " << replay.err;
      EXPECT_NE(replay.out.find("reproduced bit for bit"), std::string::npos) << which;
    }
  }
  // The text's heading, of the model alone and of a comparison.
  for (const char* algorithms : {"", " --algorithm ydse,random"}) {
    // Only L is given, so the heading must fill in the other five with the model's own values.
    EXPECT_NE(fringe_cli(dir, std::string("run sphere --dim 3 --runs 2 --model-constants L=2") +
                                  algorithms)
                  .out.find("NP 30, model constants Int_max0=1e-20;L=2;d=-49;I=0.01;Lambda=-56;"
                            "Delta=0.38, "),
              std::string::npos)
        << algorithms;
  }
}

TEST(ModelConstantsProgram, AJournalOfOtherConstantsIsRefusedAndItsOwnResumes) {
  const TempDir dir;
  const std::string with = " --model-constants " + kConstants;
  const std::string journal = " --checkpoint j --out r.csv";
  ASSERT_EQ(fringe_cli(dir, kCampaign + with + journal).status, 0);
  // Read now, because r.csv is overwritten with a marker below.
  const std::string records = read_file(dir / "r.csv");
  struct Case {
    std::string constants, err;
  };
  const std::string other = "fringe: --resume --checkpoint j: written by a campaign with other settings: ";
  // The first case gives no constants; the second differs from the journal in Delta alone, 2e40
  // against 1e40. One differing value is enough for a refusal, and the message states the full
  // set, not just the constant that differs.
  const Case refused[] = {
      {"", other + "the journal has model_constants " + kText +
               ", these settings have no model_constants\n"},
      {" --model-constants I=0.5,Lambda=-3,Delta=2e40",
       other + "model_constants Int_max0=1e-20;L=1;d=-49;I=0.5;Lambda=-3;Delta=2e+40, the journal "
               "has " + kText + "\n"},
  };
  // A marker in place of the records: a refused campaign that opened its output for writing would
  // lose it.
  fringe::test::write_file(dir / "r.csv", "kept");
  for (const Case& c : refused) {
    const Outcome o = fringe_cli(dir, kCampaign + c.constants + journal + " --resume");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(read_file(dir / "r.csv"), "kept");
  }
  // Comes after the refusals, so it also shows that they left the journal usable.
  const Outcome resumed = fringe_cli(dir, kCampaign + with + journal + " --resume");
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  const auto runs = [](const std::string& csv) { return csv.substr(csv.find("\n# summary")); };
  EXPECT_EQ(runs(read_file(dir / "r.csv")).substr(0, 2000), runs(records).substr(0, 2000));
  // A journal of the model's constants refuses a campaign of others the same way.
  fs::remove(dir / "j");
  ASSERT_EQ(fringe_cli(dir, kCampaign + journal).status, 0);
  const Outcome o = fringe_cli(dir, kCampaign + with + journal + " --resume");
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, other + "model_constants " + kText + ", the journal has no model_constants\n");
}

TEST(ModelConstantsProgram, AValueTheModelCannotComputeWithIsRefusedBeforeAnyWrite) {
  const TempDir dir;
  const struct {
    std::string value, reason;
  } cases[] = {
      {"d=0", "d must be a finite real of magnitude from 1e-100 to 1e100"},
      {"Lambda=1e-101", "Lambda must be a finite real of magnitude from 1e-100 to 1e100"},
      {"I=2e100", "I must be a finite real from -1e100 to 1e100"},
      {"Delta=nan", "Delta must be a finite decimal number"},
      {"lambda=2", "'lambda' is none of the model's constants (Int_max0, L, d, I, Lambda, Delta)"},
  };
  for (const auto& c : cases) {
    for (const std::string command : {"run sphere --dim 2", "campaign --objectives sphere"}) {
      const Outcome o = fringe_cli(
          dir, command + " --runs 2 --model-constants " + c.value + " --out x.json -q");
      EXPECT_EQ(o.status, 2) << c.value;
      // The whole of standard error is compared, so a second line or an added usage text would
      // fail.
      EXPECT_EQ(o.err, "fringe: --model-constants " + c.value + ": " + c.reason + "\n");
      EXPECT_FALSE(fs::exists(dir / "x.json"));
    }
  }
}

}  // namespace
