/*
 * Declares the options of an experiment on the command line and carries out `fringe run`. The
 * option functions bind CLI11 options to the fields of one TypedExperiment; once the line is
 * parsed, the callback from read_settings turns those fields into ExperimentSettings, which
 * tool.cpp's dispatch hands to experiment_command. That function plans the problems, checks the
 * outputs, runs everything under an interrupt check, and writes results only if no stop was asked
 * for. Experiments that compare algorithms leave this path at its first step. The option set is
 * shared with campaigns, which get a few options more.
 */
#include "cli/run_command.hpp"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fringe/objectives.hpp>
#include <iostream>
#include <memory>

#include "cli/command_line.hpp"
#include "cli/compare_command.hpp"
#include "cli/layer.hpp"
#include "cli/options.hpp"
#include "cli/progress.hpp"
#include "experiment/algorithm_runs.hpp"
#include "experiment/experiment_options.hpp"
#include "experiment/interrupt.hpp"
#include "experiment/problems.hpp"
#include "experiment/usage.hpp"
#include "formats/experiment_outputs.hpp"
#include "formats/output.hpp"

namespace fringe::cli {

using namespace fringe::experiment;
using namespace fringe::formats;

namespace {

const char* kRunExamples =
    "\nExamples:\n"
    "  fringe run MF_f7\n"
    "  fringe run MF_f21 --runs 50 --max-iter 500 --out himmelblau.json\n"
    "  fringe run schwefel_2_22 --dim 10 --budget 20000 --history h.csv --plot h.svg\n"
    "  fringe run MF_f7 --algorithm ydse,de,pso,random --budget 5000 --out c.json\n"
    "  fringe run rastrigin --dim 20 --instances 1-15 --runs 11 --out r.json\n";

// --runs, --max-iter and --np: how many runs, how long each, how large its population.
void add_run_size_options(CLI::App& app, TypedExperiment& o) {
  // capture_default_str copies the value `o` holds at this moment into the help text, so a default
  // must be in place before the options are added. Options without it state their default in
  // square brackets in their description, and that text has to be kept in step by hand.
  app.add_option("--runs", o.runs, "independent runs per objective")
      ->type_name("N")
      ->capture_default_str();
  // Both names set the same field. With --max-iter 500, set-up counts as the first and 499
  // iterations follow.
  app.add_option("--max-iter,--iters", o.iters,
                 "Max_iter of each run: set-up counts as one, so Max_iter - 1 iterations follow")
      ->type_name("N")
      ->capture_default_str();
  app.add_option("--np", o.np, "fringes (population size), at least 4")
      ->type_name("N")
      ->capture_default_str();
  app.add_option("--model-constants", o.model_constants,
                 "the model's run constants, e.g. L=2,I=0.5: any of Int_max0, L, d, I, Lambda "
                 "and Delta [the model's 1e-20, 1, -49, 0.01, -56, 0.38]")
      ->type_name("NAME=VALUE,...");
}

// --dim, --instance, --instances and --year (with a campaign's --dims and --origin-check):
// which problems of each function are run.
void add_problem_options(CLI::App& app, TypedExperiment& o, bool campaign) {
  // The pointer is kept so that --dims, where it exists, can exclude this option: one n or a list
  // of them, not both.
  auto* dim = app.add_option("--dim", o.dim,
                             "n, the coordinates: any in a scalable function's range; a model "
                             "function takes only the ones it reads [those; " +
                                 std::to_string(kDefaultScalableDimension) + " for a scalable one]")
                  ->type_name("N");
  // Only a campaign knows --dims; for `run` it is an unknown option, not one that is ignored.
  if (campaign) {
    app.add_option("--dims", o.dims, "n values to run every function at, e.g. 2,5,10,20")
        ->type_name("LIST")
        ->excludes(dim);
  }
  // Kept for the exclusions below: a single instance K contradicts both a range of instances and
  // the set that --origin-check chooses.
  auto* instance =
      app.add_option("--instance", o.instance,
                     "instance K: 0 the plain function, K >= 1 shifted and rotated "
                     "(shifted_NAME, rotated_NAME: one move only); for a bbob function COCO's "
                     "instance K [0; a bbob function the year's set]")
          ->type_name("K");
  app.add_option("--instances", o.instances, "instances A to B, e.g. 1-15, each a row of its own")
      ->type_name("A-B")
      ->excludes(instance);
  const std::string year_help =
      "bbob functions: COCO's instances of workshop year Y, 2009 or later, e.g. 2023: 1-5, "
      "101-110 (2009: 1-5, three times the runs of each) [" +
      std::to_string(kBbobDefaultYear) + "'s for bbob functions when no instance is given]";
  app.add_option("--year", o.year, year_help)->type_name("Y");
  if (campaign) {
    // Excludes --instance but not --instances, because a range 1-B sets how far the moved
    // instances go: --instances 1-5 gives instance 0 and the moved ones 1 to 5 in place of 1 to
    // 15.
    app.add_flag("--origin-check", o.origin_check,
                 "instance 0 (the plain function) and the moved instances 1 to 15 (1 to B "
                 "with --instances 1-B), and for a function that rotates the same instances "
                 "shifted only and rotated only: what fringe report's origin page compares")
        ->excludes(instance);
  }
}

// --generator, --lb, --ub, --seed, --jobs, --budget, --target and --tol: how each run is
// made and when it succeeds.
void add_run_options(CLI::App& app, TypedExperiment& o) {
  app.add_option("--generator", o.generator,
                 "lcg (the model's, 2^32 states on one cycle) or mt64 (std::mt19937_64, "
                 "the same 15-bit draws, a long period)")
      ->type_name("NAME")
      ->capture_default_str();
  // No default is captured for the bounds, since the usual box differs from function to function.
  app.add_option("--lb", o.lb, "lower bound of every coordinate [the function's usual box]")
      ->type_name("X");
  app.add_option("--ub", o.ub, "upper bound of every coordinate [the function's usual box]")
      ->type_name("X");
  app.add_option("--seed", o.seed, "experiment seed, 0 to 2^64 - 1 (see the seed mix)")
      ->type_name("S")
      ->capture_default_str();
  // The default depends on the machine and on how many ranks share it, so it is not known here; it
  // comes with the parsed line, as default_jobs in read_settings.
  app.add_option("--jobs", o.jobs,
                 "threads, 1 to " + std::to_string(kMaxJobs) + " [the cores this process may use]")
      ->type_name("N");
  // The Kn form grows with the dimension: 1e4n allows 200000 evaluations at n = 20 but 20000 at n
  // = 2.
  app.add_option("--budget", o.budget,
                 "exact evaluation budget per run (may stop mid-iteration): N (e.g. 20000 or "
                 "1e5), or Kn for K per coordinate (e.g. 1e4n: 10^4 n)")
      ->type_name("EVALS");
  auto* target = app.add_option("--target", o.target, "absolute target for the best fitness")
                     ->type_name("VALUE");
  auto* tol = app.add_option("--tol", o.tol, "success: best - known minimum <= EPS")
                  ->type_name("EPS")
                  ->capture_default_str();
  // Two rival definitions of success. CLI11 counts only options that were typed, so the default of
  // --tol does not clash with a given --target.
  target->excludes(tol);
}

// --format, --out, --history, --plot and --quiet: what is written where.
void add_output_options(CLI::App& app, TypedExperiment& o) {
  app.add_option("--format", o.format,
                 "text, csv or json [by the --out extension .csv/.json, any case, before a .gz, "
                 "else text]; iohprofiler, or coco for bbob functions: a folder --out DIR")
      ->type_name("FORMAT");
  app.add_option("--out", o.out,
                 "write the report to FILE instead of standard output (FILE.gz: gzip-compressed)")
      ->type_name("FILE");
  app.add_option("--history", o.history, "write the convergence history (CSV) to FILE")
      ->type_name("FILE");
  app.add_option("--plot", o.plot, "draw the convergence curves into FILE.svg or FILE.png")
      ->type_name("FILE");
  app.add_option("--coco", o.coco,
                 "also write COCO's data folder of the runs (bbob functions) to DIR, beside --out")
      ->type_name("DIR");
  app.add_option("--iohprofiler", o.iohprofiler,
                 "also write the IOHprofiler folder of the runs to DIR, beside --out")
      ->type_name("DIR");
  app.add_flag("--quiet,-q", o.quiet, "no progress and no table beside a CSV/JSON --out");
}

// Warns on standard error when the model's runs of `report` overlap on the generator's one
// cycle of 2^32 states (lcg only).
void warn_of_overlap(const Report& report) {
  // Only the lcg's runs all lie on one shared cycle, where a start and an end state mark out the
  // stretch a run used; for another generator the comparison has no meaning.
  if (report.settings.generator != Generator::lcg) return;
  // One flat list, plan after plan and run after run within each plan. The naming callback below
  // relies on this order.
  std::vector<CycleStretch> stretches;
  stretches.reserve(static_cast<std::size_t>(report.settings.runs) * report.plans.size());
  std::vector<RecordDigest> scratch;
  for (std::size_t o = 0; o < report.plans.size(); ++o) {
    for (const RecordDigest& r : run_digests(report.outcome, o, scratch)) {
      stretches.push_back({r.start_state, r.end_state});
    }
  }
  const auto runs = static_cast<std::size_t>(report.settings.runs);
  // Turns a position in the flat list back into its plan and run: with 30 runs per plan, position
  // 65 is plan 65 / 30 = 2, run 65 % 30 = 5, both counted from 0. This holds only if each plan
  // contributed exactly `runs` stretches.
  const std::string warning = overlap_warning(cycle_overlap(stretches), [&](std::size_t k) {
    return stream_name(*report.plans[k / runs].problem) + " run " + std::to_string(k % runs);
  });
  if (!warning.empty()) print_error(warning);
}

}  // namespace

// The options keep references to the fields of `o`, so `o` must outlive the parsing of the command
// line. `campaign` changes only the problem options; the others are the same for both commands.
void add_experiment_options(CLI::App& app, TypedExperiment& o, bool campaign) {
  add_run_size_options(app, o);
  add_problem_options(app, o, campaign);
  add_run_options(app, o);
  add_output_options(app, o);
  app.add_option("--algorithm", o.algorithm,
                 "compare algorithms on the same runs: ydse, random, pagmo2's and the restarts "
                 "ipop-ydse, ipop-de, ipop-sade, ipop-pso (see list --algorithms) [ydse alone, "
                 "without the comparison]")
      ->type_name("A[,B,...]");
  app.add_option("--restarts", o.restarts,
                 "the ipop- algorithms' restarts: tolerance=T (a start stalls once its best "
                 "improves by no more than T |best| over G generations of its population), "
                 "generations=G, factor=F (each start's population F times the last) "
                 "[1e-12, 300, 2]")
      ->type_name("NAME=VALUE,...");
  // Each --solver takes one value and TakeAll keeps them all, so --solver a=x --solver b=y
  // registers two solvers. Under CLI11's default policy the second would be refused.
  app.add_option("--solver", o.solvers,
                 "an external solver NAME for --algorithm, the program COMMAND started for "
                 "each run and spoken to by lines (see docs/own-algorithms.md); once per solver")
      ->type_name("NAME=COMMAND")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--solver-timeout", o.solver_timeout,
                 "the longest an external solver may take to write a line [10]")
      ->type_name("SECONDS");
  app.add_option("--targets", o.targets,
                 "the ladder of errors for ERT and the ECDF [COCO's 51, 1e2 ... 1e-8]")
      ->type_name("LIST");
}

