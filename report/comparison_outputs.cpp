/*
 * Turns the outcome of a comparison of algorithms into a text report, JSON, an IOHprofiler or COCO
 * folder, and a gnuplot script for the plot. The output paths can be checked without any results,
 * so a bad path can be refused before time is spent on runs. Writing is staged: the report, the
 * results file and the plot are prepared first, the caller is asked once whether to stop, and then
 * the results are put in place ahead of the plot. Standard output comes last, and its status is
 * the result when nothing failed earlier.
 */
#include "experiment/number_format.hpp"
#include "report/layer.hpp"
#include "report/comparison_outputs.hpp"
#include "report/comparison_text.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>

#include "compare/table.hpp"
#include "experiment/usage.hpp"
#include "report/atomic_file.hpp"
#include "report/coco_data.hpp"
#include "report/ecdf_panels.hpp"
#include "report/experiment_outputs.hpp"
#include "report/iohprofiler.hpp"
#include "report/plot.hpp"
#include "report/report.hpp"
#include "report/result_files.hpp"

namespace fringe::report {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Indexed by the algorithm's position modulo the ten entries, in the ECDF panels and the error
// panels alike, so an algorithm keeps its colour across the plot. The eleventh algorithm shares
// the first one's colour.
constexpr const char* kColours[] = {"#08519c", "#d94801", "#238b45", "#6a51a3", "#cb181d",
                                    "#525252", "#8c6d31", "#e7298a", "#1b9e77", "#7570b3"};

// An IOHprofiler folder must be new, or an empty folder, in a folder that exists.
void check_folder(const std::string& dir) {
  // The overloads taking an error_code do not throw on a file system error; a query that fails
  // answers false.
  std::error_code error;
  const fs::path path(dir);
  if (fs::exists(path, error)) {
    if (!fs::is_directory(path, error)) bad("--out", dir, "exists and is not a folder");
    if (!fs::is_empty(path, error)) bad("--out", dir, "is a folder that is not empty");
    return;
  }
  // A bare name such as "results" has no parent path, so the current folder is tested;
  // "out/results" tests "out".
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (!fs::is_directory(parent, error)) bad("--out", dir, "its folder does not exist");
  // Being a folder is not enough: the system is asked whether this process may write in it, as
  // creating the new folder there requires.
  if (::access(parent.c_str(), W_OK) != 0) bad("--out", dir, "its folder is not writable");
}

}  // namespace

// The table at the success error, then the fixed-budget view.
std::string comparison_text(const std::string& heading, std::span<const compare::RunEntry> runs,
                            double tol, std::span<const double> ladder) {
  // Only the first table depends on tol. The solved fractions use the ladder, whose size is
  // printed in their caption.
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
    // Only the names before n are searched, so a first occurrence finds nothing and is kept:
    // "sphere, ackley, sphere" becomes "sphere, ackley".
    if (std::find(names.begin(), n, *n) != n) continue;
    text += (text.empty() ? "" : ", ") + *n;
  }
  return text;
}

