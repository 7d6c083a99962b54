// The built `fringe` program comparing algorithms (FRINGE_CLI_PATH): --algorithm on run and
// campaign, compare, the IOHprofiler folder, list --algorithms and what each refuses.
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fringe/algorithms.hpp>
#include <fringe/bbob.hpp>
#include <fringe/problem.hpp>
#include <map>
#include <sstream>
#include <nlohmann/json.hpp>

#include "formats/iohprofiler.hpp"
#include "formats/plot.hpp"
#include "tests/coco_reader.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::test;
using nlohmann::json;

// An empty version string means a build without pagmo2. The tests ask this to pick algorithms the
// build can run, mostly falling back to ydse and random.
bool has_pagmo() { return !pagmo_version().empty(); }

json read_json(const std::string& path) { return json::parse(read_file(path)); }

// Everything the tool printed after its first line (which names the command and its wall time).
std::string after_heading(const std::string& text) { return text.substr(text.find('\n') + 1); }

// With or without --algorithm ydse, the same records; and a budget is exact on both: a
// budget above NP x Max_iter raises Max_iter, so no run ends at its iterations first.
TEST(CompareProgram, YdseThroughAlgorithmIsTheDefaultRun) {
  const TempDir dir;
  const struct {
    std::string common;
    long long budget;  // 0: none
  } cases[] = {
      {"run MF_f7 --runs 6 --quiet", 0},
      {"run MV_f44 --runs 5 --budget 1234 --np 10 --quiet", 1234},
      {"run UF_f1 --runs 4 --iters 30 --tol 0.1 --quiet", 0},
      {"run sphere --dim 5 --instance 2 --runs 3 --budget 900 --generator mt64 --quiet", 900},
      {"run rastrigin --dim 10 --instance 3 --runs 2 --budget 31001 --tol 1e-30 --quiet", 31001},
      {"run MF_f21 --runs 3 --iters 10 --budget 1000 --np 7 --tol 1e-300 --quiet", 1000},
      {"run bbob_f8 --dim 3 --instance 2 --runs 2 --budget 5e2n --iters 2 --generator mt64 "
       "--quiet",
       1500},
  };
  // The model's own CSV record of a run against its result file's: integers as text, reals
  // bit for bit (written with 17 significant digits), an empty field for null.
  const auto expect_same = [](const std::string& text, const json& value, const std::string& what) {
    if (value.is_null()) {
      EXPECT_EQ(text, "") << what;
    } else if (value.is_number_float()) {
      EXPECT_TRUE(same_bits(std::strtod(text.c_str(), nullptr), value.get<double>()))
          << what << ": " << text << " vs " << value;
    } else if (value.is_string()) {
      EXPECT_EQ(text, value.get<std::string>()) << what;
    } else {
      EXPECT_EQ(text, value.dump()) << what;
    }
  };
  for (const auto& [common, budget] : cases) {
    SCOPED_TRACE(common);
    const Outcome plain = fringe_cli(dir, common + " --format csv --out d.csv");
    const Outcome through =
        fringe_cli(dir, common + " --algorithm ydse --format json --out a.json");
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(through.status, 0) << through.err;
    const std::vector<std::string> d = csv_records(read_file(dir / "d.csv"));
    const json a = read_json(dir / "a.json")["runs"];
    ASSERT_EQ(d.size(), a.size() + 1);
    ASSERT_TRUE(starts_with(d[0],
                            "objective,n,instance,run,start_state,best_fitness,error,"
                            "evaluations,target_evaluations,repaired,iterations,stop,"
                            "check,x0,"))
        << d[0];
    const std::vector<std::string> header = split(d[0]);
    for (std::size_t k = 0; k < a.size(); ++k) {
      const std::vector<std::string> f = split(d[k + 1]);
      ASSERT_EQ(f.size(), header.size()) << d[k + 1];
      const json& r = a[k];
      std::size_t column = 0;
      for (const char* key :
           {"function", "n", "instance", "run", "start_state", "best_fitness", "error",
            "evaluations", "target_evaluations", "repaired", "iterations", "stop", "check"}) {
        expect_same(f[column++], r[key], "run " + std::to_string(k) + ", " + key);
      }
      ASSERT_EQ(r["best_position"].size() + 13, header.size());
      for (std::size_t j = 0; j < r["best_position"].size(); ++j) {
        expect_same(f[13 + j], r["best_position"][j],
                    "run " + std::to_string(k) + ", x" + std::to_string(j));
      }
      EXPECT_EQ(r["trace_best"].back(), r["best_fitness"]) << "the recorder's best is the run's";
      if (budget > 0) {
        EXPECT_NE(f[11], "iterations") << "run " << k;
        if (f[11] == "budget") {
          EXPECT_EQ(f[7], std::to_string(budget)) << "run " << k;
        }
      }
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
  EXPECT_NE(both.out.find("Wilson's score interval for the success rate"), std::string::npos);
  EXPECT_NE(both.out.find("Holm's correction over all 2 tests of this table: 1 pair of algorithms "
                          "on 2 function-dimension groups"),
            std::string::npos)
      << both.out;
  EXPECT_NE(both.out.find("error after fixed budgets"), std::string::npos);
  const std::string svg = read_file(dir / "c.svg");
  EXPECT_TRUE(fringe::formats::plot_file_complete(svg, true));
  // ECDFs per dimension and per catalogue group, as COCO draws them.
  EXPECT_NE(svg.find("runtime ECDF, n = 2, all 2 functions"), std::string::npos);
  EXPECT_NE(svg.find("runtime ECDF, n = 2, MF_ group, 1 function"), std::string::npos);
  EXPECT_NE(svg.find("UF_f1 (dim 2)"), std::string::npos);

  // The result file names the algorithms, their parameters and pagmo2's version.
  const json b = read_json(dir / "b.json");
  EXPECT_EQ(b["algorithms"][0]["name"], algorithms[1]);
  EXPECT_FALSE(b["algorithms"][0]["parameters"].empty());
  EXPECT_EQ(b["pagmo_version"], pagmo_version());
  EXPECT_EQ(b["ladder"].size(), 51u);
  EXPECT_EQ(b["summary"][0]["ladder"].size(), 51u);
}

// compare keeps the runs in TMPDIR while it reads them, in a file no name points to, and
// prints from them what the campaign printed, with a plot or without, over several
// functions, dimensions and instances.
TEST(CompareProgram, ComparesFromRunsKeptInTmpdirAndLeavesNothingThere) {
  const TempDir dir, temporary;
  const std::string common =
      " --objectives sphere,rastrigin,ackley --dims 2,3 --instances 1-3 --runs 5 --budget 300 "
      "--np 6 --quiet --algorithm ydse,random";
  const Outcome both = fringe_cli(dir, "campaign" + common);
  const Outcome files = fringe_cli(dir, "campaign" + common + " --out r.json");
  ASSERT_EQ(both.status, 0) << both.err;
  ASSERT_EQ(files.status, 0) << files.err;
  ASSERT_EQ(setenv("TMPDIR", temporary.path().c_str(), 1), 0);
  for (const char* plot : {"", " --plot c.svg"}) {
    const Outcome compared = fringe_cli(dir, std::string("compare r.json") + plot);
    ASSERT_EQ(compared.status, 0) << compared.err;
    EXPECT_EQ(after_heading(compared.out), after_heading(both.out)) << plot;
    EXPECT_TRUE(temporary.entries().empty()) << "a file was left in TMPDIR" << plot;
  }
  unsetenv("TMPDIR");
}

// A row's cells: the text between runs of two or more spaces (a cell holds single ones).
std::vector<std::string> cells_of(const std::string& row) {
  std::vector<std::string> cells;
  std::size_t at = 0;
  // Each pass takes the text up to the next double space, then skips all the spaces that follow.
  // For "MF_f7   2  de" the first cell ends at 5, the next starts at 8, and the cells are "MF_f7",
  // "2" and "de".
  while (at < row.size()) {
    std::size_t end = row.find("  ", at);
    // The last cell has no gap after it and runs to the end of the row.
    if (end == std::string::npos) end = row.size();
    cells.push_back(row.substr(at, end - at));
    at = row.find_first_not_of(' ', end);
    // Nothing but spaces was left, so padding at the end of a row adds no empty cell.
    if (at == std::string::npos) break;
  }
  return cells;
}

// The rows of the first table of `text` (between the header line and the first blank line).
std::vector<std::string> table_rows(const std::string& text) {
  std::vector<std::string> rows;
  bool in = false;
  // The header line switches collecting on and is not itself kept. The first blank line after it
  // ends the search, so the tables further down are never read, and text without a header gives no
  // rows.
  for (const std::string& line : lines_of(text)) {
    if (starts_with(line, "function ")) {
      in = true;
    } else if (in && line.empty()) {
      break;
    } else if (in) {
      rows.push_back(line);
    }
  }
  return rows;
}

TEST(CompareProgram, EveryFileOfAnExperimentComparesToItsOwnTable) {
  // Several functions, n and instances under one name each: compare must pool each row's
  // runs as the experiment did, from its one file, from a file per algorithm and from
  // merged shards.
  const std::vector<std::string> algorithms = has_pagmo()
                                                  ? std::vector<std::string>{"ydse", "de"}
                                                  : std::vector<std::string>{"ydse", "random"};
  const std::string both = algorithms[0] + "," + algorithms[1];
  // The number of rows is written as a product in each case: two functions in two dimensions with
  // two algorithms is 2 * 2 * 2 = 8. Instances add no rows, since their runs are pooled into the
  // row of their function and dimension.
  struct Experiment {
    std::string command;
    std::size_t rows;  // function and n pairs, times the algorithms
    int instances;
    bool shards;  // --shard is campaign's
  };
  for (const Experiment& e : std::vector<Experiment>{
           {"campaign --objectives sphere,rastrigin --dims 2,5 --instances 0-2 --runs 3 "
            "--budget 1500",
            2 * 2 * 2, 3, true},
           {"run rastrigin --dim 10 --instances 1-5 --runs 3 --budget 3000", 2, 5, false},
           {"campaign --objectives MF_f7,different_powers --instances 0-1 --runs 2 --budget 900",
            2 * 2, 2, true},
           // COCO's suite with a budget per dimension: each n its own budget.
           {"campaign --objectives bbob_f1,bbob_f15 --dims 2,3 --instances 1-2 --runs 2 "
            "--budget 300n",
            2 * 2 * 2, 2, true}}) {
    const TempDir dir;
    const Outcome own = fringe_cli(dir, e.command + " --algorithm " + both + " --out all.json");
    ASSERT_EQ(own.status, 0) << e.command << ": " << own.err;
    const std::vector<std::string> rows = table_rows(own.out);
    // Asserted before the rows are read: a table_rows that found nothing would let the loop below
    // pass without checking a row.
    ASSERT_EQ(rows.size(), e.rows) << e.command << "\n" << own.out;
    // The experiment's own table counts what its records hold.
    const json records = read_json(dir / "all.json");
    const double tol = records["settings"]["tol"].get<double>();
    long long successes = 0, shown = 0;
    // Success is counted again from the records: an error at or below the tolerance adds 1. The
    // sum over all runs has to match the successes the table shows, which ties the printed numbers
    // to the data.
    for (const json& r : records["runs"]) successes += r["error"].get<double>() <= tol;
    for (const std::string& row : rows) {
      const std::vector<std::string> cells = cells_of(row);
      // The cells are read by position below: 3 holds the instances, 4 the runs and 6 the
      // successes. A new or removed column has to be followed here.
      ASSERT_EQ(cells.size(), 7u) << row;
      EXPECT_EQ(cells[3], std::to_string(e.instances)) << row;
      // --runs is per instance, so a pooled row holds the product: rastrigin with 3 runs on each
      // of 5 instances shows 15.
      EXPECT_EQ(std::stoll(cells[4]), std::stoll(records["settings"]["runs"].dump()) * e.instances)
          << row;
      // The cell starts like "7/15 = ", and the part before the slash is the number of successes.
      shown += std::stoll(cells[6].substr(0, cells[6].find('/')));
    }
    EXPECT_EQ(shown, successes) << e.command << "\n" << own.out;

    // One file per algorithm from the same command, for the comparison that has to join them back
    // into the experiment's table.
    for (const std::string& a : algorithms) {
      ASSERT_EQ(
          fringe_cli(dir, e.command + " --algorithm " + a + " --out " + a + ".json -q").status, 0);
    }
    std::vector<std::string> compared_files{"all.json",
                                            algorithms[0] + ".json " + algorithms[1] + ".json"};
    if (e.shards) {
      std::string shards;
      // The shards are made and handed to merge in the order 3, 1, 2, so the merged file may not
      // depend on the order in which the parts arrive.
      for (const char* i : {"3", "1", "2"}) {
        const std::string name = std::string("part-") + i;
        ASSERT_EQ(fringe_cli(dir, e.command + " --algorithm " + both + " --shard " + i +
                                      "/3 --out " + name + " -q")
                      .status,
                  0);
        shards += " " + name;
      }
      ASSERT_EQ(fringe_cli(dir, "merge" + shards + " --out merged.json").status, 0);
      compared_files.emplace_back("merged.json");
    }
    for (const std::string& files : compared_files) {
      const Outcome compared = fringe_cli(dir, "compare " + files);
      ASSERT_EQ(compared.status, 0) << files << ": " << compared.err;
      EXPECT_EQ(after_heading(compared.out), after_heading(own.out))
          << e.command << ", compare " << files;
      // Of the four commands just the one with --budget 300n ends in "n". Its heading must state
      // the budget as a multiple of the dimension, because the two dimensions have different
      // totals.
      if (e.command.ends_with("n")) {
        EXPECT_NE(compared.out.find("budget 300 n evaluations"), std::string::npos) << compared.out;
      }
    }
  }
}

TEST(CompareProgram, HeadingStatesTheAlgorithmSettingsOfEveryFile) {
  const TempDir dir;
  const std::string common = "run MF_f7 --runs 3 --budget 600";
  const Outcome own = fringe_cli(dir, common + " --algorithm ydse,random --out both.json");
  ASSERT_EQ(own.status, 0) << own.err;
  // This file sets its own population and generator, while the next one keeps the defaults.
  // Function, runs and budget agree, which is what lets compare accept the pair.
  ASSERT_EQ(
      fringe_cli(dir, common + " --algorithm ydse --np 20 --generator mt64 --out y.json -q").status,
      0);
  ASSERT_EQ(fringe_cli(dir, common + " --algorithm random --out r.json -q").status, 0);
  // Files that agree: the experiment's own heading, without its wall time.
  const Outcome same = fringe_cli(dir, "compare both.json");
  ASSERT_EQ(same.status, 0) << same.err;
  const std::string heading = own.out.substr(0, own.out.find("; wall time"));
  // Both headings are cut before anything that depends on timing. Dropping the three letters of
  // "run" and putting "compare" in their place must then give the same line.
  EXPECT_EQ(same.out.substr(0, same.out.find('\n')), "compare" + heading.substr(3)) << own.out;
  // A population or a generator of one algorithm's own: shown, not refused.
  const Outcome mixed = fringe_cli(dir, "compare y.json r.json");
  ASSERT_EQ(mixed.status, 0) << mixed.err;
  const std::string first = mixed.out.substr(0, mixed.out.find('\n'));
  // A setting on which the files differ is listed with the algorithm it belongs to. The 30 and lcg
  // are the defaults that r.json was run with.
  EXPECT_NE(first.find("NP 20 (ydse), 30 (random), generator mt64 (ydse), lcg (random)"),
            std::string::npos)
      << first;
}

// The history of a JSON run, read off its runs' traces, has the lines of the model's own
// history (kept per iteration without a trace) for every kind of function, n, instance,
// generator and stop: the checkpoints, the run's last line where a budget or a target ends
// it early, the values bit for bit.
TEST(CompareProgram, AHistoryFromTheTracesIsTheModelsOwn) {
  const TempDir dir;
  for (const std::string common :
       {"campaign --objectives MF_f7,UF_f1 --runs 3 --iters 60",
        "run rastrigin --dim 7 --instances 1-3 --runs 2 --budget 1234 --np 9",
        "run bbob_f15 --dim 5 --instance 4 --runs 2 --budget 3e2n --generator mt64",
        "run MV_f44 --runs 2 --iters 40", "run sphere --dim 3 --runs 3 --target 0.01 --iters 500",
        "run MF_f7 --runs 2 --budget 17"}) {
    SCOPED_TRACE(common);
    ASSERT_EQ(fringe_cli(dir, common + " --out m.csv --history m-history.csv -q").status, 0);
    const Outcome traced = fringe_cli(dir, common + " --out r.json --history r-history.csv -q");
    ASSERT_EQ(traced.status, 0) << traced.err;
    const auto rows = [&](const std::string& file) {
      std::vector<std::string> kept;
      for (const std::string& line : lines_of(read_file(dir / file))) {
        if (line.rfind("# ", 0) != 0) kept.push_back(line);
      }
      return kept;
    };
    const std::vector<std::string> own = rows("m-history.csv");
    EXPECT_GT(own.size(), 2u);
    EXPECT_EQ(rows("r-history.csv"), own);
  }
}

// Result files of earlier formats read as before: 1 (an earlier release's --algorithm, no
// format_version), 2 (before COCO's dispersion) and 3 (runs with their ladder_evaluations):
// compare takes each, replay re-makes its model runs, and this release makes the same runs
// from the same command, field for field; the evaluations to the ladder's errors that format
// 4 no longer writes are its trace's, as the result file's page says.
TEST(CompareProgram, ResultFilesOfEarlierFormatsReadAsBefore) {
  const TempDir dir;
  // The command that wrote them (their "arguments"), run again by this release.
  const Outcome made = fringe_cli(dir, "run sphere --dim 3 --instances 1-2 --algorithm "
                                       "ydse,random --runs 2 --budget 120 --targets 10,1e-8 "
                                       "--out now.json -q");
  ASSERT_EQ(made.status, 0) << made.err;
  const json now = read_json(dir / "now.json");
  EXPECT_EQ(now["format_version"], 4);
  // A run's evaluations to each error of the ladder, from its trace.
  std::map<std::string, double> minimum;
  for (const json& f : now["functions"]) {
    minimum[f["name"].get<std::string>() + ":" + f["instance"].dump()] = f["known_minimum"];
  }
  const auto ladder_of = [&](const json& run) {
    const double m = minimum.at(run["function"].get<std::string>() + ":" + run["instance"].dump());
    json hits = json::array();
    for (const json& error : now["ladder"]) {
      json hit = nullptr;
      for (std::size_t k = 0; k < run["trace_evaluations"].size() && hit.is_null(); ++k) {
        if (run["trace_best"][k].get<double>() - m <= error.get<double>())
          hit = run["trace_evaluations"][k];
      }
      hits.push_back(hit);
    }
    return hits;
  };
  const Outcome table = fringe_cli(dir, "compare now.json");
  ASSERT_EQ(table.status, 0) << table.err;
  for (const int format : {1, 2, 3}) {
    SCOPED_TRACE(format);
    const std::string earlier =
        std::string(FRINGE_FIXTURES_DIR) + "/result-format-" + std::to_string(format) + ".json";
    const json old = read_json(earlier);
    EXPECT_EQ(old.contains("format_version"), format > 1);
    const Outcome compared = fringe_cli(dir, "compare " + earlier);
    ASSERT_EQ(compared.status, 0) << compared.err;
    EXPECT_NE(compared.out.find("ydse vs random"), std::string::npos) << compared.out;
    if (format == 3) {
      EXPECT_EQ(compared.out, table.out);  // the same runs, the same table
    }
    const Outcome replayed = fringe_cli(dir, "replay " + earlier + " --instance 2 --run 1");
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_NE(replayed.out.find("reproduced bit for bit"), std::string::npos) << replayed.out;
    ASSERT_EQ(now["runs"].size(), old["runs"].size());
    for (std::size_t r = 0; r < old["runs"].size(); ++r) {
      EXPECT_FALSE(now["runs"][r].contains("ladder_evaluations")) << "run " << r;
      for (const auto& [key, value] : old["runs"][r].items()) {
        const json mine =
            key == "ladder_evaluations" ? ladder_of(now["runs"][r]) : now["runs"][r][key];
        EXPECT_EQ(mine, value) << "run " << r << ", " << key;
      }
    }
  }
}

TEST(CompareProgram, IohprofilerFolderReadsBackAsTheRecords) {
  // Each instance written as its own number (0 the plain function; a bbob function's COCO's
  // instance numbers, here the default year's), its values less its offset (for a bbob
  // function f_opt), so that every instance's minimum is the plain function's; the .info
  // names the function's suite: bbob's functions as IOHexperimenter's BBOB suite numbers and
  // names them (1 to 24), so that they meet the field's own data.
  const std::string algorithms = has_pagmo() ? "ydse,pso" : "ydse,random";
  const std::vector<long long> y2018 = fringe::bbob_year_instances(fringe::kBbobDefaultYear);
  struct Case {
    std::string settings;
    // funcName -> the function and its IOHprofiler id
    std::map<std::string, std::pair<std::string, int>> ids;
    std::string suite;
    std::vector<long long> instances;
    int dims;
  };
  for (const Case& c : std::vector<Case>{
           {"--objectives MF_f21,MV_f29 --instances 0-2 --runs 2 --budget 900",
            {{"MF_f21", {"MF_f21", 10}}, {"MV_f29", {"MV_f29", 14}}},
            "fringe",
            {0, 1, 2},
            1},
           {"--objectives bbob_f20,bbob_f21 --dims 2,3 --runs 1 --budget 50n",
            {{"Schwefel", {"bbob_f20", 20}}, {"Gallagher101", {"bbob_f21", 21}}},
            "BBOB",
            y2018,
            2}}) {
    SCOPED_TRACE(c.settings);
    const TempDir dir;
    const std::string common =
        "campaign " + c.settings + " --np 15 --quiet --algorithm " + algorithms;
    ASSERT_EQ(fringe_cli(dir, common + " --format iohprofiler --out ioh").status, 0);
    ASSERT_EQ(fringe_cli(dir, common + " --out r.json").status, 0);
    const json result = read_json(dir / "r.json");
    const json& records = result["runs"];
    const int runs = result["settings"]["runs"].get<int>();
    const std::vector<formats::IohBlock> blocks = formats::read_iohprofiler(dir / "ioh");
    ASSERT_EQ(blocks.size(), 2u * 2u * static_cast<std::size_t>(c.dims));
    std::size_t matched = 0;
    for (const formats::IohBlock& block : blocks) {
      const auto& [name, id] = c.ids.at(block.attributes.at("funcName"));
      EXPECT_EQ(block.attributes.at("suite"), c.suite) << block.info_path;
      std::vector<json> own;
      for (const json& r : records) {
        if (r["algorithm"] == block.algorithm && r["function"] == name && r["n"] == block.dim)
          own.push_back(r);
      }
      ASSERT_EQ(own.size(), block.runs.size()) << block.info_path;
      EXPECT_EQ(block.function_id, id);
      for (std::size_t k = 0; k < own.size(); ++k) {
        const formats::IohRun& run = block.runs[k];
        const int instance = own[k]["instance"].get<int>();
        EXPECT_EQ(run.instance, instance);
        EXPECT_EQ(instance, c.instances[k / static_cast<std::size_t>(runs)]);
        const fringe::Problem problem(name, block.dim, instance);
        const double offset = problem.offset();
        EXPECT_EQ(offset == 0, instance == 0);
        if (c.suite == "BBOB") {
          EXPECT_EQ(offset, fringe::BbobProblem(id, block.dim, instance).fopt());
        }
        EXPECT_EQ(run.evaluations, own[k]["evaluations"].get<long long>());
        EXPECT_EQ(run.best, own[k]["best_fitness"].get<double>() - offset);
        const json& at = own[k]["trace_evaluations"];
        // A row at every improvement, then the last evaluation's.
        for (std::size_t t = 0; t < at.size(); ++t) {
          ASSERT_LT(t, run.rows.size());
          EXPECT_EQ(run.rows[t].first, at[t].get<long long>());
          EXPECT_EQ(run.rows[t].second, own[k]["trace_best"][t].get<double>() - offset);
        }
        EXPECT_EQ(run.rows.back().first, run.evaluations);
        ++matched;
      }
    }
    EXPECT_EQ(matched, 2u * 2u * c.instances.size() * static_cast<std::size_t>(runs * c.dims));
  }
}

// --format coco: COCO's folder, one per algorithm, that cocopp's rules read back: an entry
// per (function, dimension), the runs of every instance (COCO's numbers) with the budget's
// evaluations, f* the problem's.
TEST(CompareProgram, CocoFolderReadsBack) {
  const TempDir dir;
  const Outcome o = fringe_cli(dir,
                               "campaign --objectives bbob_f1,bbob_f8 --dims 2,3 --instances 1-2 "
                               "--runs 2 --budget 200 --algorithm ydse,random --format coco "
                               "--out coco -q");
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<CocoEntry> entries = read_coco_folder(dir / "coco");
  ASSERT_EQ(entries.size(), 2u * 2 * 2);
  for (const CocoEntry& e : entries) {
    EXPECT_TRUE(e.algorithm == "ydse" || e.algorithm == "random") << e.algorithm;
    EXPECT_TRUE(e.function == 1 || e.function == 8) << e.function;
    EXPECT_EQ(e.header.at("coco_version").rfind("fringe-", 0), 0u)
        << "names the program that wrote it: " << e.header.at("coco_version");
    ASSERT_EQ(e.runs.size(), 4u);
    for (std::size_t r = 0; r < 4; ++r) {
      const CocoRun& run = e.runs[r];
      EXPECT_EQ(run.instance, r < 2 ? 1 : 2);
      EXPECT_EQ(run.evaluations, 200);
      char fopt[64];
      std::snprintf(fopt, sizeof fopt, "%13.12e",
                    BbobProblem(e.function, e.dim, run.instance).best_value());
      EXPECT_EQ(run.fopt, std::stod(fopt));
    }
  }
  // No --out DIR, or a function of another suite: refused in one line, nothing written.
  for (const char* bad : {"run bbob_f1 --format coco",
                          "campaign --objectives bbob_f1,sphere --format coco --out other"}) {
    const Outcome refused = fringe_cli(dir, bad);
    EXPECT_EQ(refused.status, 2) << bad;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
  }
  EXPECT_FALSE(fs::exists(dir / "other"));
}

// The runs of a study read back from its COCO and IOHprofiler folders compare as its result
// file does: the same ERT and successes in every row (COCO logs the evaluation at which each
// target is first reached, and the run's last), and beside the result file of another
// algorithm they make one table.
TEST(CompareProgram, ImportedDataComparesAsItsResultFile) {
  if (!has_pagmo()) GTEST_SKIP() << "needs pagmo2's de";
  const TempDir dir;
  const std::string study =
      "campaign --objectives bbob_f1,bbob_f6,bbob_f21 --dims 2,3 --instances 1-3 --runs 1 "
      "--budget 1000n --algorithm de,random -q";
  for (const char* out : {" --out r.json", " --format coco --out coco",
                          " --format iohprofiler --out ioh"}) {
    const Outcome o = fringe_cli(dir, study + out);
    ASSERT_EQ(o.status, 0) << o.err;
  }
  // "function dim algorithm instances runs ERT ... k/N" rows: the ERT and the successes.
  const auto rows = [](const std::string& text) {
    std::map<std::string, std::string> got;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string function, dim, algorithm, instances, runs, ert;
      if (!(words >> function >> dim >> algorithm >> instances >> runs >> ert)) continue;
      if (function.rfind("bbob_f", 0) != 0 || line.find(" vs ") != std::string::npos) continue;
      const std::size_t slash = line.find('/', line.find(ert) + ert.size());
      if (slash == std::string::npos) continue;
      const std::size_t from = line.rfind(' ', slash) + 1;
      got[function + " " + dim + " " + algorithm] =
          instances + " " + runs + " " + ert + " " +
          line.substr(from, line.find(' ', slash) - from);
    }
    return got;
  };
  const Outcome own = fringe_cli(dir, "compare r.json");
  ASSERT_EQ(own.status, 0) << own.err;
  const auto want = rows(own.out);
  ASSERT_EQ(want.size(), 3u * 2 * 2);
  for (const char* data : {"coco", "ioh", "coco/de", "coco/random/bbobexp_f6.info"}) {
    const Outcome o = fringe_cli(dir, std::string("compare ") + data);
    ASSERT_EQ(o.status, 0) << data << ": " << o.err;
    EXPECT_NE(o.out.find("imported: "), std::string::npos) << o.out;
    for (const auto& [row, figures] : rows(o.out)) {
      ASSERT_TRUE(want.count(row)) << data << ": " << row;
      EXPECT_EQ(figures, want.at(row)) << data << ": " << row;
    }
  }
  // Beside another algorithm's result file: one table, both named; one algorithm in two
  // sources is refused in one line.
  ASSERT_EQ(fringe_cli(dir, "campaign --objectives bbob_f1,bbob_f6,bbob_f21 --dims 2,3 "
                            "--instances 1-3 --runs 1 --budget 1000n --algorithm ydse -q "
                            "--out ydse.json")
                .status,
            0);
  const Outcome mixed = fringe_cli(dir, "compare ydse.json coco");
  ASSERT_EQ(mixed.status, 0) << mixed.err;
  EXPECT_NE(mixed.out.find("bbob_f6       3    ydse"), std::string::npos) << mixed.out;
  EXPECT_NE(mixed.out.find("bbob_f6       3    random"), std::string::npos) << mixed.out;
  EXPECT_NE(mixed.out.find("ydse vs de"), std::string::npos) << mixed.out;
  const Outcome twice = fringe_cli(dir, "compare r.json coco");
  EXPECT_EQ(twice.status, 2);
  EXPECT_NE(twice.err.find("algorithm de is in r.json and in coco"), std::string::npos)
      << twice.err;
  // A report of the imported runs alone.
  const Outcome alone = fringe_cli(dir, "report coco --out rep2");
  ASSERT_EQ(alone.status, 0) << alone.err;
  EXPECT_TRUE(fs::exists(dir / "rep2/index.html"));
}

// One study, every format: --coco and --iohprofiler beside --out write, from the same runs,
// the folders --format coco and --format iohprofiler write, and so does merge from shards;
// every output or none, refused in one line before any run.
TEST(CompareProgram, OneStudyWritesEveryFormatAtOnce) {
  const TempDir dir;
  const std::string study =
      "campaign --objectives bbob_f1,bbob_f8 --dims 2,3 --instances 1-2 --runs 2 --budget 200n "
      "--algorithm ydse,random -q";
  const auto tree = [](const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) {
        files[fs::relative(entry.path(), root).string()] = read_file(entry.path().string());
      }
    }
    return files;
  };
  // The result file without its command line, which names the outputs.
  const auto runs_of = [](const std::string& path) {
    json doc = read_json(path);
    doc.erase("arguments");
    return doc.dump();
  };
  for (const char* out : {" --out all.json --coco c --iohprofiler i", " --out one.json",
                          " --format coco --out c1", " --format iohprofiler --out i1",
                          " --shard 1/2 --format json --out p1",
                          " --shard 2/2 --format json --out p2"}) {
    const Outcome o = fringe_cli(dir, study + out);
    ASSERT_EQ(o.status, 0) << out << ": " << o.err;
  }
  EXPECT_EQ(tree(dir / "c"), tree(dir / "c1"));
  EXPECT_EQ(tree(dir / "i"), tree(dir / "i1"));
  EXPECT_FALSE(tree(dir / "c").empty());
  ASSERT_EQ(fringe_cli(dir, "merge p1 p2 --out m.json --coco mc --iohprofiler mi").status, 0);
  EXPECT_EQ(tree(dir / "mc"), tree(dir / "c1"));
  EXPECT_EQ(tree(dir / "mi"), tree(dir / "i1"));
  EXPECT_EQ(runs_of(dir / "all.json"), runs_of(dir / "one.json"));
  const struct {
    std::string command, words;
  } refused[] = {
      {study + " --out x.json --coco c", "--coco c: is a folder that is not empty"},
      {study + " --out x.json --iohprofiler nowhere/i", "--iohprofiler nowhere/i: its folder does not exist"},
      {study + " --format coco --out x --coco y", "--coco y: --format coco already writes"},
      {study + " --out x.json --coco same --iohprofiler same", "same"},
      {"campaign --objectives sphere --dims 2 --runs 1 --budget 100 --out x.json --coco y -q",
       "--coco y: sphere is not a bbob function"},
      {study + " --shard 1/2 --out x --coco y", "--coco and --iohprofiler are not made per shard"},
      {"merge p1 p2 --out x.json --format coco --coco y", "--format coco already writes"},
  };
  for (const auto& c : refused) {
    const Outcome o = fringe_cli(dir, c.command);
    EXPECT_EQ(o.status, 2) << c.command;
    EXPECT_NE(o.err.find(c.words), std::string::npos) << c.command << ": " << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_FALSE(fs::exists(dir / "x.json")) << c.command;
    EXPECT_FALSE(fs::exists(dir / "x")) << c.command;
    EXPECT_FALSE(fs::exists(dir / "y")) << c.command;
    EXPECT_FALSE(fs::exists(dir / "same")) << c.command;
  }
}

