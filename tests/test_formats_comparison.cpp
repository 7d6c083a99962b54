// The comparison's files: the result file and its reader, the check that result files
// agree, the sketch of the statistics and the CSV of every run.
#include <cmath>
#include <fringe/objectives.hpp>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "compare/table.hpp"
#include "experiment/algorithm_runs.hpp"
#include "experiment/run_spill.hpp"
#include "experiment/targets.hpp"
#include "formats/comparison_outputs.hpp"
#include "formats/comparison_reporters.hpp"
#include "formats/comparison_sketch.hpp"
#include "formats/result_files.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::experiment;
using namespace fringe::formats;
using namespace fringe::test;

// Makes small comparisons of algorithms, writes them in the tool's formats and checks the output
// against the runs it came from. compare_algorithms() puts the runs of a frame's tasks into a
// RunSpill, and the Comparison it returns gives them back as a parsed result file or as whole
// runs. Two stores stand in for the spill where a test needs it: MadeUpRuns invents traces, and
// CountingStore counts the reads of another store. Tasks are numbered by algorithm, then plan,
// then run, and the index arithmetic in the tests rests on that order.
ExperimentSettings small_settings(std::vector<std::string> objectives) {
  ExperimentSettings s;
  s.command = "campaign";
  s.objectives = std::move(objectives);
  s.runs = 4;
  s.np = 12;
  s.iters = 20;  // NP * Max_iter = 240: the model's Max_iter grows to spend the budget
  s.budget = 400;
  s.jobs = 3;
  return s;
}

// A comparison made as the tool makes it: its runs spilled as they finish, then read back
// for its result file and its runs whole.
struct Comparison {
  // Names the algorithms, plans and ladder, and turns a task's index into its place among them;
  // the spill is read by the same index.
  ComparisonFrame frame;
  std::unique_ptr<RunSpill> spill;
  // Writes the file into memory and parses it again, so that a test can look at the document or
  // alter it. The ordered type keeps the keys in the order they were written.
  nlohmann::ordered_json result_file(const ExperimentSettings& s) const {
    std::ostringstream text;
    write_result_file(text, s, frame, *spill);
    return nlohmann::ordered_json::parse(text.str());
  }
  // Every run whole, in task order.
  std::vector<compare::RunEntry> entries() const {
    std::vector<compare::RunEntry> all;
    std::shared_ptr<const compare::RunGroup> group;
    for (long long i = 0; i < frame.tasks(); ++i) {
      const TaskPlace at = frame.place(i);
      RunRecord run = spill->run(i);
      // The runs of one algorithm on one plan follow each other, so the group made at run 0 serves
      // the rest. It is built from the run before that run is moved into its entry.
      if (at.run == 0) group = run_group(frame, at.algorithm, at.plan, run);
      all.push_back(run_entry(group, std::move(run)));
    }
    return all;
  }
};

Comparison compare_algorithms(const ExperimentSettings& s,
                              const std::vector<std::string>& algorithms,
                              std::vector<double> ladder) {
  Comparison c;
  c.frame = comparison_frame(s, make_plans(s), algorithms, std::move(ladder));
  c.spill = std::make_unique<RunSpill>(spill_folder(""), c.frame.tasks());
  // With three jobs the runs may finish in any order; storing by index puts them back in task
  // order.
  const ComparisonEnd end = run_comparison(s, c.frame, [&](long long index, RunRecord&& run) {
    c.spill->put(index, c.frame.algorithms[c.frame.place(index).algorithm].name, run);
  });
  // An interrupted comparison would lack some of its runs, and everything read from it afterwards
  // would rest on that.
  EXPECT_FALSE(end.interrupted);
  return c;
}

// Two functions at two n and three instances each: twelve problems sharing names, whose
// known minima differ from instance to instance.
ExperimentSettings several_problems() {
  ExperimentSettings s = small_settings({"sphere", "rastrigin"});
  s.dims = {2, 5};
  s.instance_first = 0;
  s.instance_last = 2;
  return s;
}

