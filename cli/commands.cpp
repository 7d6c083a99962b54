#include "cli/commands.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>

#include "cli/atomic_file.hpp"
#include "cli/compare_command.hpp"
#include "cli/interrupt.hpp"
#include "cli/output.hpp"
#include "cli/panels.hpp"
#include "cli/plot.hpp"
#include "cli/problems.hpp"
#include "cli/progress.hpp"
#include "cli/record_selection.hpp"
#include "cli/replay.hpp"
#include "cli/usage.hpp"

namespace fringe::cli {

namespace {

void write_report(std::ostream& out, const std::string& format, const Report& report) {
  if (format == "csv") {
    write_csv(out, report);
  } else if (format == "json") {
    write_json(out, report);
  } else {
    write_text(out, report);
  }
}

void check_output_path(const char* option, const std::string& path) {
  if (path.empty()) return;
  try {
    AtomicFile::check_writable(path);
  } catch (const std::exception& e) {
    bad(option, path, e.what());
  }
}

// Refuses two outputs naming one file: the second would replace the first.
void check_distinct_outputs(const ExperimentSettings& s) {
  const std::pair<const char*, const std::string*> outputs[] = {
      {"--out", &s.out}, {"--history", &s.history}, {"--plot", &s.plot}};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = i + 1; j < 3; ++j) {
      const std::string& a = *outputs[i].second;
      const std::string& b = *outputs[j].second;
      if (!a.empty() && !b.empty() && AtomicFile::same_file(a, b)) {
        bad(outputs[j].first, b, std::string("names the same file as ") + outputs[i].first);
      }
    }
  }
}

// "MF_f7" for instance 0 of a model row at its own n, else "rastrigin (n 10, instance 3)".
std::string problem_label(const RecordedObjective& o) {
  const ProblemRow* row = lookup_problem_row(o.name);
  if (row != nullptr && !row->scalable && o.instance == 0) return o.name;
  return o.name + " (n " + std::to_string(o.settings.Dim) + ", instance " +
         std::to_string(o.instance) + ")";
}

int report_failure(const char* option, const std::string& path, const std::exception& e) {
  print_error(std::string(option) + " " + path + ": " + e.what());
  return kExitFailure;
}

}  // namespace

int finish_standard_output() {
  errno = 0;
  std::cout.flush();
  if (!std::cout) {
    const int error = errno;
    print_error("standard output: write failed" +
                (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
    return kExitFailure;
  }
  return kExitDone;
}

int list_command(const std::string& format) {
  write_function_list(std::cout, format);
  return finish_standard_output();
}

int experiment_command(const ExperimentSettings& settings) {
  if (wants_algorithms(settings)) return algorithm_experiment_command(settings);
  Report report;
  report.settings = settings;
  report.plans = make_plans(settings);
  const ExperimentSettings& s = report.settings;
  if (!s.plot.empty()) {
    try {
      check_plot_path(s.plot);
    } catch (const std::exception& e) {
      bad("--plot", s.plot, e.what());
    }
  }
  check_output_path("--out", s.out);
  check_output_path("--history", s.history);
  check_output_path("--plot", s.plot);
  check_distinct_outputs(s);

  install_interrupt_handlers();
  {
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
  if (report.outcome.interrupted || interrupted()) {
    print_error("interrupted; nothing written");
    return interrupt_exit_status();
  }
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

int write_experiment_outputs(Report& report, const std::function<int()>& stopped) {
  const ExperimentSettings& s = report.settings;
  std::vector<RunDigest> scratch;
  for (std::size_t i = 0; i < report.plans.size(); ++i) {
    report.summaries.push_back(summarise(run_digests(report.outcome, i, scratch),
                                         report.plans[i].problem->minimum(),
                                         report.plans[i].below_tolerance));
  }

  // Every file is made in full (finished, so that a full disk shows now) and committed only
  // once all are made, so a failure or an interrupt leaves none of them.
  std::unique_ptr<AtomicFile> out, history;
  try {
    if (!s.out.empty()) {
      out = std::make_unique<AtomicFile>(s.out);
      write_report(out->stream(), s.format, report);
      out->finish();
    }
  } catch (const std::exception& e) {
    return report_failure("--out", s.out, e);
  }
  try {
    if (!s.history.empty()) {
      history = std::make_unique<AtomicFile>(s.history);
      write_history_csv(history->stream(), report);
      history->finish();
    }
  } catch (const std::exception& e) {
    return report_failure("--history", s.history, e);
  }
  // A plot that cannot be drawn (no gnuplot) fails the command, but the runs' records are
  // still written: they may have taken hours.
  std::unique_ptr<PreparedPlot> plot;
  std::string plot_failure;
  if (!s.plot.empty()) {
    try {
      plot = std::make_unique<PreparedPlot>(plot_panels(report), s.plot);
    } catch (const std::exception& e) {
      plot_failure = e.what();
    }
  }
  if (const int status = stopped(); status != 0) {
    print_error("interrupted; nothing written");
    return status;
  }
  if (out) {
    try {
      out->commit();
    } catch (const std::exception& e) {
      return report_failure("--out", s.out, e);
    }
  }
  if (history) {
    try {
      history->commit();
    } catch (const std::exception& e) {
      return report_failure("--history", s.history, e);
    }
  }
  if (!plot_failure.empty()) {
    print_error("--plot " + s.plot + ": " + plot_failure);
    return kExitFailure;
  }
  if (plot) {
    try {
      plot->commit();
    } catch (const std::exception& e) {
      return report_failure("--plot", s.plot, e);
    }
  }
  if (s.out.empty()) {
    write_report(std::cout, s.format, report);
  } else if (s.format != "text" && !s.quiet) {
    write_text(std::cout, report);
  }
  return finish_standard_output();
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
  return finish_standard_output();
}

}  // namespace fringe::cli