// A sweep's points are algorithms of their own, named alike in every output: the result
// file's entries (each stating its setting), the CSV's rows, COCO's folders and IOHprofiler's
// .info lines; compare ranks them and the report of each adds its sensitivity page.
TEST(CompareProgram, ASweepsPointsAreAlgorithmsNamedAlikeInEveryOutput) {
  const TempDir dir;
  const std::string study =
      "campaign --objectives bbob_f1,bbob_f15 --dims 2 --runs 2 --budget 60n "
      "--sweep 'np=8,16;I=0.01,0.2' --algorithm ydse,random -q";
  ASSERT_EQ(fringe_cli(dir, study + " --out s.json --coco c --iohprofiler i").status, 0);
  ASSERT_EQ(fringe_cli(dir, study + " --out s.csv").status, 0);
  // The text's heading: the campaign's own NP and constants are those of the others.
  const Outcome text = fringe_cli(dir, study);
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("; 2 runs, budget 60 n evaluations, NP 30 where not swept, the model's "
                          "constants where not swept, seed 1;"),
            std::string::npos)
      << text.out.substr(0, text.out.find('\n'));
  const std::vector<std::string> names{"ydse@np_8@I_0.01", "ydse@np_8@I_0.2", "ydse@np_16@I_0.01",
                                       "ydse@np_16@I_0.2", "random"};
  const json doc = read_json(dir / "s.json");
  ASSERT_EQ(doc.at("algorithms").size(), names.size());
  for (std::size_t a = 0; a < names.size(); ++a) {
    const json& entry = doc.at("algorithms")[a];
    EXPECT_EQ(entry.at("name"), names[a]);
  }
  const json& point = doc.at("algorithms")[3];
  EXPECT_EQ(point.at("parameters").at("NP"), "16");
  EXPECT_NE(point.at("parameters").at("model constants").get<std::string>().find(";I=0.2;"),
            std::string::npos);
  EXPECT_NE(point.at("description").get<std::string>().find("sweep point np = 16, I = 0.2"),
            std::string::npos);
  const std::string csv = read_file(dir / "s.csv");
  for (const std::string& name : names) {
    EXPECT_TRUE(fs::is_directory(dir / ("c/" + name))) << name;
    EXPECT_NE(csv.find("\n" + name + ",bbob_f15,"), std::string::npos) << name;
    bool info = false;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "i")) {
      if (entry.path().extension() == ".info" &&
          read_file(entry.path().string()).find("algId = \"" + name + "\"") != std::string::npos) {
        info = true;
      }
    }
    EXPECT_TRUE(info) << name;
  }
  const Outcome compared = fringe_cli(dir, "compare s.json");
  ASSERT_EQ(compared.status, 0) << compared.err;
  for (const std::string& name : names) {
    EXPECT_NE(compared.out.find(name), std::string::npos) << name;
  }
  for (const char* data : {"s.json", "c", "i"}) {
    const std::string report = std::string("report-") + (data[0] == 's' ? "s" : data);
    const Outcome made = fringe_cli(dir, std::string("report ") + data + " --out " + report);
    ASSERT_EQ(made.status, 0) << data << ": " << made.err;
    const std::string page = read_file(dir / (report + "/sensitivity.html"));
    EXPECT_NE(page.find("<td>ydse, I = 0.2</td><td>16</td>"), std::string::npos) << data;
    EXPECT_NE(page.find("<td>ydse, np = 8</td><td>0.01</td>"), std::string::npos) << data;
  }
}

