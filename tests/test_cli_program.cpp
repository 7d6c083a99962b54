// The built `fringe` program, end to end (FRINGE_CLI_PATH).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fringe/algorithms.hpp>
#include <fringe/objectives.hpp>
#include <fringe/problem.hpp>
#include <fringe/suite.hpp>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "experiment/history.hpp"
#include "experiment/number_format.hpp"
#include "experiment/seed_mix.hpp"
#include "formats/output.hpp"
#include "formats/plot.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::experiment;
using namespace fringe::formats;
using namespace fringe::test;

using nlohmann::json;

// The expected names come from catalogue() itself, so a function added there is covered without
// touching this test, and one the listing drops fails by name.
TEST(Program, ListShowsTheWholeCatalogue) {
  const TempDir dir;
  const Outcome o = fringe_cli(dir, "list");
  ASSERT_EQ(o.status, 0) << o.err;
  for (const CatalogueEntry& e : catalogue()) {
    // The space after the name makes the match end where the name ends. Without it, the row of a
    // longer name that begins with this one would satisfy the check even if this one's own row
    // were gone.
    EXPECT_NE(o.out.find(std::string(e.name) + " "), std::string::npos) << e.name;
    EXPECT_NE(o.out.find(std::string(e.known_as)), std::string::npos) << e.known_as;
  }
}

TEST(Program, HelpAndVersion) {
  const TempDir dir;
  for (const char* args :
       {"--help", "list --help", "run --help", "campaign --help", "replay --help"}) {
    const Outcome o = fringe_cli(dir, args);
    EXPECT_EQ(o.status, 0) << args;
    EXPECT_NE(o.out.find("Usage"), std::string::npos) << args;
  }
  // The long and the short spelling must give the same output, so both go through the same checks.
  for (const char* flag : {"--version", "-V"}) {
    const Outcome v = fringe_cli(dir, flag);
    EXPECT_EQ(v.status, 0) << flag;
    // The program and version first, then one line per optional part, present or not.
    EXPECT_EQ(v.out.rfind("fringe " + std::string(program_version()) + "\n", 0), 0u)
        << flag << ": " << v.out;
    // The leading newline pins each label to the start of a line. It works for the first label
    // too, because the version line checked above ends in a newline.
    for (const char* part : {"\npagmo2: ", "\nBoost.Math: ", "\nMPI: "}) {
      EXPECT_NE(v.out.find(part), std::string::npos) << part << " in " << v.out;
    }
  }
  // No command: the commands on standard error, nothing on standard output, bad usage.
  const Outcome bare = fringe_cli(dir, "");
  // Status 2 is the status of every bad command line in these tests, while 1 stands for a command
  // that was understood and then failed. A bare call counts as the former, and standard output
  // stays empty so that a pipe receives nothing.
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.out, "");
  EXPECT_TRUE(starts_with(bare.err, "usage: fringe ")) << bare.err;
  EXPECT_NE(bare.err.find("\n  campaign "), std::string::npos) << bare.err;
}

// The same seeded runs are made three ways: one job, eight jobs, and as part of a campaign. Their
// CSV records must be equal as text, so the start of a run may depend on the seed, the function
// and the run number, but not on the thread that takes it or on what else the campaign holds.
TEST(Program, RecordsDoNotDependOnJobsOrOnRunVersusCampaign) {
  const TempDir dir;
  const std::string common = " --runs 10 --iters 80 --np 12 --seed 7 --format csv --quiet";
  const Outcome one = fringe_cli(dir, "run MV_f44" + common + " --jobs 1");
  const Outcome eight = fringe_cli(dir, "run MV_f44" + common + " --jobs 8");
  const Outcome campaign =
      fringe_cli(dir, "campaign --objectives MF_f7,MV_f44" + common + " --jobs 8");
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(eight.status, 0) << eight.err;
  ASSERT_EQ(campaign.status, 0) << campaign.err;
  EXPECT_EQ(one.err, "") << "progress or noise on a standard error that is not a terminal";
  const std::vector<std::string> a = csv_records(one.out), b = csv_records(eight.out);
  // One header and ten runs. The count is asserted first, because two empty outputs would also
  // compare equal below.
  ASSERT_EQ(a.size(), 11u);
  EXPECT_EQ(a, b);
  // The campaign's MV_f44 lines, with the two empty-free columns of a 4-coordinate function.
  std::vector<std::string> from_campaign;
  for (const std::string& line : csv_records(campaign.out)) {
    // The comma ends the name, so only records whose whole first field is MV_f44 pass. MF_f7 is in
    // the campaign to be filtered out here. A companion with more coordinates than MV_f44 would
    // add empty columns to these lines and break the equality below.
    if (line.rfind("MV_f44,", 0) == 0) from_campaign.push_back(line);
  }
  // The header is skipped, since the filter above dropped the campaign's. Comparing vectors also
  // fixes the order: records must come out by run number even though eight jobs may finish them in
  // any order.
  EXPECT_EQ(std::vector<std::string>(a.begin() + 1, a.end()), from_campaign);
}

TEST(Program, CsvHasTheStatedColumns) {
  const TempDir dir;
  const Outcome o = fringe_cli(
      dir, "campaign --objectives UF_f1,UV_f16 --runs 3 --iters 20 --format csv --out r.csv");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("UV_f16"), std::string::npos) << "the table goes to standard output";
  const std::vector<std::string> records = csv_records(read_file(dir / "r.csv"));
  // One header plus 2 functions times 3 runs. The file also holds lines starting with #, looked
  // for at the end of the test, and csv_records leaves those out of this count.
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[0],
            "objective,n,instance,run,start_state,best_fitness,error,evaluations,"
            "target_evaluations,repaired,iterations,stop,check,x0,x1,x2,x3");
  for (std::size_t i = 1; i < records.size(); ++i) {
    const std::vector<std::string> f = split(records[i]);
    // Thirteen fixed columns and x0 to x3. Every record has as many x columns as the widest
    // function of the campaign needs, here UV_f16 with n = 4.
    ASSERT_EQ(f.size(), 17u) << records[i];
    EXPECT_EQ(f[12], "") << "no best below the known minimum here";
    const bool two = f[0] == "UF_f1";
    EXPECT_EQ(f[1], two ? "2" : "4") << records[i];
    EXPECT_EQ(f[2], "0") << records[i];
    // Fields 15 and 16 are x2 and x3. For UF_f1, with n = 2, they must be present but empty. For
    // UV_f16 both must hold a number.
    EXPECT_EQ(f[15].empty(), two) << records[i];
    EXPECT_EQ(f[16].empty(), two) << records[i];
  }
  // The raw text is searched here because csv_records drops the lines that start with #. The
  // command gives no --seed, so the seed expected among the settings is the program's default.
  const std::string csv = read_file(dir / "r.csv");
  for (const char* manifest : {"# fringe,", "# setting,seed,1", "# setting,runs,3", "# seed_mix,",
                               "# objective,UF_f1,", "# summary,UV_f16,"}) {
    EXPECT_NE(csv.find(manifest), std::string::npos) << manifest;
  }
}