// The runtime ECDFs of every algorithm over the ladder (ecdf_panels: per dimension, and per
// group of functions), then per function the median best-so-far error with its
// inter-quartile band, an algorithm a colour.
std::string comparison_script(std::span<const compare::RunEntry> runs,
                              const std::vector<double>& ladder, const std::string& output,
                              const std::string& format_path) {
  // Both lists keep the order of first appearance in runs. An algorithm's position is then its
  // index in the data blocks, the ECDF steps and the colours, so the order must not change once
  // the script is begun. A function at two dimensions counts as two entries and gets two panels.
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
  // A near-square grid: 5 panels give ceil(2.24) = 3 columns and (5 + 2) / 3 = 2 rows. With no
  // panels the single column keeps the division below from being by zero.
  const int columns = panels <= 1 ? 1 : static_cast<int>(std::ceil(std::sqrt(panels)));
  const int rows = static_cast<int>((panels + columns - 1) / columns);
  std::ostringstream s;
  // Seventeen significant digits are enough for a double to survive the trip through text
  // unchanged.
  s.precision(17);
  for (std::size_t e = 0; e < ecdfs.size(); ++e) {
    s << "$ecdf" << e << " << EOD\n";
    for (std::size_t a = 0; a < algorithms.size(); ++a) {
      // Two blank lines start a new data set within a gnuplot block, which the plot command later
      // selects with "index a". The name is only a comment in the data.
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
      // Starting at 1 gives curve_points a positive end even when no run matches this function and
      // algorithm.
      long long last = 1;
      for (const compare::RunEntry& r : runs) {
        if (r.algorithm == algorithms[a] && r.function == functions[f].first &&
            r.dim == functions[f].second) {
          own.push_back(&r);
          last = std::max(last, r.record.evaluations);
        }
      }
      // Here each function and algorithm pair has a block of its own: $c2_1 is the third function
      // with the second algorithm.
      s << "$c" << f << '_' << a << " << EOD\n";
      for (const long long c : report::curve_points(last)) {
        std::vector<double> errors;
        for (const compare::RunEntry* r : own) errors.push_back(compare::error_at(*r, c));
        const compare::Quartiles q = compare::quartiles_of(errors);
        // A row is written only when all three quartiles are finite, so the band and the median
        // line have the same points.
        if (!std::isfinite(q.q3) || !std::isfinite(q.median) || !std::isfinite(q.q1)) continue;
        // The axis is logarithmic and cannot show an error of 0, so small values are raised to the
        // floor.
        auto floor = [](double v) { return std::max(v, kPlotErrorFloor); };
        s << c << ' ' << floor(q.median) << ' ' << floor(q.q1) << ' ' << floor(q.q3) << '\n';
      }
      s << "EOD\n";
    }
  }
  // The format comes from format_path, not from the output name, since the two are passed
  // separately. The length test comes first because size() - 4 would wrap round for a shorter
  // name.
  const bool svg =
      format_path.size() >= 4 && format_path.compare(format_path.size() - 4, 4, ".svg") == 0;
  // Each panel has 460 by 340 units, so 3 columns and 2 rows make 1380 by 680.
  const int width = 460 * columns, height = 340 * rows;
  if (svg) {
    s << "set terminal svg size " << width << ',' << height
      << " dynamic enhanced font 'sans,11' background '#ffffff'\n";
  } else {
    s << "set terminal pngcairo size " << width << ',' << height
      << " enhanced font 'sans,10' background '#ffffff'\n";
  }
  // With noenhanced, an underscore in an algorithm's name is printed as it is and not taken as a
  // subscript.
  s << "set output " << gnuplot_quoted(output) << "\nset grid\nset key bottom right noenhanced\n";
  // Each plot command takes the next cell of the layout, so the ECDF panels come before the error
  // panels.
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
  // gnuplot settings persist between plots, so those of the ECDF panels are replaced here. The
  // fixed range [0:1] in particular has to go, as a logarithmic axis cannot start at 0.
  s << "set logscale xy\nset autoscale y\nset format y '10^{%L}'\nset key top right noenhanced\n"
    << "set xlabel 'evaluations'\nset ylabel 'best-so-far error'\n";
  for (std::size_t f = 0; f < functions.size(); ++f) {
    s << "set title "
      << gnuplot_quoted(functions[f].first + " (dim " + std::to_string(functions[f].second) + ")")
      << " noenhanced\nplot ";
    for (std::size_t a = 0; a < algorithms.size(); ++a) {
      const std::string colour = kColours[a % std::size(kColours)];
      // The band between columns 3 and 4 is drawn first and the median of column 2 over it. The
      // band has no title, so each algorithm appears once in the key.
      s << (a ? ", " : "") << "$c" << f << '_' << a
        << " using 1:3:4 with filledcurves fillcolor rgb '" << colour
        << "' fillstyle transparent solid 0.2 noborder notitle, $c" << f << '_' << a
        << " using 1:2 with lines linewidth 2 linecolor rgb '" << colour << "' title "
        << gnuplot_quoted(algorithms[a]);
    }
    s << "\nset format y '10^{%L}'\n";
  }
  // The empty "set output" closes the image file, and it has to follow the end of the multiplot.
  s << "unset multiplot\nset output\n";
  return s.str();
}

// A setting of the algorithms as the files hold it: "30" when they agree, else each file's
// value with its algorithms, "20 (ydse), 30 (de, pso)".
std::string setting_of(const std::vector<ResultFile>& files, const char* key) {
  // A string is shown without its JSON quotes, other values as JSON writes them. The manifest is
  // const here, so looking a key up cannot add it: key must be present in every file's manifest.
  const auto text = [&](const ResultFile& f) {
    const json& value = f.manifest[key];
    return value.is_string() ? value.get<std::string>() : value.dump();
  };
  const bool agree = std::all_of(files.begin(), files.end(),
                                 [&](const ResultFile& f) { return text(f) == text(files[0]); });
  // files must not be empty: all_of holds for an empty list, and this line then reads its first
  // element.
  if (agree) return text(files[0]);
  std::string shown;
  // Files are not grouped by value, so one value can appear twice: "30 (de), 20 (pso), 30 (ydse)".
  for (const ResultFile& f : files) {
    std::string own;
    for (const std::string& a : f.algorithms) own += (own.empty() ? "" : ", ") + a;
    shown += (shown.empty() ? "" : ", ") + text(f) + " (" + own + ")";
  }
  return shown;
}

// The generator is named once a file ran the model on another than its LCG.
bool generator_shown(const std::vector<ResultFile>& files) {
  // One such file is enough, and an empty list gives false.
  return std::any_of(files.begin(), files.end(),
                     [](const ResultFile& f) { return f.manifest["generator"] != "lcg"; });
}