TEST(CompareProgram, RecordsDoNotDependOnJobs) {
  // The restarted algorithms stall every few generations here, so that their runs hold
  // several starts each.
  for (const auto& [algorithms, extra] : std::vector<std::pair<std::string, std::string>>{
           {has_pagmo() ? "de,pso,cmaes,sade,random" : "ydse,random", ""},
           {has_pagmo() ? "ipop-ydse,ipop-de,ipop-pso" : "ipop-ydse",
            " --restarts generations=3,factor=1.5"}}) {
    SCOPED_TRACE(algorithms);
    const TempDir dir;
    const std::string common =
        "campaign --objectives MF_f7,MV_f44 --runs 12 --budget 700 --quiet "
        "--algorithm " +
        algorithms + extra;
    ASSERT_EQ(fringe_cli(dir, common + " --jobs 1 --out one.json").status, 0);
    ASSERT_EQ(fringe_cli(dir, common + " --jobs 8 --out eight.json").status, 0);
    json one = read_json(dir / "one.json"), eight = read_json(dir / "eight.json");
    const auto names =
        static_cast<std::size_t>(std::count(algorithms.begin(), algorithms.end(), ',') + 1);
    EXPECT_EQ(one["runs"].size(), names * 2u * 12u);
    one.erase("arguments");
    eight.erase("arguments");
    EXPECT_EQ(one, eight);
    // Each run of a restarted algorithm lists its starts: the budget exact over them.
    for (const json& run : one["runs"]) {
      if (!starts_with(run["algorithm"].get<std::string>(), "ipop-")) continue;
      EXPECT_EQ(run["evaluations"], 700);
      const std::string list = run["parameters"]["restart list"];
      EXPECT_TRUE(starts_with(list, "1 30 start, ")) << list;
      EXPECT_NE(list.find(" 45 stalled"), std::string::npos) << list;
      EXPECT_EQ(run["parameters"]["restart generations"], "3");
      EXPECT_EQ(run["parameters"]["population factor"], "1.5");
    }
  }
}