TEST(ResultFile, ReadsBackAsTheRunsWhateverTheirOrder) {
  const ExperimentSettings s = several_problems();
  const std::vector<std::string> algorithms{"ydse", "random"};
  const Comparison outcome = compare_algorithms(s, algorithms, default_target_ladder());
  ASSERT_EQ(outcome.frame.plans.size(), 12u);
  const TempDir dir;
  nlohmann::ordered_json doc = outcome.result_file(s);
  write_file(dir / "r.json", doc.dump());
  // The same runs in another order: the reader puts them back in the tool's.
  std::reverse(doc["runs"].begin(), doc["runs"].end());
  write_file(dir / "reversed.json", doc.dump());
  // Keys sorted (as jq -S or Python's sort_keys write it): the runs before the settings.
  write_file(dir / "sorted.json", nlohmann::json(doc).dump());
  const std::vector<compare::RunEntry> made = outcome.entries();
  // The stream hands the manifest over first, then each run in the order of the file, with
  // its place in the manifest's lists.
  {
    int manifests = 0;
    std::size_t i = 0;
    const ResultFile file = stream_result_file(
        dir / "r.json",
        [&](const ResultFile& f) {
          ++manifests;
          EXPECT_EQ(f.algorithms, algorithms);
          EXPECT_TRUE(f.runs.empty());
        },
        [&](compare::RunEntry&& e, const RunPlace& place) {
          // The manifest callback must have come once, before the first run, because a run's place
          // is an index into the manifest's lists.
          EXPECT_EQ(manifests, 1);
          ASSERT_LT(i, made.size());
          EXPECT_EQ(e.algorithm(), algorithms[place.algorithm]);
          // Four runs to a function and twelve functions to an algorithm: run 53 is the second
          // algorithm's, with 53 / 4 = 13, so function 13 % 12 = 1, and run 53 % 4 = 1.
          EXPECT_EQ(place.function, i / 4 % 12) << "run " << i;
          EXPECT_EQ(place.run, static_cast<int>(i % 4)) << "run " << i;
          EXPECT_EQ(e.function(), made[i].function());
          EXPECT_EQ(e.dim(), made[i].dim());
          EXPECT_EQ(e.instance(), made[i].instance());
          EXPECT_EQ(e.trace.size(), made[i].trace.size());
          ++i;
        });
    EXPECT_EQ(i, made.size());
    // Runs handed to the callback are not kept as well.
    EXPECT_TRUE(file.runs.empty());
  }
  // If the instances shared a minimum, a run filed under the wrong instance could pass the bit
  // comparison below.
  std::set<double> minima;
  for (const compare::RunEntry& e : made) minima.insert(e.known_minimum());
  EXPECT_GT(minima.size(), 2u) << "the instances must have minima of their own";
  // All three files must give the runs in the same order, whichever order they were written in.
  // Reals are compared by their bits, as the text has to bring back the exact value.
  for (const char* name : {"r.json", "reversed.json", "sorted.json"}) {
    const ResultFile file = read_result_file(dir / name);
    EXPECT_EQ(file.algorithms, algorithms);
    ASSERT_EQ(file.runs.size(), made.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
      const compare::RunEntry& a = made[i];
      const compare::RunEntry& b = file.runs[i];
      EXPECT_EQ(a.algorithm(), b.algorithm());
      EXPECT_EQ(a.function(), b.function());
      EXPECT_EQ(a.function_id(), b.function_id());
      EXPECT_EQ(a.dim(), b.dim()) << name << ", run " << i;
      EXPECT_EQ(a.instance(), b.instance()) << name << ", run " << i;
      EXPECT_TRUE(same_bits(a.known_minimum(), b.known_minimum())) << name << ", run " << i;
      EXPECT_EQ(a.budget(), b.budget());
      EXPECT_GE(a.budget(), 400);
      EXPECT_EQ(a.evaluations, b.evaluations);
      EXPECT_TRUE(same_bits(a.best_value, b.best_value));
      ASSERT_EQ(a.trace.size(), b.trace.size());
      for (std::size_t t = 0; t < a.trace.size(); ++t) {
        EXPECT_EQ(a.trace[t].evaluation, b.trace[t].evaluation);
        EXPECT_TRUE(same_bits(a.trace[t].best, b.trace[t].best));
      }
      // The recorder's best is the end of its trace, and every run had its whole budget or
      // reached the target.
      EXPECT_TRUE(same_bits(a.trace.back().best, a.best_value));
      // A run may end before its 400 evaluations only by reaching the target. The entry does not
      // tell why it stopped, so the spilled record is asked.
      EXPECT_TRUE(a.evaluations == 400 ||
                  outcome.spill->run(static_cast<long long>(i)).stop == StopReason::target);
    }
  }
}

// A stop while a result file is read as a stream ends the reading at once, wherever it comes:
// in the sections passed over as in the runs, no run is handed on after it.
TEST(ResultFile, AStopEndsTheStreamedReadingAtOnce) {
  ExperimentSettings s = several_problems();
  // Twelve problems, two algorithms and 40 runs make 960 runs, which leaves room for stops at
  // quite different depths of the file.
  s.runs = 40;
  const Comparison made = compare_algorithms(s, {"ydse", "random"}, default_target_ladder());
  const TempDir dir;
  write_file(dir / "r.json", made.result_file(s).dump(2));
  long long checks = 0, runs = 0;
  // This first reading is not stopped, since the count is never below zero. It finds how many
  // checks and runs a full reading has.
  stream_result_file(
      dir / "r.json", [](const ResultFile&) {},
      [&](compare::RunEntry&&, const RunPlace&) { ++runs; }, [&] { return ++checks < 0; });
  // Above 8, a quarter and a half of the checks are at least 2 and 4, so the four stops below are
  // all different.
  ASSERT_GT(checks, 8);
  for (const long long k : {0LL, 1LL, checks / 4, checks / 2}) {
    // at_stop begins at -1, which no count of runs can equal, so a reading that never saw its stop
    // would fail the comparison.
    long long seen = 0, handed = 0, at_stop = -1;
    EXPECT_THROW(stream_result_file(
                     dir / "r.json", [](const ResultFile&) {},
                     [&](compare::RunEntry&&, const RunPlace&) { ++handed; },
                     [&] {
                       // The first k checks let the reading go on and the next one stops it; the
                       // runs handed over by then are noted.
                       if (seen++ < k) return false;
                       at_stop = handed;
                       return true;
                     }),
                 OutputStopped)
        << k;
    EXPECT_EQ(handed, at_stop) << "runs handed on after the stop, at check " << k;
    EXPECT_LT(handed, runs);
  }
}

