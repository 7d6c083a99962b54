/*
 * Registers the replay subcommand and carries it out: the recorded file is loaded, one run is
 * selected from it, its memory need is checked, and the run is made again and compared with its
 * record. An empty list of differences means a match, reported on standard output; mismatches and
 * interrupts go to the error output and return their own exit status.
 */
#include "cli/replay_command.hpp"

#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/command_line.hpp"
#include "cli/layer.hpp"
#include "cli/options.hpp"
#include "experiment/interrupt.hpp"
#include "experiment/number_format.hpp"
#include "experiment/problems.hpp"
#include "experiment/usage.hpp"
#include "formats/experiment_outputs.hpp"
#include "formats/record_selection.hpp"
#include "formats/replay.hpp"

namespace fringe::cli {

using namespace fringe::experiment;
using namespace fringe::formats;

namespace {

const char* kReplayExamples =
    "\nExamples:\n"
    "  fringe replay results.json --run 3\n"
    "  fringe replay c.csv --objective MF_f21 --run 0\n"
    "  fringe replay r.json --objective rastrigin --dim 20 --instance 3 --run 0\n";

// "MF_f7" for instance 0 of a model row at its own n, else "rastrigin (n 10, instance 3)".
std::string problem_label(const RecordedObjective& o) {
  const ProblemRow* row = lookup_problem_row(o.name);
  // A name without a row in the problem table takes the long form too, as does a model row with a
  // non-zero instance, so the short name appears only where it leaves nothing out.
  if (row != nullptr && !row->scalable && o.instance == 0) return o.name;
  return o.name + " (n " + std::to_string(o.settings.Dim) + ", instance " +
         std::to_string(o.instance) + ")";
}

}  // namespace

Subcommand add_replay_command(CLI::App& app, ParsedCommand& parsed) {
  CLI::App* replay = app.add_subcommand(
      "replay", "re-make one recorded run (CSV or JSON output) and check it bit for bit");
  replay->add_option("file", parsed.replay.file, "a CSV or JSON output of run or campaign")
      ->type_name("FILE")
      ->required();
  replay->add_option("--run", parsed.replay.run, "run index K")->type_name("K")->required();
  replay
      ->add_option("--objective", parsed.replay.objective,
                   "the objective, when the file holds several")
      ->type_name("NAME");
  replay->add_option("--dim", parsed.replay.dim, "its n, when the file holds it at several")
      ->type_name("N");
  replay
      ->add_option("--instance", parsed.replay.instance,
                   "its instance, when the file holds several")
      ->type_name("K");
  replay->footer(kReplayExamples);
  // The parser already insists on FILE and --run, so finishing only has to record which command
  // was chosen.
  return {replay, [](ParsedCommand& p, const CommandLine&) { p.kind = CommandKind::replay; }};
}

int replay_command(const ReplayRequest& request) {
  RecordedExperiment experiment;
  try {
    experiment = load_recorded(request.file);
  } catch (const std::exception& e) {
    bad("replay", request.file, e.what());
  }
  const SelectedRun selected = select_recorded_run(experiment, request.file, request.objective,
                                                   request.run, request.dim, request.instance);
  const double need = replay_bytes(*selected.objective);
  const double have = available_bytes();
  // An available amount of 0 or less skips this check, so the replay goes ahead; otherwise a need
  // above it is refused before the run starts.
  if (have > 0 && need > have) {
    bad("replay", request.file,
        "its run would need about " + gib(need) + " of memory; this machine has " + gib(have));
  }
  install_interrupt_handlers();
  std::vector<std::string> differences;
  try {
    // The stop flag is passed in so that an interrupt can end the run midway, which arrives below
    // as RunStopped.
    differences =
        replay_differences(*selected.objective, *selected.run, experiment.seed, &stop_flag());
  } catch (const std::invalid_argument& e) {
    bad("replay", request.file, e.what());
  } catch (const RunStopped&) {
    print_error("interrupted");
    return interrupt_exit_status();
  }
  // An interrupt may also come without RunStopped being thrown. Testing for it before the
  // differences are looked at keeps an interrupted replay from being reported as a match or a
  // mismatch.
  if (interrupted()) {
    print_error("interrupted");
    return interrupt_exit_status();
  }
  const RecordedRun& run = *selected.run;
  if (!differences.empty()) {
    print_error("replay: run " + std::to_string(run.run) + " of " +
                problem_label(*selected.objective) + " in " + request.file +
                " does NOT match its record:");
    for (const std::string& d : differences) std::cerr << "  " << one_line(d) << '\n';
    return kExitFailure;
  }
  std::cout << "run " << run.run << " of " << problem_label(*selected.objective)
            << " reproduced bit for bit: best fitness " << real17(run.best_fitness) << " after "
            << run.evaluations << " evaluations (start state " << run.start_state << ")\n";
  // The exit status of a match comes from finishing standard output, not from a fixed success
  // value.
  return finish_standard_output();
}

}  // namespace fringe::cli