TEST(CompareProgram, AnInterruptStopsEveryAlgorithmAndWritesNothing) {
  // Runs far too long to finish (random search never reaches 1e-8 on UV_f16); the model
  // and pagmo2's algorithms alike must stop at once.
  const std::string others = has_pagmo() ? "random,ydse,de,cmaes" : "random,ydse";
  const TempDir dir;
  // The signal may be sent only once the program has its handlers in place. A SIGINT before that
  // would end the process by the default action, and the exit status checked below would not be
  // 130.
  const pid_t pid = start_and_wait_for_handlers(
      dir, {"campaign", "--objectives", "UV_f16,MV_f29", "--runs", "3", "--jobs", "4", "--budget",
            "4000000000", "--algorithm", others, "--out", "r.json", "--plot", "r.svg"});
  ASSERT_GT(pid, 0);
  kill(pid, SIGINT);
  // 130 is 128 + 2, the usual status for an end by SIGINT. The wait is limited to 30 seconds, far
  // less than the budget of 4000000000 evaluations would take.
  EXPECT_EQ(exit_status_within(pid, 30), 130);
  EXPECT_TRUE(dir.entries().empty()) << "a file was left behind";
}

// Every file under `dir` by its path relative to it, with its text.
std::map<std::string, std::string> folder_files(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  // Keys are relative paths, so two folders in different temporary directories can be matched file
  // by file. Directories themselves are skipped, so an empty one leaves no trace in the map.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), dir).string()] = read_file(entry.path());
  }
  return files;
}

