// The built `fringe` program on functions of both groups, their n and instances, end to end
// (FRINGE_CLI_PATH).
#include <fringe/problem.hpp>
#include <nlohmann/json.hpp>

#include "experiment/number_format.hpp"
#include "experiment/problems.hpp"
#include "experiment/seed_mix.hpp"
#include "formats/output.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::experiment;
using namespace fringe::formats;
using namespace fringe::test;

using nlohmann::json;

TEST(Instances, BadInputExitsWithStatusTwoOneLineAndNoFile) {
  struct Case {
    const char* args;
    const char* message;
  };
  // Each message is a fragment to be found in the error line. Where a list holds one bad value,
  // the fragment names that value alone: --dims 2,2000 is refused as "--dims 2000".
  const Case cases[] = {
      // Unknown functions, with a suggestion from either group.
      {"run sphre", "unknown objective 'sphre' (did you mean sphere?)"},
      {"campaign --objectives sphere,rastrgin", "did you mean rastrigin"},
      // n below the function's minimum or above the cap, refused before anything is built.
      {"run ellipsoid --dim 1", "--dim 1: ellipsoid takes n from 2 to 1024"},
      {"run sphere --dim 1025", "--dim 1025: sphere takes n from 1 to 1024"},
      {"run rastrigin --dim 2000000000 --instance 1", "--dim 2000000000: rastrigin takes n"},
      {"campaign --objectives sphere --dims 2,2000", "--dims 2000: sphere takes n from 1 to 1024"},
      {"campaign --objectives sphere --dims 2,x", "--dims 2,x: expected a comma-separated list"},
      {"campaign --objectives sphere --dims 0", "--dims 0"},
      // Negative or non-numeric instances.
      {"run sphere --instance -1", "--instance -1: expected a whole number from 0"},
      {"run sphere --instance x", "--instance x: expected a whole number from 0"},
      {"run sphere --instance 1.5", "--instance 1.5"},
      {"campaign --objectives sphere --instances 3-1", "--instances 3-1: expected an instance K"},
      {"campaign --objectives sphere --instances -2-3", "--instances -2-3"},
      {"run sphere --instances 0-100000", "--instances 0-100000: holds more than 10000"},
      // A model function takes only the coordinates it reads.
      {"run MV_f29 --dim 10",
       "--dim 10: MV_f29 reads 4 coordinates only; for n = 10 use the scalable row rastrigin"},
      {"run UV_f20 --dim 2", "for n = 2 use the scalable row dixon_price"},
      {"run MF_f7 --dim 5", "MF_f7 reads 2 coordinates only; the suite has no scalable form"},
      {"campaign --objectives MV_f29,rastrigin --dims 4,10", "--dims 10: MV_f29 reads 4"},
      // Options that exclude each other, or belong to the other command.
      {"run sphere --instance 1 --instances 1-2", "--instance"},
      {"campaign --objectives sphere --dim 2 --dims 2,3", "--dim"},
      {"run sphere --dims 2,3", "--dims: unknown option of run"},
  };
  // Shared by all cases and checked after each, so a file left behind is reported with the command
  // that first wrote it.
  const TempDir dir;
  for (const Case& c : cases) {
    // Both output options are given on every command, so either file would appear if it were
    // opened before the arguments had been checked.
    const Outcome o = fringe_cli(dir, std::string(c.args) + " --out r.json --history h.csv");
    EXPECT_EQ(o.status, 2) << c.args;
    // Counting newlines also catches a message that lacks its final newline, which would count as
    // zero.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.args << ": " << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args << ": " << o.err;
    EXPECT_TRUE(o.out.empty()) << c.args;
    EXPECT_TRUE(dir.entries().empty()) << c.args << " left a file";
  }
}

