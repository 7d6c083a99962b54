// fringe: runs the optimizer on catalogue functions by name, many times over all cores, and
// reports the runs as a table, as CSV or JSON records with a manifest, as a convergence
// history and as a plot; replays a recorded run bit for bit.
//
// Exit status: 0 done; 1 a replay that differs, a plot or a file that could not be made;
// 2 bad input (one line on standard error naming the option and the value); 130 interrupted.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/atomic_file.hpp"
#include "cli/experiment.hpp"
#include "cli/history.hpp"
#include "cli/names.hpp"
#include "cli/output.hpp"
#include "cli/plot.hpp"
#include "cli/replay.hpp"
#include "cli/statistics.hpp"
#include <fringe/objectives.hpp>

namespace {

using namespace fringe;
using namespace fringe::cli;

// Set by the SIGINT/SIGTERM handler. The program's one global: a handler can reach nothing
// else. Worker threads block both signals, so the handler and every read of the flag run
// on the main thread.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void on_interrupt(int) { g_interrupted = 1; }

// The first Ctrl-C asks for a clean stop (runs in progress finish, nothing is written); the
// handler is then reset, so a second one ends the program at once.
void install_interrupt_handler() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

// Bad input: the message is one line naming the option and the value.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void bad(const std::string& option, const std::string& value,
                      const std::string& reason) {
  throw UsageError(option + " " + value + ": " + reason);
}

struct Options {
  std::string objective;           // run
  std::string objectives = "all";  // campaign
  int runs = 30;
  int iters = 1000;
  int np = 30;
  int dim = 0;
  double lb = 0, ub = 0;
  std::uint64_t seed = 1;
  int jobs = 1;
  long long budget = 0;
  double target = 0;
  double tol = 1e-8;
  std::string format = "text";
  std::string out, history, plot;
  bool quiet = false;
  // Which of the options without a fixed default were given.
  CLI::Option *dim_opt = nullptr, *lb_opt = nullptr, *ub_opt = nullptr, *budget_opt = nullptr,
              *target_opt = nullptr, *format_opt = nullptr;
};

void add_experiment_options(CLI::App& app, Options& o) {
  app.add_option("--runs", o.runs, "independent runs per objective")->capture_default_str();
  app.add_option("--iters", o.iters, "Max_iter of each run (Max_iter - 1 iterations)")
      ->capture_default_str();
  app.add_option("--np", o.np, "fringes (population size), at least 4")->capture_default_str();
  o.dim_opt = app.add_option("--dim", o.dim, "coordinates [the ones the function reads]");
  o.lb_opt = app.add_option("--lb", o.lb, "lower bound of every coordinate [the catalogue's]");
  o.ub_opt = app.add_option("--ub", o.ub, "upper bound of every coordinate [the catalogue's]");
  app.add_option("--seed", o.seed, "experiment seed, 0 to 2^64 - 1 (see the seed mix)")
      ->check(CLI::Validator(
          [](std::string& text) {
            // CLI11 would wrap "-1" round to 2^64 - 1 and clamp what is too large.
            errno = 0;
            char* end = nullptr;
            std::strtoull(text.c_str(), &end, 10);
            const bool digits =
                !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
            if (!digits || *end != '\0' || errno == ERANGE) {
              return "Value " + text + " is not a whole number from 0 to 2^64 - 1";
            }
            return std::string();
          },
          ""))
      ->capture_default_str();
  app.add_option("--jobs", o.jobs, "threads [all cores]");
  o.budget_opt = app.add_option("--budget", o.budget,
                                "exact evaluation budget per run (may stop mid-iteration)");
  o.target_opt = app.add_option("--target", o.target, "absolute target for the best fitness");
  auto* tol =
      app.add_option("--tol", o.tol, "success: best - known minimum <= EPS")->capture_default_str();
  o.target_opt->excludes(tol);
  o.format_opt = app.add_option("--format", o.format,
                                "text, csv or json [by the --out extension .csv/.json, else text]")
                     ->check(CLI::IsMember({"text", "csv", "json"}));
  app.add_option("--out", o.out, "write the report to FILE instead of standard output");
  app.add_option("--history", o.history, "write the convergence history (CSV) to FILE");
  app.add_option("--plot", o.plot, "draw the convergence curves into FILE.svg or FILE.png");
  app.add_flag("--quiet,-q", o.quiet, "no progress and no table beside a CSV/JSON --out");
}