// A CSV file without the lines that say how it was run (its command line, wall time and
// threads).
std::string csv_records(const std::string& text) {
  std::string kept;
  // Drops just the three header lines that vary between equal experiments. All other lines, the
  // remaining header included, stay in their order and are compared as they are.
  for (const std::string& line : lines_of(text)) {
    if (!starts_with(line, "# arguments,") && !starts_with(line, "# wall_time_s,") &&
        !starts_with(line, "# jobs_used,"))
      kept += line + "\n";
  }
  return kept;
}

TEST(CompareProgram, OutputsAreTheSameForAnyThreadsAndThroughShards) {
  // Written from the runs kept on disk, the result file, the CSV and the data folders hold
  // the same bytes whatever the threads, and through shards merged (whose result file names
  // the same command line). The runs in between are more than the threads.
  const std::string algorithms = has_pagmo() ? "ydse,de,cmaes,random" : "ydse,random";
  for (const auto& [objectives, formats] :
       std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"sphere,rastrigin,MF_f7 --dims 2 --instances 0-1",
            {"json", "csv", "iohprofiler", "text"}},
           {"bbob_f1,bbob_f8 --dims 2,3", {"coco"}}}) {
    for (const std::string& format : formats) {
      SCOPED_TRACE(format);
      // These two formats write a folder, the others a single file. The name is the same in all
      // three directories, so the paths can be matched and the recorded --out does not differ.
      const std::string out = format == "iohprofiler" || format == "coco" ? "data" : "r." + format;
      const std::string common = "campaign --objectives " + objectives + " --algorithm " +
                                 algorithms + " --runs 5 --budget 250 --quiet --format " + format;
      // Three separate directories hold the one-thread run, the seven-thread run and the merged
      // shards. The first is the reference for the other two.
      const TempDir one, many, sharded;
      ASSERT_EQ(fringe_cli(one, common + " --jobs 1 --out " + out).status, 0);
      ASSERT_EQ(fringe_cli(many, common + " --jobs 7 --out " + out).status, 0);
      for (const char* i : {"2", "3", "1"}) {
        ASSERT_EQ(fringe_cli(sharded,
                             common + " --jobs 1 --shard " + std::string(i) + "/3 --out part-" + i)
                      .status,
                  0);
      }
      const Outcome merged = fringe_cli(sharded, "merge part-1 part-2 part-3 --out " + out);
      ASSERT_EQ(merged.status, 0) << merged.err;
      // The parts lie in the same directory as the merged output. They have to go before the
      // listing, or the count of files would be three too high.
      for (const char* i : {"1", "2", "3"})
        std::filesystem::remove(sharded / ("part-" + std::string(i)));
      const auto base = folder_files(one.path());
      ASSERT_FALSE(base.empty());
      for (const TempDir* other : {&many, &sharded}) {
        const auto files = folder_files(other->path());
        // Equal counts together with every reference path being found mean that both sides hold
        // the same set of files, with none extra.
        ASSERT_EQ(files.size(), base.size());
        for (const auto& [path, text] : base) {
          ASSERT_TRUE(files.count(path)) << path;
          // Only the seven-thread run has another --jobs in its recorded command line, so just
          // there the arguments are removed before comparing. The shards ran with --jobs 1 like
          // the reference, so the merged file falls through to the byte comparison at the end.
          if (format == "json" && other == &many) {
            json a = json::parse(text), b = json::parse(files.at(path));
            a.erase("arguments");
            b.erase("arguments");
            EXPECT_EQ(a.dump(2), b.dump(2)) << path;
          } else if (format == "csv") {
            EXPECT_EQ(csv_records(files.at(path)), csv_records(text)) << path;
          } else if (format == "text") {
            // The heading carries the wall time, so a text report is compared from its second line
            // on.
            EXPECT_EQ(after_heading(files.at(path)), after_heading(text)) << path;
          } else {
            EXPECT_EQ(files.at(path), text) << path;
          }
        }
      }
    }
  }
}