TEST(Instances, EveryRecordNamesItsFunctionNAndInstance) {
  const TempDir dir;
  // Used for the JSON and the CSV campaign alike, so that their records can be compared one by one
  // further down. The settings built for the direct runs must repeat its 40 iterations, population
  // of 10 and seed of 11.
  const std::string common = " --runs 3 --iters 40 --np 10 --seed 11 --quiet";
  const Outcome o = fringe_cli(dir,
                               "campaign --objectives MV_f29,rastrigin --dims 4 --instances 0-2 "
                               "--out r.json --history h.csv" +
                                   common);
  ASSERT_EQ(o.status, 0) << o.err;
  const json doc = json::parse(read_file(dir / "r.json"));
  // One function per name, n and instance, in that order; their runs by function, then run.
  ASSERT_EQ(doc["functions"].size(), 6u);
  // Two names at one n with three instances make 6 functions, and three runs of each make 18
  // records.
  ASSERT_EQ(doc["runs"].size(), 6u * 3);
  // Counts functions across both loops, in the order in which the document lists them.
  std::size_t index = 0;
  for (const char* name : {"MV_f29", "rastrigin"}) {
    for (long long k = 0; k <= 2; ++k, ++index) {
      const json& item = doc["functions"][index];
      // Built through the library, independently of the program, to supply the expected minimum,
      // bounds and stream name.
      const Problem problem(name, 4, k);
      EXPECT_EQ(item["name"], name);
      EXPECT_EQ(item["dim"], 4);
      EXPECT_EQ(item["instance"], k);
      EXPECT_TRUE(same_bits(item["known_minimum"].get<double>(), problem.minimum())) << name << k;
      EXPECT_TRUE(same_bits(item["target"].get<double>(), problem.minimum() + 1e-8));
      RunSettings settings;
      settings.Max_iter = 40;
      settings.NP = 10;
      settings.Dim = 4;
      settings.LB = problem.lower();
      settings.UB = problem.upper();
      // The recorded target is 1e-8 above the minimum; the direct run gets the same one, as its
      // number of evaluations is compared too.
      settings.target = problem.minimum() + 1e-8;
      for (std::size_t r = 0; r < 3; ++r) {
        // The runs of one function lie next to each other. For rastrigin at instance 1, index is
        // 4, so its run 2 is record 4 * 3 + 2 = 14.
        const json& record = doc["runs"][index * 3 + r];
        EXPECT_EQ(record["function"], name);
        EXPECT_EQ(record["n"], 4);
        EXPECT_EQ(record["instance"], k);
        // 11 is the --seed of the command. The state depends on the seed, the problem's stream
        // name and the run number, not on the position of the run in the campaign.
        const std::uint32_t state = run_start_state(11, stream_name(problem), r);
        EXPECT_EQ(record["start_state"], state);
        // The tool's run is the library's run of the problem from that state.
        RandomStream stream(state);
        // A new stream is made for each run, so no run depends on how many numbers an earlier one
        // drew.
        const RunResult direct = problem.run(settings, stream);
        // Compared bit for bit, which also shows that the number survives being written to JSON
        // and read back.
        EXPECT_TRUE(same_bits(record["best_fitness"].get<double>(), direct.best_fitness));
        EXPECT_TRUE(
            same_bits(record["error"].get<double>(), direct.best_fitness - problem.minimum()));
        EXPECT_EQ(record["evaluations"], direct.evaluations);
      }
    }
  }
  // Instance 0 of the model's row and of the scalable one at the same n compute the same
  // function but draw from different streams.
  EXPECT_NE(doc["runs"][0]["start_state"], doc["runs"][3 * 3]["start_state"]);

  // The same runs as CSV: n and instance beside the function, in the manifest too.
  ASSERT_EQ(fringe_cli(dir,
                       "campaign --objectives MV_f29,rastrigin --dims 4 --instances 0-2 "
                       "--out r.csv" +
                           common)
                .status,
            0);
  const std::string csv = read_file(dir / "r.csv");
  EXPECT_NE(csv.find("# objective,rastrigin,known_as,Rastrigin,minimum," +
                     real17(Problem("rastrigin", 4, 2).minimum()) + ",dim,4,instance,2,"),
            std::string::npos);
  EXPECT_NE(csv.find("# setting,instances,0-2\n"), std::string::npos);
  const std::vector<std::string> records = csv_records(csv);
  // One header line and 18 runs.
  ASSERT_EQ(records.size(), 1 + 6 * 3u);
  // Starts at 1 to step over the header, then advances with the inner loop through the records of
  // all functions.
  std::size_t line = 1;
  for (std::size_t p = 0; p < 6; ++p) {
    for (std::size_t r = 0; r < 3; ++r, ++line) {
      const std::vector<std::string> f = split(records[line]);
      const json& record = doc["runs"][p * 3 + r];
      EXPECT_EQ(f[0], record["function"].get<std::string>());
      EXPECT_EQ(f[1], "4");
      EXPECT_EQ(f[2], std::to_string(record["instance"].get<long long>()));
      // Column 5 is the best fitness. The JSON number is formatted with real17 and compared as
      // text, so both files must hold the same double.
      EXPECT_EQ(f[5], real17(record["best_fitness"].get<double>())) << records[line];
    }
  }
  const std::vector<std::string> history = csv_records(read_file(dir / "h.csv"));
  EXPECT_EQ(history[0], "objective,n,instance,run,evaluations,best_fitness,error");
  // The last line belongs to the last function, instance and run: rastrigin at n = 4, instance 2,
  // run 2.
  EXPECT_TRUE(starts_with(history.back(), "rastrigin,4,2,2,")) << history.back();
}

