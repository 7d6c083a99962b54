/*
 * Carries out the list, experiment and replay commands and turns how each one ends into an exit
 * status. An experiment goes from settings to plans, to a check of its outputs, to the runs and
 * then to writing, unless the settings ask for algorithms, which hands the whole command over. A
 * replay loads a record, picks one run, runs it again and reports how it differs. Both install the
 * interrupt handlers just before the long work and test for an interrupt once more before giving a
 * result.
 */
#include "experiment/number_format.hpp"
#include "cli/layer.hpp"
#include "cli/commands.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>

#include "report/atomic_file.hpp"
#include "report/experiment_outputs.hpp"
#include "cli/compare_command.hpp"
#include "experiment/interrupt.hpp"
#include "report/output.hpp"
#include "report/panels.hpp"
#include "report/plot.hpp"
#include "report/function_list.hpp"
#include "experiment/problems.hpp"
#include "cli/progress.hpp"
#include "report/record_selection.hpp"
#include "report/replay.hpp"
#include "experiment/usage.hpp"

namespace fringe::cli {

namespace {

// "MF_f7" for instance 0 of a model row at its own n, else "rastrigin (n 10, instance 3)".
std::string problem_label(const RecordedObjective& o) {
  // A name the lookup does not find takes the long form too, like a scalable row or an instance
  // other than 0.
  const ProblemRow* row = lookup_problem_row(o.name);
  if (row != nullptr && !row->scalable && o.instance == 0) return o.name;
  return o.name + " (n " + std::to_string(o.settings.Dim) + ", instance " +
         std::to_string(o.instance) + ")";
}

}  // namespace

int list_command(const std::string& format) {
  write_function_list(std::cout, format);
  return finish_standard_output();
}

int experiment_command(const ExperimentSettings& settings) {
  if (wants_algorithms(settings)) return algorithm_experiment_command(settings);
  Report report;
  report.settings = settings;
  report.plans = make_plans(settings);
  // Refers to the copy inside report, so the settings checked, run and written are the same
  // object.
  const ExperimentSettings& s = report.settings;
  check_experiment_outputs(s);

  install_interrupt_handlers();
  {
    // The inner scope ends the display before any later message. The catch block has to call
    // finish() itself, because the display is still alive there.
    ProgressDisplay progress(std::cerr, !s.quiet && ::isatty(STDERR_FILENO) == 1);
    try {
      // The text table needs the summaries only; CSV, JSON, the history and the plot list
      // every run.
      const bool keep_records = s.format != "text" || !s.history.empty() || !s.plot.empty();
      report.outcome = run_experiment(
          report.plans, s.runs, s.seed, s.jobs,
          [&](const ProgressState& state) { progress(state); }, [] { return interrupted(); },
          keep_records);
    } catch (const std::runtime_error& e) {
      progress.finish();
      print_error(s.command + ": " + e.what());
      return kExitFailure;
    }
  }
  // A signal that arrives after the last run can leave the outcome unmarked, so the flag is tested
  // as well.
  if (report.outcome.interrupted || interrupted()) {
    print_error("interrupted; nothing written");
    return interrupt_exit_status();
  }
  // Stretches of all plans are pooled, so overlap between runs of different objectives counts too.
  // A warning leaves the exit status as it is.
  if (s.generator == Generator::lcg) {
    std::vector<CycleStretch> stretches;
    stretches.reserve(static_cast<std::size_t>(s.runs) * report.plans.size());
    std::vector<RunDigest> scratch;
    for (std::size_t o = 0; o < report.plans.size(); ++o) {
      for (const RunDigest& r : run_digests(report.outcome, o, scratch)) {
        stretches.push_back({r.start_state, r.end_state});
      }
    }
    const std::string warning = overlap_warning(cycle_overlap(stretches));
    if (!warning.empty()) print_error(warning);
  }
  return write_experiment_outputs(report,
                                  [] { return interrupted() ? interrupt_exit_status() : 0; });
}

int replay_command(const ReplayRequest& request) {
  RecordedExperiment experiment;
  try {
    experiment = load_recorded(request.file);
  } catch (const std::exception& e) {
    bad("replay", request.file, e.what());
  }
  // Both pointers in the selection are dereferenced below without a null test, so the selection
  // must deliver an objective and a run.
  const SelectedRun selected = select_recorded_run(experiment, request.file, request.objective,
                                                   request.run, request.dim, request.instance);
  const double need = replay_bytes(*selected.objective);
  const double have = available_bytes();
  // An available amount of 0 or less skips the check: a need of 12 GiB is refused when 8 are
  // available, but goes ahead when the figure is 0.
  if (have > 0 && need > have) {
    bad("replay", request.file,
        "its run would need about " + gib(need) + " of memory; this machine has " + gib(have));
  }
  install_interrupt_handlers();
  std::vector<std::string> differences;
  try {
    differences =
        replay_differences(*selected.objective, *selected.run, experiment.seed, &stop_flag());
  } catch (const std::invalid_argument& e) {
    bad("replay", request.file, e.what());
  } catch (const RunStopped&) {
    print_error("interrupted");
    return interrupt_exit_status();
  }
  // RunStopped covers only a stop noticed during the run; a signal after that must still prevent a
  // verdict.
  if (interrupted()) {
    print_error("interrupted");
    return interrupt_exit_status();
  }
  const RecordedRun& run = *selected.run;
  // One difference is enough for a failure status, but all of them are listed, one to a line.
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
  return finish_standard_output();
}

}  // namespace fringe::cli
