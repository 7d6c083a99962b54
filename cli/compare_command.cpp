#include "cli/compare_command.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fringe/algorithms.hpp>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>

#include "cli/algorithm_runs.hpp"
#include "cli/atomic_file.hpp"
#include "cli/commands.hpp"
#include "cli/ecdf_panels.hpp"
#include "cli/interrupt.hpp"
#include "cli/output.hpp"
#include "cli/plot.hpp"
#include "cli/progress.hpp"
#include "cli/usage.hpp"
#include "compare/coco_data.hpp"
#include "compare/iohprofiler.hpp"
#include "compare/table.hpp"
#include "report/report.hpp"

namespace fringe::cli {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The table at the success error, then the fixed-budget view.
std::string comparison_text(const std::string& heading, std::span<const compare::RunEntry> runs,
                            double tol, std::span<const double> ladder) {
  compare::TableOptions options;
  options.target_error = tol;
  std::ostringstream text;
  text << heading << "\n\n"
       << compare::comparison_table(runs, options)
       << "\nerror after fixed budgets, median [q1, q3]:\n"
       << compare::fixed_budget_table(runs)
       << "\nsolved per dimension: the fraction of (run, target) pairs reached by the end of the "
          "runs, over every function at that dimension and the "
       << ladder.size() << " targets of the ladder (the runtime ECDF at the budget):\n"
       << compare::solved_fraction_table(runs, ladder);
  return text.str();
}

// "a, b, c": each name once, in its first place (a function at several dimensions is
// listed once; the table gives the dimensions).
std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (auto n = names.begin(); n != names.end(); ++n) {
    if (std::find(names.begin(), n, *n) != n) continue;
    text += (text.empty() ? "" : ", ") + *n;
  }
  return text;
}

constexpr const char* kColours[] = {"#08519c", "#d94801", "#238b45", "#6a51a3", "#cb181d",
                                    "#525252", "#8c6d31", "#e7298a", "#1b9e77", "#7570b3"};