TEST(Instances, RecordsDoNotDependOnJobsOrOnRunVersusCampaign) {
  const TempDir dir;
  const std::string common = " --runs 6 --iters 60 --np 12 --seed 4 --format csv --quiet";
  // The two commands differ in three ways at once: run against campaign, one job against eight,
  // and rosenbrock alone against rosenbrock among other functions and dims. The records they share
  // must still be identical.
  const Outcome one = fringe_cli(dir, "run rosenbrock --dim 5 --instances 1-2 --jobs 1" + common);
  const Outcome many = fringe_cli(
      dir, "campaign --objectives sphere,rosenbrock --dims 3,5 --instances 1-2 --jobs 8" + common);
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(many.status, 0) << many.err;
  std::vector<std::string> from_run, from_campaign;
  for (const std::string& line : csv_records(one.out)) {
    // The prefix leaves out the header line, which starts with "objective".
    if (starts_with(line, "rosenbrock,")) from_run.push_back(line);
  }
  for (const std::string& line : csv_records(many.out)) {
    // Keeps rosenbrock at n = 5 and drops sphere and n = 3. A line without ",x" is kept whole,
    // because find then returns npos and substr runs to the end.
    if (starts_with(line, "rosenbrock,5,"))
      from_campaign.push_back(line.substr(0, line.find(",x")));
  }
  // Two instances of six runs each. Without this count, two empty lists would compare as equal.
  ASSERT_EQ(from_run.size(), 12u);
  // The campaign's lines carry empty position columns beyond n = 5: none here (5 is largest).
  EXPECT_EQ(from_run, from_campaign);
}

TEST(Instances, ReplayReproducesRunsOnInstancesAndChoosesAmongThem) {
  const TempDir dir;
  // Each of the two functions is recorded at four instances, so a name alone does not settle which
  // one to replay.
  ASSERT_EQ(fringe_cli(dir,
                       "campaign --objectives MF_f7,ellipsoid --dims 2 --instances 0-3 --runs 3 "
                       "--iters 60 --seed 2 --out r.json --quiet")
                .status,
            0);
  // A CSV record with a single function name, where --instance is enough to choose and --objective
  // can be left out.
  ASSERT_EQ(fringe_cli(dir, "run griewank --dim 6 --instances 5-6 --runs 2 --iters 60 --out r.csv")
                .status,
            0);
  struct Case {
    const char* args;
    int status;
    const char* text;  // in standard output for status 0, else in standard error
  };
  // The choice must come down to one recorded function. Ellipsoid alone matches four and is
  // refused, adding --instance 3 leaves one, and instance 4 or n = 3 matches none. A refused
  // choice gives status 2.
  const Case cases[] = {
      {"replay r.json --objective ellipsoid --instance 3 --run 2", 0,
       "run 2 of ellipsoid (n 2, instance 3) reproduced bit for bit"},
      {"replay r.json --objective MF_f7 --dim 2 --instance 0 --run 0", 0,
       "run 0 of MF_f7 reproduced"},
      {"replay r.json --objective MF_f7 --instance 1 --run 1", 0, "MF_f7 (n 2, instance 1)"},
      {"replay r.csv --instance 6 --run 1", 0, "run 1 of griewank (n 6, instance 6) reproduced"},
      {"replay r.json --objective ellipsoid --run 0", 2,
       "--objective ellipsoid: recorded 4 times in r.json (at several n or instances); choose "
       "with --dim and --instance"},
      {"replay r.json --objective ellipsoid --instance 4 --run 0", 2,
       "--instance 4: no such instance of ellipsoid in r.json"},
      {"replay r.json --objective ellipsoid --dim 3 --run 0", 2, "--dim 3: no such n"},
      {"replay r.json --objective ellipsoid --instance x --run 0", 2, "--instance x"},
      {"replay r.csv --run 0", 2, "holds 2 objectives; name one with --objective"},
  };
  for (const Case& c : cases) {
    const Outcome o = fringe_cli(dir, c.args);
    EXPECT_EQ(o.status, c.status) << c.args << ": " << o.err;
    // A replay that succeeds reports on standard output and a refused one on standard error, so
    // the status expected decides which is searched.
    EXPECT_NE((c.status == 0 ? o.out : o.err).find(c.text), std::string::npos)
        << c.args << ": " << o.out << o.err;
  }

  // A record moved to another instance or n no longer matches.
  const json doc = json::parse(read_file(dir / "r.json"));
  struct Tamper {
    const char* select;        // how replay picks the changed function
    const char* function_key;  // its field in the list of functions
    const char* run_key;       // the same in each of its runs
    int value;
  };
  // Neither instance 9 nor n = 3 was recorded for ellipsoid, so the altered function does not
  // clash with a real one and the selection finds it alone.
  const Tamper tampers[] = {
      {"--instance 9", "instance", "instance", 9},
      {"--instance 1 --dim 3", "dim", "n", 3},
  };
  // Functions are listed by name, then instance: MF_f7 takes places 0 to 3 and ellipsoid starts at
  // 4, so its instance 1 is at 5. The changes below rely on that place.
  ASSERT_EQ(doc["functions"][5]["name"], "ellipsoid");
  ASSERT_EQ(doc["functions"][5]["instance"], 1);
  for (const Tamper& t : tampers) {
    // Each change starts from the untouched document, so the two do not add up.
    json copy = doc;
    copy["functions"][5][t.function_key] = t.value;  // ellipsoid, instance 1
    for (json& record : copy["runs"]) {
      // The runs are changed together with the list entry. If they disagreed, replay could fail
      // for lack of a matching run instead of reaching the comparison of results.
      if (record["function"] == "ellipsoid" && record["instance"] == 1) record[t.run_key] = t.value;
    }
    write_file(dir / "t.json", copy.dump());
    const Outcome o = fringe_cli(
        dir, "replay t.json --objective ellipsoid " + std::string(t.select) + " --run 0");
    // Status 1 means that the run was repeated and came out different; a selection that cannot be
    // made gives 2.
    EXPECT_EQ(o.status, 1) << t.select << ": " << o.err;
    EXPECT_NE(o.err.find("does NOT match"), std::string::npos) << t.select << ": " << o.err;
  }
}