// Gives the step to run after parsing, when the fields of `typed` hold what the user wrote. The
// closure holds a share of `typed`, which keeps the fields that the options refer to alive until
// then. `given` and `registry` are filled in first because read_experiment reads its input from
// `*typed`.
Finish read_settings(const std::shared_ptr<TypedExperiment>& typed, CommandKind kind) {
  return [typed, kind](ParsedCommand& p, const CommandLine& line) {
    p.kind = kind;
    typed->given = line.given;
    typed->registry = line.registry;
    p.experiment = read_experiment(*typed, line.arguments, line.default_jobs);
  };
}

// `typed` is local, but the returned callback shares its ownership; a caller that drops the
// Subcommand before parsing leaves the options referring to freed fields.
Subcommand add_run_command(CLI::App& app, ParsedCommand&) {
  auto typed = std::make_shared<TypedExperiment>();
  typed->command = "run";
  CLI::App* run = app.add_subcommand(
      "run", "independent runs on one objective, of YDSE or of algorithms compared");
  run->add_option("objective", typed->objective,
                  "function name, e.g. MF_f7 or rastrigin (see list)")
      ->type_name("NAME")
      ->required();
  add_experiment_options(*run, *typed, false);
  run->footer(kRunExamples);
  return {run, read_settings(typed, CommandKind::run)};
}