TEST(ResultFile, RefusesAFileThatDoesNotHoldWhatItLists) {
  ExperimentSettings s = several_problems();
  s.dims = {2};
  s.instance_last = 1;
  const Comparison outcome = compare_algorithms(s, {"ydse", "random"}, default_target_ladder());
  const nlohmann::ordered_json original = outcome.result_file(s);
  // Runs: ydse's 16 (sphere 0, sphere 1, rastrigin 0, rastrigin 1; four each), then random's.
  using Change = std::function<void(nlohmann::ordered_json&)>;
  // Each case damages a good document in one respect and names part of the refusal. Index 5 lies
  // in the second block of four, so sphere's instance 1 is left with 3 runs; erasing from 16 on
  // takes all of random's.
  const std::vector<std::tuple<const char*, Change, std::string>> cases{
      {"a run cut", [](auto& d) { d["runs"].erase(5); },
       "holds 3 runs of ydse on sphere (n 2, instance 1), not the 4 its settings say"},
      {"an algorithm without runs",
       [](auto& d) { d["runs"].erase(d["runs"].begin() + 16, d["runs"].end()); },
       "holds no runs of algorithm random"},
      {"a run twice", [](auto& d) { d["runs"][1]["run"] = 0; },
       "malformed: run 0 of ydse on sphere (n 2, instance 0) twice"},
      {"a run past the count", [](auto& d) { d["runs"][3]["run"] = 4; },
       "malformed: run 4 of ydse on sphere (n 2, instance 0), past the 4 runs of its settings"},
      {"a run at another n", [](auto& d) { d["runs"][0]["n"] = 5; },
       "malformed: a run of an unlisted function sphere (n 5, instance 0)"},
      {"a run at another instance", [](auto& d) { d["runs"][0]["instance"] = 7; },
       "a run of an unlisted function sphere (n 2, instance 7)"},
      {"an unlisted algorithm", [](auto& d) { d["runs"][0]["algorithm"] = "de"; },
       "malformed: a run of an unlisted algorithm de"},
      {"a function listed twice", [](auto& d) { d["functions"][1]["instance"] = 0; },
       "malformed: sphere (n 2, instance 0) is listed twice"},
      {"an algorithm listed twice", [](auto& d) { d["algorithms"][1]["name"] = "ydse"; },
       "malformed: algorithm ydse is listed twice"},
      {"no algorithms",
       [](auto& d) {
         d["algorithms"] = nlohmann::ordered_json::array();
         // The runs go too, so that what is refused is the empty list and not a run whose
         // algorithm is unlisted.
         d["runs"] = nlohmann::ordered_json::array();
       },
       "malformed: no algorithms"},
      {"no functions",
       [](auto& d) {
         d["functions"] = nlohmann::ordered_json::array();
         d["runs"] = nlohmann::ordered_json::array();
       },
       "malformed: no functions"},
  };
  const TempDir dir;
  for (const auto& [what, change, reason] : cases) {
    nlohmann::ordered_json doc = original;
    change(doc);
    write_file(dir / "f.json", doc.dump());
    // Broken after its runs, a file is refused as not JSON whatever the runs say.
    write_file(dir / "cut.json", doc.dump().substr(0, doc.dump().size() - 1));
    try {
      read_result_file(dir / "cut.json");
      ADD_FAILURE() << what << ", cut";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "is not JSON") << what;
    }
    try {
      read_result_file(dir / "f.json");
      ADD_FAILURE() << what;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << what << ": " << e.what();
    }
  }
}

TEST(ResultFile, HoldsTheTablesPooledErtsAndTests) {
  // Two dimensions and two instances of a function: the table pools the instances per n.
  ExperimentSettings s = small_settings({"sphere"});
  s.dims = {2, 3};
  s.instance_first = 1;
  s.instance_last = 2;
  // A wide tolerance for so short a budget; the same value goes to the table below as its target,
  // or the two would count different successes.
  s.tol = 1e-2;
  const std::vector<std::string> algorithms{"ydse", "random"};
  const Comparison outcome = compare_algorithms(s, algorithms, default_target_ladder());
  const nlohmann::ordered_json doc = outcome.result_file(s);
  const nlohmann::ordered_json& section = doc["comparison"];
  compare::TableOptions options;
  options.target_error = s.tol;
  // The expected values are computed separately, from the whole runs and not from the file.
  const compare::ComparisonStatistics table =
      compare::comparison_statistics(outcome.entries(), options);
  // One row for each algorithm and dimension, not for each instance, so a row covers 2 instances
  // of 4 runs, 8 in all.
  ASSERT_EQ(section["pooled"].size(), 4u);  // 2 algorithms x 2 dimensions
  ASSERT_EQ(section["pooled"].size(), table.rows.size());
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const nlohmann::ordered_json& row = section["pooled"][r];
    const compare::PooledRow& want = table.rows[r];
    EXPECT_EQ(row["algorithm"], want.algorithm);
    EXPECT_EQ(row["n"], want.dim);
    EXPECT_EQ(row["instances"], want.instances);
    EXPECT_EQ(row["instances"].size(), 2u);
    EXPECT_EQ(row["runs"], 2 * s.runs);
    EXPECT_EQ(row["successes"], want.ert.successes);
    // A row has one of three shapes: an interval with both ends, an interval without a success
    // whose upper end is infinite, or no interval and the reason in its place.
    if (want.ert.has_interval) {
      EXPECT_EQ(row["ert_lower"].get<double>(), want.ert.interval.lower);
      if (want.ert.successes > 0) {
        EXPECT_EQ(row["ert_upper"].get<double>(), want.ert.interval.upper);
      } else {
        // JSON cannot hold infinity, so the bound is null and its neighbour says which value it
        // was.
        EXPECT_TRUE(row["ert_upper"].is_null());
        EXPECT_EQ(row["ert_upper_nonfinite"], "inf") << "one-sided without a success";
      }
      EXPECT_EQ(row["ert_dispersion"].is_null(), !want.dispersion.has);
      if (want.dispersion.has) {
        EXPECT_EQ(row["ert_dispersion"].get<double>(), want.dispersion.half_range());
        EXPECT_EQ(row["ert_p90"].get<double>(), want.dispersion.p90);
      }
    } else {
      EXPECT_TRUE(row["ert_lower"].is_null());
      EXPECT_EQ(row["ert_no_interval"], compare::no_interval_reason(want.ert));
    }
  }
  const nlohmann::ordered_json& tests = section["tests"];
  EXPECT_EQ(tests["correction"],
            "Holm over all 2 tests of this table: 1 pair of algorithms on 2 "
            "function-dimension groups");
  ASSERT_EQ(tests["tests"].size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(tests["tests"][k]["first"], "ydse");
    EXPECT_EQ(tests["tests"][k]["second"], "random");
    // Exact equality is meant: the reals written to the file must come back as the values the
    // table has.
    EXPECT_EQ(tests["tests"][k]["p"].get<double>(), table.tests[k].test.test.p);
    EXPECT_EQ(tests["tests"][k]["holm_p"].get<double>(), table.tests[k].holm_p);
    EXPECT_EQ(tests["tests"][k]["verdict"], table.tests[k].verdict);
  }
}