// The summary is worked out again from the individual runs and compared with what the program
// wrote, so a summary that counts the wrong runs, or a run filed under the wrong function, shows
// up here.
TEST(Program, JsonParsesAndItsRecordsAgreeWithTheSummary) {
  const TempDir dir;
  const Outcome o = fringe_cli(
      dir, "campaign --objectives MF_f7,UF_f7 --runs 8 --iters 200 --seed 3 --format json");
  ASSERT_EQ(o.status, 0) << o.err;
  const json doc = json::parse(o.out);
  EXPECT_EQ(doc["version"], program_version());
  EXPECT_EQ(doc["settings"]["seed"], 3);
  ASSERT_EQ(doc["functions"].size(), 2u);
  ASSERT_EQ(doc["summary"].size(), 2u);
  ASSERT_EQ(doc["runs"].size(), 16u);
  for (std::size_t f = 0; f < 2; ++f) {
    const json& item = doc["functions"][f];
    const std::string name = item["name"];
    const double minimum = item["known_minimum"];
    std::vector<double> best;
    long long to_success = 0, unsuccessful = 0;
    int successes = 0;
    for (std::size_t k = 0; k < 8; ++k) {
      // The runs are one flat array, all eight of the first function and then all eight of the
      // second. Function 1, run 3 is therefore at 1 * 8 + 3 = 11.
      const json& r = doc["runs"][f * 8 + k];  // by function, then run
      EXPECT_EQ(r["algorithm"], "ydse");
      EXPECT_EQ(r["function"], name);
      EXPECT_EQ(r["run"], k);
      // The start state is a function of the seed, the function's name and the run number alone.
      // That is what lets a single run be repeated outside its campaign, so a change to the mixing
      // makes recorded runs start elsewhere.
      EXPECT_EQ(r["start_state"], run_start_state(3, name, k));
      const double fitness = r["best_fitness"];
      EXPECT_TRUE(same_bits(r["error"].get<double>(), fitness - minimum));
      best.push_back(fitness);
      // A null target_evaluations means the run did not reach the target. A successful run adds
      // the evaluations it took to get there, an unsuccessful one adds its whole length. Both sums
      // go into the expected running time below.
      if (!r["target_evaluations"].is_null()) {
        ++successes;
        to_success += r["target_evaluations"].get<long long>();
        EXPECT_EQ(r["stop"], "target");
        EXPECT_LE(fitness, item["target"].get<double>());
      } else {
        unsuccessful += r["evaluations"].get<long long>();
      }
    }
    const json& s = doc["summary"][f];
    EXPECT_EQ(s["function"], name);
    EXPECT_EQ(s["runs"], 8);
    const Spread spread = spread_of(best);
    // These comparisons are exact, not within a tolerance. They hold only if the JSON carries
    // enough digits for each run's fitness and each summary figure to read back as the same
    // double.
    EXPECT_EQ(s["fitness"]["best"].get<double>(), spread.best) << name;
    EXPECT_EQ(s["fitness"]["worst"].get<double>(), spread.worst) << name;
    EXPECT_EQ(s["fitness"]["median"].get<double>(), spread.median) << name;
    EXPECT_EQ(s["fitness"]["mean"].get<double>(), spread.mean) << name;
    EXPECT_EQ(s["successes"], successes);
    if (successes > 0) {
      // ERT is all evaluations spent, divided by the successes. With 200 iterations of 30
      // evaluations a failed run costs 6000, so 6 successes that took 9000 together and 2 failures
      // give (9000 + 12000) / 6 = 3500.
      EXPECT_DOUBLE_EQ(s["ert"].get<double>(),
                       static_cast<double>(to_success + unsuccessful) / successes);
    } else {
      // With no success the quotient is infinite, which JSON has no number for. The value is then
      // null and the field with the _nonfinite suffix says which non-finite value it was.
      EXPECT_TRUE(s["ert"].is_null());
      EXPECT_EQ(s["ert_nonfinite"], "inf");
    }
  }
}

TEST(Program, BudgetAndTargetStopRunsExactly) {
  const TempDir dir;
  // 45 evaluations with 30 fringes: every run stops half-way through its first iteration.
  const Outcome budget = fringe_cli(dir, "run MF_f7 --runs 5 --budget 45 --format json");
  ASSERT_EQ(budget.status, 0) << budget.err;
  const json stopped = json::parse(budget.out);
  ASSERT_EQ(stopped["runs"].size(), 5u);
  for (const json& r : stopped["runs"]) {
    // 45 is not a multiple of 30, so a budget looked at only between whole rounds of fringes would
    // end at 30 or 60 and fail here.
    EXPECT_EQ(r["evaluations"], 45);
    EXPECT_EQ(r["stop"], "budget");
    EXPECT_EQ(r["iterations"], 1);
  }
  // A budget per coordinate (COCO's habit), for the model's runs and a comparison's alike:
  // 15 n evaluations at n = 2 and at n = 5; and one in exponent form.
  for (const std::string algorithms : {"", " --algorithm ydse,random"}) {
#ifndef FRINGE_HAVE_COMPARE
    // The empty string stands for the command without --algorithm and works in every build. The
    // second form is passed over where the option is not compiled in, since the program would
    // refuse it.
    if (!algorithms.empty()) continue;  // --algorithm is not built
#endif
    SCOPED_TRACE(algorithms);
    const Outcome per_n =
        fringe_cli(dir, "campaign --objectives sphere --dims 2,5 --runs 2 --budget 15n" +
                            algorithms + " --format json");
    ASSERT_EQ(per_n.status, 0) << per_n.err;
    const json doc = json::parse(per_n.out);
    // The setting keeps the factor 15 as it was asked for, while each function carries the
    // product: 30 evaluations at n = 2 and 75 at n = 5.
    EXPECT_EQ(doc["settings"]["budget_per_n"], 15);
    ASSERT_EQ(doc["functions"].size(), 2u);
    for (const json& f : doc["functions"]) EXPECT_EQ(f["budget"], 15 * f["dim"].get<int>());
    // Two dimensions times two runs make 4 records, and naming two algorithms doubles that to 8.
    EXPECT_EQ(doc["runs"].size(), algorithms.empty() ? 4u : 8u);
    for (const json& r : doc["runs"]) EXPECT_EQ(r["evaluations"], 15 * r["n"].get<int>());
  }
  const Outcome exponent = fringe_cli(dir, "run MF_f7 --runs 1 --budget 4.5e1 --format json");
  ASSERT_EQ(exponent.status, 0) << exponent.err;
  // 4.5e1 is accepted because its value is the whole number 45. A budget of 2.5 is refused in the
  // bad-input test below, so it is the value that must be whole, not the way it is written.
  EXPECT_EQ(json::parse(exponent.out)["runs"][0]["evaluations"], 45);

  // An absolute target every start reaches: success at once, within the set-up. The result
  // file counts successes at --tol; the model's own table counts them at the target.
  const std::string easy_run = "run MF_f7 --runs 5 --target 1e7";
  const Outcome easy = fringe_cli(dir, easy_run + " --format json");
  ASSERT_EQ(easy.status, 0) << easy.err;
  const json reached = json::parse(easy.out);
  EXPECT_EQ(reached["settings"]["target"], 1e7);
  EXPECT_EQ(reached["functions"][0]["target"], 1e7);
  ASSERT_EQ(reached["runs"].size(), 5u);
  for (const json& r : reached["runs"]) {
    EXPECT_EQ(r["target_evaluations"], r["evaluations"]);
    // The target is checked after each single evaluation, not after the whole first set of
    // fringes, so a target that any start meets ends the run with exactly one evaluation spent.
    EXPECT_EQ(r["target_evaluations"], 1);
    EXPECT_EQ(r["stop"], "target");
  }
  const Outcome easy_text = fringe_cli(dir, easy_run);
  ASSERT_EQ(easy_text.status, 0) << easy_text.err;
  EXPECT_NE(easy_text.out.find("success                      5/5 (100%)"), std::string::npos)
      << easy_text.out;
  // A target no run reaches: none succeeds, ERT infinite, runs go the full length.
  const Outcome hard = fringe_cli(dir, "run MF_f7 --runs 3 --iters 50 --target 2 --format json");
  ASSERT_EQ(hard.status, 0) << hard.err;
  const json none = json::parse(hard.out);
  EXPECT_EQ(none["summary"][0]["successes"], 0);
  EXPECT_TRUE(none["summary"][0]["ert"].is_null()) << "JSON holds no number as a string";
  EXPECT_EQ(none["summary"][0]["ert_nonfinite"], "inf");
  ASSERT_EQ(none["runs"].size(), 3u);
  for (const json& r : none["runs"]) {
    // Default of 30 fringes times 50 iterations, 1500 evaluations. The run length includes the
    // set-up, so code that counted the set-up separately would give more than this.
    EXPECT_EQ(r["evaluations"], 50 * 30);
    EXPECT_TRUE(r["target_evaluations"].is_null());
  }
}