// Returns the exit status. Input errors are not turned into a status here: a UsageError from the
// planning or the checks travels up to dispatch, which prints it and returns kExitUsage.
int experiment_command(const ExperimentSettings& settings) {
  if (wants_algorithms(settings)) return algorithm_experiment_command(settings);
  Report report;
  report.settings = settings;
  report.plans = make_plans(settings);
  // From here on the settings are read from the report's own copy, the one that the outputs are
  // written from.
  const ExperimentSettings& s = report.settings;
  // Done before the first run, so that a refused output costs no computing time.
  check_experiment_outputs(s);
  // A note only: the experiment goes on with the budget as given.
  if (const std::string note = budget_shortfall_note(report.plans); !note.empty()) print_error(note);

  install_interrupt_handlers();
  {
    // Progress is drawn only on a terminal, so a redirected standard error gets no progress
    // display. The enclosing block ends the display's life before the messages further down are
    // printed.
    ProgressDisplay progress(std::cerr, !s.quiet && ::isatty(STDERR_FILENO) == 1);
    try {
      // The text table needs the summaries only; CSV, JSON, the history and the plot list
      // every run.
      const bool keep_records = s.format != "text" || !s.history.empty() || !s.plot.empty();
      // The callback refers to `progress`, which therefore has to outlive this call. The second
      // one is asked whether to stop.
      report.outcome = run_experiment(
          report.plans, s.runs, s.seed, s.jobs,
          [&](const ProgressState& state) { progress(state); }, [] { return interrupted(); },
          keep_records);
    } catch (const std::runtime_error& e) {
      // The display is closed before the error goes to the same stream. Exceptions that are not
      // runtime errors pass through to tool_main's handlers.
      progress.finish();
      print_error(s.command + ": " + e.what());
      return kExitFailure;
    }
  }
  // The outcome tells of runs cut short; asking interrupted() as well catches a signal that came
  // after the last run had ended.
  if (report.outcome.interrupted || interrupted()) {
    print_error("interrupted; nothing written");
    return interrupt_exit_status();
  }
  // Placed after the interrupt check because the numbering of the stretches needs the full set of
  // runs of every plan.
  warn_of_overlap(report);
  // An interrupt can still come during the writing: the callback gives 0 to carry on, or the exit
  // status to stop with.
  return write_experiment_outputs(report,
                                  [] { return interrupted() ? interrupt_exit_status() : 0; });
}

}  // namespace fringe::cli