TEST(ResultFile, StatesTheStoppingToleranceTheRunsGot) {
  // 10^-4 of the smallest error the comparison measures, --tol or the ladder's, in the
  // manifest and in the parameters of every run of an algorithm that has tolerances.
  struct Case {
    double tol;
    std::vector<double> ladder;
    double tolerance;
  };
  // In the third case the ladder ends at 1e-2 but the tolerance 1e-3 is smaller, so 1e-3 * 1e-4 =
  // 1e-7. In the last the ladder ends at 0, and the result is 0.
  for (const Case& c :
       {Case{1e-8, default_target_ladder(), 1e-12}, Case{1e-10, default_target_ladder(), 1e-14},
        Case{1e-3, {1.0, 1e-2}, 1e-7}, Case{1e-8, {1.0, 0.0}, 0.0}}) {
    SCOPED_TRACE(c.tolerance);
    ExperimentSettings s = small_settings({"sphere"});
    s.tol = c.tol;
    EXPECT_EQ(comparison_stopping_tolerance(s, c.ladder), c.tolerance);
    // Without pagmo the runs with cmaes are left out; the computed tolerance has been checked by
    // then.
    if (pagmo_version().empty()) continue;
    const Comparison outcome = compare_algorithms(s, {"cmaes", "ydse"}, c.ladder);
    const auto json = outcome.result_file(s);
    EXPECT_EQ(json["settings"]["stopping_tolerance"].get<double>(), c.tolerance);
    for (const auto& run : json["runs"]) {
      if (run["algorithm"] == "cmaes") {
        // Parameters are stored as text, so the value is parsed before it is compared. ydse has no
        // such parameter and must not list one.
        EXPECT_EQ(std::stod(run["parameters"]["ftol"].get<std::string>()), c.tolerance);
      } else {
        EXPECT_FALSE(run["parameters"].contains("ftol"));
      }
    }
  }
}

TEST(ResultFile, RefusesWhatIsNotOne) {
  const TempDir dir;
  for (const auto& [text, reason] : std::vector<std::pair<std::string, std::string>>{
           {"not json", "is not JSON"},
           {R"({"program": "fringe", "kind": "list"})",
            "is not a result file (make it with run or campaign --out FILE.json)"},
           // The model's own document of the versions before every JSON was a result file.
           {R"({"program": "fringe", "version": "0.1.0", "objectives": []})",
            "is the JSON of fringe 0.1.0's run or campaign without --algorithm"},
           {R"({"kind": "algorithm comparison", "settings": {"seed": 1}})",
            "settings.runs: missing"}}) {
    write_file(dir / "f.json", text);
    try {
      read_result_file(dir / "f.json");
      ADD_FAILURE() << text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
  }
}

// Makes a file's description without any runs: a path, one algorithm and two functions. Two of
// them with different algorithms agree until a case changes something.
ResultFile manifest_file(const std::string& path, const std::string& algorithm) {
  ResultFile f;
  f.path = path;
  f.algorithms = {algorithm};
  f.manifest = nlohmann::json::parse(R"({"seed": 1, "runs": 10, "tol": 1e-8, "ladder": [1, 0.1],
      "functions": [{"name": "MF_f7", "dim": 2, "instance": 1, "budget": 1000, "lower": -2,
                     "upper": 2, "known_minimum": 3},
                    {"name": "UF_f1", "dim": 2, "instance": 1, "budget": 1000, "lower": -100,
                     "upper": 100, "known_minimum": 0}]})");
  return f;
}

