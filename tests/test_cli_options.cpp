// The command line read into one settings struct.
#include "cli/layer.hpp"
#include "cli/options.hpp"
#include "experiment/experiment.hpp"
#include "experiment/usage.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe::cli;
using namespace fringe::experiment;
using namespace fringe::test;

// Parses with a default of 3 jobs, which the first test checks when --jobs is not given. What the
// parser prints goes to a local stream and is dropped, so tests of help or version text call
// parse_command_line themselves.
ParsedCommand parse(const std::vector<std::string>& args) {
  std::ostringstream out;
  return parse_command_line(args, out, 3);
}

// The UsageError message, or "" when the arguments are accepted.
std::string refusal(const std::vector<std::string>& args) {
  // Catches UsageError alone; another exception leaves the function and fails the test.
  try {
    parse(args);
  } catch (const UsageError& e) {
    return e.what();
  }
  // An accepted command line ends here. The empty text holds none of the expected messages, so a
  // bad value that slips through is reported by the caller's search.
  return "";
}

TEST(Options, ValuesReachTheSettingsAsTyped) {
  // One command line carries many options together, some with values at an edge: -1.5 starts with
  // a dash yet is a value and not an option, the seed is 2^64 - 1, the largest unsigned 64-bit
  // number, and the budget of 9000000000 does not fit in 32 bits.
  const ParsedCommand c = parse({"campaign",
                                 "--objectives",
                                 "MF_f7, MF_f21",
                                 "--runs",
                                 "7",
                                 "--iters",
                                 "40",
                                 "--np",
                                 "12",
                                 "--dim",
                                 "3",
                                 "--lb",
                                 "-1.5",
                                 "--ub",
                                 "2",
                                 "--seed",
                                 "18446744073709551615",
                                 "--budget",
                                 "9000000000",
                                 "--target",
                                 "0.5",
                                 "--out",
                                 "r.JSON"});
  ASSERT_EQ(c.kind, CommandKind::campaign);
  const ExperimentSettings& s = c.experiment;
  // The space after the comma in the argument is not part of the second name.
  EXPECT_EQ(s.objectives, (std::vector<std::string>{"MF_f7", "MF_f21"}));
  EXPECT_EQ(s.runs, 7);
  EXPECT_EQ(s.iters, 40);
  EXPECT_EQ(s.np, 12);
  EXPECT_EQ(s.dim, 3);
  // Exact comparison works for these reals: -1.5, 2 and 0.5 have exact binary forms.
  EXPECT_EQ(s.lb, -1.5);
  EXPECT_EQ(s.ub, 2.0);
  EXPECT_EQ(s.seed, 18446744073709551615ULL);
  EXPECT_EQ(s.jobs, 3) << "the default given";
  EXPECT_EQ(s.budget, 9000000000LL);
  EXPECT_EQ(s.target, 0.5);
  EXPECT_EQ(s.format, "json") << "by the extension, any case";
  EXPECT_EQ(s.command, "campaign");

  // --max-iter and --iters set the same field, so giving both counts as a repeat in the refusals
  // below.
  EXPECT_EQ(parse({"run", "MF_f7", "--max-iter", "9"}).experiment.iters, 9);
  EXPECT_EQ(parse({"run", "MF_f7", "--out", "a.Csv"}).experiment.format, "csv");
  EXPECT_EQ(parse({"run", "MF_f7", "--out", "a.txt"}).experiment.format, "text");
  // The word all is expanded while parsing: the settings hold the 19 names, not the word.
  EXPECT_EQ(parse({"campaign", "--objectives", "all"}).experiment.objectives.size(), 19u);
  EXPECT_EQ(parse({"list", "--format", "json"}).list_format, "json");
  // A flag takes no value: the option after it is read, not skipped.
  for (const char* flag : {"--quiet", "-q"}) {
    const ParsedCommand q = parse({"run", "MF_f7", flag, "--budget", "100", "--jobs", "2"});
    EXPECT_TRUE(q.experiment.quiet) << flag;
    EXPECT_EQ(q.experiment.budget, 100) << flag;
    EXPECT_EQ(q.experiment.jobs, 2) << flag;
  }
  // Budgets as COCO's users write them: in exponent form, and per coordinate.
  EXPECT_EQ(parse({"run", "MF_f7", "--budget", "1e5"}).experiment.budget, 100000);
  // The suffix n sends the number to another field: 1e4n gives budget_per_n 10000 and leaves
  // budget empty, so a reader of the settings can tell which form was given.
  const ExperimentSettings per_n = parse({"run", "MF_f7", "--budget", "1e4n"}).experiment;
  EXPECT_EQ(per_n.budget_per_n, 10000);
  EXPECT_FALSE(per_n.budget.has_value());
  const ParsedCommand r = parse({"replay", "f.csv", "--run", "4"});
  EXPECT_EQ(r.kind, CommandKind::replay);
  EXPECT_EQ(r.replay.run, "4");
  // A flag takes no value: the option after it is still read.
  for (const char* flag : {"--quiet", "-q"}) {
    const ParsedCommand q = parse({"run", "MF_f7", flag, "--format", "csv", "--runs", "3"});
    EXPECT_TRUE(q.experiment.quiet) << flag;
    EXPECT_EQ(q.experiment.format, "csv") << flag;
    EXPECT_EQ(q.experiment.runs, 3) << flag;
  }
}

