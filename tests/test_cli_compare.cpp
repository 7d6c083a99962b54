// The built `fringe` program comparing algorithms (FRINGE_CLI_PATH): --algorithm on run and
// campaign, compare, the IOHprofiler folder, list --algorithms and what each refuses.
#include <fringe/algorithms.hpp>
#include <nlohmann/json.hpp>

#include "cli/plot.hpp"
#include "compare/iohprofiler.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::test;
using nlohmann::json;

bool has_pagmo() { return !pagmo_version().empty(); }

json read_json(const std::string& path) { return json::parse(read_file(path)); }

// Everything the tool printed after its first line (which names the command and its wall time).
std::string after_heading(const std::string& text) { return text.substr(text.find('\n') + 1); }

TEST(CompareProgram, YdseThroughAlgorithmIsTheDefaultRun) {
  const TempDir dir;
  for (const std::string common :
       {"run MF_f7 --runs 6 --quiet", "run MV_f44 --runs 5 --budget 1234 --np 10 --quiet",
        "run UF_f1 --runs 4 --iters 30 --tol 0.1 --quiet"}) {
    const Outcome plain = fringe_cli(dir, common + " --out d.json");
    const Outcome through =
        fringe_cli(dir, common + " --algorithm ydse --format json --out a.json");
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(through.status, 0) << through.err;
    const json d = read_json(dir / "d.json")["objectives"][0]["runs"];
    const json a = read_json(dir / "a.json")["runs"];
    ASSERT_EQ(d.size(), a.size()) << common;
    for (std::size_t k = 0; k < d.size(); ++k) {
      for (const char* key :
           {"run", "start_state", "best_fitness", "error", "best_position", "evaluations",
            "target_evaluations", "repaired", "iterations", "stop"}) {
        EXPECT_EQ(d[k][key], a[k][key]) << common << ", run " << k << ", " << key;
      }
      EXPECT_EQ(a[k]["trace_best"].back(), a[k]["best_fitness"])
          << "the recorder's best is the run's";
    }
  }
}

TEST(CompareProgram, CampaignOfTwoAlgorithmsAndCompareGiveOneTable) {
  const std::vector<std::string> algorithms = has_pagmo()
                                                  ? std::vector<std::string>{"ydse", "de"}
                                                  : std::vector<std::string>{"ydse", "random"};
  const TempDir dir;
  const std::string common = " --objectives MF_f7,UF_f1 --runs 8 --budget 1500 --np 20 --quiet";
  const Outcome both =
      fringe_cli(dir, "campaign" + common + " --algorithm " + algorithms[0] + "," + algorithms[1]);
  const Outcome first =
      fringe_cli(dir, "campaign" + common + " --algorithm " + algorithms[0] + " --out a.json");
  const Outcome second =
      fringe_cli(dir, "campaign" + common + " --algorithm " + algorithms[1] + " --out b.json");
  ASSERT_EQ(both.status, 0) << both.err;
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(second.status, 0) << second.err;
  const Outcome compared = fringe_cli(dir, "compare a.json b.json --plot c.svg");
  ASSERT_EQ(compared.status, 0) << compared.err;
  EXPECT_EQ(after_heading(compared.out), after_heading(both.out))
      << "compare of two files prints the campaign's own table";
  for (const std::string& name : algorithms) {
    for (const char* function : {"MF_f7 ", "UF_f1 "}) {
      bool row = false;
      for (const std::string& line : lines_of(both.out)) {
        row = row ||
              (starts_with(line, function) && line.find(" " + name + " ") != std::string::npos &&
               line.find("/8 = ") != std::string::npos);
      }
      EXPECT_TRUE(row) << function << name << " has an ERT and success row";
    }
  }
  EXPECT_NE(both.out.find(algorithms[0] + " vs " + algorithms[1]), std::string::npos);
  EXPECT_NE(both.out.find("Holm p = "), std::string::npos);
  EXPECT_NE(both.out.find("1000 resamples"), std::string::npos);
  EXPECT_NE(both.out.find("error after fixed budgets"), std::string::npos);
  const std::string svg = read_file(dir / "c.svg");
  EXPECT_TRUE(fringe::cli::plot_file_complete(svg, true));
  EXPECT_NE(svg.find("runtime ECDF"), std::string::npos);
  EXPECT_NE(svg.find("UF_f1 (dim 2)"), std::string::npos);

  // The result file names the algorithms, their parameters and pagmo2's version.
  const json b = read_json(dir / "b.json");
  EXPECT_EQ(b["algorithms"][0]["name"], algorithms[1]);
  EXPECT_FALSE(b["algorithms"][0]["parameters"].empty());
  EXPECT_EQ(b["pagmo_version"], pagmo_version());
  EXPECT_EQ(b["ladder"].size(), 51u);
  EXPECT_EQ(b["summary"][0]["ladder"].size(), 51u);
}