TEST(ResultFiles, DisagreementNamesTheFirstDifference) {
  using Change = std::function<void(ResultFile&)>;
  // An empty expectation means that the files agree; any other is a part of the message. Functions
  // are counted from 1 there, so index 1 of the manifest is function 2.
  const std::vector<std::tuple<const char*, Change, std::string>> cases{
      {"agree", [](ResultFile&) {}, ""},
      {"function", [](ResultFile& f) { f.manifest["functions"][1]["name"] = "MF_f21"; },
       "b.json against a.json: function \"MF_f21\" where it has \"UF_f1\" (function 2)"},
      {"dimension", [](ResultFile& f) { f.manifest["functions"][0]["dim"] = 3; },
       "dim 3 where it has 2"},
      {"instance", [](ResultFile& f) { f.manifest["functions"][0]["instance"] = 2; }, "instance 2"},
      {"budget", [](ResultFile& f) { f.manifest["functions"][1]["budget"] = 5; },
       "budget 5 where it has 1000"},
      {"count", [](ResultFile& f) { f.manifest["functions"].erase(1); }, "1 functions, not 2"},
      {"box", [](ResultFile& f) { f.manifest["functions"][1]["lower"] = -5.12; },
       "box [-5.12, 100] where it has [-100, 100] (function 2)"},
      {"upper bound", [](ResultFile& f) { f.manifest["functions"][0]["upper"] = 2.5; },
       "box [-2, 2.5] where it has [-2, 2] (function 1)"},
      {"known minimum", [](ResultFile& f) { f.manifest["functions"][0]["known_minimum"] = 2.5; },
       "known minimum 2.5 where it has 3 (function 1)"},
      {"seed", [](ResultFile& f) { f.manifest["seed"] = 9; }, "seed 9 where it has 1"},
      {"runs", [](ResultFile& f) { f.manifest["runs"] = 3; }, "runs 3 where it has 10"},
      {"ladder", [](ResultFile& f) { f.manifest["ladder"] = {1}; },
       "b.json against a.json: ladder 1 where it has 1,0.1"},
      {"default ladder",
       [](ResultFile& f) { f.manifest["ladder"] = fringe::experiment::default_target_ladder(); },
       "ladder COCO's 51 (1e2 ... 1e-8) where it has 1,0.1"},
      {"same algorithm", [](ResultFile& f) { f.algorithms = {"ydse"}; },
       "algorithm ydse is in both a.json and b.json"},
      // The function differs before the seed does: the first difference is named.
      {"first of two",
       [](ResultFile& f) {
         f.manifest["seed"] = 9;
         f.manifest["functions"][0]["dim"] = 4;
       },
       "dim 4"},
  };
  for (const auto& [what, change, expected] : cases) {
    std::vector<ResultFile> files{manifest_file("a.json", "ydse"), manifest_file("b.json", "de")};
    // Only the second file is altered, and the message describes it against the first.
    change(files[1]);
    const std::string found = disagreement(files);
    if (expected.empty()) {
      EXPECT_EQ(found, "") << what;
    } else {
      EXPECT_NE(found.find(expected), std::string::npos) << what << ": " << found;
    }
  }
}