// The runtime ECDFs of every algorithm over the ladder (ecdf_panels: per dimension, and per
// group of functions), then per function the median best-so-far error with its
// inter-quartile band, an algorithm a colour.
std::string comparison_script(std::span<const compare::RunEntry> runs,
                              const std::vector<double>& ladder, const std::string& output,
                              const std::string& format_path) {
  std::vector<std::string> algorithms;
  std::vector<std::pair<std::string, int>> functions;
  for (const compare::RunEntry& r : runs) {
    if (std::find(algorithms.begin(), algorithms.end(), r.algorithm) == algorithms.end())
      algorithms.push_back(r.algorithm);
    const std::pair<std::string, int> f{r.function, r.dim};
    if (std::find(functions.begin(), functions.end(), f) == functions.end()) functions.push_back(f);
  }
  const std::vector<EcdfPanel> ecdfs = ecdf_panels(runs, algorithms, ladder);
  const std::size_t panels = functions.size() + ecdfs.size();
  const int columns = panels <= 1 ? 1 : static_cast<int>(std::ceil(std::sqrt(panels)));
  const int rows = static_cast<int>((panels + columns - 1) / columns);
  std::ostringstream s;
  s.precision(17);
  for (std::size_t e = 0; e < ecdfs.size(); ++e) {
    s << "$ecdf" << e << " << EOD\n";
    for (std::size_t a = 0; a < algorithms.size(); ++a) {
      s << (a ? "\n\n# " : "# ") << algorithms[a] << '\n';
      // An algorithm that reached no target still has a line: at 0.
      if (ecdfs[e].steps[a].empty()) s << "1 0\n";
      for (const compare::EcdfStep& step : ecdfs[e].steps[a])
        s << step.x << ' ' << step.fraction << '\n';
    }
    s << "EOD\n";
  }
  for (std::size_t f = 0; f < functions.size(); ++f) {
    for (std::size_t a = 0; a < algorithms.size(); ++a) {
      std::vector<const compare::RunEntry*> own;
      long long last = 1;
      for (const compare::RunEntry& r : runs) {
        if (r.algorithm == algorithms[a] && r.function == functions[f].first &&
            r.dim == functions[f].second) {
          own.push_back(&r);
          last = std::max(last, r.record.evaluations);
        }
      }
      s << "$c" << f << '_' << a << " << EOD\n";
      for (const long long c : report::curve_points(last)) {
        std::vector<double> errors;
        for (const compare::RunEntry* r : own) errors.push_back(compare::error_at(*r, c));
        const compare::Quartiles q = compare::quartiles_of(errors);
        if (!std::isfinite(q.q3) || !std::isfinite(q.median) || !std::isfinite(q.q1)) continue;
        auto floor = [](double v) { return std::max(v, kPlotErrorFloor); };
        s << c << ' ' << floor(q.median) << ' ' << floor(q.q1) << ' ' << floor(q.q3) << '\n';
      }
      s << "EOD\n";
    }
  }
  const bool svg =
      format_path.size() >= 4 && format_path.compare(format_path.size() - 4, 4, ".svg") == 0;
  const int width = 460 * columns, height = 340 * rows;
  if (svg) {
    s << "set terminal svg size " << width << ',' << height
      << " dynamic enhanced font 'sans,11' background '#ffffff'\n";
  } else {
    s << "set terminal pngcairo size " << width << ',' << height
      << " enhanced font 'sans,10' background '#ffffff'\n";
  }
  s << "set output " << gnuplot_quoted(output) << "\nset grid\nset key bottom right noenhanced\n";
  s << "set multiplot layout " << rows << ',' << columns << "\n";
  s << "set logscale x\nunset logscale y\n"
    << "set yrange [0:1]\nset xlabel 'evaluations / dimension'\nset ylabel 'fraction of (run, "
       "target) pairs'\n";
  for (std::size_t e = 0; e < ecdfs.size(); ++e) {
    s << "set title " << gnuplot_quoted(ecdfs[e].title) << " noenhanced\nplot ";
    for (std::size_t a = 0; a < algorithms.size(); ++a) {
      s << (a ? ", " : "") << "$ecdf" << e << " index " << a
        << " using 1:2 with steps linewidth 2 linecolor rgb '" << kColours[a % std::size(kColours)]
        << "' title " << gnuplot_quoted(algorithms[a]);
    }
    s << '\n';
  }
  s << "set logscale xy\nset autoscale y\nset format y '10^{%L}'\nset key top right noenhanced\n"
    << "set xlabel 'evaluations'\nset ylabel 'best-so-far error'\n";
  for (std::size_t f = 0; f < functions.size(); ++f) {
    s << "set title "
      << gnuplot_quoted(functions[f].first + " (dim " + std::to_string(functions[f].second) + ")")
      << " noenhanced\nplot ";
    for (std::size_t a = 0; a < algorithms.size(); ++a) {
      const std::string colour = kColours[a % std::size(kColours)];
      s << (a ? ", " : "") << "$c" << f << '_' << a
        << " using 1:3:4 with filledcurves fillcolor rgb '" << colour
        << "' fillstyle transparent solid 0.2 noborder notitle, $c" << f << '_' << a
        << " using 1:2 with lines linewidth 2 linecolor rgb '" << colour << "' title "
        << gnuplot_quoted(algorithms[a]);
    }
    s << "\nset format y '10^{%L}'\n";
  }
  s << "unset multiplot\nset output\n";
  return s.str();
}

// An IOHprofiler folder must be new, or an empty folder, in a folder that exists.
void check_folder(const std::string& dir) {
  std::error_code error;
  const fs::path path(dir);
  if (fs::exists(path, error)) {
    if (!fs::is_directory(path, error)) bad("--out", dir, "exists and is not a folder");
    if (!fs::is_empty(path, error)) bad("--out", dir, "is a folder that is not empty");
    return;
  }
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (!fs::is_directory(parent, error)) bad("--out", dir, "its folder does not exist");
  if (::access(parent.c_str(), W_OK) != 0) bad("--out", dir, "its folder is not writable");
}

