// A campaign's units and their one-line records: every number of a run survives the trip
// through a journal or a shard file bit for bit, damaged lines are refused, and the command
// line recorded leaves out how the job was run.
#include <limits>
#include <map>

#include "experiment/campaign_units.hpp"
#include "experiment/history.hpp"
#include "experiment/number_format.hpp"
#include "experiment/record_words.hpp"
#include "support.hpp"

namespace {

using namespace fringe::experiment;
using fringe::test::same_bits;

// Units are numbered with the run moving fastest: with 4 runs a plan, unit 5 is plan 1 (5 / 4),
// run 1 (5 % 4). Anything that picks units by index depends on this order.
TEST(CampaignUnits, ListEveryRunOfEveryPlanInOutputOrder) {
  const auto units = campaign_units(3, 4);
  ASSERT_EQ(units.size(), 12u);
  for (std::size_t u = 0; u < units.size(); ++u) {
    EXPECT_EQ(units[u].plan, u / 4);
    EXPECT_EQ(units[u].run, static_cast<int>(u % 4));
  }
  // Having no plans is not an error: it gives an empty list even though 5 runs were asked for.
  EXPECT_TRUE(campaign_units(0, 5).empty());
}

void expect_same_run(const RunRecord& back, const RunRecord& r) {
  EXPECT_EQ(back.run, r.run);
  EXPECT_EQ(back.seed, r.seed);
  EXPECT_EQ(back.end_state, r.end_state);
  EXPECT_TRUE(same_bits(back.best_fitness, r.best_fitness));
  EXPECT_EQ(back.evaluations, r.evaluations);
  EXPECT_EQ(back.target_evaluations, r.target_evaluations);
  EXPECT_EQ(back.repaired, r.repaired);
  EXPECT_EQ(back.iterations, r.iterations);
  EXPECT_EQ(back.stop, r.stop);
  ASSERT_EQ(back.best_position.size(), r.best_position.size());
  for (std::size_t i = 0; i < r.best_position.size(); ++i) {
    EXPECT_TRUE(same_bits(back.best_position[i], r.best_position[i])) << i;
  }
  ASSERT_EQ(back.trace.size(), r.trace.size());
  for (std::size_t i = 0; i < r.trace.size(); ++i) {
    EXPECT_EQ(back.trace[i].evaluation, r.trace[i].evaluation) << i;
    EXPECT_TRUE(same_bits(back.trace[i].best, r.trace[i].best)) << i;
  }
  EXPECT_EQ(back.parameters, r.parameters);
}

TEST(CampaignRecord, RoundTripsEveryFieldBitForBit) {
  const double inf = std::numeric_limits<double>::infinity();
  RunRecord model;  // the model's run with its steps at the checkpoints
  model.run = 7;
  model.seed = 4294967295u;
  model.end_state = 12;
  model.best_position = {-0.0, 1e-310, -inf, fringe::test::kNaN, 0.1};
  model.best_fitness = -inf;
  model.evaluations = 123456789012LL;
  model.repaired = 42;
  model.iterations = 999;
  model.stop = fringe::StopReason::target;
  model.target_evaluations = 77;
  model.trace = {{30, -fringe::test::kNaN}, {60, 3.0000000042}, {123456789012LL, 3}};
  RunRecord other;  // another algorithm's, with the parameters it states
  other.run = 11;
  other.seed = 18446744073709551615ull;
  other.best_fitness = -0.0;
  other.evaluations = 900;
  other.target_evaluations = 0;
  other.best_position = {1e-310, -inf};
  other.trace = {{1, inf}, {7, 5e-324}, {900, fringe::test::kNaN}};
  other.parameters = {{"F", "0.8"}, {"", ""}, {"odd \t\n key", "caf\xc3\xa9"}};
  other.stop = fringe::StopReason::budget;
  const RunRecord empty;  // nothing set: empty lists, no target reached
  const struct {
    const char* algorithm;
    const RunRecord& record;
    double seconds;
  } cases[] = {{"ydse", model, 0.125}, {"de", other, 0}, {"a b\nc", empty, 5e-324}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.algorithm);
    const std::string line = encode_run(c.algorithm, c.record, c.seconds);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const RunLine back = decode_run(line, 99, std::vector<long long>{1, 2});
    EXPECT_EQ(back.algorithm, c.algorithm);
    EXPECT_TRUE(same_bits(back.seconds, c.seconds));
    expect_same_run(back.record, c.record);
    EXPECT_EQ(encode_run(back.algorithm, back.record, back.seconds), line);
  }
}