// Runs made up to stress what a sketch keeps: traces that cross the ladder's errors and
// --tol at any point, runs that stop early (so that the rank-sum tests' common budgets differ
// from pair to pair), a run without any improvement.
class MadeUpRuns : public RunStore {
 public:
  // Invents one run for each task and stores it at the task's index. The fixed seed of the
  // generator gives the same runs each time, so a failure can be repeated.
  explicit MadeUpRuns(const ComparisonFrame& frame) {
    std::mt19937_64 draw(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (long long i = 0; i < frame.tasks(); ++i) {
      const TaskPlace at = frame.place(i);
      const ObjectivePlan& plan = frame.plans[at.plan];
      const double minimum = plan.problem->minimum();
      const long long budget = frame.run_budget(frame.algorithms[at.algorithm], plan);
      RunRecord r;
      r.run = at.run;
      // About two runs in five stop early. The draw is below 1, so the length lies between 1 and
      // the budget: with a budget of 300, a draw of 0.5 gives 151.
      r.evaluations = unit(draw) < 0.4 ? 1 + static_cast<long long>(unit(draw) * budget) : budget;
      r.best_fitness = std::numeric_limits<double>::infinity();
      // The starting error lies between 1 and 1000, and each step multiplies it by 0.9 to 0.999,
      // so runs get different distances down the ladder.
      double error = std::pow(10.0, 3 * unit(draw));
      // Tasks 5, 22, 39 and so on get an empty trace and keep an infinite best value.
      const bool none = i % 17 == 5;
      // Improvements begin at evaluation 1 and come 1 to 3 evaluations apart.
      for (long long e = 1; e <= r.evaluations && !none;
           e += 1 + static_cast<long long>(unit(draw) * 3)) {
        error *= 0.9 + 0.099 * unit(draw);
        r.best_fitness = minimum + error;
        // Added to the minimum, a slightly smaller error can round to the same value as before.
        // Such a step is skipped, as a trace holds strict improvements only.
        if (!r.trace.empty() && !(r.best_fitness < r.trace.back().best)) continue;
        r.trace.push_back({e, r.best_fitness});
      }
      // The position has the right length but no connection with the value.
      r.best_position.assign(static_cast<std::size_t>(plan.settings.Dim), 0.5);
      runs_.push_back(std::move(r));
    }
  }
  long long size() const override { return static_cast<long long>(runs_.size()); }
  RunRecord run(long long index) const override {
    // at() throws on an index outside the store instead of reading past it.
    return runs_.at(static_cast<std::size_t>(index));
  }

 private:
  std::vector<RunRecord> runs_;
};

TEST(ComparisonSketch, EveryStatisticIsThatOfTheWholeRuns) {
  ExperimentSettings s = several_problems();
  s.runs = 9;
  s.tol = 1e-3;
  // The budget now follows the dimension, 300 evaluations at n = 2 and 750 at n = 5. The fixed
  // total of 400 from small_settings() is cleared below.
  s.budget_per_n = 150;
  s.budget.reset();
  for (const std::vector<std::string>& algorithms :
       {std::vector<std::string>{"ydse", "random"},
        std::vector<std::string>{"random", "ydse", "de", "cmaes"}}) {
    SCOPED_TRACE(algorithms.size());
    const std::vector<double> ladder = default_target_ladder();
    // de and cmaes are just names in this frame: the runs are invented, so neither is run. Four
    // algorithms give six pairs to test, two give one.
    const ComparisonFrame frame = comparison_frame(s, make_plans(s), algorithms, ladder);
    const MadeUpRuns runs(frame);
    std::vector<compare::RunEntry> whole;
    std::shared_ptr<const compare::RunGroup> group;
    for (long long i = 0; i < frame.tasks(); ++i) {
      const TaskPlace at = frame.place(i);
      RunRecord run = runs.run(i);
      if (at.run == 0) group = run_group(frame, at.algorithm, at.plan, run);
      whole.push_back(run_entry(group, std::move(run)));
    }
    const ComparisonSketch sketch(s, frame, runs, true);
    const std::span<const compare::RunEntry> kept = sketch.runs();
    ASSERT_EQ(kept.size(), whole.size());
    std::size_t steps = 0, all_steps = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      steps += kept[i].trace.size();
      all_steps += whole[i].trace.size();
    }
    // The shorter traces must be less than half as long in total, or the equalities below could be
    // met by keeping everything.
    EXPECT_LT(steps * 2, all_steps) << "the sketch keeps most of the traces";
    // Table, JSON section and plot script are compared as complete text, so a difference in any
    // printed figure shows.
    EXPECT_EQ(comparison_text("heading", kept, s.tol, ladder),
              comparison_text("heading", whole, s.tol, ladder));
    EXPECT_EQ(comparison_section(kept, s.tol).dump(), comparison_section(whole, s.tol).dump());
    EXPECT_EQ(comparison_script(kept, ladder, "p.svg", "p.svg"),
              comparison_script(whole, ladder, "p.svg", "p.svg"));
    // The result file's summaries, against the whole runs of each algorithm on each plan.
    std::ostringstream text;
    write_result_file(text, s, frame, runs);
    const nlohmann::json doc = nlohmann::json::parse(text.str());
    ASSERT_EQ(doc["summary"].size(), frame.algorithms.size() * frame.plans.size());
    // The summaries are in task order without the runs: every plan of the first algorithm, then
    // those of the next.
    for (std::size_t a = 0, row = 0; a < frame.algorithms.size(); ++a) {
      for (std::size_t o = 0; o < frame.plans.size(); ++o, ++row) {
        const nlohmann::json& summary = doc["summary"][row];
        // A view of one algorithm's runs on one plan, which lie side by side from its run 0 on. It
        // refers into `whole`, so nothing is copied.
        const std::span<const compare::RunEntry> own(whole.data() + frame.task(a, o, 0),
                                                     static_cast<std::size_t>(s.runs));
        EXPECT_EQ(summary["successes"], compare::ert_at(own, s.tol).successes);
        const std::vector<compare::ErtEstimate> per_target = compare::ert_per_target(own, ladder);
        for (std::size_t t = 0; t < ladder.size(); ++t) {
          EXPECT_EQ(summary["ladder"][t]["successes"], per_target[t].successes);
        }
        for (const nlohmann::json& step : summary["fixed_budget"]) {
          std::vector<double> errors;
          for (const compare::RunEntry& run : own)
            errors.push_back(compare::error_at(run, step["evaluations"].get<long long>()));
          const compare::Quartiles q = compare::quartiles_of(errors);
          // Runs without an improvement can make the median infinite, which the file cannot hold
          // as a number; reading it as a double would throw.
          if (std::isfinite(q.median)) {
            EXPECT_EQ(step["median_error"].get<double>(), q.median);
          }
        }
      }
    }
  }
}

TEST(ResultFile, IsLaidOutAsTheWholeDocumentDumped) {
  // Written piece by piece, the file is what dump(2) makes of it whole: with one run or many,
  // with reals that overflow in a box so wide (nulls and their notes inside the runs).
  ExperimentSettings wide = small_settings({"MF_f7"});
  wide.lb = -1e300;
  wide.ub = 1e300;
  ExperimentSettings one = small_settings({"sphere"});
  // A single run is the edge case for the separators between the pieces.
  one.runs = 1;
  for (const auto& [s, algorithms] :
       std::vector<std::pair<ExperimentSettings, std::vector<std::string>>>{
           {wide, {"ydse", "random"}},
           {one, {"random"}},
           {several_problems(), {"ydse", "random"}}}) {
    const Comparison made = compare_algorithms(s, algorithms, default_target_ladder());
    std::ostringstream text;
    write_result_file(text, s, made.frame, *made.spill);
    // The ordered type matters here: the plain one would sort the keys, and the dump would differ
    // from the file for that reason alone.
    EXPECT_EQ(text.str(), nlohmann::ordered_json::parse(text.str()).dump(2) + "\n");
  }
}