// A setting of the algorithms as the files hold it: "30" when they agree, else each file's
// value with its algorithms, "20 (ydse), 30 (de, pso)".
std::string setting_of(const std::vector<ResultFile>& files, const char* key) {
  const auto text = [&](const ResultFile& f) {
    const json& value = f.manifest[key];
    return value.is_string() ? value.get<std::string>() : value.dump();
  };
  const bool agree = std::all_of(files.begin(), files.end(),
                                 [&](const ResultFile& f) { return text(f) == text(files[0]); });
  if (agree) return text(files[0]);
  std::string shown;
  for (const ResultFile& f : files) {
    std::string own;
    for (const std::string& a : f.algorithms) own += (own.empty() ? "" : ", ") + a;
    shown += (shown.empty() ? "" : ", ") + text(f) + " (" + own + ")";
  }
  return shown;
}

// The generator is named once a file ran the model on another than its LCG.
bool generator_shown(const std::vector<ResultFile>& files) {
  return std::any_of(files.begin(), files.end(),
                     [](const ResultFile& f) { return f.manifest["generator"] != "lcg"; });
}

int failure(const std::string& what, const std::string& path, const std::exception& e) {
  print_error(std::string(what) + " " + path + ": " + e.what());
  return kExitFailure;
}

}  // namespace

bool wants_algorithms(const ExperimentSettings& s) {
  return !s.algorithms.empty() || s.ladder.has_value() || s.format == "iohprofiler" ||
         s.format == "coco";
}

ComparisonRequest prepare_comparison(const ExperimentSettings& settings) {
  ComparisonRequest request;
  ExperimentSettings& s = request.settings;
  s = settings;
  if (s.algorithms.empty()) s.algorithms = {"ydse"};
  if (s.target) {
    bad("--target", real17(*s.target),
        "with --algorithm a run succeeds at --tol above the function's known minimum");
  }
  if (!s.history.empty()) {
    bad("--history", s.history, "not with --algorithm; --plot draws every algorithm's convergence");
  }
  if (s.format == "csv") bad("--format", "csv", "with --algorithm: text, json, iohprofiler or coco");
  const bool folder = s.format == "iohprofiler" || s.format == "coco";
  if (folder && s.out.empty()) bad("--format", s.format, "needs --out DIR");
  request.plot_path = s.plot;
  s.plot.clear();  // the model's own checkpoints are not needed
  request.plans = make_plans(s);
  const std::vector<ObjectivePlan>& plans = request.plans;
  if (s.format == "coco") {
    for (const ObjectivePlan& plan : plans) {
      if (plan.problem->row().bbob == nullptr) {
        bad("--format", "coco",
            std::string(plan.problem->name()) +
                " is not a bbob function; COCO's data holds bbob_f1 .. bbob_f24");
      }
    }
  }
  check_algorithms(s, plans);
  // Every run's record stays in memory until the end: its position, its parameters (a dozen
  // short strings) and its trace (an entry per improvement, a few hundred at most as a rule).
  double need = 0;
  for (const ObjectivePlan& plan : plans) {
    need += static_cast<double>(s.runs) * static_cast<double>(s.algorithms.size()) *
            (2048.0 + 8.0 * plan.settings.Dim + 16.0 * 256);
  }
  const double have = available_bytes();
  if (have > 0 && need > have) {
    bad(s.command, s.objectives.size() == 1 ? s.objectives.front() : "campaign",
        "would need about " + gib(need) + " of memory; this machine has " + gib(have));
  }

  request.ladder = s.ladder.value_or(compare::default_target_ladder());
  return request;
}

void check_comparison_outputs(const ComparisonRequest& request) {
  const ExperimentSettings& s = request.settings;
  const std::string& plot_path = request.plot_path;
  const bool folder = s.format == "iohprofiler" || s.format == "coco";
  if (folder) {
    check_folder(s.out);
  } else if (!s.out.empty()) {
    try {
      AtomicFile::check_writable(s.out);
    } catch (const std::exception& e) {
      bad("--out", s.out, e.what());
    }
  }
  if (!plot_path.empty()) {
    try {
      check_plot_path(plot_path);
      AtomicFile::check_writable(plot_path);
    } catch (const std::exception& e) {
      bad("--plot", plot_path, e.what());
    }
    if (!s.out.empty() && AtomicFile::same_file(s.out, plot_path)) {
      bad("--plot", plot_path, "names the same file as --out");
    }
  }
}