TEST(Instances, ReplayReadsTheCsvOfEarlierVersions) {
  // Before instances, a line was "objective,run,..." and the manifest named no instance.
  const TempDir dir;
  ASSERT_EQ(
      fringe_cli(dir, "campaign --objectives UF_f1,MV_f29 --runs 3 --iters 60 --out r.csv").status,
      0);
  std::string earlier;
  // Rewrites a current file line by line into the older layout: objective lines of the manifest
  // lose their instance, other lines starting with "# " pass unchanged, and the header and records
  // lose two columns.
  for (std::string line : lines_of(read_file(dir / "r.csv"))) {
    if (starts_with(line, "# objective,")) {
      // Relies on each objective line holding ",instance,0", which is true as the campaign names
      // no instances. If it were absent, find would return npos and erase would throw.
      line.erase(line.find(",instance,0"), std::string(",instance,0").size());
    } else if (!starts_with(line, "# ")) {
      std::vector<std::string> f = split(line);
      // Removes fields 1 and 2, n and instance; the end of the range is exclusive.
      // "objective,n,instance,run" becomes "objective,run", and the header is cut in the same way
      // as the records.
      f.erase(f.begin() + 1, f.begin() + 3);
      line.clear();
      for (std::size_t i = 0; i < f.size(); ++i) line += (i ? "," : "") + f[i];
    }
    earlier += line + "\n";
  }
  // Confirms that the rewriting produced the older header; otherwise the replay below could pass
  // on a file still in the current layout.
  ASSERT_NE(earlier.find("\nobjective,run,start_state,"), std::string::npos);
  write_file(dir / "old.csv", earlier);
  const Outcome o = fringe_cli(dir, "replay old.csv --objective MV_f29 --run 2");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("run 2 of MV_f29 reproduced bit for bit"), std::string::npos) << o.out;
}

TEST(Instances, ListPrintsBothGroupsAsTextCsvAndJson) {
  const TempDir dir;
  const Outcome text = fringe_cli(dir, "list");
  const Outcome csv = fringe_cli(dir, "list --format csv");
  const Outcome doc = fringe_cli(dir, "list --format json");
  ASSERT_EQ(text.status, 0);
  ASSERT_EQ(csv.status, 0);
  ASSERT_EQ(doc.status, 0);
  // The two tables together are the full list, so a row added to either one is expected in the
  // output without a change here.
  const std::size_t rows = problem_rows().size() + bbob_problem_rows().size();
  // The extra line is the CSV header; the JSON array has no such entry.
  EXPECT_EQ(lines_of(csv.out).size(), 1 + rows);
  EXPECT_EQ(json::parse(doc.out).size(), rows);
  for (const ProblemRow& row : problem_rows()) {
    // The space after the name keeps a longer name with the same beginning from standing in for
    // it: a line for UF_f10 would not count as UF_f1.
    EXPECT_NE(text.out.find(std::string(row.name) + " "), std::string::npos) << row.name;
  }
  EXPECT_EQ(fringe_cli(dir, "list --format yaml").status, 2);
}

}  // namespace
