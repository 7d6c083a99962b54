// Options as typed read into an experiment's settings (set_option, read_experiment): the
// settings each spelling gives, and the one line each refusal says, as the tool and the
// Python module both get them.
#include <functional>
#include <string>
#include <vector>

#include "experiment/experiment_options.hpp"
#include "experiment/usage.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::experiment;

using Line = std::vector<std::string>;

// `line` as typed: the command ("run" with its objective, or "campaign"), then each option's
// long name and, but for a flag, its value; read with 3 threads by default.
ExperimentSettings read(const Line& line) {
  TypedExperiment typed;
  typed.command = line.at(0);
  std::size_t i = 1;
  if (typed.command == "run") typed.objective = line.at(i++);
  while (i < line.size()) {
    const std::string& name = line[i++];
    const bool flag = name == "--quiet" || name == "--origin-check" || name == "--resume";
    set_option(typed, name, flag ? "true" : line.at(i++));
  }
  return read_experiment(typed, line, 3);
}

// The UsageError read() throws, or "" when it accepts.
std::string refusal(const Line& line) {
  try {
    read(line);
  } catch (const UsageError& e) {
    return e.what();
  }
  return "";
}

TEST(ExperimentOptions, EachSpellingGivesItsSettings) {
  using Expect = std::function<void(const ExperimentSettings&)>;
  const std::pair<Line, Expect> cases[] = {
      {{"run", "MF_f7"},
       [](const ExperimentSettings& s) {
         EXPECT_EQ(s.command, "run");
         EXPECT_EQ(s.objectives, Line{"MF_f7"});
         EXPECT_EQ(s.runs, 30);
         EXPECT_EQ(s.iters, 1000);
         EXPECT_EQ(s.np, 30);
         EXPECT_EQ(s.seed, 1u);
         EXPECT_EQ(s.jobs, 3) << "the default given";
         EXPECT_EQ(s.tol, 1e-8);
         EXPECT_EQ(s.format, "text");
         EXPECT_EQ(s.generator, Generator::lcg);
         EXPECT_FALSE(s.budget || s.budget_per_n || s.target || s.lb || s.ub || s.dim);
         EXPECT_EQ(s.instance_first, 0);
         EXPECT_EQ(s.instance_last, 0);
         EXPECT_EQ(s.year, 0) << "not a bbob function";
       }},
      // Budgets as counts, in exponent form, and per coordinate as COCO gives them.
      {{"run", "MF_f7", "--budget", "20000"},
       [](const ExperimentSettings& s) {
         EXPECT_EQ(s.budget, 20000);
         EXPECT_FALSE(s.budget_per_n);
       }},
      {{"run", "MF_f7", "--budget", "1e5"},
       [](const ExperimentSettings& s) { EXPECT_EQ(s.budget, 100000); }},
      // The model's run constants: those named, the model's values for the rest; a value
      // named at the model's own is the default.
      {{"run", "MF_f7", "--model-constants", "L=2,I=-0.5,Delta=1e100"},
       [](const ExperimentSettings& s) {
         EXPECT_EQ(s.constants, (ModelConstants{.L = 2, .I = -0.5, .Delta = 1e100}));
       }},
      {{"campaign", "--model-constants", "Lambda=-1e-100,Int_max0=0,d=1e100"},
       [](const ExperimentSettings& s) {
         EXPECT_EQ(s.constants, (ModelConstants{.Int_max0 = 0, .d = 1e100, .Lambda = -1e-100}));
       }},
      {{"run", "MF_f7", "--model-constants", "Int_max0=1e-20,Lambda=-56"},
       [](const ExperimentSettings& s) { EXPECT_EQ(s.constants, ModelConstants{}); }},
      {{"run", "MF_f7", "--budget", "1e4n"},
       [](const ExperimentSettings& s) {
         EXPECT_EQ(s.budget_per_n, 10000);
         EXPECT_FALSE(s.budget);
       }},
      {{"run", "MF_f7", "--budget", "9223372036854775807"},
       [](const ExperimentSettings& s) { EXPECT_EQ(s.budget, 9223372036854775807LL); }},
      // The ends of each range are taken.
      {{"run", "MF_f7", "--np", "4"}, [](const ExperimentSettings& s) { EXPECT_EQ(s.np, 4); }},
      {{"run", "MF_f7", "--np", "32768"},
       [](const ExperimentSettings& s) { EXPECT_EQ(s.np, kMaxNP); }},
      {{"run", "MF_f7", "--max-iter", "1", "--runs", "10000000", "--jobs", "256"},
       [](const ExperimentSettings& s) {
         EXPECT_EQ(s.iters, kLeastMaxIter);
         EXPECT_EQ(s.runs, 10'000'000);
         EXPECT_EQ(s.jobs, 256);
       }},
      {{"run", "MF_f7", "--seed", "18446744073709551615", "--tol", "0"},
       [](const ExperimentSettings& s) {
         EXPECT_EQ(s.seed, 18446744073709551615ULL);
         EXPECT_EQ(s.tol, 0.0);
       }},
      {{"run", "MF_f7", "--lb", "-1.5", "--ub", "-1.25", "--target", "0.5"},
       [](const ExperimentSettings& s) {
         EXPECT_EQ(s.lb, -1.5);
         EXPECT_EQ(s.ub, -1.25);
         EXPECT_EQ(s.target, 0.5);
       }},
      // Problems: n, instances and the generator.
      {{"run", "rastrigin", "--dim", "7", "--instance", "4", "--generator", "mt64"},
       [](const ExperimentSettings& s) {
         EXPECT_EQ(s.dim, 7);
         EXPECT_EQ(s.instance_first, 4);
         EXPECT_EQ(s.instance_last, 4);
         EXPECT_EQ(s.generator, Generator::mt64);
       }},
      {{"campaign", "--objectives", "sphere, rastrigin", "--dims", "2,10,20", "--instances", "3-7"},
       [](const ExperimentSettings& s) {
         EXPECT_EQ(s.objectives, (Line{"sphere", "rastrigin"}));
         EXPECT_EQ(s.dims, (std::vector<int>{2, 10, 20}));
         EXPECT_EQ(s.instance_first, 3);
         EXPECT_EQ(s.instance_last, 7);
       }},
      // --origin-check runs instance 0 beside 1-15, or beside the moved instances given.
      {{"campaign", "--objectives", "sphere", "--origin-check"},
       [](const ExperimentSettings& s) {
         EXPECT_EQ(s.instance_first, 0);
         EXPECT_EQ(s.instance_last, 15);
       }},
      {{"campaign", "--objectives", "sphere", "--origin-check", "--instances", "1-3"},
       [](const ExperimentSettings& s) {
         EXPECT_EQ(s.instance_first, 0);
         EXPECT_EQ(s.instance_last, 3);
       }},
      // bbob functions alone take COCO's instances of a year, the default one or the one asked
      // for; instances asked for are kept as a range.
      {{"run", "bbob_f1"},
       [](const ExperimentSettings& s) {
         EXPECT_EQ(s.year, kBbobDefaultYear);
         EXPECT_FALSE(s.instance_set.empty());
       }},
      {{"run", "bbob_f1", "--year", "2010"},
       [](const ExperimentSettings& s) {
         EXPECT_EQ(s.year, 2010);
         EXPECT_EQ(s.instance_set,
                   (std::vector<long long>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
       }},
      {{"run", "bbob_f1", "--instances", "2-3"},
       [](const ExperimentSettings& s) {
         EXPECT_EQ(s.year, 0);
         EXPECT_TRUE(s.instance_set.empty());
         EXPECT_EQ(s.instance_first, 2);
         EXPECT_EQ(s.instance_last, 3);
       }},
      // The format: as given, else by the extension of --out in any case.
      {{"run", "MF_f7", "--out", "r.CSV"},
       [](const ExperimentSettings& s) { EXPECT_EQ(s.format, "csv"); }},
#ifdef FRINGE_HAVE_COMPARE  // the result file holds the comparison's statistics
      {{"run", "MF_f7", "--out", "r.JSON"},
       [](const ExperimentSettings& s) { EXPECT_EQ(s.format, "json"); }},
#endif
      {{"run", "MF_f7", "--out", "r.csv", "--format", "text"},
       [](const ExperimentSettings& s) { EXPECT_EQ(s.format, "text"); }},
      {{"campaign", "--objectives", "sphere", "--checkpoint", "j.txt", "--resume", "--shard",
        "2/3"},
       [](const ExperimentSettings& s) {
         EXPECT_EQ(s.checkpoint, "j.txt");
         EXPECT_TRUE(s.resume);
         EXPECT_EQ(s.shard, "2/3") << "as typed: read with the campaign's units";
       }},
  };
  for (const auto& [line, expect] : cases) {
    SCOPED_TRACE(testing::PrintToString(line));
    expect(read(line));
  }
}

TEST(ExperimentOptions, EachRefusalIsOneLineNamingTheOptionItsValueAndWhy) {
  const std::string budget =
      ": expected a whole number of evaluations (20000, 1e5) or of evaluations per coordinate "
      "(1e4n: 10^4 times n)";
  const std::pair<Line, std::string> cases[] = {
      {{"run", "MF_f7", "--budget", "1e4m"}, "--budget 1e4m" + budget},
      {{"run", "MF_f7", "--budget", "0"}, "--budget 0" + budget},
      {{"run", "MF_f7", "--budget", "0n"}, "--budget 0n" + budget},
      {{"run", "MF_f7", "--budget", "1.5e0"}, "--budget 1.5e0" + budget},
      {{"run", "MF_f7", "--budget", "n"}, "--budget n" + budget},
      {{"run", "MF_f7", "--budget", ""}, "--budget ''" + budget},
      {{"run", "MF_f7", "--np", "3"}, "--np 3: expected a whole number from 4 to 2147483647"},
      {{"run", "MF_f7", "--np", "32769"},
       "--np 32769: must be at most 32768: index draws have 15 bits and cannot reach further "
       "ranks"},
      {{"run", "MF_f7", "--model-constants", "L=0"},
       "--model-constants L=0: L must be a finite real of magnitude from 1e-100 to 1e100"},
      {{"campaign", "--model-constants", "I=0.5,d=2e100"},
       "--model-constants I=0.5,d=2e100: d must be a finite real of magnitude from 1e-100 to "
       "1e100"},
      {{"run", "MF_f7", "--model-constants", "Delta=-1.1e100"},
       "--model-constants Delta=-1.1e100: Delta must be a finite real from -1e100 to 1e100"},
      {{"run", "MF_f7", "--model-constants", "Int_max0=inf"},
       "--model-constants Int_max0=inf: Int_max0 must be a finite decimal number"},
      {{"run", "MF_f7", "--model-constants", "l=2"},
       "--model-constants l=2: 'l' is none of the model's constants (Int_max0, L, d, I, Lambda, "
       "Delta)"},
      {{"run", "MF_f7", "--model-constants", "L=2,L=3"}, "--model-constants L=2,L=3: L given twice"},
      {{"run", "MF_f7", "--model-constants", "L=2,"},
       "--model-constants L=2,: expected NAME=VALUE with NAME one of Int_max0, L, d, I, Lambda, "
       "Delta, got ''"},
      {{"run", "MF_f7", "--runs", "10000001"},
       "--runs 10000001: expected a whole number from 1 to 10000000"},
      {{"run", "MF_f7", "--jobs", "257"}, "--jobs 257: expected a whole number from 1 to 256"},
      {{"run", "MF_f7", "--max-iter", "0"},
       "--max-iter 0: expected a whole number from 1 to 2147483647"},
      {{"run", "MF_f7", "--seed", "-1"},
       "--seed -1: expected a whole number from 0 to 18446744073709551615"},
      {{"run", "MF_f7", "--tol", "-1e-9"}, "--tol -1.0000000000000001e-09: must not be negative"},
      {{"run", "MF_f7", "--tol", "nan"}, "--tol nan: expected a finite decimal number"},
      {{"run", "MF_f7", "--lb", "3", "--ub", "1"}, "--lb 3: must be below --ub 1"},
      {{"run", "MF_f7", "--lb", "1", "--ub", "1"}, "--lb 1: must be below --ub 1"},
      {{"run", "MF_f7", "--target", "1", "--tol", "0"}, "--target excludes --tol"},
      {{"run", "MF_f7", "--format", "xml"},
       "--format xml: expected text, csv, json, iohprofiler or coco"},
      {{"run", "MF_f7", "--history", ""}, "--history '': empty file name"},
      {{"run", "MF_f7", "--generator", "mt19937"}, "--generator mt19937: expected lcg or mt64"},
      {{"run", "sphere", "--instances", "5-3"},
       "--instances 5-3: expected an instance K or a range A-B of whole numbers from 0, A <= B"},
      {{"run", "sphere", "--instance", "4", "--instances", "1-2"},
       "--instance excludes --instances"},
      {{"run", "sphere", "--year", "2009"},
       "--year 2009: expected a whole number from 2010 to 9999"},
      {{"run", "sphere", "--year", "2018"},
       "--year 2018: sphere is not a bbob function; the year picks COCO's instances of bbob_f1 "
       ".. bbob_f24"},
      {{"run", "bbob_f1", "--year", "2010", "--instance", "16"},
       "--instance 16: instance 16 is not in bbob's 2010 set 1-15"},
      {{"run", "MF_f7,MF_f21"},
       "objective MF_f7,MF_f21: run takes one objective; campaign takes several"},
      {{"run", "MF_f7", "--dims", "2,3"}, "--dims: unknown option of run"},
      {{"run", "MF_f7", "--max-iters", "3"}, "--max-iters: unknown option of run"},
      {{"campaign", "--dim", "2", "--dims", "2,3"}, "--dim excludes --dims"},
      {{"campaign", "--dims", "2,10,2"}, "--dims 2,10,2: 2 listed twice"},
      {{"campaign", "--origin-check", "--instances", "2-5"},
       "--instances 2-5: with --origin-check give the moved instances as 1-B (instance 0 is "
       "added)"},
      {{"campaign", "--resume"}, "--resume: needs --checkpoint FILE, the journal to continue"},
      {{"campaign", "--shard", ""}, "--shard '': expected I/N with 1 <= I <= N"},
      // The first value refused is named: in the order they are read, the limits last.
      {{"run", "MF_f7", "--np", "3", "--runs", "0"},
       "--runs 0: expected a whole number from 1 to 10000000"},
      {{"run", "MF_f77", "--np", "32769"},
       "objective MF_f77: unknown objective 'MF_f77' (did you mean MF_f7?)"},
  };
  for (const auto& [line, message] : cases) {
    EXPECT_EQ(refusal(line), message) << testing::PrintToString(line);
  }
  // A flag set from elsewhere than the command line (the Python module) takes no value.
  TypedExperiment typed;
  try {
    set_option(typed, "--quiet", "yes");
    ADD_FAILURE() << "a flag took a value";
  } catch (const UsageError& e) {
    EXPECT_STREQ(e.what(), "--quiet yes: a flag takes no value");
  }
}

}  // namespace