int algorithm_experiment_command(const ExperimentSettings& settings) {
  ComparisonRequest request = prepare_comparison(settings);
  check_comparison_outputs(request);
  const ExperimentSettings& s = request.settings;
  install_interrupt_handlers();
  ComparisonOutcome outcome;
  {
    ProgressDisplay progress(std::cerr, !s.quiet && ::isatty(STDERR_FILENO) == 1);
    try {
      outcome = run_comparison(
          s, std::move(request.plans), s.algorithms, request.ladder,
          [&](const ProgressState& state) { progress(state); }, [] { return interrupted(); });
    } catch (const std::runtime_error& e) {
      progress.finish();
      print_error(s.command + ": " + e.what());
      return kExitFailure;
    }
  }
  if (outcome.interrupted || interrupted()) {
    print_error("interrupted; nothing written");
    return interrupt_exit_status();
  }
  return write_comparison_outputs(s, outcome, request.plot_path,
                                  [] { return interrupted() ? interrupt_exit_status() : 0; });
}

int write_comparison_outputs(const ExperimentSettings& s, const ComparisonOutcome& outcome,
                             const std::string& plot_path, const std::function<int()>& stopped) {
  const bool folder = s.format == "iohprofiler" || s.format == "coco";
  const std::vector<compare::RunEntry> entries = run_entries(outcome);
  std::vector<std::string> names;
  for (const ObjectivePlan& p : outcome.plans) names.emplace_back(p.problem->name());
  std::ostringstream heading;
  const std::string year = year_text(s);
  heading << s.command << ": " << joined(names) << (year.empty() ? "" : " (" + year + ")")
          << "; algorithms " << joined(outcome.algorithms)
          << "; " << s.runs << " runs, budget "
          << (outcome.budget_per_n > 0 ? std::to_string(outcome.budget_per_n) + " n"
                                       : std::to_string(outcome.budget))
          << " evaluations, NP " << s.np
          << (s.generator == Generator::mt64 ? ", generator mt64" : "") << ", seed " << s.seed
          << "; success: error <= " << real6(s.tol) << "; wall time " << real6(outcome.wall_seconds)
          << " s on " << outcome.jobs << " threads";
  const std::string text = comparison_text(heading.str(), entries, s.tol, outcome.ladder);

  std::unique_ptr<AtomicFile> out;
  if (!s.out.empty() && !folder) {
    try {
      out = std::make_unique<AtomicFile>(s.out);
      if (s.format == "json") {
        out->stream() << comparison_json(s, outcome).dump(2) << '\n';
      } else {
        out->stream() << text;
      }
    } catch (const std::exception& e) {
      return failure("--out", s.out, e);
    }
  }
  std::unique_ptr<PreparedPlot> plot;
  std::string plot_failure;
  if (!plot_path.empty()) {
    try {
      plot = std::make_unique<PreparedPlot>(
          [&](const std::string& output, const std::string& format_path) {
            return comparison_script(entries, outcome.ladder, output, format_path);
          },
          plot_path);
    } catch (const std::exception& e) {
      plot_failure = e.what();
    }
  }
  if (const int status = stopped(); status != 0) {
    print_error("interrupted; nothing written");
    return status;
  }
  if (folder) {
    try {
      if (s.format == "coco") {
        compare::write_folder(s.out, compare::coco_files(entries));
      } else {
        compare::write_folder(s.out, compare::iohprofiler_files(entries));
      }
    } catch (const std::exception& e) {
      return failure("--out", s.out, e);
    }
  }
  if (out) {
    try {
      out->commit();
    } catch (const std::exception& e) {
      return failure("--out", s.out, e);
    }
  }
  if (!plot_failure.empty()) {
    print_error("--plot " + plot_path + ": " + plot_failure);
    return kExitFailure;
  }
  if (plot) {
    try {
      plot->commit();
    } catch (const std::exception& e) {
      return failure("--plot", plot_path, e);
    }
  }
  if (s.out.empty() && s.format == "json") {
    std::cout << comparison_json(s, outcome).dump(2) << '\n';
  } else if (s.out.empty() || (s.format != "text" && !s.quiet)) {
    std::cout << text;
  }
  return finish_standard_output();
}

