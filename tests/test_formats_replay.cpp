// Reading back the tool's CSV and JSON outputs, and re-making a recorded run.
#include <fringe/objectives.hpp>
#include <nlohmann/json.hpp>

#include "experiment/seed_mix.hpp"
#include "formats/output.hpp"
#include "formats/replay.hpp"
#include "tests/support.hpp"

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
  report.settings.seed = 11;
  report.settings.objectives = {"MF_f7"};
  report.settings.iters = 20;
  report.settings.np = 8;
  report.plans = make_plans(report.settings);
  report.outcome = run_experiment(report.plans, runs, 11, 1);
  report.summaries.push_back(summarise(report.outcome.records[0], 3.0));
  return report;
}

RecordedExperiment read_back(const std::string& text) {
  std::istringstream in(text);
  return read_recorded(in);
}

TEST(Replay, NonFiniteValuesTravelThroughBothFormatsAndNoNumberIsAString) {
  Report report = made_report();
  RunResult& x = report.outcome.records[0][1].result;
  x.best_fitness = kNaN;
  x.best_position = {kInf, -kInf};
  std::ostringstream csv, js;
  write_csv(csv, report);
  write_json(js, report);

  const json doc = json::parse(js.str());
  const json& run = doc["objectives"][0]["runs"][1];
  EXPECT_TRUE(run["best_fitness"].is_null());
  EXPECT_EQ(run["best_fitness_nonfinite"], "nan");
  EXPECT_EQ(run["best_position"], json::parse("[null, null]"));
  EXPECT_EQ(run["best_position_nonfinite"], json::parse(R"({"0": "inf", "1": "-inf"})"));
  std::function<void(const json&)> no_numeric_strings = [&](const json& v) {
    if (v.is_string()) {
      const std::string t = v.get<std::string>();
      EXPECT_FALSE(t == "inf" || t == "-inf" || t == "nan") << "a number as a string";
    }
    if (v.is_structured()) {
      for (const auto& [key, item] : v.items()) {
        if (key.find("_nonfinite") == std::string::npos) no_numeric_strings(item);
      }
    }
  };
  no_numeric_strings(doc);

  for (const std::string& text : {csv.str(), js.str()}) {
    const RecordedExperiment e = read_back(text);
    ASSERT_EQ(e.objectives.size(), 1u);
    const RecordedRun& r = e.objectives[0].runs.at(1);
    EXPECT_TRUE(std::isnan(r.best_fitness));
    EXPECT_EQ(r.best_position, (std::vector<double>{kInf, -kInf}));
    EXPECT_EQ(e.seed, 11u);
  }
}

TEST(Replay, ARecordedNanReplaysAsAMatch) {
  // MF_f7 on a box wide enough that every value overflows: the best stays NaN or inf.
  Report report = made_report();
  report.plans[0].settings.LB = -1e300;
  report.plans[0].settings.UB = 1e300;
  report.outcome = run_experiment(report.plans, 2, 11, 1);
  report.summaries = {summarise(report.outcome.records[0], 3.0)};
  std::ostringstream js;
  write_json(js, report);
  const RecordedExperiment e = read_back(js.str());
  for (const RecordedRun& r : e.objectives[0].runs) {
    EXPECT_FALSE(std::isfinite(r.best_fitness));
    EXPECT_EQ(replay_differences(e.objectives[0], r, e.seed), std::vector<std::string>{});
  }
}

TEST(Replay, MalformedOrOutOfRangeRecordsAreRefused) {
  Report report = made_report();
  std::ostringstream csv_out, json_out;
  write_csv(csv_out, report);
  write_json(json_out, report);
  const std::string csv = csv_out.str();
  const json doc = json::parse(json_out.str());

  struct JsonCase {
    const char* what;
    std::function<void(json&)> change;
  };
  const JsonCase json_cases[] = {
      {"np past int", [](json& d) { d["objectives"][0]["settings"]["np"] = 4294967300LL; }},
      {"np negative past int",
       [](json& d) { d["objectives"][0]["settings"]["np"] = -4294967300LL; }},
      {"run past int", [](json& d) { d["objectives"][0]["runs"][0]["run"] = 2147483648LL; }},
      {"start_state past 32 bits",
       [](json& d) { d["objectives"][0]["runs"][0]["start_state"] = 4294967296LL; }},
      {"seed negative", [](json& d) { d["settings"]["seed"] = -1; }},
      {"iters a real", [](json& d) { d["objectives"][0]["settings"]["iters"] = 20.5; }},
      {"name a number", [](json& d) { d["objectives"][0]["name"] = 7; }},
      {"program a number", [](json& d) { d["program"] = 1; }},
      {"runs an object", [](json& d) { d["objectives"][0]["runs"] = json::object(); }},
      {"null without its reason",
       [](json& d) { d["objectives"][0]["runs"][0]["best_fitness"] = nullptr; }},
      {"a real as text", [](json& d) { d["objectives"][0]["settings"]["lb"] = "-2"; }},
  };
  for (const JsonCase& c : json_cases) {
    json copy = doc;
    c.change(copy);
    EXPECT_THROW(read_back(copy.dump()), std::invalid_argument) << c.what;
  }

  struct CsvCase {
    const char* what;
    const char* from;
    const char* to;
  };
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
    ASSERT_NE(at, std::string::npos) << c.what;
    copy.replace(at, std::strlen(c.from), c.to);
    EXPECT_THROW(read_back(copy), std::invalid_argument) << c.what;
  }
  // A run index past int in the records.
  std::string copy = csv;
  const std::size_t line = copy.find("\nMF_f7,2,0,1,");
  ASSERT_NE(line, std::string::npos);
  copy.replace(line, std::strlen("\nMF_f7,2,0,1,"), "\nMF_f7,2,0,2147483648,");
  EXPECT_THROW(read_back(copy), std::invalid_argument);
  EXPECT_THROW(read_back(""), std::invalid_argument);
  EXPECT_THROW(read_back("{\"program\": \"fringe\""), std::invalid_argument);
}

}  // namespace