void check_comparison_outputs(const ComparisonRequest& request) {
  const ExperimentSettings& s = request.settings;
  const std::string& plot_path = request.plot_path;
  // write_comparison_outputs makes the same test; a new folder format has to be added to both, or
  // the path would be checked as one kind of output and written as another.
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
    // Compared only when both paths are given, since two outputs under one name would replace each
    // other.
    if (!s.out.empty() && AtomicFile::same_file(s.out, plot_path)) {
      bad("--plot", plot_path, "names the same file as --out");
    }
  }
}

// Returns the first failure's status, or the status from stopped when that is not zero. Steps
// already committed are not undone by a later failure.
int write_comparison_outputs(const ExperimentSettings& s, const ComparisonOutcome& outcome,
                             const std::string& plot_path, const std::function<int()>& stopped) {
  const bool folder = s.format == "iohprofiler" || s.format == "coco";
  const std::vector<compare::RunEntry> entries = run_entries(outcome);
  std::vector<std::string> names;
  for (const ObjectivePlan& p : outcome.plans) names.emplace_back(p.problem->name());
  std::ostringstream heading;
  const std::string year = year_text(s);
  // A budget_per_n of 1000 reads "budget 1000 n evaluations"; when it is 0, a budget of 20000
  // reads "budget 20000 evaluations".
  heading << s.command << ": " << joined(names) << (year.empty() ? "" : " (" + year + ")")
          << "; algorithms " << joined(outcome.algorithms)
          << "; " << s.runs << " runs, budget "
          << (outcome.budget_per_n > 0 ? std::to_string(outcome.budget_per_n) + " n"
                                       : std::to_string(outcome.budget))
          << " evaluations, NP " << s.np
          << (s.generator == Generator::mt64 ? ", generator mt64" : "") << ", seed " << s.seed
          << "; success: error <= " << real6(s.tol) << "; wall time " << real6(outcome.wall_seconds)
          << " s on " << outcome.jobs << " threads";
  // Built whatever the format, because the table can also go to standard output beside a JSON file
  // or a folder.
  const std::string text = comparison_text(heading.str(), entries, s.tol, outcome.ladder);

  std::unique_ptr<AtomicFile> out;
  if (!s.out.empty() && !folder) {
    try {
      // The content goes to the atomic file's stream now, and commit is left until after the stop
      // test.
      out = std::make_unique<AtomicFile>(s.out);
      if (s.format == "json") {
        out->stream() << comparison_json(s, outcome).dump(2) << '\n';
      } else {
        out->stream() << text;
      }
    } catch (const std::exception& e) {
      return output_failure("--out", s.out, e);
    }
  }
  std::unique_ptr<PreparedPlot> plot;
  // A failure to prepare the plot is kept and not returned at once, so that the results are still
  // written before it is reported.
  std::string plot_failure;
  if (!plot_path.empty()) {
    try {
      // The script is made by a callback because the output name is supplied by PreparedPlot. The
      // callback borrows entries and outcome, and both outlive plot.
      plot = std::make_unique<PreparedPlot>(
          [&](const std::string& output, const std::string& format_path) {
            return comparison_script(entries, outcome.ladder, output, format_path);
          },
          plot_path);
    } catch (const std::exception& e) {
      plot_failure = e.what();
    }
  }
  // The only stop test, placed after the preparation and before the first commit, so that stopping
  // leaves neither results nor plot.
  if (const int status = stopped(); status != 0) {
    print_error("interrupted; nothing written");
    return status;
  }
  // A folder is not staged like the single file, so its writing has to wait until the stop test
  // has passed.
  if (folder) {
    try {
      if (s.format == "coco") {
        compare::write_folder(s.out, compare::coco_files(entries));
      } else {
        compare::write_folder(s.out, compare::iohprofiler_files(entries));
      }
    } catch (const std::exception& e) {
      return output_failure("--out", s.out, e);
    }
  }
  if (out) {
    try {
      out->commit();
    } catch (const std::exception& e) {
      return output_failure("--out", s.out, e);
    }
  }
  // The results are in place by now. Returning here also skips the report on standard output.
  if (!plot_failure.empty()) {
    print_error("--plot " + plot_path + ": " + plot_failure);
    return kExitFailure;
  }
  if (plot) {
    try {
      plot->commit();
    } catch (const std::exception& e) {
      return output_failure("--plot", plot_path, e);
    }
  }
  // Without --out, JSON is printed alone so that it stays parseable, and text is printed even when
  // quiet. With --out, the table accompanies JSON or a folder unless quiet, and a text file is not
  // repeated on the screen.
  if (s.out.empty() && s.format == "json") {
    std::cout << comparison_json(s, outcome).dump(2) << '\n';
  } else if (s.out.empty() || (s.format != "text" && !s.quiet)) {
    std::cout << text;
  }
  return finish_standard_output();
}

}  // namespace fringe::report