TEST(CompareProgram, AComparisonOnMt64GoesThroughAJournalAndShards) {
  // The model's runs on mt64 start from its stream's seed, which the records read back from
  // a journal or shards must be checked against (they were refused as a wrong start state).
  const TempDir dir;
  const std::string common =
      "campaign --objectives sphere,MF_f7 --dims 2 --generator mt64 --algorithm ydse,random "
      "--runs 3 --budget 200 --quiet";
  ASSERT_EQ(fringe_cli(dir, common + " --out plain.json").status, 0);
  const Outcome journal = fringe_cli(dir, common + " --checkpoint j.log --out journal.json");
  ASSERT_EQ(journal.status, 0) << journal.err;
  ASSERT_EQ(fringe_cli(dir, common + " --shard 1/2 --out part-1").status, 0);
  ASSERT_EQ(fringe_cli(dir, common + " --shard 2/2 --out part-2").status, 0);
  const Outcome merged = fringe_cli(dir, "merge part-1 part-2 --out merged.json");
  ASSERT_EQ(merged.status, 0) << merged.err;
  // The uninterrupted, unsplit run is the reference. The journal and the merged shards have to
  // give the same records and settings, and the arguments are left out because each file was
  // written under its own name.
  json plain = read_json(dir / "plain.json");
  plain.erase("arguments");
  for (const char* name : {"journal.json", "merged.json"}) {
    json other = read_json(dir / name);
    other.erase("arguments");
    EXPECT_EQ(other, plain) << name;
  }
}

