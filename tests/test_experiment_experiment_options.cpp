// Options as typed read into an experiment's settings (set_option, read_experiment): the
// settings each spelling gives, and the one line each refusal says, as the tool and the
// Python module both get them.
#include <functional>
#include <string>
#include <vector>

#include "experiment/experiment_options.hpp"
#include "experiment/settings.hpp"
#include "experiment/usage.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::experiment;

using Line = std::vector<std::string>;

// `line` as typed: the command ("run" with its objective, or "campaign"), then each option's
// long name and, but for a flag, its value; read with 3 threads by default.
ExperimentSettings read(const Line& line) {
  // Turns `line` into settings along the route an options front end takes: the command and
  // objective are stored directly, each option goes through set_option as text, and
  // read_experiment then makes the settings from the whole. Either of the last two may throw a
  // UsageError, which is passed on to the caller.
  TypedExperiment typed;
  typed.command = line.at(0);
  std::size_t i = 1;
  // Only "run" has an objective as its second word, so its options start at index 2; those of
  // "campaign" start at 1. In {"run", "MF_f7", "--np", "4"} the objective is taken from index 1,
  // the name from 2 and the value from 3.
  if (typed.command == "run") typed.objective = line.at(i++);
  while (i < line.size()) {
    const std::string& name = line[i++];
    // These three names stand alone on the line, and every other name uses up the element after
    // it. A further flag used in a case has to be added here, or the next option's name would be
    // taken as its value.
    const bool flag = name == "--quiet" || name == "--origin-check" || name == "--resume";
    // A line that ends in an option without its value makes at() throw std::out_of_range. That is
    // not a UsageError, so refusal() does not catch it, and a mistyped case shows up as a test
    // error rather than as a refusal.
    set_option(typed, name, flag ? "true" : line.at(i++));
  }
  // The line goes along with the options gathered from it. The 3 is the thread count used when
  // --jobs is absent, which the first case below checks.
  return read_experiment(typed, line, 3);
}

// The UsageError read() throws, or "" when it accepts.
std::string refusal(const Line& line) {
  // The settings are dropped, since only whether read() throws matters here. Because acceptance
  // gives "", a line that is wrongly accepted can never equal one of the non-empty messages
  // expected below.
  try {
    read(line);
  } catch (const UsageError& e) {
    return e.what();
  }
  return "";
}