void check_at_least(const char* option, long long value, long long least) {
  if (value < least) {
    bad(option, std::to_string(value), "must be at least " + std::to_string(least));
  }
}

void check_finite(const char* option, double value) {
  if (!std::isfinite(value)) bad(option, real17(value), "must be a finite number");
}

// Checks every option and builds one plan per objective. Throws UsageError.
std::vector<ObjectivePlan> make_plans(const Options& o, const std::vector<std::string>& names,
                                      ExperimentSettings& settings) {
  check_at_least("--runs", o.runs, 1);
  check_at_least("--iters", o.iters, 2);
  check_at_least("--np", o.np, 4);
  check_at_least("--jobs", o.jobs, 1);
  if (*o.dim_opt) check_at_least("--dim", o.dim, 1);
  if (*o.budget_opt) check_at_least("--budget", o.budget, 1);
  if (*o.lb_opt) check_finite("--lb", o.lb);
  if (*o.ub_opt) check_finite("--ub", o.ub);
  if (*o.target_opt) check_finite("--target", o.target);
  check_finite("--tol", o.tol);
  if (o.tol < 0) bad("--tol", real17(o.tol), "must not be negative");
  if (*o.lb_opt && *o.ub_opt && !(o.lb < o.ub)) {
    bad("--lb", real17(o.lb), "must be below --ub " + real17(o.ub));
  }

  settings.runs = o.runs;
  settings.iters = o.iters;
  settings.np = o.np;
  if (*o.dim_opt) settings.dim = o.dim;
  if (*o.lb_opt) settings.lb = o.lb;
  if (*o.ub_opt) settings.ub = o.ub;
  settings.seed = o.seed;
  settings.jobs = o.jobs;
  if (*o.budget_opt) settings.budget = o.budget;
  if (*o.target_opt) settings.target = o.target;
  settings.tol = o.tol;

  const bool history = !o.history.empty() || !o.plot.empty();
  std::vector<ObjectivePlan> plans;
  for (const std::string& name : names) {
    const CatalogueEntry& entry = find_objective(name);
    ObjectivePlan plan;
    plan.entry = &entry;
    RunSettings& r = plan.settings;
    r.Max_iter = o.iters;
    r.NP = o.np;
    r.Dim = settings.dim.value_or(entry.coordinates);
    if (r.Dim < entry.coordinates) {
      bad("--dim", std::to_string(r.Dim),
          name + " reads " + std::to_string(entry.coordinates) + " coordinates");
    }
    r.LB = settings.lb.value_or(entry.lower);
    r.UB = settings.ub.value_or(entry.upper);
    if (!(r.LB < r.UB)) {
      if (*o.lb_opt)
        bad("--lb", real17(r.LB), "must be below the upper bound " + real17(r.UB) + " of " + name);
      bad("--ub", real17(r.UB), "must be above the lower bound " + real17(r.LB) + " of " + name);
    }
    r.budget = settings.budget;
    r.target = settings.target ? *settings.target : entry.minimum + o.tol;
    if (history) plan.checkpoints = checkpoints(r.NP, r.Max_iter, r.budget);
    plans.push_back(std::move(plan));
  }
  return plans;
}

void check_output_path(const char* option, const std::string& path) {
  if (path.empty()) return;
  try {
    AtomicFile::check_writable(path);
  } catch (const std::exception& e) {
    bad(option, path, e.what());
  }
}

// Progress on standard error, rewritten in place: runs done, elapsed, time left.
class Progress {
 public:
  explicit Progress(bool shown) : shown_(shown) {}
  void operator()(long long done, long long total, double elapsed) {
    if (!shown_) return;
    std::string line = "fringe: " + std::to_string(done) + "/" + std::to_string(total) + " runs, " +
                       seconds(elapsed) + " elapsed";
    if (done > 0 && done < total) {
      line += ", about " +
              seconds(elapsed / static_cast<double>(done) * static_cast<double>(total - done)) +
              " left";
    }
    std::cerr << "\r\033[2K" << line << std::flush;
    drawn_ = true;
  }
  // Clears the line, so what follows starts on a clean one.
  void finish() {
    if (drawn_) std::cerr << "\r\033[2K" << std::flush;
    drawn_ = false;
  }
  ~Progress() { finish(); }

 private:
  static std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", s);
    return text;
  }
  bool shown_;
  bool drawn_ = false;
};