TEST(CompareProgram, AStoppedOrKilledComparisonLeavesNothingBehind) {
  // The runs wait on disk next to --out (or in TMPDIR without one) in a file no name points
  // to: neither a stop nor SIGKILL leaves any of it.
  // The model's runs reach the target at once and are kept; random search's never end.
  const TempDir dir, temporary;
  // The child inherits this environment, so a run without --out keeps its temporary data in a
  // directory that can be inspected here. The variable is removed at the end, so that later tests
  // in this process do not use a directory that is gone.
  ASSERT_EQ(setenv("TMPDIR", temporary.path().c_str(), 1), 0);
  for (const int signal : {SIGINT, SIGKILL}) {
    for (const char* out : {"r.json", ""}) {
      std::vector<std::string> args{"campaign",   "--objectives", "sphere",     "--dims",
                                    "2",          "--runs",       "40",         "--jobs",
                                    "3",          "--budget",     "4000000000", "--algorithm",
                                    "ydse,random"};
      // The empty string stands for a run without --out, so the option is added only for the other
      // case. Both places for the temporary data are thereby tried with both signals.
      if (*out != '\0') args.insert(args.end(), {"--out", out});
      const pid_t pid = start_and_wait_for_handlers(dir, args);
      ASSERT_GT(pid, 0);
      usleep(300 * 1000);  // runs finished and kept
      kill(pid, signal);
      // SIGINT is handled, and the program ends by itself with 130. SIGKILL cannot be caught, so
      // no cleanup code runs, and the helper reports that end as -2. Nothing may be left in either
      // case.
      EXPECT_EQ(exit_status_within(pid, 30), signal == SIGINT ? 130 : -2) << out;
      EXPECT_TRUE(dir.entries().empty()) << "a file was left behind, --out " << out;
      EXPECT_TRUE(temporary.entries().empty()) << "a file was left in TMPDIR, --out " << out;
    }
  }
  unsetenv("TMPDIR");
}

// `fringe ARGS` started in `dir` (its standard error to `err`) and sent `signal` as soon as a
// staging folder of --out out is there, tried again (up to five times) if it ended first.
// Gives the exit status (-2 for a signal's death) and the staging folder's name seen.
std::pair<int, std::string> signalled_while_staged(const TempDir& dir,
                                                   const std::vector<std::string>& args, int signal,
                                                   const std::string& err) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const pid_t pid = start_and_wait_for_handlers(dir, args, err);
    std::string staged;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      for (const std::string& name : dir.entries()) {
        if (starts_with(name, ".out.")) staged = name;
      }
      if (!staged.empty()) {
        kill(pid, signal);
        return {exit_status_within(pid, 30), staged};
      }
      usleep(200);
    }
    std::filesystem::remove_all(dir / "out");  // it ended before the folder was seen
  }
  return {-1, ""};
}

// A folder output killed while it is written leaves its staging folder, named for its
// process; the next write of the same folder removes it. A stop while it is written leaves
// nothing and says so in one line.
TEST(CompareProgram, AFolderAKilledWriteLeftGoesWithTheNextWriteAndAStopLeavesNothing) {
  for (const char* format : {"coco", "iohprofiler"}) {
    SCOPED_TRACE(format);
    const TempDir dir;
    const std::string err = dir.path().string() + ".err";
    const std::string command =
        "campaign --objectives bbob_f1,bbob_f8,bbob_f15 --dims 2,5,10 --instances 1-4 "
        "--algorithm ydse,random --runs 2 --budget 1000n --jobs 2 --quiet --format " +
        std::string(format) + " --out out";
    const std::vector<std::string> args = split(command, ' ');
    const auto [killed, staged] = signalled_while_staged(dir, args, SIGKILL, err);
    ASSERT_FALSE(staged.empty()) << "the write ended each time before its folder was seen";
    EXPECT_EQ(killed, -2);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{staged});
    EXPECT_NE(staged.find(".fringe-"), std::string::npos) << staged;
    EXPECT_NE(staged.find('@'), std::string::npos) << staged << " does not say whose it is";
    const Outcome again = fringe_cli(dir, command);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out"}) << "the killed write's folder stays";
    std::filesystem::remove_all(dir / "out");

    const auto [stopped, seen] = signalled_while_staged(dir, args, SIGTERM, err);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(stopped, 143);
    EXPECT_EQ(read_file(err), "fringe: interrupted; nothing written\n");
    EXPECT_TRUE(dir.entries().empty());
    std::filesystem::remove(err);
  }
}