// The dimension and the box given on the command line must be recorded with the function, obeyed
// by every run and read back by replay.
TEST(Program, DimensionAndBoxReachEveryRun) {
  const TempDir dir;
  const Outcome o =
      fringe_cli(dir, "run zakharov --runs 4 --iters 30 --dim 5 --lb -1 --ub 0.5 --out r.json");
  ASSERT_EQ(o.status, 0) << o.err;
  const json doc = json::parse(read_file(dir / "r.json"));
  ASSERT_EQ(doc["functions"].size(), 1u);
  const json& function = doc["functions"][0];
  EXPECT_EQ(function["dim"], 5);
  // -1 and 0.5 are exact in binary, so plain equality with the parsed numbers is enough.
  EXPECT_EQ(function["lower"], -1.0);
  EXPECT_EQ(function["upper"], 0.5);
  ASSERT_EQ(doc["runs"].size(), 4u);
  for (const json& r : doc["runs"]) {
    EXPECT_EQ(r["n"], 5);
    ASSERT_EQ(r["best_position"].size(), 5u);
    for (const json& x : r["best_position"]) {
      EXPECT_GE(x.get<double>(), -1.0);
      EXPECT_LE(x.get<double>(), 0.5);
    }
  }
  // No --dim, --lb or --ub is given here. Replay has to take all three from the file, and with
  // another box or dimension it could not arrive at the recorded result.
  EXPECT_EQ(fringe_cli(dir, "replay r.json --run 3").status, 0);
}

// A result file must be enough to repeat one of its runs to the last bit, from JSON and from CSV.
// The rest of the test changes files in small ways and expects status 1 where the repeated run
// differs from its record, and status 2 where the input cannot be replayed at all.
TEST(Program, ReplayReproducesARunAndRejectsATamperedRecord) {
  const TempDir dir;
  // No --format: the extension of --out chooses it.
  ASSERT_EQ(fringe_cli(dir,
                       "campaign --objectives MF_f7,MV_f44 --runs 4 --iters 100 --seed 9 "
                       "--out r.json --quiet")
                .status,
            0);
  ASSERT_EQ(fringe_cli(dir, "run UV_f20 --runs 3 --iters 100 --out r.csv --quiet").status, 0);
  // r.json holds two functions, so --objective has to choose one. r.csv holds only UV_f20, so the
  // replay of it below can leave the option out.
  const Outcome json_ok = fringe_cli(dir, "replay r.json --run 3 --objective MV_f44");
  EXPECT_EQ(json_ok.status, 0) << json_ok.err;
  EXPECT_NE(json_ok.out.find("reproduced bit for bit"), std::string::npos);
  const Outcome csv_ok = fringe_cli(dir, "replay r.csv --run 2");
  EXPECT_EQ(csv_ok.status, 0) << csv_ok.err;

  // Tampered records: one field changed each, of run 1 of MF_f7.
  json doc = json::parse(read_file(dir / "r.json"));
  // The size of the array serves as "not found". If no record matches, the assertion after the
  // loop stops the test before the index is used.
  std::size_t tampered_run = doc["runs"].size();
  for (std::size_t i = 0; i < doc["runs"].size(); ++i) {
    const json& r = doc["runs"][i];
    if (r["function"] == "MF_f7" && r["run"] == 1) tampered_run = i;
  }
  ASSERT_LT(tampered_run, doc["runs"].size());
  struct Tamper {
    const char* field;
    std::function<void(json&)> change;
  };
  // Each change is tiny on purpose: the next double up, 1e-12 on one coordinate, one evaluation
  // more, one bit of the start state flipped. A replay that compared with a tolerance, or compared
  // only the fitness, would let some of them through. The field text must also appear in the error
  // message.
  const Tamper tampers[] = {
      {"best_fitness",
       [](json& r) { r["best_fitness"] = std::nextafter(r["best_fitness"].get<double>(), 1e300); }},
      {"best_position[1]",
       [](json& r) { r["best_position"][1] = r["best_position"][1].get<double>() + 1e-12; }},
      {"evaluations", [](json& r) { r["evaluations"] = r["evaluations"].get<long long>() + 1; }},
      {"start_state",
       [](json& r) { r["start_state"] = r["start_state"].get<std::uint32_t>() ^ 1u; }},
  };
  for (const Tamper& t : tampers) {
    // Each case starts from a fresh copy, so exactly one field differs and the message can be tied
    // to it.
    json copy = doc;
    t.change(copy["runs"][tampered_run]);
    // The stream is a temporary and is closed at the end of this statement, so the file is
    // complete before the program opens it.
    std::ofstream(dir / "t.json") << copy.dump();
    const Outcome o = fringe_cli(dir, "replay t.json --run 1 --objective MF_f7");
    EXPECT_EQ(o.status, 1) << t.field;
    EXPECT_NE(o.err.find("does NOT match"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(t.field), std::string::npos) << o.err;
  }
  // The same through CSV: the best fitness of run 0 moved to the next double.
  std::string csv = read_file(dir / "r.csv");
  // The position found is that of the newline before the record, hence the + 1 in the next
  // statement. The pattern spells out name, n = 4, instance 0 and run 0, so it cannot stop at
  // another run.
  const std::size_t line = csv.find("\nUV_f20,4,0,0,");
  ASSERT_NE(line, std::string::npos);
  // The length leaves out both newlines. With the first at 100 and the next at 180, the record is
  // the 79 characters from 101 to 179.
  const std::vector<std::string> fields =
      split(csv.substr(line + 1, csv.find('\n', line + 1) - line - 1));
  const std::string fitness = fields[5];
  const std::string tampered = real17(std::nextafter(std::stod(fitness), 1e300));
  // If the neighbouring double were written with the same digits, the file would stay as it was
  // and the replay would rightly succeed. This makes sure that the text really changed.
  ASSERT_NE(tampered, fitness);
  // The search starts at the record because the same number could also stand earlier in the file,
  // and changing it there would leave the record intact.
  csv.replace(csv.find(fitness, line), fitness.size(), tampered);
  std::ofstream(dir / "t.csv") << csv;
  const Outcome o = fringe_cli(dir, "replay t.csv --run 0");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("best_fitness"), std::string::npos) << o.err;

  // Bad replay input; a run far too big for the machine is refused before it starts.
  json huge = doc;
  // The next lines address function 0 by position, so its identity is confirmed first.
  ASSERT_EQ(huge["functions"][0]["name"], "MF_f7");
  huge["settings"]["np"] = 2000000000;
  huge["functions"][0]["dim"] = 2000000000;
  // The dimension is changed in the runs as well as in the function, so that the file agrees with
  // itself and the refusal is about size. 2000000000 fringes of 2000000000 coordinates would be
  // 4e18 numbers.
  for (json& r : huge["runs"]) {
    if (r["function"] == "MF_f7") r["n"] = 2000000000;
  }
  write_file(dir / "huge.json", huge.dump());
  write_file(dir / "comparison.json", R"({"program": "fringe", "kind": "algorithm comparison"})");
#ifdef FRINGE_HAVE_COMPARE
  ASSERT_EQ(
      fringe_cli(dir, "run MF_f7 --algorithm random --runs 2 --budget 100 --out random.json -q")
          .status,
      0);
#endif
  // The string is built from a count because a literal passed as a C string would end at its first
  // NUL.
  write_file(dir / "zeros.json", std::string(64, '\0'));
  // The NUL is the very last byte after otherwise good CSV, so a check of only the beginning of
  // the file would miss it.
  write_file(dir / "late_nul.csv", read_file(dir / "r.csv") + std::string(1, '\0'));
  // Each pair is a command and a piece of text its error must contain. r.json has runs 0 to 3 of
  // each function, so run 9 does not exist. Numbers must be plain decimal, so 0x1 is refused
  // instead of being read as 1 or 0.
  const std::pair<const char*, const char*> bad_cases[] = {
      {"replay missing.json --run 0", "replay missing.json: cannot read: No such file"},
      // What the input is, said at once, not "empty file", nor after reading /dev/zero whole.
      {"replay . --run 0", "replay .: is a directory"},
      {"replay /dev/zero --run 0", "replay /dev/zero: is a character device, not a file"},
      {"replay zeros.json --run 0", "zeros.json: holds a NUL byte at byte 0: binary data"},
      {"replay late_nul.csv --run 0", "late_nul.csv: holds a NUL byte at byte "},
      {"replay r.json --run 0", "holds 2 objectives"},
      {"replay r.json --run 9 --objective MF_f7", "--run 9: no such run"},
      {"replay r.csv --run -1", "--run -1:"},
      {"replay r.csv --run 0x1", "--run 0x1:"},
      {"replay huge.json --run 0 --objective MF_f7", "would need about"},
      {"replay comparison.json --run 0", "replay comparison.json: version: missing"},
#ifdef FRINGE_HAVE_COMPARE
      // A result file without the model's runs.
      {"replay random.json --run 0", "--run 0: no such run of MF_f7 in random.json (it holds 0)"},
#endif
  };
  for (const auto& [args, message] : bad_cases) {
    const Outcome bad = fringe_cli(dir, args);
    EXPECT_EQ(bad.status, 2) << args << ": " << bad.err;
    EXPECT_NE(bad.err.find(message), std::string::npos) << args << ": " << bad.err;
  }

  // Settings changed after the run so that it would go on practically for ever: the replay
  // goes one evaluation past the record's own (3000 here), and says so.
  const struct {
    const char* file;
    const char* from;
    const char* to;
    std::vector<std::string> args;
  } long_cases[] = {
      // The settings' max_iter and the function's ydse_max_iter.
      {"r.json",
       "max_iter\": 100",
       "max_iter\": 2147483647",
       {"replay", "long", "--run", "0", "--objective", "MF_f7"}},
      {"r.csv", "iters,100", "iters,2147483647", {"replay", "long", "--run", "0"}},
  };
  for (const auto& c : long_cases) {
    SCOPED_TRACE(c.file);
    std::string text = read_file(dir / c.file);
    const std::string from = c.from, to = c.to;
    // Each search starts again from the beginning, so the loop ends only because the new text does
    // not contain the old one. A replacement such as 1000 for 100 would be found again for ever.
    for (std::size_t at; (at = text.find(from)) != std::string::npos;) {
      text.replace(at, from.size(), to);
    }
    // The name has no extension, so replay has to tell JSON from CSV by something other than the
    // file name.
    write_file(dir / "long", text);
    // The first replay runs under a time limit, because a replay that followed the altered limit
    // would go on for billions of iterations. The second, further down, repeats it to read the
    // message.
    const pid_t pid = start_and_wait_for_handlers(dir, c.args);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exit_status_within(pid, 20), 1) << "not refused at once";
    std::string args;
    for (const std::string& a : c.args) args += a + " ";
    const Outcome replayed = fringe_cli(dir, args);
    EXPECT_EQ(replayed.status, 1);
    EXPECT_NE(replayed.err.find("evaluations: recorded 3000, replayed 3001 (the replay stops "
                                "one past the record"),
              std::string::npos)
        << replayed.err;
  }
}