// Each case pairs a typed line with a function that checks the settings it gives. A case checks
// the fields its spelling bears on; the defaults for a plain function are pinned by the first case
// alone.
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
         // The unset options are empty optionals, not zeros, so a chosen 0 can be told from no
         // choice at all. One check covers all six: the `||` is true as soon as one of them holds
         // a value, even 0.
         EXPECT_FALSE(s.budget || s.budget_per_n || s.target || s.lb || s.ub || s.dim);
         // Without --instance or --instances the range is 0 to 0, which is one instance, the plain
         // one, and not an empty range.
         EXPECT_EQ(s.instance_first, 0);
         EXPECT_EQ(s.instance_last, 0);
         EXPECT_EQ(s.year, 0) << "not a bbob function";
       }},
      // Budgets as counts, in exponent form, and per coordinate as COCO gives them.
      {{"run", "MF_f7", "--budget", "20000"},
       [](const ExperimentSettings& s) {
         // An empty optional compares unequal to any number, so this checks both that the budget
         // was set and what it is. The same holds for the other optional settings compared with a
         // plain value below.
         EXPECT_EQ(s.budget, 20000);
         EXPECT_FALSE(s.budget_per_n);
       }},
      {{"run", "MF_f7", "--budget", "1e5"},
       [](const ExperimentSettings& s) { EXPECT_EQ(s.budget, 100000); }},
      // The model's run constants: those named, the model's values for the rest; a value
      // named at the model's own is the default.
      {{"run", "MF_f7", "--model-constants", "L=2,I=-0.5,Delta=1e100"},
       [](const ExperimentSettings& s) {
         // The members left out of the initialiser keep their defaults, so this equality also
         // shows that Int_max0, d and Lambda were not disturbed by naming the other three.
         EXPECT_EQ(s.constants, (ModelConstants{.L = 2, .I = -0.5, .Delta = 1e100}));
       }},
      {{"campaign", "--model-constants", "Lambda=-1e-100,Int_max0=0,d=1e100"},
       [](const ExperimentSettings& s) {
         // Designated initialisers must follow the order in which the members are declared, so
         // Int_max0 comes first here although Lambda is typed first. The typed order makes no
         // difference to the settings.
         EXPECT_EQ(s.constants, (ModelConstants{.Int_max0 = 0, .d = 1e100, .Lambda = -1e-100}));
       }},
      {{"run", "MF_f7", "--model-constants", "Int_max0=1e-20,Lambda=-56"},
       [](const ExperimentSettings& s) { EXPECT_EQ(s.constants, ModelConstants{}); }},
      {{"run", "MF_f7", "--budget", "1e4n"},
       [](const ExperimentSettings& s) {
         // A budget per coordinate is kept as typed and not multiplied out, since the number of
         // coordinates may differ between functions: 1e4n stands for 20000 evaluations at n = 2
         // and 100000 at n = 10. The two budget fields are alternatives, hence the check that the
         // other one is empty.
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
         // Comparing with the constant while 1 is typed ties the two together: if the least
         // iteration count were raised, this case would fail. The other two values are the upper
         // ends, one below the 10000001 and 257 refused in the last test.
         EXPECT_EQ(s.iters, kLeastMaxIter);
         EXPECT_EQ(s.runs, 10'000'000);
         EXPECT_EQ(s.jobs, 256);
       }},
      {{"run", "MF_f7", "--seed", "18446744073709551615", "--tol", "0"},
       [](const ExperimentSettings& s) {
         // This is 2^64 - 1, the largest unsigned 64-bit value. It would not survive being read as
         // a signed number or through a double, which has 53 bits of precision.
         EXPECT_EQ(s.seed, 18446744073709551615ULL);
         // Zero is the lower end for the tolerance and is accepted; the refusals below begin with
         // negative values.
         EXPECT_EQ(s.tol, 0.0);
       }},
      {{"run", "MF_f7", "--lb", "-1.5", "--ub", "-1.25", "--target", "0.5"},
       [](const ExperimentSettings& s) {
         // A value may begin with a minus sign without being mistaken for an option name. These
         // numbers are sums of powers of two, so exact comparison is sound.
         EXPECT_EQ(s.lb, -1.5);
         EXPECT_EQ(s.ub, -1.25);
         EXPECT_EQ(s.target, 0.5);
       }},
      // Problems: n, instances and the generator.
      {{"run", "rastrigin", "--dim", "7", "--instance", "4", "--generator", "mt64"},
       [](const ExperimentSettings& s) {
         EXPECT_EQ(s.dim, 7);
         // A single --instance K is stored as the range K to K, so code that uses the settings has
         // one form to handle.
         EXPECT_EQ(s.instance_first, 4);
         EXPECT_EQ(s.instance_last, 4);
         EXPECT_EQ(s.generator, Generator::mt64);
       }},
      {{"campaign", "--objectives", "sphere, rastrigin", "--dims", "2,10,20", "--instances", "3-7"},
       [](const ExperimentSettings& s) {
         // The blank typed after the comma is not part of the second name.
         EXPECT_EQ(s.objectives, (Line{"sphere", "rastrigin"}));
         EXPECT_EQ(s.dims, (std::vector<int>{2, 10, 20}));
         EXPECT_EQ(s.instance_first, 3);
         EXPECT_EQ(s.instance_last, 7);
       }},
      // --origin-check runs instance 0 beside 1-15, or beside the moved instances given.
      {{"campaign", "--objectives", "sphere", "--origin-check"},
       [](const ExperimentSettings& s) {
         // The range has to start at 0 for the plain instance to be run, so the flag lowers the
         // first end and leaves the last one alone: 1-15 becomes 0-15 here, and 1-3 becomes 0-3 in
         // the next case.
         EXPECT_EQ(s.instance_first, 0);
         EXPECT_EQ(s.instance_last, 15);
         EXPECT_TRUE(s.origin_check);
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
         // Compared with the constant, so a later default year needs no change here. The contents
         // of the set are checked year by year in the next test.
         EXPECT_EQ(s.year, kBbobDefaultYear);
         EXPECT_FALSE(s.instance_set.empty());
       }},
      {{"run", "bbob_f1", "--year", "2010"},
       [](const ExperimentSettings& s) {
         EXPECT_EQ(s.year, 2010);
         EXPECT_EQ(s.instance_set,
                   (std::vector<long long>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
       }},
      // With functions of other groups, the bbob ones take the year's set, the others
      // their range: instance 0 (--origin-check refuses bbob functions, below).
      {{"campaign", "--objectives", "bbob_f1,sphere"},
       [](const ExperimentSettings& s) {
         EXPECT_EQ(s.year, kBbobDefaultYear);
         // Without a function name planned_instances gives the year's set; with one it gives what
         // that function runs, which for a bbob function is the same list.
         EXPECT_EQ(planned_instances(s, "bbob_f1"), planned_instances(s));
         EXPECT_EQ(planned_instances(s).size(), 15u);
         EXPECT_EQ(planned_instances(s, "sphere"), std::vector<long long>{0});
         // The default year goes over its instances once, so the default of 30 runs is not
         // multiplied. A year with several passes would raise it.
         EXPECT_EQ(s.runs, 30);
       }},
      {{"campaign", "--objectives", "sphere,bbob", "--year", "2023"},
       [](const ExperimentSettings& s) {
         EXPECT_EQ(s.year, 2023);
         // The name "bbob" stands for the whole group, so its last function is planned too. The
         // 2023 set is 1-5 followed by 101-110, which makes 110 its last instance.
         EXPECT_EQ(planned_instances(s, "bbob_f24").back(), 110);
         EXPECT_EQ(planned_instances(s, "sphere"), std::vector<long long>{0});
       }},
      {{"run", "bbob_f1", "--instances", "2-3"},
       [](const ExperimentSettings& s) {
         // Asking for instances without naming a year switches the year's set off: year 0 means
         // that none applies, and the range alone decides. With --year given as well, the
         // instances are instead a part of that year's set, as the next test checks.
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
      // Runs stop at --tol; without it they go on to the finest target, so that every target
      // of the ladder is one the runs can reach.
      {{"run", "sphere", "--algorithm", "random", "--targets", "1e-10,1e-12"},
       [](const ExperimentSettings& s) { EXPECT_EQ(s.tol, 1e-12); }},
      {{"run", "sphere", "--targets", "1e-2,10"},
       [](const ExperimentSettings& s) { EXPECT_EQ(s.tol, 1e-2); }},
      {{"run", "sphere", "--algorithm", "random", "--targets", "1,1e-3", "--tol", "1e-3"},
       [](const ExperimentSettings& s) { EXPECT_EQ(s.tol, 1e-3); }},
      {{"run", "sphere", "--algorithm", "random", "--targets", "1", "--tol", "0"},
       [](const ExperimentSettings& s) { EXPECT_EQ(s.tol, 0.0); }},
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
    // Puts the typed line into every failure message, since the checks themselves sit in lambdas
    // that do not know which case they belong to.
    SCOPED_TRACE(testing::PrintToString(line));
    expect(read(line));
  }
}

// Every year COCO's bbob suite defines, with its instances as COCO's suite options give them
// ("year: Y"; the table of the formats notes): in COCO's order, each instance once, and 2009's
// three passes over 1-5 as three times the runs of each.
TEST(ExperimentOptions, EveryBbobYearGivesCocosInstances) {
  // The values of `before` come first in the result although it is the last argument: range(21,
  // 30, first5) gives 1-5, then 21-30. It is taken by value, so appending to it leaves first5 as
  // it was for the other rows.
  const auto range = [](long long first, long long last, std::vector<long long> before = {}) {
    for (long long k = first; k <= last; ++k) before.push_back(k);
    return before;
  };
  const std::vector<long long> first5 = range(1, 5);
  // The rows cover 2009 to 2040 without a gap, and then 9999, the last year the option accepts, to
  // show that years after the newest set keep using it. `passes` is how many times the set is gone
  // through.
  const struct {
    int first_year, last_year;
    std::vector<long long> instances;
    int passes;
  } years[] = {
      {2009, 2009, first5, 3},
      {2010, 2011, range(1, 15), 1},
      {2012, 2012, range(21, 30, first5), 1},
      {2013, 2014, range(31, 40, first5), 1},
      {2015, 2015, range(41, 50, first5), 1},
      {2016, 2016, range(51, 60, first5), 1},
      {2017, 2017, range(61, 70, first5), 1},
      {2018, 2020, range(71, 80, first5), 1},
      {2021, 2022, range(91, 100, first5), 1},
      {2023, 2040, range(101, 110, first5), 1},
      {9999, 9999, range(101, 110, first5), 1},
  };
  for (const auto& y : years) {
    for (int year = y.first_year; year <= y.last_year; ++year) {
      SCOPED_TRACE(year);
      const ExperimentSettings s =
          read({"campaign", "--objectives", "bbob", "--year", std::to_string(year), "--runs", "2"});
      EXPECT_EQ(s.year, year);
      // Vectors compare element by element, so this checks the order and the absence of repeats as
      // well as the members. For 2009 the set is 1-5 once, and the repetition appears in the runs
      // alone.
      EXPECT_EQ(s.instance_set, y.instances);
      EXPECT_EQ(planned_instances(s), y.instances);
      // The passes multiply the runs asked for: --runs 2 gives 6 for 2009, and stays 2 for every
      // other year.
      EXPECT_EQ(s.runs, 2 * y.passes);
      // A part of the set, as a range: its instances, as many times each.
      const ExperimentSettings part = read(
          {"run", "bbob_f7", "--year", std::to_string(year), "--instances", "3-4", "--runs", "5"});
      // Instances 3 and 4 belong to the 1-5 that every year's set contains, so one request is
      // valid for all the years in the table.
      EXPECT_EQ(planned_instances(part), (std::vector<long long>{3, 4}));
      // Choosing a part of the set does not drop the passes: 5 runs of 2009's instances become 15
      // each.
      EXPECT_EQ(part.runs, 5 * y.passes);
      EXPECT_EQ(year_text(part), "instances 3-4 of COCO's " + std::to_string(year) + " set" +
                                     (y.passes == 3 ? ", 3 times each" : ""));
    }
  }
}

// Messages are compared whole, so their wording, the value as typed and the '' shown for an empty
// value are all fixed by this table. Values just past a limit show where it lies: 3333334 runs
// times 3 passes is 10000002, over the 10000000 allowed, while 3333333 would give 9999999.
TEST(ExperimentOptions, EachRefusalIsOneLineNamingTheOptionItsValueAndWhy) {
  // The ending shared by the budget refusals; each case puts the option and its typed value in
  // front. Zero is refused in both forms, and 1.5e0 because it is not a whole number, though
  // exponent form as such is accepted.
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
      {{"run", "MF_f7", "--tol", "-1e-9"}, "--tol -1e-9: must not be negative"},
      {{"run", "MF_f7", "--tol", "nan"}, "--tol nan: expected a finite decimal number"},
      {{"run", "MF_f7", "--lb", "3", "--ub", "1"}, "--lb 3: must be below --ub 1"},
      {{"run", "MF_f7", "--lb", "1", "--ub", "1"}, "--lb 1: must be below --ub 1"},
      {{"run", "MF_f7", "--target", "1", "--tol", "0"}, "--target excludes --tol"},
#ifdef FRINGE_HAVE_COMPARE
      {{"run", "sphere", "--algorithm", "random", "--targets", "1e-2,1e-4", "--tol", "1e-2"},
       "--targets 1e-2,1e-4: target 1e-4 is finer than --tol 0.01, where every run stops"},
      {{"run", "sphere", "--targets", "0", "--tol", "1e-300"},
       "--targets 0: target 0 is finer than --tol 1e-300, where every run stops"},
#endif
      {{"run", "MF_f7", "--format", "xml"},
       "--format xml: expected text, csv, json, iohprofiler or coco"},
      {{"run", "MF_f7", "--history", ""}, "--history '': empty file name"},
      {{"run", "MF_f7", "--generator", "mt19937"}, "--generator mt19937: expected lcg or mt64"},
      {{"run", "sphere", "--instances", "5-3"},
       "--instances 5-3: expected an instance K or a range A-B of whole numbers from 0, A <= B"},
      {{"run", "sphere", "--instance", "4", "--instances", "1-2"},
       "--instance excludes --instances"},
      {{"run", "bbob_f1", "--year", "2008"},
       "--year 2008: expected a whole number from 2009 to 9999"},
      {{"run", "bbob_f1", "--year", "0"},
       "--year 0: COCO's test year, whose instances are 2016's: give --year 2016"},
      {{"run", "bbob_f1", "--year", "2009", "--runs", "3333334"},
       "--runs 3333334: times the 3 passes of bbob's 2009 set is more than 10000000 runs"},
      {{"run", "bbob_f1", "--year", "2009", "--instance", "6"},
       "--instance 6: instance 6 is not in bbob's 2009 set 1-5"},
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
      {{"campaign", "--objectives", "sphere,bbob_f3", "--origin-check"},
       "--origin-check: bbob_f3 has no plain instance (every instance of a bbob function is "
       "COCO's)"},
      {{"campaign", "--objectives", "rotated_rastrigin", "--origin-check"},
       "--origin-check: rotated_rastrigin is one of rastrigin's kinds of instance; the check runs "
       "it beside rastrigin"},
      {{"campaign", "--objectives", "shifted_sphere"},
       "--objectives shifted_sphere: unknown objective 'shifted_sphere' (sphere's instances never "
       "rotate: its instances 1 and up are sphere shifted only)"},
      {{"campaign", "--resume"}, "--resume: needs --checkpoint FILE, the journal to continue"},
      {{"campaign", "--shard", ""}, "--shard '': expected I/N with 1 <= I <= N"},
      // The first value refused is named: in the order they are read, the limits last.
      {{"run", "MF_f7", "--np", "3", "--runs", "0"},
       "--runs 0: expected a whole number from 1 to 10000000"},
      {{"run", "MF_f77", "--np", "32769"},
       "objective MF_f77: unknown objective 'MF_f77' (did you mean MF_f7?)"},
  };
  for (const auto& [line, message] : cases) {
    // The typed line is printed on failure because an unexpected acceptance would otherwise show
    // only an empty string.
    EXPECT_EQ(refusal(line), message) << testing::PrintToString(line);
  }
  // A flag set from elsewhere than the command line (the Python module) takes no value.
  TypedExperiment typed;
  // This calls set_option directly because read() passes "true" for every flag and so can never
  // produce this refusal. The throw comes from set_option itself, before read_experiment has a
  // command or an objective to look at.
  try {
    set_option(typed, "--quiet", "yes");
    // Reached only if nothing was thrown. ADD_FAILURE records the failure without throwing, so the
    // catch below cannot hide it.
    ADD_FAILURE() << "a flag took a value";
  } catch (const UsageError& e) {
    EXPECT_STREQ(e.what(), "--quiet yes: a flag takes no value");
  }
}

}  // namespace