// JSON has no infinity or NaN: such a real is null with "KEY_nonfinite" beside it (for an
// array, a map from the element's index), and no number anywhere is a string.
TEST(ResultFile, NonFiniteRealsAreNullWithTheReasonBesideAndNoNumberIsAString) {
  ExperimentSettings wide = small_settings({"MF_f7"});
  wide.lb = -1e300;  // every value overflows: bests, errors, traces and positions
  wide.ub = 1e300;
  const Comparison made = compare_algorithms(wide, {"ydse", "random"}, default_target_ladder());
  const nlohmann::json doc = made.result_file(wide);
  // Counts the nulls found, so that the test cannot pass just because nothing overflowed.
  int notes = 0;
  for (const auto& run : doc["runs"]) {
    for (const char* key : {"best_fitness", "error"}) {
      if (run[key].is_null()) {
        ++notes;
        EXPECT_TRUE(run[std::string(key) + "_nonfinite"].is_string()) << key;
      }
    }
    for (std::size_t j = 0; j < run["best_position"].size(); ++j) {
      if (run["best_position"][j].is_null()) {
        // Keys in JSON are text, so a null at position 1 has its reason under "1".
        EXPECT_TRUE(run["best_position_nonfinite"][std::to_string(j)].is_string());
      }
    }
  }
  EXPECT_GT(notes, 0) << "the box should overflow";
  // Walks the whole document. It calls itself through the captured variable, which is why it is a
  // named std::function and not auto.
  std::function<void(const nlohmann::json&)> no_numeric_strings = [&](const nlohmann::json& v) {
    if (v.is_string()) {
      const std::string t = v.get<std::string>();
      EXPECT_FALSE(t == "inf" || t == "-inf" || t == "nan") << "a number as a string";
    }
    if (v.is_structured()) {
      for (const auto& [key, item] : v.items()) {
        // The values under these keys are the reasons themselves, where "inf" or "nan" as text is
        // right, so the walk does not enter them.
        if (key.find("_nonfinite") == std::string::npos) no_numeric_strings(item);
      }
    }
  };
  no_numeric_strings(doc);
}

// Counts what a stream is handed, keeping none of it.
class Measure : public std::streambuf {
 public:
  // Bytes received in all, and the size of the largest single block.
  std::size_t total = 0, largest = 0;

 protected:
  // The class sets up no buffer, so a block reaches this method in the size the writer passed it.
  // Returning n reports all of it as taken.
  std::streamsize xsputn(const char*, std::streamsize n) override {
    total += static_cast<std::size_t>(n);
    largest = std::max(largest, static_cast<std::size_t>(n));
    return n;
  }
  // Without a buffer, single characters arrive here one by one. The returned value must differ
  // from end of file, or the stream would count the write as failed.
  int_type overflow(int_type c) override {
    ++total;
    return traits_type::not_eof(c);
  }
};

// The result file goes out as it is made: the largest piece held before the stream gets it
// does not grow with the runs.
TEST(ResultFile, IsWrittenAsItGoes) {
  for (const int runs : {50, 500}) {
    ExperimentSettings s = small_settings({"sphere"});
    s.runs = runs;
    s.budget = 60;
    const Comparison made = compare_algorithms(s, {"ydse"}, {1.0});
    Measure measure;
    std::ostream out(&measure);
    write_result_file(out, s, made.frame, *made.spill);
    // Shows that the file does grow: more than 15000 bytes for 50 runs and 150000 for 500. The
    // limit on one block is 65536 for both, so the longer file cannot have gone out in one piece.
    EXPECT_GT(measure.total, static_cast<std::size_t>(runs) * 300);
    EXPECT_LT(measure.largest, std::size_t{1} << 16) << runs << " runs";
  }
}

// A command line that is not UTF-8 is refused before anything reaches the stream.
TEST(ResultFile, TextThatIsNotUtf8WritesNothing) {
  ExperimentSettings s = small_settings({"MF_f7"});
  const Comparison made = compare_algorithms(s, {"ydse"}, default_target_ladder());
  // The byte 0xff occurs nowhere in valid UTF-8. The arguments are changed after the runs are
  // made, so only the writing can fail.
  s.arguments = {"run", "MF_f7", "--out", "bad\xff.json"};
  std::ostringstream out;
  EXPECT_THROW(write_result_file(out, s, made.frame, *made.spill), nlohmann::json::type_error);
  // The text must therefore have been converted before the first byte was written; a later failure
  // would leave half a file.
  EXPECT_TRUE(out.str().empty());
}

// The runs of a store, each read counted.
class CountingStore : public RunStore {
 public:
  // Keeps a reference, not a copy, so the wrapped store has to outlive this one.
  explicit CountingStore(const RunStore& store) : store_(store) {}
  long long size() const override { return store_.size(); }
  RunRecord run(long long index) const override {
    ++reads;
    return store_.run(index);
  }
  // mutable, because run() is const in the interface and still has to count.
  mutable long long reads = 0;