// fringe 0.1.0's run without --algorithm wrote the model's own document (its objectives,
// each holding its runs): replay still reproduces its runs; compare and report, which measure
// runs by their traces, refuse it in one line.
TEST(Program, TheModelsJsonOfEarlierVersionsStillReplays) {
  const TempDir dir;
  const std::string earlier = std::string(FRINGE_FIXTURES_DIR) + "/model-0.1.0.json";
  const json doc = json::parse(read_file(earlier));
  ASSERT_EQ(doc["version"], "0.1.0");
  ASSERT_FALSE(doc.contains("kind"));
  // In this older layout the runs are nested inside their objective. In the present one they form
  // a flat array beside the functions.
  const json& run = doc["objectives"][0]["runs"][1];
  const Outcome replayed = fringe_cli(dir, "replay " + earlier + " --run 1");
  EXPECT_EQ(replayed.status, 0) << replayed.err;
  EXPECT_NE(replayed.out.find("run 1 of MF_f7 reproduced bit for bit: best fitness " +
                              real17(run["best_fitness"].get<double>()) + " after " +
                              std::to_string(run["evaluations"].get<long long>()) + " evaluations"),
            std::string::npos)
      << replayed.out;
  // Only the count of repaired coordinates is changed, while fitness and evaluations stay right. A
  // replay that checked nothing but the result would report success.
  json tampered = doc;
  tampered["objectives"][0]["runs"][1]["repaired"] = run["repaired"].get<long long>() + 1;
  write_file(dir / "t.json", tampered.dump());
  const Outcome mismatch = fringe_cli(dir, "replay t.json --run 1");
  EXPECT_EQ(mismatch.status, 1) << mismatch.err;
  EXPECT_NE(mismatch.err.find("does NOT match"), std::string::npos) << mismatch.err;
  EXPECT_NE(mismatch.err.find("repaired"), std::string::npos) << mismatch.err;
#ifdef FRINGE_HAVE_COMPARE
  for (const char* command : {"compare", "report"}) {
    const std::string args = std::string(command) + " " + earlier;
    const Outcome refused =
        fringe_cli(dir, args + (std::string(command) == "report" ? " --out pages" : ""));
    EXPECT_EQ(refused.status, 2) << args;
    // The whole of standard error is compared, so this also proves that the message is a single
    // line and that nothing comes before or after it.
    EXPECT_EQ(refused.err, "fringe: " + args +
                               ": is the JSON of fringe 0.1.0's run or campaign without "
                               "--algorithm, whose runs hold no trace to measure them by; replay "
                               "reads it, and the same command with this fringe writes a result "
                               "file\n");
    EXPECT_EQ(refused.out, "") << args;
  }
  // The only file is the one this test wrote. In particular report has not created its pages
  // directory before refusing the input.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"t.json"});
#endif
}

TEST(Program, BadInputExitsWithStatusTwoAndOneLineNamingIt) {
  struct Case {
    const char* args;
    const char* message;
  };
  // To add a case, give the arguments as a shell would read them and a piece of the message that
  // names the bad value. The arguments do pass through a shell, as the quotes and printf calls
  // below rely on. In the two 1e18n cases the factor itself fits in 64 bits, but times 10 it is
  // 1e19, above the limit of about 9.22e18.
  const Case cases[] = {
      {"run MF_f77", "did you mean MF_f7"},
      {"campaign --objectives MF_f7,UVf16", "did you mean UV_f16"},
      {"run MF_f7 --runs abc", "--runs"},
      {"run MF_f7 --runs 0", "--runs 0"},
      {"run MF_f7 --runs -4", "--runs -4"},
      {"run MF_f7 --iters 0", "--max-iter 0"},
      // A list naming an item twice, whichever list.
      {"campaign --objectives MF_f7,MF_f7", "objective 'MF_f7' listed twice"},
      {"campaign --objectives rastrigin --dims 2,2", "--dims 2,2: 2 listed twice"},
#ifdef FRINGE_HAVE_COMPARE
      {"run MF_f7 --algorithm ydse,ydse", "--algorithm ydse,ydse: algorithm 'ydse' listed twice"},
      {"run MF_f7 --algorithm random,ydse,random", "algorithm 'random' listed twice"},
#endif
      {"run MF_f7 --np 3", "--np 3"},
      {"run MF_f7 --jobs 0", "--jobs 0"},
      {"run MF_f7 --budget 0", "--budget 0"},
      {"run MF_f7 --budget -5", "--budget -5"},
      {"run MF_f7 --budget 2.5", "--budget 2.5"},
      {"run sphere --dim 10 --budget 1e18n", "--budget 1e18n: times n = 10"},
      {"run sphere --dim 10 --budget 1000000000000000000n",
       "--budget 1000000000000000000n: times n = 10"},
      {"run MF_f7 --dim 1", "--dim 1"},
      {"campaign --dim 3", "--dim 3"},
      {"run MF_f7 --lb 1 --ub 1", "--lb 1"},
      {"run MF_f7 --lb 5", "--lb 5"},
      {"run MF_f7 --ub -3", "--ub -3"},
      // Reals echoed in the fewest digits that read back: as typed, and the function's box.
      {"run sphere --ub -6", "--ub -6: must be above the lower bound -5.12 of sphere"},
      {"run sphere --lb 0.1 --ub 0.1", "--lb 0.1: must be below --ub 0.1"},
#ifdef FRINGE_HAVE_COMPARE
      {"run sphere --algorithm ydse,random --target 0.3", "--target 0.3: with --algorithm"},
#endif
      {"run MF_f7 --lb inf", "--lb inf"},
      {"run MF_f7 --ub nan", "--ub nan"},
      {"run MF_f7 --lb x", "--lb"},
      {"run MF_f7 --target inf", "--target inf"},
      {"run MF_f7 --seed -1", "--seed"},
      {"run MF_f7 --format xml", "--format"},
      {"run MF_f7 --unknown", "--unknown"},
      {"run MF_f7 --target 1 --tol 1", "--tol"},
      {"run MF_f7 --plot out.pdf", "--plot out.pdf"},
      {"run MF_f7 --plot \"a'b.svg\"", "--plot a'b.svg"},
      {"run MF_f7 --out missing/out.json", "--out missing/out.json"},
      {"run MF_f7 --history .", "--history ."},
      {"frobnicate", "frobnicate"},
      {"run bbob_f25", "did you mean bbob_f2"},
      {"run bbob_f3 --dim 45", "bbob_f3 takes n from 2 to 44"},
      {"run bbob_f3 --dim 1", "bbob_f3 takes n from 2 to 44"},
      {"campaign --objectives bbob --dims 2,45", "--dims 45"},
      {"run bbob_f3 --instance 2000000000", "bbob instances are 0 to 1000000000"},
      {"run bbob_f3 --year 2018 --instance 6", "instance 6 is not in bbob's 2018 set 1-5, 71-80"},
      {"run bbob_f3 --year 2023 --instances 5-101", "instance 6 is not in bbob's 2023 set"},
      {"campaign --objectives sphere,MF_f7 --year 2018",
       "--year 2018: none of the 2 objectives is a bbob function"},
      {"campaign --objectives bbob_f3,sphere --year 2009",
       "--year 2009: its set passes over instances 1-5 three times"},
      {"campaign --objectives bbob,bbob_f3", "objective 'bbob_f3' listed twice ('bbob' names it"},
      {"campaign --objectives MF_f7,BBOB", "unknown objective 'BBOB' (did you mean bbob?)"},
      {"run bbob", "objective bbob: run takes one objective; campaign takes several"},
      {"run bbob_f3 --year 2008", "--year 2008: expected a whole number from 2009"},
      {"run bbob_f3 --year twenty", "--year twenty"},
      // A control character in a value is escaped: the message stays one line.
      {"run \"$(printf 'MF_f7\\nX')\"", "MF_f7\\nX"},
      {"run MF_f7 --plot \"$(printf 'a\\nb.svg')\"", "--plot a\\nb.svg"},
      {"run MF_f7 --format \"$(printf 'x\\033[2Jy')\"", "x\\x1b[2Jy"},
      {"run MF_f7 --seed \"$(printf '1\\t2\\r')\"", "1\\t2\\r"},
      {"\"$(printf 'fro\\nb')\"", "fro\\nb"},
  };
  // One directory serves all cases. It must be empty after each, so the first failure is the one
  // to look at: a file left behind makes the later cases fail too.
  const TempDir dir;
  for (const Case& c : cases) {
    // Every bad command also asks for a file: none may appear.
    const std::string args = std::string(c.args) + " --out result.json";
    // A case that already has its own --out is run as it stands, because a second --out could
    // change which error is reported.
    const Outcome o = fringe_cli(dir, std::strstr(c.args, "--out") ? c.args : args.c_str());
    EXPECT_EQ(o.status, 2) << c.args;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.args << ": " << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args << ": " << o.err;
    EXPECT_TRUE(o.out.empty()) << c.args;
    EXPECT_TRUE(dir.entries().empty()) << c.args << " left a file";
  }
}