void write_report(std::ostream& out, const std::string& format, const Report& report) {
  if (format == "csv") {
    write_csv(out, report);
  } else if (format == "json") {
    write_json(out, report);
  } else {
    write_text(out, report);
  }
}

std::vector<PlotPanel> plot_panels(const Report& report) {
  std::vector<PlotPanel> panels;
  for (std::size_t o = 0; o < report.plans.size(); ++o) {
    const ObjectivePlan& plan = report.plans[o];
    const ConvergenceBand band = convergence_band(report.outcome.records[o], plan.entry->minimum);
    std::string title =
        std::string(plan.entry->name) + " (" + std::string(plan.entry->known_as) + ")";
    if (report.plans.size() == 1) {
      title +=
          ": median and inter-quartile range of " + std::to_string(report.settings.runs) + " runs";
    }
    panels.push_back({title, plan.checkpoints, band.q1, band.median, band.q3});
  }
  return panels;
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

int run_experiment_command(const std::string& command, Options o,
                           const std::vector<std::string>& names,
                           std::vector<std::string> arguments) {
  if (!*o.format_opt) {
    if (ends_with(o.out, ".csv")) o.format = "csv";
    if (ends_with(o.out, ".json")) o.format = "json";
  }
  Report report;
  report.settings.command = command;
  report.settings.arguments = std::move(arguments);
  report.plans = make_plans(o, names, report.settings);
  if (!o.plot.empty()) {
    try {
      check_plot_path(o.plot);
    } catch (const std::exception& e) {
      bad("--plot", o.plot, e.what());
    }
  }
  check_output_path("--out", o.out);
  check_output_path("--history", o.history);
  check_output_path("--plot", o.plot);

  install_interrupt_handler();
  const auto interrupted = [] { return g_interrupted != 0; };
  {
    Progress progress(!o.quiet && ::isatty(STDERR_FILENO) == 1);
    report.outcome = run_experiment(
        report.plans, o.runs, o.seed, o.jobs,
        [&](long long done, long long total, double elapsed) { progress(done, total, elapsed); },
        interrupted);
  }
  if (report.outcome.interrupted || interrupted()) {
    std::cerr << "fringe: interrupted; nothing written\n";
    return kExitInterrupted;
  }
  for (std::size_t i = 0; i < report.plans.size(); ++i) {
    report.summaries.push_back(
        summarise(report.outcome.records[i], report.plans[i].entry->minimum));
  }

  // Each file appears whole at the end or not at all. Returns 0 once `path` is written.
  auto write_whole = [&](const char* option, const std::string& path, auto&& write) {
    AtomicFile file(path);
    write(file.stream());
    if (interrupted()) return kExitInterrupted;
    try {
      file.commit();
    } catch (const std::exception& e) {
      std::cerr << "fringe: " << option << " " << path << ": " << e.what() << '\n';
      return kExitFailure;
    }
    return 0;
  };
  if (o.out.empty()) {
    write_report(std::cout, o.format, report);
    std::cout.flush();
  } else {
    const int status = write_whole("--out", o.out,
                                   [&](std::ostream& out) { write_report(out, o.format, report); });
    if (status != 0) return status;
    if (o.format != "text" && !o.quiet) write_text(std::cout, report);
  }
  if (!o.history.empty()) {
    const int status = write_whole("--history", o.history,
                                   [&](std::ostream& out) { write_history_csv(out, report); });
    if (status != 0) return status;
  }
  if (!o.plot.empty()) {
    try {
      render_plot(plot_panels(report), o.plot);
    } catch (const std::exception& e) {
      // Ctrl-C reaches gnuplot too, which then fails: report the interrupt, not gnuplot.
      if (interrupted()) return kExitInterrupted;
      std::cerr << "fringe: --plot " << o.plot << ": " << e.what() << '\n';
      return kExitFailure;
    }
  }
  return interrupted() ? kExitInterrupted : 0;
}

int replay_command(const std::string& file, int k, const std::string& objective_name) {
  RecordedExperiment experiment;
  try {
    experiment = load_recorded(file);
  } catch (const std::exception& e) {
    bad("replay", file, e.what());
  }
  const RecordedObjective* objective = nullptr;
  if (!objective_name.empty()) {
    for (const RecordedObjective& r : experiment.objectives) {
      if (r.name == objective_name) objective = &r;
    }
    if (objective == nullptr) bad("--objective", objective_name, "not recorded in " + file);
  } else if (experiment.objectives.size() == 1) {
    objective = &experiment.objectives.front();
  } else {
    bad("replay", file,
        "holds " + std::to_string(experiment.objectives.size()) +
            " objectives; name one with --objective");
  }
  const RecordedRun* run = nullptr;
  for (const RecordedRun& r : objective->runs) {
    if (r.run == k) run = &r;
  }
  if (run == nullptr) {
    bad("--run", std::to_string(k),
        "no such run of " + objective->name + " in " + file + " (it has " +
            std::to_string(objective->runs.size()) + ")");
  }
  std::vector<std::string> differences;
  try {
    differences = replay_differences(*objective, *run, experiment.seed);
  } catch (const std::invalid_argument& e) {
    bad("replay", file, e.what());
  }
  if (!differences.empty()) {
    std::cerr << "fringe: replay: run " << k << " of " << objective->name << " in " << file
              << " does NOT match its record:\n";
    for (const std::string& d : differences) std::cerr << "  " << d << '\n';
    return kExitFailure;
  }
  std::cout << "run " << k << " of " << objective->name << " reproduced bit for bit: best fitness "
            << real17(run->best_fitness) << " after " << run->evaluations
            << " evaluations (start state " << run->start_state << ")\n";
  return 0;
}

// CLI11's message, on one line.
std::string one_line(std::string message) {
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!message.empty() && message.back() == ' ') message.pop_back();
  return message;
}