TEST(Options, FunctionsDimensionsInstancesAndGenerator) {
  // --dims fills the list dims, while --dim sets the single dim; a range such as 1-15 is kept as
  // its two ends.
  const ParsedCommand c = parse({"campaign", "--objectives", "scalable", "--dims", "2,10,20",
                                 "--instances", "1-15", "--generator", "mt64"});
  const ExperimentSettings& s = c.experiment;
  EXPECT_EQ(s.objectives.size(), 17u);
  EXPECT_EQ(s.dims, (std::vector<int>{2, 10, 20}));
  EXPECT_EQ(s.instance_first, 1);
  EXPECT_EQ(s.instance_last, 15);
  EXPECT_EQ(s.generator, Generator::mt64);
  const ParsedCommand r = parse({"run", "rastrigin", "--dim", "7", "--instance", "4"});
  EXPECT_EQ(r.experiment.dim, 7);
  // A single instance is a range of one: 4 becomes both first and last.
  EXPECT_EQ(r.experiment.instance_first, 4);
  EXPECT_EQ(r.experiment.instance_last, 4);
  EXPECT_EQ(r.experiment.generator, Generator::lcg) << "the model's generator by default";
  const ParsedCommand replay =
      parse({"replay", "f.json", "--run", "1", "--dim", "7", "--instance", "4"});
  // replay keeps these as text, where run turns the same options into numbers.
  EXPECT_EQ(replay.replay.dim, "7");
  EXPECT_EQ(replay.replay.instance, "4");
}

