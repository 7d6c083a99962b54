// Reading back the tool's CSV and JSON outputs, and re-making a recorded run.
#include <fringe/objectives.hpp>
#include <nlohmann/json.hpp>

#include "experiment/seed_mix.hpp"
#include "formats/output.hpp"
#include "formats/replay.hpp"
#include "formats/result_format.hpp"
#include "tests/support.hpp"
#ifdef FRINGE_HAVE_COMPARE
#include "experiment/algorithm_runs.hpp"
#include "experiment/run_spill.hpp"
#include "formats/result_files.hpp"
#endif

namespace {

using namespace fringe;
using namespace fringe::experiment;
using namespace fringe::formats;
using namespace fringe::test;
using nlohmann::json;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A report of one run on MF_f7 made for real, then given the values the test wants.
Report made_report(int runs = 2) {
  Report report;
  report.settings.command = "run";
  report.settings.runs = runs;
  // The CSV cases below look up seed 11, iters 20 and np 8 as literal text, so changing a value
  // here means changing those cases too.
  report.settings.seed = 11;
  report.settings.objectives = {"MF_f7"};
  report.settings.iters = 20;
  report.settings.np = 8;
  report.plans = make_plans(report.settings);
  // The seed is passed again by hand; keep it equal to settings.seed, or the report would describe
  // other runs than it holds.
  report.outcome = run_experiment(report.plans, runs, 11, 1);
  report.summaries.push_back(summarise(report.outcome.records[0], 3.0));
  return report;
}

RecordedExperiment read_back(const std::string& text) {
  // CSV and JSON both come through here with no format named, so the reader has to tell them apart
  // from the text alone.
  std::istringstream in(text);
  return read_recorded(in);
}

#ifdef FRINGE_HAVE_COMPARE
// The result file of the model's runs of `report`'s settings, as --format json writes it.
std::string result_file_of(const ExperimentSettings& settings) {
  const ComparisonRequest request = prepare_comparison(settings);
  const ComparisonFrame frame = comparison_frame(request);
  // The spill needs the frame's task count up front, so the frame is built before any run is made.
  RunSpill spill(spill_folder(""), frame.tasks());
  run_comparison(request.settings, frame, [&](long long index, RunRecord&& run) {
    // A run arrives with only its flat task index; frame.place turns that into the algorithm whose
    // name it is stored under.
    spill.put(index, frame.algorithms[frame.place(index).algorithm].name, run);
  });
  std::ostringstream text;
  write_result_file(text, request.settings, frame, spill);
  return text.str();
}
#endif

TEST(Replay, NonFiniteValuesTravelThroughTheCsv) {
  Report report = made_report();
  // Only the second run is altered, after the experiment and its summary are done, so these values
  // reach the reader through the records.
  RunRecord& x = report.outcome.records[0][1];
  x.best_fitness = kNaN;
  x.best_position = {kInf, -kInf};
  std::ostringstream csv;
  write_csv(csv, report);
  const RecordedExperiment e = read_back(csv.str());
  ASSERT_EQ(e.objectives.size(), 1u);
  const RecordedRun& r = e.objectives[0].runs.at(1);
  // NaN is unequal to itself and needs isnan, while infinities compare equal, so the position can
  // be checked as a whole vector.
  EXPECT_TRUE(std::isnan(r.best_fitness));
  EXPECT_EQ(r.best_position, (std::vector<double>{kInf, -kInf}));
  EXPECT_EQ(e.seed, 11u);
}

#ifdef FRINGE_HAVE_COMPARE
TEST(Replay, ARecordedNanOrInfinityInAResultFileReplaysAsAMatch) {
  // MF_f7 on a box wide enough that every value overflows: the best stays NaN or inf.
  ExperimentSettings s = made_report().settings;
  // The bounds and their width of 2e300 are still finite doubles; it is a square such as 1e600
  // that passes the limit of about 1.8e308.
  s.lb = -1e300;
  s.ub = 1e300;
  const RecordedExperiment e = read_back(result_file_of(s));
  ASSERT_EQ(e.objectives.size(), 1u);
  ASSERT_EQ(e.objectives[0].runs.size(), 2u);
  for (const RecordedRun& r : e.objectives[0].runs) {
    EXPECT_FALSE(std::isfinite(r.best_fitness));
    // An empty list means a match. A plain == would list a difference for a NaN best even when the
    // run was re-made exactly.
    EXPECT_EQ(replay_differences(e.objectives[0], r, e.seed), std::vector<std::string>{});
  }
}

TEST(Replay, AMalformedOrOutOfRangeResultFileIsRefused) {
  const json doc = json::parse(result_file_of(made_report().settings));
  // The untouched document must read back first, so that each refusal below can be put down to its
  // one change.
  ASSERT_EQ(read_back(doc.dump()).objectives.at(0).runs.size(), 2u);
  struct JsonCase {
    const char* what;
    std::function<void(json&)> change;
  };
  // The integers sit just outside their types: 4294967300 is 2^32 + 4 and would narrow to a
  // believable np of 4, while 2147483648 is one past the largest int. The later format is computed
  // from the constant, so that case still holds when the version rises.
  const JsonCase json_cases[] = {
      {"np past int", [](json& d) { d["settings"]["np"] = 4294967300LL; }},
      {"np negative past int", [](json& d) { d["settings"]["np"] = -4294967300LL; }},
      {"run past int", [](json& d) { d["runs"][0]["run"] = 2147483648LL; }},
      {"start_state past 32 bits", [](json& d) { d["runs"][0]["start_state"] = 4294967296LL; }},
      {"seed negative", [](json& d) { d["settings"]["seed"] = -1; }},
      {"max_iter a real", [](json& d) { d["functions"][0]["ydse_max_iter"] = 20.5; }},
      {"name a number", [](json& d) { d["functions"][0]["name"] = 7; }},
      {"program a number", [](json& d) { d["program"] = 1; }},
      {"runs an object", [](json& d) { d["runs"] = json::object(); }},
      {"a run of no listed function", [](json& d) { d["runs"][0]["instance"] = 3; }},
      {"null without its reason", [](json& d) { d["runs"][0]["best_fitness"] = nullptr; }},
      {"a real as text", [](json& d) { d["functions"][0]["lower"] = "-2"; }},
      {"a later format",
       [](json& d) { d["format_version"] = fringe::formats::kResultFormatVersion + 1; }},
      {"a format that is no number", [](json& d) { d["format_version"] = "2"; }},
  };
  for (const JsonCase& c : json_cases) {
    // Each case edits a fresh copy, so changes don't pile up and hide which one was refused.
    json copy = doc;
    c.change(copy);
    EXPECT_THROW(read_back(copy.dump()), std::invalid_argument) << c.what;
  }
}
#endif

TEST(Replay, MalformedOrOutOfRangeRecordsAreRefused) {
  Report report = made_report();
  std::ostringstream csv_out;
  write_csv(csv_out, report);
  const std::string csv = csv_out.str();

  struct CsvCase {
    const char* what;
    const char* from;
    const char* to;
  };
  // 4294967304 is 2^32 + 8, so a reader that narrowed it would get the original np of 8 back and
  // notice nothing. The seed case is 2^64, one past the largest 64-bit value.
  const CsvCase csv_cases[] = {
      {"np past int", ",np,8,", ",np,4294967304,"},
      {"dim in hexadecimal", ",dim,2,", ",dim,0x2,"},
      {"iters with garbage", ",iters,20,", ",iters,20x,"},
      {"seed past 64 bits", "# setting,seed,11", "# setting,seed,18446744073709551616"},
      {"budget empty-looking", ",budget,,", ",budget, ,"},
  };
  for (const CsvCase& c : csv_cases) {
    std::string copy = csv;
    const std::size_t at = copy.find(c.from);
    // If the CSV layout changes, this stops the test with the case's name, before replace is
    // called with npos and throws std::out_of_range.
    ASSERT_NE(at, std::string::npos) << c.what;
    copy.replace(at, std::strlen(c.from), c.to);
    EXPECT_THROW(read_back(copy), std::invalid_argument) << c.what;
  }
  // A run index past int in the records.
  std::string copy = csv;
  // The leading newline ties the match to the start of a record line, and the last field matched
  // is the run index, here 1.
  const std::size_t line = copy.find("\nMF_f7,2,0,1,");
  ASSERT_NE(line, std::string::npos);
  copy.replace(line, std::strlen("\nMF_f7,2,0,1,"), "\nMF_f7,2,0,2147483648,");
  EXPECT_THROW(read_back(copy), std::invalid_argument);
  EXPECT_THROW(read_back(""), std::invalid_argument);
  // The JSON lacks its closing brace. nlohmann's own parse error is not a std::invalid_argument,
  // so the reader has to report broken JSON as one itself.
  EXPECT_THROW(read_back("{\"program\": \"fringe\""), std::invalid_argument);
}

}  // namespace