int main_checked(int argc, char** argv) {
  CLI::App app{"fringe: runs the YDSE optimizer on the catalogue's functions and reports the runs"};
  app.set_version_flag("--version", std::string(program_version()));
  app.require_subcommand(1);

  app.add_subcommand("list", "the catalogue: name, usual name, coordinates read, box, minimum");

  Options run_options, campaign_options;
  run_options.jobs = campaign_options.jobs =
      static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
  CLI::App* run = app.add_subcommand("run", "independent runs on one objective");
  run->add_option("objective", run_options.objective, "catalogue name, e.g. MF_f7 (see list)")
      ->required();
  add_experiment_options(*run, run_options);

  CLI::App* campaign =
      app.add_subcommand("campaign", "the same runs on many objectives, a row each");
  campaign
      ->add_option("--objectives", campaign_options.objectives,
                   "all, or a comma-separated list of names")
      ->capture_default_str();
  add_experiment_options(*campaign, campaign_options);

  std::string replay_file, replay_objective;
  int replay_run = 0;
  CLI::App* replay = app.add_subcommand(
      "replay", "re-make one recorded run (CSV or JSON output) and check it bit for bit");
  replay->add_option("file", replay_file, "a CSV or JSON output of run or campaign")->required();
  replay->add_option("--run", replay_run, "run index K")->required();
  replay->add_option("--objective", replay_objective, "the objective, when the file holds several");

  // CLI11 would only say that a command is required.
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (!first.empty() && first[0] != '-' && first != "list" && first != "run" &&
      first != "campaign" && first != "replay") {
    std::cerr << "fringe: unknown command '" << argv[1]
              << "' (commands: list, run, campaign, replay; see --help)\n";
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    std::cerr << "fringe: " << one_line(e.what()) << '\n';
    return kExitUsage;
  }

  std::vector<std::string> arguments(argv + 1, argv + argc);
  try {
    if (app.got_subcommand("list")) {
      write_catalogue(std::cout);
      return 0;
    }
    if (run->parsed()) {
      if (lookup_objective(run_options.objective) == nullptr) {
        try {
          parse_objective_list(run_options.objective);
        } catch (const std::invalid_argument& e) {
          bad("objective", run_options.objective, e.what());
        }
      }
      return run_experiment_command("run", run_options, {run_options.objective}, arguments);
    }
    if (campaign->parsed()) {
      std::vector<std::string> names;
      try {
        names = parse_objective_list(campaign_options.objectives);
      } catch (const std::invalid_argument& e) {
        bad("--objectives", campaign_options.objectives, e.what());
      }
      return run_experiment_command("campaign", campaign_options, names, arguments);
    }
    if (replay->parsed()) return replay_command(replay_file, replay_run, replay_objective);
  } catch (const UsageError& e) {
    std::cerr << "fringe: " << e.what() << '\n';
    return kExitUsage;
  }
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is an error to report, not a silent death
  try {
    return main_checked(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "fringe: " << e.what() << '\n';
    return kExitFailure;
  }
}