// With --history every run writes its best value so far at the same fixed evaluation counts, so
// the file's size and its fifth column can be predicted from --np and --iters.
TEST(Program, HistoryHasOneLinePerRunAndCheckpoint) {
  const TempDir dir;
  const Outcome o =
      fringe_cli(dir, "run UF_f2 --runs 3 --iters 40 --np 10 --history h.csv --quiet");
  ASSERT_EQ(o.status, 0) << o.err;
  // 10 and 40 repeat the --np and --iters of the command above and must change together with them.
  const std::vector<long long> counts = checkpoints(10, 40, std::nullopt);
  const std::vector<std::string> lines = csv_records(read_file(dir / "h.csv"));
  ASSERT_EQ(lines.size(), 1 + 3 * counts.size());
  EXPECT_EQ(lines[0], "objective,n,instance,run,evaluations,best_fitness,error");
  // Keyed by run number, so the first line of each run has nothing to be compared with and a new
  // run may start worse than the last one ended.
  std::map<std::string, double> previous;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = split(lines[i]);
    ASSERT_EQ(f.size(), 7u);
    EXPECT_EQ(f[0] + "," + f[1] + "," + f[2], "UF_f2,2,0");
    EXPECT_EQ(std::stoll(f[4]), counts[(i - 1) % counts.size()]);
    const double best = std::stod(f[5]);
    if (previous.count(f[3])) {
      EXPECT_LE(best, previous[f[3]]) << "best-so-far went up";
    }
    previous[f[3]] = best;
  }
}

TEST(Program, PlotIsDrawnWhereGnuplotIsAndOtherOutputSurvivesWhereItIsNot) {
  const TempDir dir;
  if (!find_on_path("gnuplot").empty()) {
    const Outcome svg = fringe_cli(dir, "run MF_f7 --runs 4 --iters 100 --plot p.svg --quiet");
    ASSERT_EQ(svg.status, 0) << svg.err;
    const std::string drawn = read_file(dir / "p.svg");
    EXPECT_NE(drawn.find("<svg"), std::string::npos);
    const Outcome png = fringe_cli(
        dir, "campaign --objectives UF_f1,MF_f7,MV_f29 --runs 4 --iters 100 --plot c.png --quiet");
    ASSERT_EQ(png.status, 0) << png.err;
    // A PNG file begins with the byte 0x89 and the letters PNG. The escape in the literal stops
    // before the P because P is not a hexadecimal digit.
    EXPECT_TRUE(starts_with(read_file(dir / "c.png"), "\x89PNG"));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"c.png", "p.svg"})) << "temporary left";
  } else {
    std::cout << "gnuplot not installed: only the missing-gnuplot path is checked\n";
  }
  // No gnuplot on PATH: one error naming the package, every other output written.
  const Outcome missing =
      fringe_cli(dir,
                 "run MF_f7 --runs 2 --iters 50 --format json --out r.json --history h.csv "
                 "--plot m.svg --quiet",
                 "PATH=/nonexistent");
  // The command line itself was good, so the status is 1 and not 2: the runs are made and saved,
  // and only the drawing fails.
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("gnuplot-nox"), std::string::npos) << missing.err;
  // Accepting the text as JSON shows that the file was written to its end, which its mere
  // existence would not.
  EXPECT_TRUE(json::accept(read_file(dir / "r.json")));
  EXPECT_TRUE(fs::exists(dir / "h.csv"));
  EXPECT_FALSE(fs::exists(dir / "m.svg"));
}

// The expected status follows the shell's convention of 128 plus the signal number: SIGHUP is 1
// and gives 129, SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143.
TEST(Program, EveryInterruptLeavesNoFileAndExitsWithItsStatus) {
  struct Case {
    int signal;
    int status;
    std::vector<std::string> args;
  };
  // Many short runs, and one run far too long to finish: both must end at once. The target
  // is below the minimum so no run stops early.
  const std::vector<std::string> many{"run",   "MF_f7",    "--runs",    "20000",  "--iters",
                                      "20000", "--target", "-1",        "--jobs", "2",
                                      "--out", "r.json",   "--history", "h.csv"};
  // 2000000000 iterations of 1000 fringes are 2e12 evaluations in a single run, so the signal has
  // to be noticed inside a run and not only between runs.
  const std::vector<std::string> one_long{"run",      "UV_f16",     "--runs", "1",
                                          "--iters",  "2000000000", "--np",   "1000",
                                          "--target", "-1",         "--out",  "r.csv"};
  const Case cases[] = {
      {SIGINT, 130, many}, {SIGTERM, 143, many}, {SIGHUP, 129, many}, {SIGTERM, 143, one_long}};
  for (const Case& c : cases) {
    const TempDir dir;
    // The signal may be sent only once the program's handlers are in place. Before that the
    // default action would kill the process, and it would never exit with the status expected
    // here.
    const pid_t pid = start_and_wait_for_handlers(dir, c.args);
    ASSERT_GT(pid, 0);
    kill(pid, c.signal);
    // Generous against a loaded machine; an unstoppable run would take hours.
    EXPECT_EQ(exit_status_within(pid, 30), c.status) << c.signal << " " << c.args[1];
    EXPECT_TRUE(dir.entries().empty()) << "a file was left behind";
  }
}