TEST(Options, BadValuesAreRefusedNamingOptionAndValue) {
  // message is a part of the expected refusal, not the whole. Entries that stop after the option
  // and value leave the wording of the reason free.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The seed 18446744073709551616 is 2^64, one past the largest accepted above, and --np 32769 is
  // one past its limit. An empty value is shown as '' so that it can be seen in the message.
  // --iters 0 is reported as --max-iter, the name the parser uses for both spellings. A near miss
  // such as CMAES gets a suggestion, while nelder_mead gets the known names alone. The algorithm
  // cases are built only where FRINGE_HAVE_COMPARE is defined.
  const Case cases[] = {
      {{"run", "MF_f7", "--runs", ""}, "--runs '': expected a whole number"},
      {{"run", "MF_f7", "--runs", "0x10"}, "--runs 0x10:"},
      {{"run", "MF_f7", "--runs", "5abc"}, "--runs 5abc:"},
      {{"run", "MF_f7", "--np", "10000000000"}, "--np 10000000000:"},
      {{"run", "MF_f7", "--np", "3"}, "--np 3:"},
      // Limits past the value's form, refused by the parser itself (nothing below checks
      // a negative tolerance).
      {{"run", "MF_f7", "--np", "32769"}, "--np 32769: must be at most 32768"},
      {{"run", "MF_f7", "--tol", "-1e-9"}, "--tol -1e-9: must not be negative"},
      {{"run", "MF_f7", "--lb", "3", "--ub", "1"}, "--lb 3: must be below --ub 1"},
      {{"run", "MF_f7", "--budget", "18446744073709551616"}, "--budget 18446744073709551616:"},
      {{"run", "MF_f7", "--budget", "1.5e0"}, "--budget 1.5e0: expected a whole number"},
      {{"run", "MF_f7", "--budget", "0n"}, "--budget 0n: expected a whole number"},
      {{"run", "MF_f7", "--budget", "1e4m"}, "--budget 1e4m: expected a whole number"},
      {{"run", "MF_f7", "--budget", "n"}, "--budget n: expected a whole number"},
      {{"run", "MF_f7", "--seed", "18446744073709551616"}, "--seed 18446744073709551616:"},
      {{"run", "MF_f7", "--seed", "-1"}, "--seed -1:"},
      {{"run", "MF_f7", "--jobs", "100000"}, "--jobs 100000:"},
      {{"run", "MF_f7", "--iters", "0"}, "--max-iter 0:"},
      {{"run", "MF_f7", "--lb", "1e999"}, "--lb 1e999:"},
      {{"run", "MF_f7", "--tol", "nan"}, "--tol nan:"},
      {{"run", "MF_f7", "--format", "xml"}, "--format xml:"},
      {{"run", "MF_f7", "--out", ""}, "--out '':"},
      {{"run", "MF_f7", "--run", "5"}, "--run: unknown option of run (did you mean --runs?)"},
      {{"run", "MF_f7", "--runs", "5", "--runs", "6"}, "--runs: given twice"},
      {{"run", "MF_f7", "--iters", "5", "--max-iter", "6"}, "--max-iter: given twice"},
      {{"run", "MF_f7,MF_f21"}, "objective MF_f7,MF_f21: run takes one objective"},
      {{"run", "MF_f77"}, "did you mean MF_f7"},
      {{"campaign", "--objectives", "MF_f7,,MF_f21"}, "--objectives MF_f7,,MF_f21: empty"},
      {{"list", "--format", "xml"}, "--format xml:"},
      {{"rum"}, "unknown command 'rum' (did you mean run?"},
      // Before the command: fringe's own options only.
      {{"--vresion"}, "--vresion: unknown option of fringe (did you mean --version?"},
      {{"--runs", "5", "run", "MF_f7"},
       "--runs: unknown option of fringe (the options of a command"},
      {{"-x"}, "-x: unknown option of fringe (the options of a command come after it"},
#ifdef FRINGE_HAVE_COMPARE
      {{"run", "MF_f7", "--algorithm", "ydse,CMAES"},
       "--algorithm ydse,CMAES: unknown algorithm 'CMAES' (did you mean cmaes? known: ydse, "},
      {{"run", "MF_f7", "--algorithm", "pso-gen"}, "'pso-gen' (did you mean pso_gen? known:"},
      {{"run", "MF_f7", "--algorithm", "nelder_mead"}, "'nelder_mead' (known: ydse, random,"},
#endif
      {{"run"}, "run: missing NAME: function name"},
      {{"replay", "f.csv"}, "replay: missing --run K: run index K"},
      {{"merge", "--out", "all.json"}, "merge: missing FILE: the shard files"},
      {{"merge", "a.json"}, "merge: missing --out FILE"},
      {{"compare"}, "compare: missing FILE...: result files"},
  };
  for (const Case& c : cases) {
    const std::string message = refusal(c.args);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.message << " <- " << message;
    // A refusal has to fit on one line, whatever value it quotes.
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

TEST(Options, HelpEndsWithExamplesAndSaysSetUpCountsAsOne) {
  for (const char* command : {"list", "run", "campaign", "replay"}) {
    std::ostringstream out;
    const ParsedCommand c = parse_command_line({command, "--help"}, out, 1);
    // run and replay answer --help without their required arguments, which the refusals above show
    // are demanded otherwise.
    EXPECT_EQ(c.exit_status, 0) << command;
    const std::string help = out.str();
    const std::size_t examples = help.find("Examples:");
    // Has to stop the test when the heading is missing: the position becomes an iterator offset
    // next, and npos would lie outside the text.
    ASSERT_NE(examples, std::string::npos) << command;
    // Counts line ends from the heading on, so three means the heading's own line and at least two
    // more.
    EXPECT_GE(std::count(help.begin() + static_cast<long>(examples), help.end(), '\n'), 3);
  }
  std::ostringstream out;
  parse_command_line({"run", "--help"}, out, 1);
  EXPECT_NE(out.str().find("set-up counts as one"), std::string::npos) << out.str();
}

// A bare `fringe` answers with its commands, each with the line its --help gives, and says
// where help is; the status is bad usage's. -V is --version.
TEST(Options, NoCommandListsTheCommands) {
  std::ostringstream out;
  const ParsedCommand bare = parse_command_line({}, out, 1);
  EXPECT_EQ(bare.exit_status, kExitUsage);
  // The text comes back in the result's overview field, which leaves the choice of stream to the
  // caller.
  EXPECT_EQ(out.str(), "") << "the overview is for standard error";
  const std::vector<std::string> lines = lines_of(bare.overview);
  // Asserted, not just expected, because front() and back() below need a list that is not empty.
  ASSERT_GE(lines.size(), 4u) << bare.overview;
  EXPECT_EQ(lines.front(), "usage: fringe [--version] [--help] COMMAND [ARGS]");
  for (const char* command : {"list", "run", "campaign", "merge", "replay", "compare", "report"}) {
    // The two leading spaces and the blank after the name tie the match to a command's own line;
    // without the blank, a longer name with the same beginning would count too. Exactly one match
    // rules out both a missing and a doubled command.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) {
                              return starts_with(l, "  " + std::string(command) + " ");
                            }),
              1)
        << command << " in\n"
        << bare.overview;
  }
  EXPECT_NE(lines.back().find("'fringe COMMAND --help'"), std::string::npos) << lines.back();
  for (const char* flag : {"-V", "--version"}) {
    std::ostringstream version;
    const ParsedCommand v = parse_command_line({flag}, version, 1);
    EXPECT_EQ(v.exit_status, 0) << flag;
    // rfind from position 0 can match only at the very beginning, so a result of 0 means the
    // output starts with this line; more text may follow it.
    EXPECT_EQ(version.str().rfind("fringe " + std::string(program_version()) + "\n", 0), 0u)
        << flag << ": " << version.str();
  }
}

TEST(Options, NearestOptionSuggestsOnlyWhatIsClose) {
  // The cases cover one missing letter, two swapped letters and a cut-off name. Where nothing is
  // close the answer is an empty string, not the least distant name.
  const std::vector<std::string> known{"--runs", "--np", "--dim", "--history"};
  EXPECT_EQ(nearest_option("--run", known), "--runs");
  EXPECT_EQ(nearest_option("--histroy", known), "--history");
  EXPECT_EQ(nearest_option("--hist", known), "--history");
  EXPECT_EQ(nearest_option("--zzzzzzzz", known), "");
}

}  // namespace
