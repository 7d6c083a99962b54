// What the tool writes: numbers, tables, CSV and JSON.
#include <cstdlib>
#include <fringe/objectives.hpp>
#include <fringe/problem.hpp>
#include <nlohmann/json.hpp>
#include <sstream>

#include "experiment/number_format.hpp"
#include "formats/output.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::experiment;
using namespace fringe::formats;
using namespace fringe::test;

TEST(Output, SeventeenDigitsReadBackAsTheSameDouble) {
  const double values[] = {0.1, 1.0 / 3.0, 3.0000000038924051, 5e-324, -1.7976931348623157e308,
                           -0.0};
  for (const double v : values) {
    const std::string text = real17(v);
    EXPECT_TRUE(same_bits(std::strtod(text.c_str(), nullptr), v)) << text;
  }
  EXPECT_EQ(real17(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(real17(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(real17(kNaN), "nan");
}

}  // namespace

namespace {

// A report made by hand: two objectives, runs with non-finite values in every place a real
// goes (best, error, one coordinate), optional settings given and not.
Report hand_made_report(int runs_per_objective) {
  Report report;
  ExperimentSettings& s = report.settings;
  s.command = "campaign";
  s.arguments = {"campaign", "--objectives", "MF_f7, UV_f14", "--out", "caf\xc3\xa9 \"x\".json"};
  s.objectives = {"MF_f7", "UV_f14"};
  s.runs = runs_per_objective;
  s.lb = -2.5;
  s.budget = 123;
  s.seed = std::numeric_limits<std::uint64_t>::max();
  report.outcome.wall_seconds = 0.25;
  report.outcome.jobs = 3;
  for (const char* name : {"MF_f7", "UV_f14"}) {
    ObjectivePlan plan;
    plan.problem = std::make_shared<const Problem>(name, find_objective(name).coordinates);
    plan.settings.Dim = plan.problem->n();
    plan.settings.LB = -2.5;
    plan.settings.UB = plan.problem->upper();
    plan.settings.budget = 123;
    plan.settings.target = -std::numeric_limits<double>::infinity();
    std::vector<RunRecord> records;
    for (int k = 0; k < runs_per_objective; ++k) {
      RunRecord r;
      r.run = k;
      r.start_state = 4000000000u + static_cast<std::uint32_t>(k);
      r.result.best_position.assign(static_cast<std::size_t>(plan.settings.Dim), 0.1 * k - 0.0);
      if (k % 3 == 1) r.result.best_position[1] = std::numeric_limits<double>::infinity();
      r.result.best_fitness = k % 3 == 2 ? kNaN : 3.0000000038924051 + k;
      r.result.evaluations = 120 + k;
      if (k % 2 == 0) r.result.target_evaluations = 60 + k;
      r.result.stop = k % 2 == 0 ? StopReason::target : StopReason::budget;
      records.push_back(std::move(r));
    }
    report.summaries.push_back(summarise(records, plan.problem->minimum()));
    report.outcome.records.push_back(std::move(records));
    report.outcome.run_seconds.push_back(1.0 / 3.0);
    report.plans.push_back(std::move(plan));
  }
  return report;
}

// The streamed document is what nlohmann's dump(2) makes of it, byte for byte: what files
// written before the writer streamed held. Non-finite reals are null with the reason beside.
TEST(Output, JsonIsTheSerializersLayoutWithNonFiniteValuesBeside) {
  for (const int runs : {1, 5}) {
    std::ostringstream out;
    write_json(out, hand_made_report(runs));
    const std::string text = out.str();
    const auto doc = nlohmann::ordered_json::parse(text);
    ASSERT_EQ(doc.dump(2) + "\n", text);
    EXPECT_EQ(doc["settings"]["dim"], nullptr);
    EXPECT_TRUE(doc["objectives"][1]["summary"]["success_rate"].is_number_float());
    EXPECT_TRUE(doc["settings"]["lb"].is_number_float());
    EXPECT_EQ(doc["settings"]["seed"], std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(doc["arguments"][4], "caf\xc3\xa9 \"x\".json");
    const auto& first = doc["objectives"][0];
    EXPECT_EQ(first["settings"]["target"], nullptr);
    EXPECT_EQ(first["settings"]["target_nonfinite"], "-inf");
    ASSERT_EQ(first["runs"].size(), static_cast<std::size_t>(runs));
    for (const auto& run : first["runs"]) {
      const int k = run["run"];
      EXPECT_EQ(run.contains("best_fitness_nonfinite"), k % 3 == 2);
      EXPECT_EQ(run.contains("best_position_nonfinite"), k % 3 == 1);
      EXPECT_EQ(run["target_evaluations"].is_null(), k % 2 == 1);
      // Reals stay reals ("3.0", not "3"), which a parse and dump alone would not show.
      EXPECT_TRUE(run["best_position"][0].is_number_float());
      EXPECT_TRUE(run["evaluations"].is_number_integer());
    }
    if (runs == 5) {
      const auto& run1 = first["runs"][1];
      EXPECT_EQ(run1["best_position"][1], nullptr);
      EXPECT_EQ(run1["best_position_nonfinite"], nlohmann::ordered_json({{"1", "inf"}}));
      EXPECT_EQ(first["runs"][2]["error_nonfinite"], "nan");
    }
  }
}

// Counts what a stream is handed, keeping none of it.
class Measure : public std::streambuf {
 public:
  std::size_t total = 0, largest = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    total += static_cast<std::size_t>(n);
    largest = std::max(largest, static_cast<std::size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    ++total;
    return traits_type::not_eof(c);
  }
};

// JSON goes out as it is made: the largest piece held before the stream gets it does not
// grow with the runs (the whole document of 20,000 runs is several MB).
TEST(Output, JsonIsWrittenAsItGoes) {
  for (const int runs : {2000, 20000}) {
    Measure measure;
    std::ostream out(&measure);
    write_json(out, hand_made_report(runs));
    EXPECT_GT(measure.total, static_cast<std::size_t>(runs) * 300);
    EXPECT_LT(measure.largest, std::size_t{1} << 17) << runs << " runs";
  }
}

// A command line that is not UTF-8 is refused before anything reaches the stream.
TEST(Output, JsonWithTextThatIsNotUtf8WritesNothing) {
  Report report = hand_made_report(2);
  report.settings.arguments.push_back("bad\xff");
  std::ostringstream out;
  EXPECT_THROW(write_json(out, report), nlohmann::json::type_error);
  EXPECT_TRUE(out.str().empty());
}

}  // namespace