// The first SIGTERM or SIGINT ends a run of any algorithm, in run and in campaign, whatever
// the algorithm computes between its evaluations; bee_colony on a box so wide that every
// value overflows once drew forever without evaluating and ignored it.
TEST(Program, EveryAlgorithmStopsOnTheFirstSignal) {
#ifndef FRINGE_HAVE_COMPARE
  // The skip returns from the test at run time, but everything below is still compiled, so it may
  // use only names that exist in a build without --algorithm.
  GTEST_SKIP() << "--algorithm is not built (Debian: libboost-math-dev)";
#endif
  std::vector<std::vector<std::string>> commands;
  for (const std::string& name : fringe::available_algorithms()) {
    // 100000 runs with a budget of 1000000000 evaluations each cannot finish by themselves within
    // the time limit, so an exit in time can only come from the signal.
    commands.push_back({"run", "rastrigin", "--dim", "10", "--algorithm", name, "--runs",
                        "100000", "--budget", "1000000000", "--jobs", "2", "--out", "r.json"});
  }
  // pagmo2's, in a build that has them: bee_colony on a box so wide that every value
  // overflows, in a campaign of several.
  const bool pagmo = !fringe::pagmo_version().empty();
  commands.push_back({"campaign", "--objectives", "MF_f7,rastrigin", "--algorithm",
                      pagmo ? "random,de,cmaes,bee_colony" : "random,ydse", "--runs", "100000",
                      "--budget", "1000000000", "--jobs", "2", "--out", "r.json"});
  for (const char* command : {"run", "campaign"}) {
    if (!pagmo) break;
    commands.push_back({command, "--objectives", "MF_f7", "--algorithm", "bee_colony", "--np",
                        "6", "--ub", "1e100", "--budget", "1000000000", "--runs", "1000",
                        "--out", "r.json"});
    // run takes its function as a plain argument and campaign takes it after --objectives. Erasing
    // element 1 turns "run --objectives MF_f7" into "run MF_f7", so one list serves both commands.
    if (std::string(command) == "run") commands.back().erase(commands.back().begin() + 1);
  }
  int turn = 0;
  for (const std::vector<std::string>& args : commands) {
    // The signals alternate over the list, SIGTERM for even positions and SIGINT for odd ones, so
    // both are tried without running every command twice.
    const int signal = turn++ % 2 == 0 ? SIGTERM : SIGINT;
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE(shown + (signal == SIGTERM ? "SIGTERM" : "SIGINT"));
    const TempDir dir;
    const pid_t pid = start_and_wait_for_handlers(dir, args);
    ASSERT_GT(pid, 0);
    // Handlers are in place before the first evaluation, so a signal sent at once might only test
    // the start-up. The pause lets it arrive while the algorithms are computing.
    usleep(300 * 1000);  // the runs under way
    kill(pid, signal);
    // Bounded far above the second it takes, against a loaded machine; once a run could
    // draw forever.
    EXPECT_EQ(exit_status_within(pid, 10), 128 + signal);
    EXPECT_TRUE(dir.entries().empty()) << "a file was left behind";
  }
}

// Such a box is handled: each run spends its budget and ends.
TEST(Program, BeeColonyOnABoxWhereEveryValueOverflowsSpendsItsBudget) {
  const auto algorithms = fringe::available_algorithms();
  if (std::find(algorithms.begin(), algorithms.end(), "bee_colony") == algorithms.end()) {
    GTEST_SKIP() << "pagmo2's bee_colony is not built (Debian: libpagmo-dev)";
  }
#ifndef FRINGE_HAVE_COMPARE
  GTEST_SKIP() << "--algorithm is not built (Debian: libboost-math-dev)";
#endif
  for (const char* command : {"run", "campaign"}) {
    SCOPED_TRACE(command);
    const TempDir dir;
    std::vector<std::string> args{command, "--objectives", "MF_f7", "--algorithm",
                                  "bee_colony", "--np", "6", "--ub", "1e100", "--budget", "12",
                                  "--runs", "3", "--quiet", "--out", "r.json"};
    if (std::string(command) == "run") args.erase(args.begin() + 1);
    // Started with a time limit and not through fringe_cli, so that a run that never ends fails
    // this test instead of holding up the whole suite.
    const pid_t pid = start_and_wait_for_handlers(dir, args);
    ASSERT_GT(pid, 0);
    // Asserted because the file read next exists only if the program succeeded.
    ASSERT_EQ(exit_status_within(pid, 20), 0);
    const json doc = json::parse(read_file(dir / "r.json"));
    ASSERT_EQ(doc["runs"].size(), 3u);
    for (const json& run : doc["runs"]) {
      // Twelve is twice the population of 6, so the algorithm has to go on past its starting
      // points, all of them infinite, and still spend exactly its budget.
      EXPECT_EQ(run["evaluations"], 12);
      EXPECT_EQ(run["stop"], "budget");
      EXPECT_EQ(run["best_fitness_nonfinite"], "inf");
    }
  }
}

// Two kinds of failure are told apart by status: 2 for an output or a size that is refused before
// any run, 1 for a write that fails later. Either way there is one line on standard error and the
// directory is left as it was found.
TEST(Program, FailedWritesAndRefusedOutputsSayOneLine) {
  struct Case {
    const char* args;
    int status;
    const char* message;
  };
  const TempDir dir;
  fs::create_directory(dir / "folder");
  write_file(dir / "kept.csv", "kept\n");
  // The link target is relative and so resolves inside the same directory. link.csv and kept.csv
  // are then one file under two names, which only a comparison of the files themselves, not of the
  // spellings, can find out.
  fs::create_symlink("kept.csv", dir / "link.csv");
  // Opening a pipe for writing waits for a reader, and there is none here. The program therefore
  // has to look at the kind of file before it opens it, or the test would hang.
  ASSERT_EQ(mkfifo((dir / "pipe.svg").c_str(), 0600), 0);
  // On Linux every write to /dev/full fails as if the disk were full, which gives a repeatable
  // write error. In the campaign of 17017 problems, instances 0 to 1000 are 1001, and 17 functions
  // times 1001 make 17017.
  const Case cases[] = {
      {"list >/dev/full", 1, "standard output: write failed"},
      {"list --format json >/dev/full", 1, "standard output: write failed"},
      {"run MF_f7 --runs 2 --iters 5 >/dev/full", 1, "standard output: write failed"},
      {"--help >/dev/full", 1, "standard output: write failed"},
      {"run MF_f7 --runs 2 --iters 5 --out /dev/full", 1, "--out /dev/full: writing failed"},
      {"run MF_f7 --runs 2 --iters 5 --format json --out /dev/full", 1, "--out /dev/full"},
      // One output failing leaves the other uncommitted too.
      {"run MF_f7 --runs 2 --iters 5 --out r.csv --history /dev/full", 1,
       "--history /dev/full: writing failed"},
      {"run MF_f7 --runs 2 --iters 5 --out r.csv --history r.csv", 2,
       "--history r.csv: names the same file as --out"},
      {"run MF_f7 --runs 2 --iters 5 --out link.csv --history kept.csv", 2,
       "--history kept.csv: names the same file as --out"},
      {"run MF_f7 --runs 2 --iters 5 --out ./p.svg --plot p.svg", 2,
       "--plot p.svg: names the same file as --out"},
      {"run MF_f7 --runs 2 --iters 5 --out folder", 2, "--out folder: is a directory"},
      {"run MF_f7 --runs 2 --iters 5 --plot pipe.svg", 2,
       "--plot pipe.svg: a plot is written to a regular file"},
      {"run sphere --np 30000 --dim 1024 --runs 10000000", 2, "would need about"},
      {"campaign --objectives scalable --dims 1024 --instances 0-1000 --runs 10000000", 2,
       "campaign of 17017 problems: would need about"},
      {"run MF_f7 --jobs 257", 2, "--jobs 257"},
      {"run MF_f7 --lb -1.7e308 --ub 1.7e308", 2, "wider than a double holds"},
  };
  for (const Case& c : cases) {
    const Outcome o = fringe_cli(dir, c.args);
    EXPECT_EQ(o.status, c.status) << c.args << ": " << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.args << ": " << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args << ": " << o.err;
    // The four prepared entries and nothing else: neither a finished result such as r.csv nor a
    // temporary may remain after any case.
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"folder", "kept.csv", "link.csv", "pipe.svg"}))
        << c.args << " touched a file";
    // The content is checked as well as the name, since two of the cases aim at this file, one of
    // them through the link.
    EXPECT_EQ(read_file(dir / "kept.csv"), "kept\n");
  }
  // Where the intent is to write in place: a device or standard output by name.
  const Outcome stdout_by_name =
      fringe_cli(dir, "run MF_f7 --runs 2 --iters 5 --format csv --out /dev/stdout --quiet");
  EXPECT_EQ(stdout_by_name.status, 0) << stdout_by_name.err;
  // The CSV must begin with the very first byte. With --quiet the table is not printed, so nothing
  // else is mixed into the stream that --out names.
  EXPECT_TRUE(starts_with(stdout_by_name.out, "# fringe,")) << stdout_by_name.out;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(fringe_cli(dir, "run MF_f7 --runs 2 --iters 5 --out /dev/null").status, 0);
}