// Lines as the earlier formats wrote them read into the same record: the model's (its best at
// each checkpoint becomes the steps that give those values back) and a comparison's (the
// description, pagmo2's version and the hits of the targets dropped, the model's parameters
// too, the stop "targets" of still earlier lines read as "target").
TEST(CampaignRecord, ReadsTheEarlierFormats) {
  const std::vector<long long> counts{30, 60, 90, 900};
  // start, end, best, evaluations, target, repaired, iterations, stop, seconds, position,
  // the checkpoints' values (NaN of either sign, 3, 3, 1).
  const std::string model_line =
      "4294967295 12 fff0000000000000 900 77 42 29 target 3fc0000000000000 2 8000000000000000 "
      "3ff0000000000000 4 fff8000000000000 4008000000000000 4008000000000000 3ff0000000000000";
  RunRecord model;
  model.run = 5;
  model.seed = 4294967295u;
  model.end_state = 12;
  model.best_fitness = -std::numeric_limits<double>::infinity();
  model.evaluations = 900;
  model.target_evaluations = 77;
  model.repaired = 42;
  model.iterations = 29;
  model.stop = fringe::StopReason::target;
  model.best_position = {-0.0, 1};
  model.trace = {{30, -fringe::test::kNaN}, {60, 3}, {900, 1}};
  // run, seed, repaired, iterations, target, algorithm, description, parameters, pagmo2's
  // version, evaluations, best, position, trace, target hits, stop.
  const std::string de_line =
      "11 18446744073709551615 0 0 4321 t6465 t4445 1 t46 t302e38 t322e31382e30 900 "
      "8000000000000000 1 3ff0000000000000 2 1 7ff0000000000000 7 0000000000000001 2 4321 - "
      "targets";
  RunRecord de;
  de.run = 11;
  de.seed = 18446744073709551615ull;
  de.target_evaluations = 4321;
  de.parameters = {{"F", "0.8"}};
  de.evaluations = 900;
  de.best_fitness = -0.0;
  de.best_position = {1};
  de.trace = {{1, std::numeric_limits<double>::infinity()}, {7, 5e-324}};
  de.stop = fringe::StopReason::target;
  const std::string ydse_line =
      "2 2087475943 517 29 - t79647365 t59 1 t4e50 t3330 t 600 3f903fc36439e18b 1 "
      "400adcf304417d4c 1 11 3fe23ba5096faac8 1 - iterations";
  RunRecord ydse;
  ydse.run = 2;
  ydse.seed = 2087475943;
  ydse.repaired = 517;
  ydse.iterations = 29;
  ydse.evaluations = 600;
  ydse.best_fitness = 0x1.03fc36439e18bp-6;
  ydse.best_position = {0x1.adcf304417d4cp+1};
  ydse.trace = {{11, 0x1.23ba5096faac8p-1}};
  ydse.stop = fringe::StopReason::iterations;
  const struct {
    const std::string& line;
    const char* algorithm;
    const RunRecord& record;
    double seconds;
  } cases[] = {
      {model_line, "ydse", model, 0.125}, {de_line, "de", de, 0}, {ydse_line, "ydse", ydse, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const RunLine back = decode_run(c.line, 5, counts);
    EXPECT_EQ(back.algorithm, c.algorithm);
    EXPECT_TRUE(same_bits(back.seconds, c.seconds));
    expect_same_run(back.record, c.record);
  }
  const std::vector<double> at =
      best_at_checkpoints(decode_run(model_line, 5, counts).record.trace, 900, counts);
  const double want[] = {-fringe::test::kNaN, 3, 3, 1};
  for (std::size_t i = 0; i < at.size(); ++i) EXPECT_TRUE(same_bits(at[i], want[i])) << i;
  // A model's line of other checkpoints than the campaign's is not its run.
  EXPECT_THROW(decode_run(model_line, 5, std::vector<long long>{30, 900}), std::invalid_argument);
}

// A record's words: the forms written (16 hex digits of a real, digits of a count) and every
// other spelling the readers have taken (either case, leading zeros, a sign, any white space
// before), each word whole, in its type's range, or refused.
TEST(CampaignRecord, WordsAreReadWholeInTheirTypesRange) {
  enum Kind { real, u32, i32, u64, i64 };
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::string_view text;
    Kind kind;
    std::string read;  // the value read (a real's as its shortest text), empty: refused
    std::string then = "";  // the next word, after the one read
  } cases[] = {
      {"3ff0000000000000", real, "1"},
      {" \t3FF0000000000000\nnext", real, "1", "next"},
      {"bff8000000000000 x", real, "-1.5", "x"},
      {"7ff0000000000000", real, std::to_string(inf)},
      {"3ff000000000000", real, ""},   // 15 digits
      {"3ff00000000000000", real, ""},  // 17
      {"3ff000000000000g", real, ""},
      {"3ff0000000000000x", real, ""},  // no space after the sixteenth
      {"", real, ""},
      {"4294967295", u32, "4294967295"},
      {"4294967296", u32, ""},
      {"0007 8", u32, "7", "8"},
      {"-1", u32, ""},
      {"12a", u32, ""},
      {"2147483647", i32, "2147483647"},
      {"2147483648", i32, ""},
      {"-2147483648", i32, "-2147483648"},
      {"999999999999999999", u64, "999999999999999999"},  // the most digits of one pass
      {"18446744073709551615", u64, "18446744073709551615"},
      {"18446744073709551616", u64, ""},
      {"00000000000000000000000000001", u64, "1"},
      {"9223372036854775807", i64, "9223372036854775807"},
      {"9223372036854775808", i64, ""},
      {"+5", i64, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    Words w(c.text);
    const auto read = [&]() -> std::string {
      switch (c.kind) {
        case real: {
          const double v = w.real("x");
          return std::isinf(v) ? std::to_string(v) : shortest_text(v);
        }
        case u32: return std::to_string(w.whole<std::uint32_t>("x"));
        case i32: return std::to_string(w.whole<std::int32_t>("x"));
        case u64: return std::to_string(w.whole<std::uint64_t>("x"));
        case i64: return std::to_string(w.whole<std::int64_t>("x"));
      }
      return "";
    };
    if (c.read.empty()) {
      EXPECT_THROW(read(), std::invalid_argument);
      continue;
    }
    EXPECT_EQ(read(), c.read);
    if (!c.then.empty()) {
      EXPECT_EQ(w.word("next"), c.then);
    } else {
      EXPECT_NO_THROW(w.end());
    }
  }
}

TEST(CampaignRecord, RefusesDamagedLines) {
  RunRecord r;
  r.best_position = {1.0, 2.0};
  r.trace = {{3, 2.5}};
  r.parameters = {{"k", "v"}};
  const std::string good = encode_run("random", r, 1.0);
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    return s.replace(s.find(from), from.size(), to);
  };
  const std::string cases[] = {
      "",
      good.substr(0, good.size() - 3),                  // torn inside the last text
      good + " 00",                                     // a word too many
      replaced("r3 ", "r3 x"),                          // the algorithm not a text
      replaced(" t72", " t7"),                          // the algorithm's text with an odd digit
      replaced(" iterations ", " stalled "),            // unknown stop
      replaced("4004000000000000", "400400000000000"),  // a trace real of 15 digits
      replaced("r3 ", "r4 "),                           // a later format
      replaced("r3 ", "x3 "),                           // no format at all
  };
  for (const std::string& line : cases) {
    SCOPED_TRACE(line);
    EXPECT_THROW(decode_run(line, 0, {}), std::invalid_argument);
  }
}

// --checkpoint, --resume and --shard are dropped, whether the value follows as its own word or
// after "=". --resume takes no value, so the --out behind it must survive. --jobs is still
// recorded, although record_settings ignores it.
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
           [](ExperimentSettings& s) { s.history = "h.csv"; },
           [](ExperimentSettings& s) { s.origin_check = true; }}) {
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