 private:
  const RunStore& store_;
};

// A stop asked for while a comparison's outputs are made ends them at the next run read (the
// sketch's passes, each format's) and puts nothing in place, whatever the format: a stop
// waited once for every pass over every run.
TEST(ComparisonOutputs, AStopEndsTheOutputsAtTheNextRunAndLeavesNothing) {
  ExperimentSettings s = small_settings({"bbob_f1", "bbob_f15"});
  s.dims = {2, 3};
  s.instance_first = 1;
  s.instance_last = 2;
  s.quiet = true;
  const Comparison made = compare_algorithms(s, {"ydse", "random"}, default_target_ladder());
  // Two algorithms, two functions, two dimensions, two instances and four runs: 64 tasks.
  const long long tasks = made.frame.tasks();
  for (const char* format : {"json", "csv", "text", "iohprofiler", "coco"}) {
    const TempDir dir;
    s.format = format;
    s.out = dir / "out";
    // The sketch reads every run twice, then each format once more, the text none; the last
    // check is the one before the files are put in place.
    const long long last = std::string(format) == "text" ? 2 * tasks : 3 * tasks;
    // With 64 tasks the stops fall at 0, 1, 63, 65, 128, and at the last two checks: 191 and 192,
    // or 127 and 128 for text. They lie at the start of a pass, near its end and in the next one.
    for (const long long k : {0LL, 1LL, tasks - 1, tasks + 1, 2 * tasks, last - 1, last}) {
      SCOPED_TRACE(std::string(format) + ", stopped at check " + std::to_string(k));
      const CountingStore store(*made.spill);
      long long checks = 0;
      // The first k checks answer 0, meaning go on; from then on the answer is the status that the
      // call has to return.
      const auto stopped = [&] { return checks++ < k ? 0 : 143; };
      testing::internal::CaptureStderr();
      const int status =
          write_comparison_outputs(s, made.frame, store, ComparisonEnd{}, "", stopped);
      const std::string said = testing::internal::GetCapturedStderr();
      EXPECT_EQ(status, 143);
      EXPECT_EQ(said, "fringe: interrupted; nothing written\n");
      // Each check comes before a run is read: none is read once the stop is seen.
      EXPECT_EQ(store.reads, k);
      EXPECT_TRUE(dir.entries().empty());
    }
  }
}

TEST(ComparisonCsv, HoldsEveryRunAsTheResultFileDoes) {
  ExperimentSettings s = several_problems();
  s.dims = {2};
  const Comparison made = compare_algorithms(s, {"ydse", "random"}, default_target_ladder());
  const nlohmann::json doc = made.result_file(s);
  const ComparisonSketch sketch(s, made.frame, *made.spill, false);
  std::ostringstream text;
  CsvReporter csv(text, s, made.frame, sketch, ComparisonEnd{});
  ComparisonReporter* const reporters[] = {&csv};
  // The CSV is filled by this pass, which reads the whole runs from the spill; the text is taken
  // from the stream only after it.
  report_runs(made.frame, sketch, *made.spill, reporters);
  std::istringstream lines(text.str());
  std::string line;
  std::vector<std::vector<std::string>> rows;
  while (std::getline(lines, line)) {
    // The manifest lines at the top start with #; what remains is the heading and one row for each
    // run.
    if (line.starts_with("#")) continue;
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
    // getline gives no cell after a final comma, so the blank one is added by hand: "a,b," would
    // otherwise count as two cells instead of three.
    if (line.ends_with(",")) cells.emplace_back();
    rows.push_back(std::move(cells));
  }
  ASSERT_EQ(rows.size(), doc["runs"].size() + 1);
  EXPECT_EQ(rows[0].size(), 13u);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const nlohmann::json& run = doc["runs"][i - 1];
    const std::vector<std::string>& row = rows[i];
    ASSERT_EQ(row.size(), 13u) << line;
    EXPECT_EQ(row[0], run["algorithm"]);
    EXPECT_EQ(row[1], run["function"]);
    EXPECT_EQ(std::stoi(row[2]), run["n"]);
    EXPECT_EQ(std::stoll(row[3]), run["instance"]);
    EXPECT_EQ(std::stoi(row[4]), run["run"]);
    // A run in the JSON may have a start_state or a seed. The column is compared with the first if
    // it is there, then with the second, and with 0 if there is neither.
    EXPECT_EQ(std::stoull(row[5]), run.value("start_state", run.value("seed", std::uint64_t{0})));
    EXPECT_EQ(std::stoll(row[7]), run["evaluations"]);
    EXPECT_TRUE(same_bits(std::stod(row[8]), run["best_fitness"].get<double>()));
    EXPECT_TRUE(same_bits(std::stod(row[9]), run["error"].get<double>()));
    EXPECT_EQ(row[10], run["stop"]);
    // A run that did not reach the target has null in the JSON and an empty cell here.
    EXPECT_EQ(row[11], run["target_evaluations"].is_null()
                           ? std::string()
                           : std::to_string(run["target_evaluations"].get<long long>()));
    // The tolerance belongs to the whole comparison, so each row repeats the value that the JSON
    // states once in its settings.
    EXPECT_EQ(std::stod(row[12]), doc["settings"]["stopping_tolerance"].get<double>());
  }
}

}  // namespace