// A closed pipe on standard output: one line and status 1, not a silent death by SIGPIPE.
TEST(Program, AClosedPipeIsAFailedWrite) {
  const TempDir dir;
  for (const char* command : {"list", "run"}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The read end is closed before the fork, so neither process holds it. Were it still open in
    // the child, its writes would go into the pipe's buffer and succeed.
    close(fds[0]);  // nobody will read
    const std::string err_path = dir / "err";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(fds[1], STDOUT_FILENO);
      // Standard error goes to a file that the parent reads afterwards, and the open stream
      // survives the exec.
      std::freopen(err_path.c_str(), "w", stderr);
      if (std::string(command) == "list") {
        execl(FRINGE_CLI_PATH, FRINGE_CLI_PATH, "list", static_cast<char*>(nullptr));
      } else {
        execl(FRINGE_CLI_PATH, FRINGE_CLI_PATH, "run", "MF_f7", "--runs", "2", "--iters", "5",
              static_cast<char*>(nullptr));
      }
      // Reached only if the exec failed. _exit leaves at once without flushing the test program's
      // buffers or running its exit handlers a second time in the child, and 98 then fails the
      // status check below.
      _exit(98);
    }
    close(fds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // If SIGPIPE had its default action, the process would die from the signal and this would be
    // false. A normal exit means that the program saw the failed write and handled it itself.
    ASSERT_TRUE(WIFEXITED(status)) << command << ": killed by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 1) << command;
    const std::string err = read_file(err_path);
    EXPECT_EQ(err.rfind("fringe: standard output: write failed", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

// COCO's suite by its names: every function, n and instance a record of its own, its f* COCO's
// best value of that instance and its box [-5, 5].
TEST(Program, BbobCampaignRunsCocoProblems) {
  const TempDir dir;
  const Outcome o = fringe_cli(
      dir,
      "campaign --objectives bbob --dims 2,5 --instances 1-2 --runs 2 --iters 20 --format json");
  ASSERT_EQ(o.status, 0) << o.err;
  const json doc = json::parse(o.out);
  // 24 functions, 2 dimensions and 2 instances make 96 entries, and with 2 runs each there are 192
  // records.
  ASSERT_EQ(doc["functions"].size(), 24u * 2 * 2);
  ASSERT_EQ(doc["runs"].size(), 24u * 2 * 2 * 2);
  // Counts through the entries in the order they must appear: function first, then n, then
  // instance. Function 2 with n = 5 and instance 1 is entry 4 + 2 + 0 = 6, and its runs are
  // records 12 and 13.
  std::size_t i = 0;
  for (int f = 1; f <= 24; ++f) {
    for (int n : {2, 5}) {
      for (long long k : {1LL, 2LL}) {
        const json& item = doc["functions"][i];
        const std::string name = "bbob_f" + std::to_string(f);
        EXPECT_EQ(item["name"], name);
        EXPECT_EQ(item["dim"], n);
        EXPECT_EQ(item["instance"], k);
        const double minimum = item["known_minimum"];
        EXPECT_EQ(minimum, BbobProblem(f, n, k).best_value()) << f << " " << n << " " << k;
        EXPECT_EQ(item["lower"], -5.0);
        EXPECT_EQ(item["upper"], 5.0);
        for (std::size_t run = 0; run < 2; ++run) {
          const json& r = doc["runs"][2 * i + run];  // by function, then run
          EXPECT_EQ(r["function"], name);
          EXPECT_EQ(r["n"], n);
          EXPECT_EQ(r["instance"], k);
          // The sum that gives the fitness may round to slightly below the known best value, so a
          // relative slack is allowed: for a minimum of -200 it is 2e-7.
          EXPECT_GE(r["best_fitness"].get<double>(), minimum - 1e-9 * std::fabs(minimum));
          EXPECT_TRUE(
              same_bits(r["error"].get<double>(), r["best_fitness"].get<double>() - minimum));
        }
        ++i;
      }
    }
  }
}

// A year's set replaces the range: COCO's instances in COCO's order, named in the record; with
// bbob functions alone and no instance asked for, the default year's.
TEST(Program, BbobYearsGiveCocosInstanceSets) {
  const TempDir dir;
  struct Case {
    const char* args;
    int year;
    std::vector<long long> instances;
    int passes = 1;  // runs of each instance for --runs 1
  };
  std::vector<long long> y2018{1, 2, 3, 4, 5}, y2023{1, 2, 3, 4, 5};
  // Five instances and ten more make fifteen in each set: 1-5 and 71-80 here, 1-5 and 101-110 on
  // the next line.
  for (long long k = 71; k <= 80; ++k) y2018.push_back(k);
  for (long long k = 101; k <= 110; ++k) y2023.push_back(k);
  const Case cases[] = {
      {"run bbob_f7 --year 2023", 2023, y2023},
      {"run bbob_f7", kBbobDefaultYear, y2018},
      {"campaign --objectives bbob_f7 --year 2021 --instances 3-5", 2021, {3, 4, 5}},
      // 2009's set passes over 1-5 three times: three runs of each, COCO's fifteen.
      {"run bbob_f7 --year 2009", 2009, {1, 2, 3, 4, 5}, 3},
  };
  // The model's own records and a comparison's name the year and its set alike, and so
  // do the headings of their tables (the comparison's also when compared again).
  for (const Case& c : cases) {
    for (const std::string algorithms : {"", " --algorithm ydse,random"}) {
#ifndef FRINGE_HAVE_COMPARE
      if (!algorithms.empty()) continue;  // --algorithm is not built
#endif
      const std::string args = c.args + algorithms + " --dim 2 --runs 1 --iters 3 --budget 20";
      SCOPED_TRACE(args);
      const Outcome o = fringe_cli(dir, args + " --format json --out r.json");
      ASSERT_EQ(o.status, 0) << o.err;
      const json doc = json::parse(read_file(dir / "r.json"));
      EXPECT_EQ(doc["settings"]["year"], c.year);
      std::vector<long long> ran;
      for (const json& item : doc["functions"]) ran.push_back(item["instance"]);
      // Each instance is listed once and in order, even for 2009, where it is run three times. The
      // repetition shows in the runs and not in the functions.
      EXPECT_EQ(ran, c.instances);
      EXPECT_EQ(doc["settings"]["instance_set"].get<std::vector<long long>>(), c.instances);
      for (const long long k : c.instances) {
        std::vector<int> runs;
        for (const json& r : doc["runs"]) {
          // A comparison's file holds the runs of random as well, and they would double the count,
          // so only those of ydse are gathered.
          if (r["instance"] == k && r["algorithm"] == "ydse") runs.push_back(r["run"]);
        }
        EXPECT_EQ(runs.size(), static_cast<std::size_t>(c.passes)) << k;
        // Repeated passes continue the run numbers of an instance from 0: with --runs 1 and three
        // passes they are 0, 1 and 2. Each pass is thus a run of its own and not the same one made
        // again.
        for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i], static_cast<int>(i));
      }
      const Outcome text = fringe_cli(dir, args);
      ASSERT_EQ(text.status, 0) << text.err;
      const std::string heading = text.out.substr(0, text.out.find('\n'));
      EXPECT_NE(heading.find(" of COCO's " + std::to_string(c.year) + " set"), std::string::npos)
          << heading;
      if (!algorithms.empty()) {
        const Outcome again = fringe_cli(dir, "compare r.json");
        ASSERT_EQ(again.status, 0) << again.err;
        // The two headings may differ only in what stands before the colon. From "run X: A;
        // algorithms B" the part ": A" is cut out, and compare has to print "compare: A" before
        // its own list of algorithms.
        EXPECT_EQ(again.out.substr(0, again.out.find("; algorithms")),
                  "compare" + heading.substr(heading.find(':'), heading.find("; algorithms") -
                                                                    heading.find(':')));
      }
      // Removed so that the next round has to write its own file and cannot be judged by this one.
      std::filesystem::remove(dir / "r.json");
    }
  }
  // No bbob function at all: the range alone, no year.
  const Outcome plain = fringe_cli(
      dir, "campaign --objectives MF_f7,sphere --dim 2 --runs 1 --iters 3 --format json");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const json doc = json::parse(plain.out);
  // The key must be absent, not null or 0, when no function of the list belongs to a year's set.
  EXPECT_FALSE(doc["settings"].contains("year"));
  EXPECT_FALSE(doc["settings"].contains("instance_set"));
  ASSERT_EQ(doc["functions"].size(), 2u);
  EXPECT_EQ(doc["functions"][0]["instance"], 0);
}

// A list of bbob functions and others, groups among names: every function runs the
// instances it runs alone (bbob's those of COCO's year, the others instance 0), or the
// instances asked for, all of them; the model's records and a comparison's alike, each run
// the very run of the function alone.
TEST(Program, MixedListsRunEachGroupOnItsOwnInstances) {
  const TempDir dir;
  std::vector<long long> y2018{1, 2, 3, 4, 5}, y2023{1, 2, 3, 4, 5};
  for (long long k = 71; k <= 80; ++k) y2018.push_back(k);
  for (long long k = 101; k <= 110; ++k) y2023.push_back(k);
  using Instances = std::map<std::string, std::vector<long long>>;
  const struct {
    std::string options;
    int year;  // 0: none in the settings
    Instances instances;
  } cases[] = {
      {"--objectives bbob_f7,sphere,MF_f7",
       kBbobDefaultYear,
       {{"bbob_f7", y2018}, {"sphere", {0}}, {"MF_f7", {0}}}},
      {"--objectives MF_f7,bbob_f7 --year 2023", 2023, {{"MF_f7", {0}}, {"bbob_f7", y2023}}},
      {"--objectives bbob_f7,sphere --instances 2-3", 0, {{"bbob_f7", {2, 3}}, {"sphere", {2, 3}}}},
      {"--objectives bbob_f7,sphere --year 2021 --instances 3-4",
       2021,
       {{"bbob_f7", {3, 4}}, {"sphere", {3, 4}}}},
  };
  // Kept over all cases, so a function on the same instances with the same algorithms is run alone
  // only once, however many lists it appears in.
  std::map<std::string, json> alone;  // the runs of a function by itself, by name and instance
  for (const auto& c : cases) {
    for (const std::string algorithms : {"", " --algorithm ydse,random"}) {
#ifndef FRINGE_HAVE_COMPARE
      if (!algorithms.empty()) continue;  // --algorithm is not built
#endif
      const std::string args = "campaign " + c.options + algorithms +
                               " --dim 2 --runs 2 --iters 3 --budget 20 --format json";
      SCOPED_TRACE(args);
      const Outcome o = fringe_cli(dir, args + " --out r.json");
      ASSERT_EQ(o.status, 0) << o.err;
      const json doc = json::parse(read_file(dir / "r.json"));
      Instances ran;
      for (const json& f : doc["functions"]) ran[f["name"]].push_back(f["instance"]);
      // Both sides are maps, so the order of the functions does not matter here, while the order
      // of the instances of each function does.
      EXPECT_EQ(ran, Instances(c.instances.begin(), c.instances.end()));
      // A missing year reads as 0, which is how the cases above mark that none is expected.
      EXPECT_EQ(doc["settings"].value("year", 0), c.year);
      const Outcome text = fringe_cli(
          dir, "campaign " + c.options + algorithms + " --dim 2 --runs 2 --iters 3 --budget 20");
      ASSERT_EQ(text.status, 0) << text.err;
      const std::string heading = text.out.substr(0, text.out.find('\n'));
      if (c.year != 0) {
        EXPECT_NE(heading.find("bbob functions on instance"), std::string::npos) << heading;
        EXPECT_NE(heading.find(" of COCO's " + std::to_string(c.year) + " set"), std::string::npos)
            << heading;
      }
      if (!algorithms.empty() && c.year != 0) {
        const Outcome again = fringe_cli(dir, "compare r.json");
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_NE(again.out.find("bbob functions on instance"), std::string::npos) << again.out;
      }
      // Each function's runs are those it makes alone on the same instances.
      for (const auto& [name, instances] : c.instances) {
        std::string range = std::to_string(instances.front());
        // Written as first-last, which is right only for instances without a gap, such as 2-3. A
        // year's set like 1-5 and 71-80 cannot be named this way and is asked for by --year
        // instead.
        if (instances.size() > 1) range.append("-").append(std::to_string(instances.back()));
        // Told apart by length: the year sets used here have 15 instances, the ranges asked for
        // have 2, and functions outside bbob have 1. A new case that gives a year together with a
        // range of three or more would be taken for the year's set.
        const bool own_set = c.year != 0 && instances.size() > 2;  // the year's, not a range
        const std::string key =
            name + algorithms + (own_set ? " --year " + std::to_string(c.year) : " " + range);
        if (!alone.count(key)) {
          const std::string by_itself =
              "run " + name + algorithms +
              (own_set ? " --year " + std::to_string(c.year) : " --instances " + range) +
              " --dim 2 --runs 2 --iters 3 --budget 20 --format json --out a.json";
          ASSERT_EQ(fringe_cli(dir, by_itself).status, 0) << by_itself;
          alone[key] = json::parse(read_file(dir / "a.json"))["runs"];
        }
        json mine = json::array();
        for (const json& r : doc["runs"]) {
          if (r["function"] == name) mine.push_back(r);
        }
        ASSERT_EQ(mine.size(), alone[key].size()) << name;
        for (std::size_t i = 0; i < mine.size(); ++i) {
          // The fields are compared one by one so that a failure names the one that differs. An
          // equal start_state with a different best_fitness means that the run went another way,
          // not that it began elsewhere.
          for (const char* field :
               {"algorithm", "instance", "run", "start_state", "best_fitness", "evaluations"}) {
            EXPECT_EQ(mine[i][field], alone[key][i][field]) << name << " run " << i << " " << field;
          }
        }
      }
    }
  }
  // A group among names stands for its functions, in the list's order.
  const Outcome groups = fringe_cli(
      dir, "campaign --objectives MF_f7,bbob,scalable --runs 1 --iters 2 --dim 2 --format json");
  ASSERT_EQ(groups.status, 0) << groups.err;
  std::vector<std::string> names;
  const json functions = json::parse(groups.out)["functions"];
  for (const json& f : functions) {
    // A function has one entry for each instance, and these follow each other. Taking a name only
    // when it differs from the last one leaves each function once, in the order of the list.
    if (names.empty() || names.back() != f["name"]) names.push_back(f["name"]);
  }
  // MF_f7 is at 0, the 24 bbob functions are at 1 to 24, and the functions of the scalable group
  // start at 25.
  ASSERT_EQ(names.size(), 1u + 24 + suite().size());
  EXPECT_EQ(names[0], "MF_f7");
  EXPECT_EQ(names[1], "bbob_f1");
  EXPECT_EQ(names[24], "bbob_f24");
  EXPECT_EQ(names[25], std::string(suite().front().name));
}

TEST(Program, ListInEveryFormat) {
  const TempDir dir;
  const Outcome csv = fringe_cli(dir, "list --format csv");
  ASSERT_EQ(csv.status, 0);
  const std::vector<std::string> lines = lines_of(csv.out);
  // One line for each problem of both tables and one for the header. Unlike a result file, the
  // listing has no further lines around its records.
  ASSERT_EQ(lines.size(), problem_rows().size() + bbob_problem_rows().size() + 1);
  EXPECT_TRUE(starts_with(lines[0], "group,name,known_as,min_n,max_n,lower,upper,minimum,"));
  const Outcome js = fringe_cli(dir, "list --format json");
  ASSERT_EQ(js.status, 0);
  const json rows = json::parse(js.out);
  ASSERT_EQ(rows.size(), problem_rows().size() + bbob_problem_rows().size());
  EXPECT_TRUE(rows[0]["minimum"].is_number());
}

}  // namespace