namespace {

// The files by `read`, refused as read_agreeing_files says.
std::vector<ResultFile> agreeing_files(const std::vector<std::string>& paths,
                                       const std::string& command,
                                       const std::function<ResultFile(const std::string&)>& read) {
  std::vector<ResultFile> files;
  for (const std::string& path : paths) {
    try {
      files.push_back(read(path));
    } catch (const std::exception& e) {
      bad(command, path, e.what());
    }
  }
  const std::string differs = disagreement(files);
  if (!differs.empty()) throw UsageError(command + ": " + differs);
  return files;
}

}  // namespace

std::vector<ResultFile> read_agreeing_files(const std::vector<std::string>& paths,
                                            const std::string& command) {
  return agreeing_files(paths, command, read_result_file);
}

std::vector<ResultFile> read_agreeing_files(
    const std::vector<std::string>& paths, const std::string& command,
    const std::function<void(const ResultFile&)>& on_manifest,
    const std::function<void(compare::RunEntry&&, const RunPlace&)>& on_run) {
  return agreeing_files(paths, command, [&](const std::string& path) {
    return stream_result_file(path, on_manifest, on_run);
  });
}

int compare_command(const CompareRequest& request) {
  std::vector<ResultFile> files = read_agreeing_files(request.files, "compare");
  if (!request.plot.empty()) {
    try {
      check_plot_path(request.plot);
      AtomicFile::check_writable(request.plot);
    } catch (const std::exception& e) {
      bad("--plot", request.plot, e.what());
    }
  }
  std::vector<compare::RunEntry> entries;
  std::vector<std::string> algorithms;
  for (ResultFile& f : files) {
    algorithms.insert(algorithms.end(), f.algorithms.begin(), f.algorithms.end());
    std::move(f.runs.begin(), f.runs.end(), std::back_inserter(entries));
  }
  const json& first = files.front().manifest;
  const double tol = first["tol"].get<double>();
  const std::vector<double> ladder = first["ladder"].get<std::vector<double>>();
  std::vector<std::string> names;
  for (const auto& f : first["functions"]) names.push_back(f["name"].get<std::string>());
  std::ostringstream heading;
  heading << "compare: " << joined(names)
          << (first.contains("year") ? " (" + first["year"].get<std::string>() + ")" : "")
          << "; algorithms " << joined(algorithms) << "; "
          << first["runs"].dump() << " runs, budget "
          << (first.contains("budget_per_n") ? first["budget_per_n"].dump() + " n"
                                             : first["budget"].dump())
          << " evaluations, NP " << setting_of(files, "np")
          << (generator_shown(files) ? ", generator " + setting_of(files, "generator") : "")
          << ", seed " << first["seed"].dump() << "; success: error <= " << real6(tol);
  const std::string text = comparison_text(heading.str(), entries, tol, ladder);
  if (!request.plot.empty()) {
    try {
      PreparedPlot plot(
          [&](const std::string& output, const std::string& format_path) {
            return comparison_script(entries, ladder, output, format_path);
          },
          request.plot);
      plot.commit();
    } catch (const std::exception& e) {
      std::cout << text;
      finish_standard_output();
      return failure("--plot", request.plot, e);
    }
  }
  std::cout << text;
  return finish_standard_output();
}

int list_algorithms_command() {
  const std::vector<std::string> available = available_algorithms();
  const std::string pagmo = pagmo_version();
  std::cout << "algorithm            from\n";
  for (const std::string& name : known_algorithms()) {
    const bool ours = name == "ydse" || name == "random";
    const bool here = std::find(available.begin(), available.end(), name) != available.end();
    std::string from =
        ours   ? "fringe " + std::string(program_version())
        : here ? "pagmo2 " + pagmo
               : "not in this build (built without pagmo2: install libpagmo-dev and rebuild)";
    std::string padded = name;
    padded.resize(std::max<std::size_t>(padded.size() + 1, 21), ' ');
    std::cout << padded << from << '\n';
    if (here) {
      for (const auto& [key, value] : algorithm_parameters(name)) {
        std::cout << "    " << key << ": " << value << '\n';
      }
    }
  }
  std::cout << "stopping tolerance (ftol, xtol, stop_range): " << real6(stopping_tolerance(1))
            << " of the smallest error measured (--tol and the --targets ladder), "
            << real6(stopping_tolerance(1e-8)) << " by default, 0 for an error of 0\n";
  return finish_standard_output();
}

}  // namespace fringe::cli
