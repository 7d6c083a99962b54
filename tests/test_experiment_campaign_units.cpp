// A campaign's units and their one-line records: every number of a run survives the trip
// through a journal or a shard file bit for bit, damaged lines are refused, and the command
// line recorded leaves out how the job was run.
#include <limits>
#include <map>

#include "experiment/campaign_units.hpp"
#include "support.hpp"

namespace {

using namespace fringe::experiment;
using fringe::test::same_bits;

TEST(CampaignUnits, ListEveryRunOfEveryPlanInOutputOrder) {
  const auto units = campaign_units(3, 4);
  ASSERT_EQ(units.size(), 12u);
  for (std::size_t u = 0; u < units.size(); ++u) {
    EXPECT_EQ(units[u].plan, u / 4);
    EXPECT_EQ(units[u].run, static_cast<int>(u % 4));
  }
  EXPECT_TRUE(campaign_units(0, 5).empty());
}

TEST(CampaignRecord, RoundTripsEveryFieldBitForBit) {
  const double inf = std::numeric_limits<double>::infinity();
  RunRecord a;
  a.run = 7;
  a.start_state = 4294967295u;
  a.result.best_position = {-0.0, 1e-310, -inf, fringe::test::kNaN, 0.1};
  a.result.best_fitness = -inf;
  a.result.evaluations = 123456789012LL;
  a.result.repaired = 42;
  a.result.iterations = 999;
  a.result.stop = fringe::StopReason::target;
  a.result.target_evaluations = 77;
  a.at_checkpoints = {fringe::test::kNaN, 3.0000000042, 3};
  RunRecord b;
  b.run = 0;
  b.result.best_fitness = 5e-324;
  b.result.stop = fringe::StopReason::budget;

  for (const RunRecord* r : {&a, &b}) {
    const std::string line = encode_record(*r, 0.125);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    double seconds = 0;
    const RunRecord back = decode_record(line, r->run, seconds);
    EXPECT_EQ(seconds, 0.125);
    EXPECT_EQ(back.run, r->run);
    EXPECT_EQ(back.start_state, r->start_state);
    EXPECT_TRUE(same_bits(back.result.best_fitness, r->result.best_fitness));
    EXPECT_EQ(back.result.evaluations, r->result.evaluations);
    EXPECT_EQ(back.result.repaired, r->result.repaired);
    EXPECT_EQ(back.result.iterations, r->result.iterations);
    EXPECT_EQ(back.result.stop, r->result.stop);
    EXPECT_EQ(back.result.target_evaluations, r->result.target_evaluations);
    ASSERT_EQ(back.result.best_position.size(), r->result.best_position.size());
    for (std::size_t i = 0; i < r->result.best_position.size(); ++i) {
      EXPECT_TRUE(same_bits(back.result.best_position[i], r->result.best_position[i])) << i;
    }
    ASSERT_EQ(back.at_checkpoints.size(), r->at_checkpoints.size());
    for (std::size_t i = 0; i < r->at_checkpoints.size(); ++i) {
      EXPECT_TRUE(same_bits(back.at_checkpoints[i], r->at_checkpoints[i])) << i;
    }
  }
}

TEST(CampaignRecord, RefusesDamagedLines) {
  RunRecord r;
  r.result.best_position = {1.0, 2.0};
  const std::string good = encode_record(r, 1.0);
  const std::string cases[] = {
      "",
      good.substr(0, good.size() - 3),                         // torn inside the last real
      good + " 00",                                            // a word too many
      "x" + good,                                              // start state not a number
      good.substr(0, good.find(" iterations")) + " stalled" +  // unknown stop
          good.substr(good.find(" iterations") + 11),
  };
  for (const std::string& line : cases) {
    double seconds = 0;
    EXPECT_THROW(decode_record(line, 0, seconds), std::invalid_argument) << line;
  }
}

TEST(CampaignAlgorithmRun, RoundTripsEveryFieldBitForBit) {
  const double inf = std::numeric_limits<double>::infinity();
  AlgorithmRun a;
  a.run = 11;
  a.seed = 18446744073709551615ull;
  a.repaired = 314;
  a.iterations = 27;
  a.target_evaluations = 4321;
  a.record.algorithm = "de";
  a.record.description = "DE: Differential Evolution";  // spaces, a colon
  a.record.parameters = {{"F", "0.8"}, {"", ""}, {"odd \t\n key", "caf\xc3\xa9"}};
  a.record.pagmo_version = "2.19.1";
  a.record.evaluations = 123456789012LL;
  a.record.best_value = -0.0;
  a.record.best_position = {1e-310, -inf, fringe::test::kNaN, 0.1};
  a.record.trace = {{1, inf}, {7, 5e-324}, {900, fringe::test::kNaN}};
  a.record.target_hits = {std::nullopt, 77, 0};
  a.record.stop = fringe::StopReason::target;
  AlgorithmRun b;  // nothing set: empty texts and lists, no target reached
  b.record.best_value = inf;
  b.record.stop = fringe::StopReason::iterations;

  for (const AlgorithmRun* r : {&a, &b}) {
    const std::string line = encode_algorithm_run(*r);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const AlgorithmRun back = decode_algorithm_run(line);
    EXPECT_EQ(back.run, r->run);
    EXPECT_EQ(back.seed, r->seed);
    EXPECT_EQ(back.repaired, r->repaired);
    EXPECT_EQ(back.iterations, r->iterations);
    EXPECT_EQ(back.target_evaluations, r->target_evaluations);
    EXPECT_EQ(back.record.algorithm, r->record.algorithm);
    EXPECT_EQ(back.record.description, r->record.description);
    EXPECT_EQ(back.record.parameters, r->record.parameters);
    EXPECT_EQ(back.record.pagmo_version, r->record.pagmo_version);
    EXPECT_EQ(back.record.evaluations, r->record.evaluations);
    EXPECT_TRUE(same_bits(back.record.best_value, r->record.best_value));
    ASSERT_EQ(back.record.best_position.size(), r->record.best_position.size());
    for (std::size_t i = 0; i < r->record.best_position.size(); ++i) {
      EXPECT_TRUE(same_bits(back.record.best_position[i], r->record.best_position[i])) << i;
    }
    ASSERT_EQ(back.record.trace.size(), r->record.trace.size());
    for (std::size_t i = 0; i < r->record.trace.size(); ++i) {
      EXPECT_EQ(back.record.trace[i].evaluation, r->record.trace[i].evaluation) << i;
      EXPECT_TRUE(same_bits(back.record.trace[i].best, r->record.trace[i].best)) << i;
    }
    EXPECT_EQ(back.record.target_hits, r->record.target_hits);
    EXPECT_EQ(back.record.stop, r->record.stop);
    EXPECT_EQ(encode_algorithm_run(back), line);
  }
  // A stop at the targets is written as the results' JSON says it; the journals and shards
  // of earlier versions said "targets", and still resume and merge.
  const std::string line = encode_algorithm_run(a);
  ASSERT_TRUE(line.ends_with(" target")) << line;
  const AlgorithmRun old = decode_algorithm_run(line + "s");
  EXPECT_EQ(old.record.stop, fringe::StopReason::target);
  EXPECT_EQ(encode_algorithm_run(old), line);
}

TEST(CampaignAlgorithmRun, RefusesDamagedLines) {
  AlgorithmRun r;
  r.record.algorithm = "random";
  r.record.best_position = {1.0, 2.0};
  r.record.trace = {{3, 2.5}};
  const std::string good = encode_algorithm_run(r);
  const std::string cases[] = {
      "",
      good.substr(0, good.size() - 3),               // torn inside the stop
      good + " 00",                                  // a word too many
      "x" + good,                                    // run not a number
      good.substr(0, good.rfind(' ')) + " stalled",  // unknown stop
      [&] {                                          // the algorithm's text with an odd digit
        std::string s = good;
        return s.replace(s.find(" t72"), 4, " t7");
      }(),
      [&] {  // a trace real of 15 digits
        std::string s = good;
        return s.replace(s.find("4004000000000000"), 16, "400400000000000");
      }(),
  };
  for (const std::string& line : cases) {
    SCOPED_TRACE(line);
    EXPECT_THROW(decode_algorithm_run(line), std::invalid_argument);
  }
}

TEST(CampaignArguments, LeaveOutHowTheJobWasRun) {
  const struct {
    std::vector<std::string> given, recorded;
  } cases[] = {
      {{"campaign", "--runs", "3", "--checkpoint", "j", "--resume", "--out", "o.json"},
       {"campaign", "--runs", "3", "--out", "o.json"}},
      {{"campaign", "--shard", "2/4", "--out", "s2"}, {"campaign", "--out", "s2"}},
      {{"campaign", "--shard=1/2", "--checkpoint=j", "--np", "8"}, {"campaign", "--np", "8"}},
      {{"campaign", "--jobs", "4"}, {"campaign", "--jobs", "4"}},
  };
  for (const auto& c : cases) EXPECT_EQ(recorded_arguments(c.given), c.recorded);
}

// A message shows the recorded settings as a person reads them, whatever their record keeps.
TEST(CampaignSettings, AreShownAsTyped) {
  ExperimentSettings s;
  s.command = "campaign";
  s.objectives = {"sphere"};
  s.budget_per_n = 1000000000000000000LL;
  s.target = 0.1;
  s.ladder = std::vector<double>{0.1, 2.5e-3, 1e-8};
  std::map<std::string, std::string> shown;
  for (const auto& [field, value] : record_settings(s)) shown[field] = setting_text(field, value);
  EXPECT_EQ(shown["budget"], "1e18n");
  EXPECT_EQ(shown["target"], "0.1");
  EXPECT_EQ(shown["tol"], "1e-8");
  EXPECT_EQ(shown["lb"], "none");
  EXPECT_EQ(shown["runs"], "30");
#ifdef FRINGE_HAVE_COMPARE
  EXPECT_EQ(shown["ladder"], "0.1,0.0025,1e-8");
  s.ladder.reset();
  s.algorithms = {"ydse", "random"};
  shown.clear();
  for (const auto& [field, value] : record_settings(s)) shown[field] = setting_text(field, value);
  EXPECT_EQ(shown["ladder"], "COCO's 51 (1e2 ... 1e-8)");
#endif
  // What is not of its field's form is shown as recorded.
  EXPECT_EQ(setting_text("ladder", "3ff0,zz"), "3ff0,zz");
  EXPECT_EQ(setting_text("budget", "12x"), "12x");
  EXPECT_EQ(setting_text("budget", "20000"), "20000");
  EXPECT_EQ(setting_text("instances", "0-0,bbob:1-5;71-80"), "0-0 (bbob functions: 1-5;71-80)");
  EXPECT_EQ(setting_text("instances", "1-5;71-80"), "1-5;71-80");
}

TEST(CampaignSettings, TheFingerprintFollowsWhatDecidesTheRecords) {
  ExperimentSettings a;
  a.command = "campaign";
  a.objectives = {"MF_f7", "UF_f1"};
  ExperimentSettings b = a;
  b.jobs = 9;
  b.out = "elsewhere.json";
  b.checkpoint = "j";
  EXPECT_EQ(record_settings(a), record_settings(b));
  for (auto change : std::vector<void (*)(ExperimentSettings&)>{
           [](ExperimentSettings& s) { s.runs = 31; }, [](ExperimentSettings& s) { s.seed = 2; },
           [](ExperimentSettings& s) {
             s.objectives = {"UF_f1", "MF_f7"};
           },
           [](ExperimentSettings& s) { s.budget = 1000; },
           [](ExperimentSettings& s) { s.tol = 1e-9; },
           [](ExperimentSettings& s) { s.history = "h.csv"; }}) {
    ExperimentSettings c = a;
    change(c);
    EXPECT_NE(record_settings(c), record_settings(a));
  }
  // A list of bbob functions and others: the year's set and the others' range, both.
  ExperimentSettings m = a;
  m.objectives = {"bbob_f1", "sphere"};
  m.year = 2018;
  m.instance_set = {1, 2, 3};
  for (auto change : std::vector<void (*)(ExperimentSettings&)>{
           [](ExperimentSettings& s) { s.instance_last = 15; },
           [](ExperimentSettings& s) {
             s.instance_set = {4, 5};
           }}) {
    ExperimentSettings c = m;
    change(c);
    EXPECT_NE(record_settings(c), record_settings(m));
  }
#ifdef FRINGE_HAVE_COMPARE
  // The comparison's algorithms and ladder are in it too.
  for (auto change : std::vector<void (*)(ExperimentSettings&)>{
           [](ExperimentSettings& s) {
             s.algorithms = {"ydse", "random"};
           },
           [](ExperimentSettings& s) {
             s.ladder = std::vector<double>{1e-2, 1e-8};
           },
           [](ExperimentSettings& s) { s.format = "iohprofiler"; }}) {
    ExperimentSettings c = a;
    change(c);
    EXPECT_NE(record_settings(c), record_settings(a));
  }
  ExperimentSettings d = a;
  d.algorithms = {"ydse", "random"};
  for (auto change : std::vector<void (*)(ExperimentSettings&)>{
           [](ExperimentSettings& s) {
             s.algorithms = {"random", "ydse"};
           },
           [](ExperimentSettings& s) { s.ladder = std::vector<double>{1e-2}; }}) {
    ExperimentSettings c = d;
    change(c);
    EXPECT_NE(record_settings(c), record_settings(d));
  }
  // --algorithm ydse is what --targets alone runs.
  ExperimentSettings e = a, f = a;
  e.ladder = f.ladder = std::vector<double>{1e-3};
  f.algorithms = {"ydse"};
  EXPECT_EQ(record_settings(e), record_settings(f));
#endif
}

}  // namespace
