/*
 * Turns the options' texts into checked ExperimentSettings. set_option stores each text unparsed
 * in a TypedExperiment and notes the option's name in `given`; read_experiment then adds the
 * external solvers to the registry, parses the options group by group, reads the objectives and
 * last checks the limits that span options. The order matters: algorithm names need the registry,
 * the targets need --tol, and the comparison's checks need the output format. Refusals go through
 * bad() or a thrown UsageError, and the code after a bad() call relies on its not returning.
 */
#include "experiment/experiment_options.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "experiment/algorithm_runs.hpp"

#ifdef FRINGE_HAVE_COMPARE
#include <fringe/algorithms.hpp>
#include <fringe/external_solver.hpp>
#endif
#include "experiment/model_constants.hpp"
#include "experiment/names.hpp"
#include "experiment/number_format.hpp"
#include "experiment/problems.hpp"
#include "experiment/sweep.hpp"
#include "experiment/targets.hpp"
#include "experiment/usage.hpp"
#include "numbers/numbers.hpp"

namespace fringe::experiment {

namespace {

// Both bounds are included, and the refusal states them. The dereference below depends on bad()
// not returning.
long long whole(const char* option, const std::string& text, long long least, long long most) {
  const std::optional<long long> v = parse_whole(text, least, most);
  if (!v) {
    bad(option, text,
        "expected a whole number from " + std::to_string(least) + " to " + std::to_string(most));
  }
  return *v;
}

// The narrowing cast loses nothing: both bounds are ints and the value lies between them.
int whole_int(const char* option, const std::string& text, int least,
              int most = std::numeric_limits<int>::max()) {
  return static_cast<int>(whole(option, text, least, most));
}

// Refuses infinities and NaN as well as malformed text, so later comparisons of these values can
// be trusted to order them.
double real(const char* option, const std::string& text) {
  const std::optional<double> v = parse_finite_real(text);
  if (!v) bad(option, text, "expected a finite decimal number");
  return *v;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 127 may have.
std::string lower_case(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The sizes are compared first, since the unsigned subtraction would wrap for a text shorter than
// the tail. For "study.csv" and ".csv" the comparison starts at 9 - 4 = 5.
bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

#ifdef FRINGE_HAVE_COMPARE
// The library's refusal of an unknown algorithm with the name a slip most likely meant:
// "unknown algorithm 'CMAES' (did you mean cmaes? known: ...)".
std::string with_nearest_algorithm(std::string message) {
  // The name is cut out of the message between these two markers. A message worded differently is
  // returned unchanged, so a change of the library's wording loses the hint but not the error.
  const std::string head = "unknown algorithm '";
  const std::size_t tail = message.find("' (known: ");
  if (message.rfind(head, 0) != 0 || tail == std::string::npos) return message;
  // For 'CMAES' the head is 19 characters long and the tail starts at 24, so 5 characters are
  // looked up.
  const std::string near =
      nearest_name(std::string_view(message).substr(head.size(), tail - head.size()),
                   fringe::known_algorithms());
  // Three characters past the tail's start skip the quote, the space and the bracket, which puts
  // the hint just before "known: ".
  if (!near.empty()) message.insert(tail + 3, "did you mean " + near + "? ");
  return message;
}
#endif

// Declared ahead because read_comparison calls it before its definition.
bool option_given(const TypedExperiment& o, const char* name);

// --algorithm, --targets and --sweep.
void read_comparison(const TypedExperiment& o, bool algorithm, bool targets, bool tol_given,
                     ExperimentSettings& s) {
#ifdef FRINGE_HAVE_COMPARE
  if (algorithm) {
    try {
      // The registry must already hold the --solver entries, or a name they define would be
      // refused as unknown.
      s.algorithms = parse_algorithm_list(o.algorithm, o.registry.get());
    } catch (const std::invalid_argument& e) {
      bad("--algorithm", o.algorithm, with_nearest_algorithm(e.what()));
    }
  }
  if (targets) {
    try {
      s.ladder = parse_target_ladder(o.targets);
    } catch (const std::invalid_argument& e) {
      std::string reason = e.what();
      // bad() is given the option's name itself, so the 11 characters of the prefix are dropped to
      // avoid naming it twice.
      if (reason.rfind("--targets: ", 0) == 0) reason.erase(0, 11);
      bad("--targets", o.targets, reason);
    }
    // A run ends once its error reaches --tol: the runtimes to a finer target would be those
    // of the runs that jumped past it in their last step. Without --tol the runs go on to the
    // finest target.
    const double finest = s.ladder->back();
    if (!tol_given) {
      // A ladder ending at 1e-8 sets tol to 1e-8 when --tol is absent. With --tol 1e-6 the same
      // ladder is refused, while a finest target equal to --tol is accepted.
      s.tol = finest;
    } else if (finest < s.tol) {
      bad("--targets", o.targets,
          "target " + shortest_text(finest) + " is finer than --tol " + shortest_text(s.tol) +
              ", where every run stops");
    }
  }
  if ((s.format == "iohprofiler" || s.format == "coco" || !s.coco_out.empty() ||
       !s.iohprofiler_out.empty()) &&
      s.algorithms.empty()) {
    // These formats are written from the comparison's runs, so without --algorithm the model
    // becomes a comparison of one.
    s.algorithms = {std::string(kModelAlgorithm)};
  }
  if (option_given(o, "--sweep")) {
    // Every point of the grid is an algorithm of the comparison.
    const std::vector<SweepAxis> axes = parse_sweep(o.sweep);
    if (s.algorithms.empty()) s.algorithms = {std::string(kModelAlgorithm)};
    // The grid's algorithms replace the list they were made from, so everything later, the ipop-
    // check included, sees the swept names.
    s.algorithms = swept_algorithms(s.algorithms, axes, o.sweep, o.registry.get());
  }
#else
  if (option_given(o, "--sweep"))
    bad("--sweep", o.sweep, "built without Boost.Math: install libboost-math-dev and rebuild");
  (void)tol_given;
  // Without the comparison its options are refused rather than ignored. The tests read s.format
  // and the folder names, so read_output_options must have run; a format of json taken from the
  // extension of --out is refused here too.
  const char* reason = "built without Boost.Math: install libboost-math-dev and rebuild";
  if (algorithm) bad("--algorithm", o.algorithm, reason);
  if (targets) bad("--targets", o.targets, reason);
  if (s.format == "iohprofiler" || s.format == "coco") bad("--format", s.format, reason);
  if (!s.coco_out.empty()) bad("--coco", s.coco_out, reason);
  if (!s.iohprofiler_out.empty()) bad("--iohprofiler", s.iohprofiler_out, reason);
  // The result file holds each function's ERTs and intervals.
  if (s.format == "json") bad("--format", "json", std::string("the result file's statistics: ") + reason);
#endif
}

// Whether option `name` (its long name) was given.
bool option_given(const TypedExperiment& o, const char* name) {
  // The texts alone cannot answer this: an option typed with its default value looks the same as
  // one left out.
  return std::find(o.given.begin(), o.given.end(), name) != o.given.end();
}

// --dim, --dims, --instance, --generator, --instances, --year and --origin-check.
void read_problem_options(const TypedExperiment& o, ExperimentSettings& s) {
  if (option_given(o, "--dim")) s.dim = whole_int("--dim", o.dim, 1);
  if (option_given(o, "--dims")) s.dims = parse_dimensions("--dims", o.dims);
  if (option_given(o, "--instance")) {
    // One instance is stored as a range of one, so later code handles a single form.
    s.instance_first = s.instance_last = whole("--instance", o.instance, 0, kMaxInstance);
  }
  // Parsed whether typed or not, so the text must hold a valid name by default.
  const std::optional<Generator> generator = parse_generator(o.generator);
  if (!generator) bad("--generator", o.generator, "expected lcg or mt64");
  s.generator = *generator;
  if (option_given(o, "--instances")) {
    std::tie(s.instance_first, s.instance_last) = parse_instances("--instances", o.instances);
  }
  if (option_given(o, "--year")) {
    // COCO's suite also takes "year: 0", a test year of 2016's instances, not a workshop's.
    if (parse_whole(o.year, 0, 0)) {
      bad("--year", o.year, "COCO's test year, whose instances are 2016's: give --year 2016");
    }
    s.year = whole_int("--year", o.year, 2009, 9999);
  }
  if (o.origin_check) {
    // Applies when no range was typed; --instance cannot have been, since read_options refuses it
    // together with --origin-check.
    if (!option_given(o, "--instances")) s.instance_last = 15;
    // The typed range must contain instance 1 and may start at 0. So 1-5 becomes 0-5, while 3-5
    // and 0-0 are refused.
    if (s.instance_first > 1 || s.instance_last < 1) {
      bad("--instances", o.instances,
          "with --origin-check give the moved instances as 1-B (instance 0 is added)");
    }
    s.instance_first = 0;
    s.origin_check = true;
  }
}

// --model-constants NAME=VALUE,...: each constant named once.
void read_model_constants(const TypedExperiment& o, ExperimentSettings& s) {
  if (!option_given(o, "--model-constants")) return;
  try {
    // The parser's reason is passed on together with the whole typed list.
    s.constants = parse_model_constants_list(o.model_constants);
  } catch (const std::invalid_argument& e) {
    bad("--model-constants", o.model_constants, e.what());
  }
}

// --restarts tolerance=T,generations=G,factor=F: each named once, the others at their
// defaults; the ranges are the library's (check_algorithm), said with --algorithm.
void read_restarts(const TypedExperiment& o, ExperimentSettings& s) {
  if (!option_given(o, "--restarts")) return;
  std::vector<std::string> named;
  // A view into o.restarts, shortened item by item; nothing is copied until an item is cut out.
  std::string_view rest = o.restarts;
  // The body runs at least once, so an empty value is refused as an item without '='. A trailing
  // comma leaves an empty last item, which is refused in the same way.
  while (true) {
    const std::size_t comma = rest.find(',');
    // Without a further comma the count is npos, and substr then takes the rest of the text.
    const std::string item(rest.substr(0, comma));
    const std::size_t equals = item.find('=');
    const std::string name = item.substr(0, equals);
    if (equals == std::string::npos ||
        (name != "tolerance" && name != "generations" && name != "factor")) {
      bad("--restarts", o.restarts,
          "expected NAME=VALUE items of tolerance, generations and factor, got '" + item + "'");
    }
    // A repeated name is refused instead of letting the later value win silently.
    if (std::find(named.begin(), named.end(), name) != named.end()) {
      bad("--restarts", o.restarts, name + " given twice");
    }
    named.push_back(name);
    const std::string value = item.substr(equals + 1);
    if (name == "generations") {
      const std::optional<long long> v = parse_whole(value, 1, 1000000);
      if (!v)
        bad("--restarts", o.restarts, "generations: expected a whole number from 1 to 1000000");
      s.restarts.generations = static_cast<int>(*v);
    } else {
      // Only tolerance and factor get here, as other names were refused above; both are real
      // numbers, whereas generations is whole.
      const std::optional<double> v = parse_finite_real(value);
      if (!v) bad("--restarts", o.restarts, name + ": expected a finite decimal number");
      (name == "tolerance" ? s.restarts.tolerance : s.restarts.population_factor) = *v;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // Checked once after the loop, so a malformed item anywhere in the list is reported before a
  // value out of range.
  const RestartSettings& r = s.restarts;
  // 0 is allowed and 1 is not; the factor below may take both of its ends.
  if (!(r.tolerance >= 0 && r.tolerance < 1)) {
    bad("--restarts", o.restarts, "the tolerance must be at least 0 and below 1");
  }
  if (!(r.population_factor >= 1 && r.population_factor <= 16)) {
    bad("--restarts", o.restarts, "the factor must be from 1 to 16");
  }
}

// --budget: a count (1e5 as well as 100000), or one per coordinate as COCO gives budgets
// (1e4n).
void read_budget(const TypedExperiment& o, ExperimentSettings& s) {
  // "1e4n" is read as 1e4 and stored in budget_per_n as 10000, while "1e5" is stored in budget as
  // 100000. Only one of the two is set, and which one tells later code whether to multiply by the
  // dimension.
  const bool per_n = !o.budget.empty() && o.budget.back() == 'n';
  const std::optional<long long> count =
      parse_count(per_n ? std::string_view(o.budget).substr(0, o.budget.size() - 1) : o.budget, 1,
                  std::numeric_limits<long long>::max());
  if (!count) {
    bad("--budget", o.budget,
        "expected a whole number of evaluations (20000, 1e5) or of evaluations per "
        "coordinate (1e4n: 10^4 times n)");
  }
  (per_n ? s.budget_per_n : s.budget) = *count;
  // The text is kept as typed, beside the number read from it.
  s.budget_typed = o.budget;
}

// --out, --history, --plot, --quiet and --format (by the --out extension when not given).
void read_output_options(const TypedExperiment& o, ExperimentSettings& s) {
  s.out = o.out;
  s.history = o.history;
  s.plot = o.plot;
  s.quiet = o.quiet;
  // An empty name is refused when typed, because elsewhere an empty text stands for an option that
  // was not used.
  if (option_given(o, "--out") && o.out.empty()) bad("--out", o.out, "empty file name");
  if (option_given(o, "--history") && o.history.empty()) {
    bad("--history", o.history, "empty file name");
  }
  if (option_given(o, "--plot") && o.plot.empty()) bad("--plot", o.plot, "empty file name");
  // COCO's and IOHprofiler's folders beside --out: one study, every format.
  s.coco_out = o.coco;
  s.iohprofiler_out = o.iohprofiler;
  // Both folder options obey the same rules, so each is checked as a triple of its name, its typed
  // folder and the --format value that would write the same output twice.
  for (const auto& [option, dir, format] :
       {std::tuple{"--coco", &o.coco, "coco"}, std::tuple{"--iohprofiler", &o.iohprofiler,
                                                          "iohprofiler"}}) {
    if (!option_given(o, option)) continue;
    if (dir->empty()) bad(option, *dir, "empty folder name");
    // Compares the typed format, since s.format is set only further down.
    if (o.format == format) {
      bad(option, *dir, std::string("--format ") + format + " already writes that folder to --out");
    }
  }
  // A typed --format wins over the extension. Otherwise "Study.JSON.gz" becomes "study.json" and
  // gives json, and an unknown extension leaves the default format.
  if (option_given(o, "--format")) {
    if (o.format != "text" && o.format != "csv" && o.format != "json" &&
        o.format != "iohprofiler" && o.format != "coco") {
      bad("--format", o.format, "expected text, csv, json, iohprofiler or coco");
    }
    s.format = o.format;
  } else {
    // A compressed output goes by the name within: study.json.gz is JSON.
    std::string out = lower_case(o.out);
    if (ends_with(out, ".gz")) out.resize(out.size() - 3);
    if (ends_with(out, ".csv")) s.format = "csv";
    if (ends_with(out, ".json")) s.format = "json";
  }
}

// The program's own algorithms with each --solver's added, in the order given: --solver
// mine='./my_solver --flag' names the solver mine, which --algorithm lists.
std::shared_ptr<const AlgorithmRegistry> with_solvers(const TypedExperiment& o) {
  const bool timeout_given = option_given(o, "--solver-timeout");
  if (o.solvers.empty()) {
    // A timeout that no solver would use is refused, not ignored.
    if (timeout_given) bad("--solver-timeout", o.solver_timeout, "no --solver to time");
    return o.registry;
  }
#ifdef FRINGE_HAVE_COMPARE
  const std::optional<double> timeout = parse_finite_real(o.solver_timeout);
  // Written as a negated comparison, which turns away zero as well as negative numbers.
  if (!timeout || !(*timeout > 0)) {
    bad("--solver-timeout", o.solver_timeout, "expected a positive number of seconds");
  }
  // The solvers are added to a copy: the typed registry is shared and const, and its other holders
  // must not see them.
  auto registry = std::make_shared<AlgorithmRegistry>(o.registry != nullptr ? *o.registry
                                                                            : AlgorithmRegistry{});
  for (const std::string& text : o.solvers) {
    // The first '=' separates the two, so the command may contain more of them. An '=' in front
    // would mean an empty name and is refused.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
      bad("--solver", text, "expected NAME=COMMAND, e.g. mine='./my_solver --flag'");
    }
    try {
      // A refusal by either call, of the solver or of its name, is reported with the whole
      // --solver text.
      registry->add(external_solver(text.substr(0, equals), text.substr(equals + 1), *timeout));
    } catch (const std::invalid_argument& e) {
      bad("--solver", text, e.what());
    }
  }
  return registry;
#else
  // There is no return after this call, so this branch too needs bad() not to return.
  bad("--solver", o.solvers.front(),
      "built without Boost.Math: install libboost-math-dev and rebuild");
#endif
}

// Reads the options that run and campaign share. read_comparison comes last of the readers because
// it uses, and may change, what the others have stored. Limits such as the largest NP are left to
// check_limits.
ExperimentSettings read_options(const TypedExperiment& o, int default_jobs) {
  auto was_given = [&](const char* name) { return option_given(o, name); };
  // Options that exclude each other, said as the command line's parser says it.
  for (const auto& [a, b] :
       {std::pair{"--target", "--tol"}, std::pair{"--dim", "--dims"},
        std::pair{"--instance", "--instances"}, std::pair{"--instance", "--origin-check"}}) {
    // Checked before any value is parsed, so a clash is reported even if one of the two values is
    // malformed.
    if (was_given(a) && was_given(b)) throw UsageError(std::string(a) + " excludes " + b);
  }
  ExperimentSettings s;
  s.runs = whole_int("--runs", o.runs, 1, kMaxRuns);
  s.iters = whole_int("--max-iter", o.iters, kLeastMaxIter);  // the library's rule, as Python's
  s.np = whole_int("--np", o.np, 4);
  read_model_constants(o, s);
  read_restarts(o, s);
  read_problem_options(o, s);
  if (was_given("--lb")) s.lb = real("--lb", o.lb);
  if (was_given("--ub")) s.ub = real("--ub", o.ub);
  // Read by its own parser because seeds go up to 2^64 - 1, beyond the long long that whole()
  // handles.
  const std::optional<std::uint64_t> seed = parse_unsigned_whole(o.seed);
  if (!seed) bad("--seed", o.seed, "expected a whole number from 0 to 18446744073709551615");
  s.seed = *seed;
  // default_jobs is used as it is, without the range check that a typed value gets.
  s.jobs = was_given("--jobs") ? whole_int("--jobs", o.jobs, 1, kMaxJobs) : default_jobs;
  if (was_given("--budget")) read_budget(o, s);
  if (was_given("--target")) s.target = real("--target", o.target);
  // Must precede read_comparison, which compares the finest target with this value or replaces it.
  s.tol = real("--tol", o.tol);
  read_output_options(o, s);
  read_comparison(o, was_given("--algorithm"), was_given("--targets"), was_given("--tol"), s);
  // Settings that no run would read are refused, not silently dropped.
  if (was_given("--restarts") &&
      std::none_of(s.algorithms.begin(), s.algorithms.end(),
                   [](const std::string& a) { return a.rfind("ipop-", 0) == 0; })) {
    // none_of also holds for an empty list, so --restarts without any --algorithm is refused here
    // as well.
    bad("--restarts", o.restarts, "no ipop- algorithm is run (--algorithm ipop-ydse, ipop-de, ...)");
  }
  return s;
}

// Requires s.arguments to be filled already, since the tests below search it.
void read_cluster_options(const TypedExperiment& o, ExperimentSettings& s) {
  s.checkpoint = o.checkpoint;
  s.resume = o.resume;
  s.shard = o.shard;
  const auto given = [](const std::string& value) { return !value.empty(); };
  // Resuming continues a journal, so without one there is nothing to continue.
  if (o.resume && !given(o.checkpoint)) {
    throw UsageError("--resume: needs --checkpoint FILE, the journal to continue");
  }
  // --shard's value is read with the campaign's units (cli/campaign_command.cpp).
  if (std::find(s.arguments.begin(), s.arguments.end(), "--shard") != s.arguments.end() &&
      !given(o.shard)) {
    // An empty text does not tell an option typed with an empty value from one left out, so the
    // raw arguments are searched for the name.
    bad("--shard", o.shard, "expected I/N with 1 <= I <= N");
  }
  if (std::find(s.arguments.begin(), s.arguments.end(), "--checkpoint") != s.arguments.end() &&
      !given(o.checkpoint)) {
    bad("--checkpoint", o.checkpoint, "empty file name");
  }
}

}  // namespace

namespace {

// Refuses (UsageError) an objective an origin check cannot take: a bbob function, which has
// no plain instance, or a one-move row, which the check runs beside its plain row.
void check_origin_objectives(const std::vector<std::string>& objectives) {
  for (const std::string& name : objectives) {
    const ProblemRow* row = lookup_problem_row(name);
    if (row == nullptr) continue;  // refused with the plans
    // Tested before the one-move case, so a bbob row gets the message that explains its own
    // reason.
    if (row->bbob != nullptr) {
      throw UsageError("--origin-check: " + name +
                       " has no plain instance (every instance of a bbob function is COCO's)");
    }
    // A row with a `plain` pointer is itself a moved form; the message names the plain row to give
    // instead.
    if (row->plain != nullptr) {
      throw UsageError("--origin-check: " + name + " is one of " + std::string(row->plain->name) +
                       "'s kinds of instance; the check runs it beside " +
                       std::string(row->plain->name));
    }
  }
}

// The limits a value meets beyond its form, once the whole command line is read (an
// objective or another option refused first is named first).
void check_limits(const ExperimentSettings& s) {
  // The message spells the number out, so a changed kMaxNP stops the build until the text is
  // changed with it.
  static_assert(kMaxNP == 32768, "the message below states the most NP");
  // read_options accepts an NP of 4 up to the largest int, so this is where the upper limit is
  // enforced.
  if (s.np > kMaxNP) {
    bad("--np", std::to_string(s.np),
        "must be at most 32768: index draws have 15 bits and cannot reach further ranks");
  }
  if (s.tol < 0) bad("--tol", shortest_text(s.tol), "must not be negative");
  // Checked only when both bounds were typed; a single one has nothing here to be compared with.
  // Equal bounds are refused, as they leave no interval.
  if (s.lb && s.ub && !(*s.lb < *s.ub)) {
    bad("--lb", shortest_text(*s.lb), "must be below --ub " + shortest_text(*s.ub));
  }
}

}  // namespace

// Builds the settings of one command from its typed texts. `arguments` is the raw command line,
// kept in the settings and searched for options typed with an empty value. The steps below depend
// on one another, so their order has to be kept.
ExperimentSettings read_experiment(const TypedExperiment& typed,
                                   const std::vector<std::string>& arguments, int default_jobs) {
  const bool is_run = typed.command == "run";
  const TypedExperiment& raw = typed;
  const std::vector<std::string>& given = typed.given;
  // Works on a copy because `typed` is const and the registry is about to be replaced by the one
  // holding the solvers.
  TypedExperiment with_own = typed;
  with_own.registry = with_solvers(typed);
  ExperimentSettings s = read_options(with_own, default_jobs);
  // The settings share ownership of the registry, so it outlives the local copy that goes away on
  // return.
  s.registry = with_own.registry;
  s.command = typed.command;
  // Must be set before read_cluster_options, which looks for --shard and --checkpoint in it.
  s.arguments = arguments;
  try {
    // run and campaign keep their objectives in different fields but share one parser, which is
    // why the count for run is checked separately below.
    s.objectives = parse_objective_list(is_run ? raw.objective : raw.objectives);
  } catch (const std::invalid_argument& e) {
    bad(is_run ? "objective" : "--objectives", is_run ? raw.objective : raw.objectives, e.what());
  }
  if (s.origin_check) check_origin_objectives(s.objectives);
  // The second argument tells whether the instances were typed, which the range in `s` alone
  // cannot show.
  choose_bbob_instances(s, std::find(given.begin(), given.end(), "--instance") != given.end() ||
                               std::find(given.begin(), given.end(), "--instances") != given.end());
  if (!is_run) read_cluster_options(raw, s);
  if (is_run && s.objectives.size() != 1) {
    bad("objective", raw.objective, "run takes one objective; campaign takes several");
  }
  // Left to the end so that a malformed option or an unknown objective is named before a limit is.
  check_limits(s);
  return s;
}
// Stores one option by its long name without parsing the text; a bad value shows up later, in
// read_experiment. typed.command must be set beforehand, because it decides which options are
// allowed. When an option is repeated the last text wins, except for --solver, whose texts add up.
void set_option(TypedExperiment& typed, const std::string& name, const std::string& value) {
  using Text = std::string TypedExperiment::*;
  // Maps each name to the member that holds its text. A new text option needs a row here, or it is
  // refused as unknown.
  static constexpr std::pair<const char*, Text> kTexts[] = {
      {"--objectives", &TypedExperiment::objectives},
      {"--runs", &TypedExperiment::runs},
      {"--max-iter", &TypedExperiment::iters},
      {"--np", &TypedExperiment::np},
      {"--model-constants", &TypedExperiment::model_constants},
      {"--dim", &TypedExperiment::dim},
      {"--dims", &TypedExperiment::dims},
      {"--instance", &TypedExperiment::instance},
      {"--instances", &TypedExperiment::instances},
      {"--year", &TypedExperiment::year},
      {"--generator", &TypedExperiment::generator},
      {"--lb", &TypedExperiment::lb},
      {"--ub", &TypedExperiment::ub},
      {"--seed", &TypedExperiment::seed},
      {"--jobs", &TypedExperiment::jobs},
      {"--budget", &TypedExperiment::budget},
      {"--target", &TypedExperiment::target},
      {"--tol", &TypedExperiment::tol},
      {"--format", &TypedExperiment::format},
      {"--out", &TypedExperiment::out},
      {"--history", &TypedExperiment::history},
      {"--plot", &TypedExperiment::plot},
      {"--coco", &TypedExperiment::coco},
      {"--iohprofiler", &TypedExperiment::iohprofiler},
      {"--algorithm", &TypedExperiment::algorithm},
      {"--targets", &TypedExperiment::targets},
      {"--restarts", &TypedExperiment::restarts},
      {"--sweep", &TypedExperiment::sweep},
      {"--checkpoint", &TypedExperiment::checkpoint},
      {"--shard", &TypedExperiment::shard},
      {"--solver-timeout", &TypedExperiment::solver_timeout}};
  static constexpr std::pair<const char*, bool TypedExperiment::*> kFlags[] = {
      {"--quiet", &TypedExperiment::quiet},
      {"--origin-check", &TypedExperiment::origin_check},
      {"--resume", &TypedExperiment::resume}};
  const bool campaign = typed.command == "campaign";
  const auto campaign_only = [](const std::string& option) {
    return option == "--objectives" || option == "--dims" || option == "--origin-check" ||
           option == "--checkpoint" || option == "--resume" || option == "--shard" ||
           option == "--sweep";
  };
  // Tested before the tables are searched, since they hold the options of both commands.
  if (!campaign && campaign_only(name)) {
    throw UsageError(name + ": unknown option of " + typed.command);
  }
  if (name == "--solver") {
    typed.solvers.push_back(value);
    // Several solvers are listed in `given` as one entry, while each keeps its own text in
    // typed.solvers.
    if (std::find(typed.given.begin(), typed.given.end(), name) == typed.given.end()) {
      typed.given.push_back(name);
    }
    return;
  }
  for (const auto& [option, field] : kTexts) {
    // `name` is a std::string, so this compares the characters and not the pointers.
    if (name == option) {
      typed.*field = value;
      typed.given.push_back(name);
      return;
    }
  }
  for (const auto& [option, field] : kFlags) {
    if (name == option) {
      // A flag arrives with the text "true". Anything else is refused, "false" included, so a flag
      // is left off by omitting it.
      if (value != "true") bad(option, value, "a flag takes no value");
      typed.*field = true;
      typed.given.push_back(name);
      return;
    }
  }
  // Reached when neither table holds the name.
  throw UsageError(name + ": unknown option of " + typed.command);
}

}  // namespace fringe::experiment