// --out through a link, to an empty folder or to a new name: the folder written where the
// link leads, the link kept; folders and files take the umask.
TEST(CompareProgram, AFolderThroughALinkIsWrittenWhereItLeadsAndTakesTheUmask) {
  namespace fs = std::filesystem;
  for (const char* format : {"coco", "iohprofiler"}) {
    SCOPED_TRACE(format);
    const TempDir dir;
    fs::create_directory(dir / "empty");
    fs::create_directory_symlink("empty", dir / "to-empty");
    fs::create_symlink("fresh", dir / "to-new");
    const mode_t saved = umask(027);
    for (const char* link : {"to-empty", "to-new"}) {
      const Outcome o = fringe_cli(dir, std::string("campaign --objectives bbob_f1 --dims 2 "
                                                    "--instances 1-2 --algorithm ydse --runs 2 "
                                                    "--budget 100n --quiet --format ") +
                                            format + " --out " + link);
      EXPECT_EQ(o.status, 0) << link << ": " << o.err;
      EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
    }
    umask(saved);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"empty", "fresh", "to-empty", "to-new"}));
    for (const char* folder : {"empty", "fresh"}) {
      ASSERT_TRUE(fs::is_directory(dir / folder)) << folder;
      EXPECT_EQ(static_cast<int>(fs::status(dir / folder).permissions()) & 0777, 0750) << folder;
      int files = 0;
      for (const auto& e : fs::recursive_directory_iterator(dir / folder)) {
        const int mode = static_cast<int>(e.status().permissions()) & 0777;
        EXPECT_EQ(mode, e.is_directory() ? 0750 : 0640) << e.path();
        files += e.is_regular_file();
      }
      EXPECT_GT(files, 0) << folder;
    }
  }
}

TEST(CompareProgram, ListAlgorithmsShowsThisBuild) {
  const TempDir dir;
  const Outcome o = fringe_cli(dir, "list --algorithms");
  ASSERT_EQ(o.status, 0) << o.err;
  for (const std::string& name : known_algorithms()) {
    // The line break before the name and the space after it tie the match to a whole name at the
    // start of a line, so a mention in running text or a longer name with the same beginning does
    // not count. Known algorithms must be listed even if this build cannot run them.
    EXPECT_NE(o.out.find("\n" + name + " "), std::string::npos) << name;
  }
  // Compares two truths: the version is printed exactly when the build has pagmo2. Without it the
  // text searched for is just "pagmo2 ", which then may not appear.
  EXPECT_EQ(o.out.find("pagmo2 " + pagmo_version()) != std::string::npos, has_pagmo());
  // Each algorithm of this build with every parameter its records state.
  for (const std::string& name : available_algorithms()) {
    const auto at = o.out.find("\n" + name + " ");
    ASSERT_NE(at, std::string::npos) << name;
    std::string expected;
    for (const auto& [key, value] : algorithm_parameters(name)) {
      expected += "    " + key + ": " + value + "\n";
    }
    // Position at is the line break before the name, so the search from at + 1 finds the end of
    // the name's own line. The parameter lines must follow directly after it, in the order
    // algorithm_parameters gives them.
    EXPECT_EQ(o.out.compare(o.out.find('\n', at + 1) + 1, expected.size(), expected), 0) << name;
  }
  EXPECT_NE(o.out.find("1e-12 by default"), std::string::npos);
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
  // The model's own document of fringe 0.1.0's run without --algorithm.
  write_file(dir / "plain.json", read_file(std::string(FRINGE_FIXTURES_DIR) + "/model-0.1.0.json"));
  ASSERT_EQ(
      fringe_cli(dir, "run MF_f7 --algorithm random --lb -3 --ub 3 --out box.json" + quick).status,
      0);
  ASSERT_EQ(fringe_cli(dir, "run MF_f7 --algorithm ydse,random --out two.json" + quick).status, 0);
  {
    json cut = read_json(dir / "a.json");
    cut["runs"].erase(1);  // the heading would say 3 runs, the table pool 2
    write_file(dir / "cut.json", cut.dump());
    json none = read_json(dir / "two.json");
    none["runs"].erase(none["runs"].begin() + 3, none["runs"].end());  // random's three
    write_file(dir / "none.json", none.dump());
  }
  const bool locked = geteuid() != 0;  // root reads a file whatever its mode
  if (locked) {
    write_file(dir / "locked.json", read_file(dir / "a.json"));
    std::filesystem::permissions(dir / "locked.json", std::filesystem::perms::none);
  }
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
      {"run MF_f7 --algorithm ydse --format csv --out full", "--out full: is a directory"},
      {"compare a.json --plot p.pdf", "--plot p.pdf: expected a file name ending in .svg or .png"},
      {"run MF_f7 --algorithm ydse --format iohprofiler --out full",
       "--out full: is a folder that is not empty"},
      {"compare a.json seed.json", "compare: seed.json against a.json: seed 5 where it has 1"},
      {"compare a.json other.json",
       "compare: other.json against a.json: function \"MF_f21\" where it has \"MF_f7\""},
      {"compare a.json budget.json",
       "compare: budget.json against a.json: budget 301 where it has 300"},
      {"compare a.json a.json", "compare: algorithm ydse is in both a.json and a.json"},
      {"compare a.json plain.json",
       "compare plain.json: is the JSON of fringe 0.1.0's run or campaign without --algorithm, "},
      {"compare a.json missing.json", "compare missing.json: cannot read: No such file"},
      {"compare a.json .", "compare .: is not COCO or IOHprofiler data"},
      {"compare a.json /dev/zero", "compare /dev/zero: is a character device, not a file"},
      {"compare a.json seed.json --plot p.svg", "seed 5"},
      {"compare a.json box.json",
       "compare: box.json against a.json: box [-3, 3] where it has [-2, 2] (function 1)"},
      {"compare cut.json",
       "compare cut.json: holds 2 runs of ydse on MF_f7 (n 2, instance 0), not the 3 its "
       "settings say"},
      {"compare none.json", "compare none.json: holds no runs of algorithm random"},
      {"compare a.json full", "compare full: is not COCO or IOHprofiler data"},
  };
  for (const auto& [value, reason] : std::vector<std::pair<std::string, std::string>>{
           {"tolerance=1", "the tolerance must be at least 0 and below 1"},
           {"tolerance=-0.5", "the tolerance must be at least 0 and below 1"},
           {"factor=0.9", "the factor must be from 1 to 16"},
           {"factor=17", "the factor must be from 1 to 16"},
           {"generations=0", "generations: expected a whole number from 1 to 1000000"},
           {"generations=2.5", "generations: expected a whole number from 1 to 1000000"},
           {"tolerance=abc", "tolerance: expected a finite decimal number"},
           {"factor=2,factor=3", "factor given twice"},
           {"window=4",
            "expected NAME=VALUE items of tolerance, generations and factor, got "
            "'window=4'"}}) {
    cases.push_back({"run MF_f7 --algorithm ipop-ydse --restarts " + value + " --out o.json",
                     "--restarts " + value + ": " + reason});
  }
  cases.push_back({"run MF_f7 --algorithm ydse,random --restarts factor=3 --out o.json",
                   "--restarts factor=3: no ipop- algorithm is run (--algorithm ipop-ydse, "
                   "ipop-de, ...)"});
  if (locked) {
    cases.push_back(
        {"compare a.json locked.json", "compare locked.json: cannot read: Permission denied"});
  }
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
