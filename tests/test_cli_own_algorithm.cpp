// docs/own-algorithms.md's program (FRINGE_OWN_TOOL_PATH), the tool with a (1+1)-ES of its
// own, against the built `fringe` (FRINGE_CLI_PATH): its campaigns run the es beside the
// built-in algorithms with the same budget, stops, seeds and outputs, the same records on any
// number of threads, through a journal and in shards, and its files read in fringe compare.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "tests/support.hpp"

namespace {

using namespace fringe::test;
using nlohmann::json;

// `program ARGS` in `dir`, its standard output and error kept.
Outcome run_in(const TempDir& dir, const std::string& program, const std::string& args) {
  const std::string err_path = (dir.path() / ".stderr").string();
  const std::string command =
      "cd '" + dir.path().string() + "' && " + program + " " + args + " 2>'" + err_path + "'";
  Outcome o;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return o;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) o.out.append(buffer, n);
  const int status = pclose(pipe);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.err = read_file(err_path);
  fs::remove(err_path);
  return o;
}

Outcome own(const TempDir& dir, const std::string& args) {
  return run_in(dir, FRINGE_OWN_TOOL_PATH, args);
}

const std::string kCampaign =
    "campaign --objectives sphere,rastrigin,bbob_f8,bbob_f12 --dims 2,5 --instances 1-2 "
    "--runs 3 --budget 600 -q";

// The runs of `file` by algorithm, each as its JSON text.
std::map<std::string, std::vector<std::string>> runs_of(const fs::path& file) {
  std::map<std::string, std::vector<std::string>> runs;
  const json doc = json::parse(read_file(file));
  for (const json& run : doc["runs"]) runs[run["algorithm"]].push_back(run.dump());
  return runs;
}

TEST(OwnAlgorithm, RunsInACampaignAsTheBuiltInOnesWithTheirRecordsUnchanged) {
  const TempDir dir;
  ASSERT_EQ(own(dir, kCampaign + " --algorithm es,ydse,random --out own.json").status, 0);
  ASSERT_EQ(fringe_cli(dir, kCampaign + " --algorithm ydse,random --out plain.json").status, 0);
  const auto mine = runs_of(dir / "own.json");
  const auto plain = runs_of(dir / "plain.json");
  // Adding an algorithm changes no other's runs.
  EXPECT_EQ(mine.at("ydse"), plain.at("ydse"));
  EXPECT_EQ(mine.at("random"), plain.at("random"));

  const json doc = json::parse(read_file(dir / "own.json"));
  std::set<std::string> seeds;
  std::size_t solved = 0;
  for (const json& run : doc["runs"]) {
    if (run["algorithm"] != "es") continue;
    SCOPED_TRACE(run["function"].dump() + " n " + run["n"].dump() + " run " + run["run"].dump());
    // The recorder's account: the budget exact, a stop at the success target only.
    const long long evaluations = run["evaluations"];
    if (run["stop"] == "target") {
      ++solved;
      EXPECT_LE(evaluations, 600);
      EXPECT_EQ(run["target_evaluations"], evaluations);
      EXPECT_LE(run["error"].get<double>(), 1e-8);
    } else {
      EXPECT_EQ(run["stop"], "budget");
      EXPECT_EQ(evaluations, 600);
    }
    // Every improvement recorded, the last one the best.
    const json& when = run["trace_evaluations"];
    for (std::size_t i = 1; i < when.size(); ++i) EXPECT_LT(when[i - 1], when[i]);
    EXPECT_EQ(run["trace_best"].back(), run["best_fitness"]);
    EXPECT_EQ(run["parameters"]["sigma0"], "0.3 of the box's width");
    seeds.insert(run["parameters"]["seed"].get<std::string>());
  }
  EXPECT_EQ(seeds.size(), 4u * 2 * 2 * 3) << "a seed of its own for every run";
  EXPECT_GT(solved, 0u) << "sphere is solved";
  bool listed = false;
  for (const json& a : doc["algorithms"]) {
    if (a["name"] == "es") {
      listed = true;
      EXPECT_EQ(a["description"], "(1+1)-ES with the one-fifth success rule");
    }
  }
  EXPECT_TRUE(listed);
  bool summarised = false;
  for (const json& s : doc["summary"]) summarised |= s["algorithm"] == "es";
  EXPECT_TRUE(summarised);

  // Its file reads in the tool's compare as any result file; the table names es.
  const Outcome compared = fringe_cli(dir, "compare own.json");
  EXPECT_EQ(compared.status, 0) << compared.err;
  EXPECT_NE(compared.out.find("es"), std::string::npos);
  const Outcome listed_out = own(dir, "list --algorithms");
  EXPECT_NE(listed_out.out.find("es                   this program: (1+1)-ES"), std::string::npos);
  const Outcome unknown = own(dir, kCampaign + " --algorithm ydse,ess --out x.json");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("unknown algorithm 'ess'"), std::string::npos) << unknown.err;
  EXPECT_NE(unknown.err.find(", es)"), std::string::npos) << unknown.err;
  EXPECT_EQ(fringe_cli(dir, kCampaign + " --algorithm es --out x.json").status, 2)
      << "the plain tool does not know es";
}

TEST(OwnAlgorithm, ItsRecordsAreTheSameOnAnyThreadsThroughAJournalAndInShards) {
  const TempDir dir;
  const std::string c = kCampaign + " --algorithm es,ydse";
  ASSERT_EQ(own(dir, c + " --jobs 1 --out one.json").status, 0);
  const auto want = runs_of(dir / "one.json");
  ASSERT_EQ(own(dir, c + " --jobs 4 --out four.json").status, 0);
  EXPECT_EQ(runs_of(dir / "four.json"), want);
  ASSERT_EQ(own(dir, c + " --jobs 3 --checkpoint j --out journal.json").status, 0);
  EXPECT_EQ(runs_of(dir / "journal.json"), want);
  // A resumed journal makes nothing again and gives the same records.
  ASSERT_EQ(own(dir, c + " --checkpoint j --resume --out resumed.json").status, 0);
  EXPECT_EQ(runs_of(dir / "resumed.json"), want);
  for (const char* shard : {"1/3", "2/3", "3/3"}) {
    const std::string name = std::string("s") + shard[0];
    ASSERT_EQ(own(dir, c + " --shard " + shard + " --out " + name).status, 0) << shard;
  }
  const Outcome merged = own(dir, "merge s1 s2 s3 --out merged.json");
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(runs_of(dir / "merged.json"), want);
}

}  // namespace