TEST(CompareProgram, IohprofilerFolderReadsBackAsTheRecords) {
  const TempDir dir;
  const std::string algorithms = has_pagmo() ? "ydse,pso" : "ydse,random";
  const std::string common =
      "campaign --objectives MF_f21,MV_f29 --runs 3 --budget 900 --np 15 --quiet --algorithm " +
      algorithms;
  ASSERT_EQ(fringe_cli(dir, common + " --format iohprofiler --out ioh").status, 0);
  ASSERT_EQ(fringe_cli(dir, common + " --out r.json").status, 0);
  const json records = read_json(dir / "r.json")["runs"];
  const std::vector<compare::IohBlock> blocks = compare::read_iohprofiler(dir / "ioh");
  ASSERT_EQ(blocks.size(), 4u);
  std::size_t matched = 0;
  for (const compare::IohBlock& block : blocks) {
    std::vector<json> own;
    for (const json& r : records) {
      if (r["algorithm"] == block.algorithm && r["function"] == block.attributes.at("funcName"))
        own.push_back(r);
    }
    ASSERT_EQ(own.size(), block.runs.size()) << block.info_path;
    EXPECT_EQ(block.function_id, block.attributes.at("funcName") == "MF_f21" ? 10 : 14);
    for (std::size_t k = 0; k < own.size(); ++k) {
      const compare::IohRun& run = block.runs[k];
      EXPECT_EQ(run.instance, 1);
      EXPECT_EQ(run.evaluations, own[k]["evaluations"].get<long long>());
      EXPECT_EQ(run.best, own[k]["best_fitness"].get<double>());
      const json& at = own[k]["trace_evaluations"];
      // A row at every improvement, then the last evaluation's.
      for (std::size_t t = 0; t < at.size(); ++t) {
        ASSERT_LT(t, run.rows.size());
        EXPECT_EQ(run.rows[t].first, at[t].get<long long>());
        EXPECT_EQ(run.rows[t].second, own[k]["trace_best"][t].get<double>());
      }
      EXPECT_EQ(run.rows.back().first, run.evaluations);
      ++matched;
    }
  }
  EXPECT_EQ(matched, 2u * 2u * 3u);
}

TEST(CompareProgram, RecordsDoNotDependOnJobs) {
  const TempDir dir;
  const std::string algorithms = has_pagmo() ? "de,pso,cmaes,sade,random" : "ydse,random";
  const std::string common =
      "campaign --objectives MF_f7,MV_f44 --runs 12 --budget 700 --quiet --algorithm " + algorithms;
  ASSERT_EQ(fringe_cli(dir, common + " --jobs 1 --out one.json").status, 0);
  ASSERT_EQ(fringe_cli(dir, common + " --jobs 8 --out eight.json").status, 0);
  json one = read_json(dir / "one.json"), eight = read_json(dir / "eight.json");
  EXPECT_EQ(one["runs"].size(), 5u * 2u * 12u);
  one.erase("arguments");
  eight.erase("arguments");
  EXPECT_EQ(one, eight);
}

TEST(CompareProgram, AnInterruptStopsEveryAlgorithmAndWritesNothing) {
  // Runs far too long to finish (random search never reaches 1e-8 on UV_f16); the model
  // and pagmo2's algorithms alike must stop at once.
  const std::string others = has_pagmo() ? "random,ydse,de,cmaes" : "random,ydse";
  const TempDir dir;
  const pid_t pid = start_and_wait_for_handlers(
      dir, {"campaign", "--objectives", "UV_f16,MV_f29", "--runs", "3", "--jobs", "4", "--budget",
            "4000000000", "--algorithm", others, "--out", "r.json", "--plot", "r.svg"});
  ASSERT_GT(pid, 0);
  kill(pid, SIGINT);
  EXPECT_EQ(exit_status_within(pid, 30), 130);
  EXPECT_TRUE(dir.entries().empty()) << "a file was left behind";
}

TEST(CompareProgram, ListAlgorithmsShowsThisBuild) {
  const TempDir dir;
  const Outcome o = fringe_cli(dir, "list --algorithms");
  ASSERT_EQ(o.status, 0) << o.err;
  for (const std::string& name : known_algorithms()) {
    EXPECT_NE(o.out.find("\n" + name + " "), std::string::npos) << name;
  }
  EXPECT_EQ(o.out.find("pagmo2 " + pagmo_version()) != std::string::npos, has_pagmo());
}

TEST(CompareProgram, HelpNamesTheNewOptions) {
  const TempDir dir;
  for (const auto& [args, option] :
       std::vector<std::pair<std::string, std::string>>{{"compare --help", "--plot"},
                                                        {"run --help", "--algorithm"},
                                                        {"campaign --help", "--targets"},
                                                        {"list --help", "--algorithms"}}) {
    const Outcome o = fringe_cli(dir, args);
    EXPECT_EQ(o.status, 0) << args;
    EXPECT_NE(o.out.find(option), std::string::npos) << args;
    EXPECT_NE(o.out.find("Examples:"), std::string::npos) << args;
  }
}

TEST(CompareProgram, BadInputIsOneLineExitTwoAndNothingWritten) {
  const TempDir dir;
  const std::string quick = " --runs 3 --budget 300 --quiet";
  ASSERT_EQ(fringe_cli(dir, "run MF_f7 --algorithm ydse --out a.json" + quick).status, 0);
  ASSERT_EQ(fringe_cli(dir, "run MF_f7 --algorithm random --out seed.json --seed 5" + quick).status,
            0);
  ASSERT_EQ(fringe_cli(dir, "run MF_f21 --algorithm random --out other.json" + quick).status, 0);
  ASSERT_EQ(fringe_cli(
                dir, "run MF_f7 --algorithm random --out budget.json --runs 3 --budget 301 --quiet")
                .status,
            0);
  ASSERT_EQ(fringe_cli(dir, "run MF_f7 --out plain.json" + quick).status, 0);
  std::filesystem::create_directory(dir.path() / "full");
  write_file(dir / "full/x", "x");
  const std::vector<std::string> before = dir.entries();

  std::vector<std::pair<std::string, std::string>> cases{
      {"run MF_f7 --algorithm ydse,nope --out o.json",
       "--algorithm ydse,nope: unknown algorithm 'nope' (known: ydse, random, de, "},
      {"run MF_f7 --algorithm '' --out o.json", "empty algorithm list"},
      {"run MF_f7 --algorithm ydse,,random --out o.json", "an empty name in the algorithm list"},
      {"run MF_f7 --algorithm ydse --targets 1,abc --out o.json",
       "--targets 1,abc: 'abc' is not a finite non-negative number"},
      {"run MF_f7 --algorithm ydse --targets inf --out o.json", "--targets inf: "},
      {"run MF_f7 --targets nan --out o.json", "--targets nan: "},
      {"run MF_f7 --targets '' --out o.json", "--targets '': "},
      {"run MF_f7 --algorithm ydse --target 3 --out o.json", "--target 3: with --algorithm"},
      {"campaign --algorithm ydse --history h.csv --out o.json",
       "--history h.csv: not with --algorithm"},
      {"run MF_f7 --algorithm ydse --format iohprofiler", "--format iohprofiler: needs --out DIR"},
      {"run MF_f7 --algorithm ydse --out o.csv",
       "--format csv: with --algorithm: text, json or iohprofiler"},
      {"compare a.json --plot p.pdf", "--plot p.pdf: expected a file name ending in .svg or .png"},
      {"run MF_f7 --algorithm ydse --format iohprofiler --out full",
       "--out full: is a folder that is not empty"},
      {"compare a.json seed.json", "compare: seed.json against a.json: seed 5 where it has 1"},
      {"compare a.json other.json",
       "compare: other.json against a.json: function \"MF_f21\" where it has \"MF_f7\""},
      {"compare a.json budget.json",
       "compare: budget.json against a.json: budget 301 where it has 300"},
      {"compare a.json a.json", "compare: algorithm ydse is in both a.json and a.json"},
      {"compare a.json plain.json", "compare plain.json: is not a result file of --algorithm"},
      {"compare a.json missing.json", "compare missing.json: cannot read: No such file"},
      {"compare a.json .", "compare .: is a directory"},
      {"compare a.json /dev/zero", "compare /dev/zero: is a character device, not a file"},
      {"compare a.json seed.json --plot p.svg", "seed 5"},
  };
  if (has_pagmo()) {
    cases.push_back({"run MF_f7 --algorithm ydse,de --np 4 --out o.json",
                     "--algorithm de: de needs a population of at least 5, got 4"});
    cases.push_back({"run MF_f7 --algorithm sade --np 6 --out o.json",
                     "sade needs a population of at least 7, got 6"});
  } else {
    cases.push_back(
        {"run MF_f7 --algorithm ydse,de --out o.json",
         "--algorithm ydse,de: built without pagmo2: install libpagmo-dev and rebuild"});
  }
  for (const auto& [args, message] : cases) {
    const Outcome o = fringe_cli(dir, args);
    EXPECT_EQ(o.status, 2) << args;
    EXPECT_EQ(o.out, "") << args;
    EXPECT_TRUE(starts_with(o.err, "fringe: ")) << args << ": " << o.err;
    EXPECT_NE(o.err.find(message), std::string::npos) << args << ": " << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << args << ": " << o.err;
    EXPECT_EQ(dir.entries(), before) << args << " wrote something";
  }
}

}  // namespace
