/*
 * Turns a comparison's finished runs into CSV, history, text tables and a gnuplot script. For the
 * streamed outputs, report_runs reads the runs one by one in task order, hands each to every
 * reporter and ends them after the last run; CsvReporter and HistoryReporter write their manifest
 * and column line on construction, so the sketch with its run groups has to exist before them. The
 * tables and the script work on all runs at once instead. Within the script, the data writers and
 * the plot writers share nothing but block names and positions, so both must go through the same
 * lists in the same order.
 */
#include "formats/comparison_reporters.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <stdexcept>

#include "compare/table.hpp"
#include "experiment/function_ids.hpp"
#include "experiment/generator.hpp"
#include "experiment/history.hpp"
#include "experiment/model_constants.hpp"
#include "experiment/number_format.hpp"
#include "formats/curve_points.hpp"
#include "formats/ecdf_panels.hpp"
#include "formats/layer.hpp"
#include "formats/output.hpp"
#include "formats/plot.hpp"

namespace fringe::formats {

using namespace fringe::experiment;

namespace {

// An algorithm's position picks its colour, modulo the ten here, in the ECDF panels and the error
// curves alike, so it looks the same in both. The eleventh algorithm (index 10) gets the first
// colour again.
constexpr const char* kColours[] = {"#08519c", "#d94801", "#238b45", "#6a51a3", "#cb181d",
                                    "#525252", "#8c6d31", "#e7298a", "#1b9e77", "#7570b3"};

// An absent count becomes an empty CSV field, which a reader can tell from a count of 0.
std::string optional_count(const std::optional<long long>& value) {
  return value ? std::to_string(*value) : std::string();
}

// The manifest's settings lines, as the result file's settings.
void write_csv_settings(std::ostream& out, const ExperimentSettings& s,
                        const ComparisonFrame& frame, double tolerance) {
  out << "# setting,runs," << s.runs << '\n';
  out << "# setting,np," << s.np << '\n';
  // Written only for changed constants, so a manifest without this line means the defaults were
  // used.
  if (!model_constants_are_default(s.constants)) {
    out << "# setting,model_constants," << model_constants_text(s.constants) << '\n';
  }
  out << "# setting,generator," << generator_name(s.generator) << '\n';
  out << "# setting,max_iter," << s.iters << '\n';
  out << "# setting,seed," << s.seed << '\n';
  // Year 0 stands for no year; the instance set is then left out too.
  if (s.year != 0) {
    out << "# setting,year," << s.year << '\n';
    out << "# setting,instance_set," << instance_set_text(planned_instances(s)) << '\n';
  }
  // The suffix n marks a budget per dimension: a budget_per_n of 1000 gives "1000n", while a fixed
  // budget of 1000 evaluations gives "1000".
  out << "# setting,budget,"
      << (frame.budget_per_n > 0 ? std::to_string(frame.budget_per_n) + "n"
                                 : std::to_string(frame.budget))
      << '\n';
  out << "# setting,tol," << real17(s.tol) << '\n';
  // Kept apart from tol: tol is the user's setting, while this value is worked out by the caller
  // from the settings and the ladder.
  out << "# setting,stopping_tolerance," << real17(tolerance) << '\n';
  out << "# setting,ladder,";
  // The targets are joined by semicolons because a comma would start a new field: a ladder of 10,
  // 1 and 0.1 fills one field with three values.
  for (std::size_t t = 0; t < frame.ladder.size(); ++t) {
    out << (t ? ";" : "") << real17(frame.ladder[t]);
  }
  out << '\n';
}

// The "# " lines of a comparison's CSV files: the program, `kind`, the command line, the
// seed mixes, the settings, the algorithms and the functions, the wall time and threads.
void write_csv_manifest(std::ostream& out, std::string_view kind, const ExperimentSettings& s,
                        const ComparisonFrame& frame, const ComparisonSketch& sketch,
                        const ComparisonEnd& end, double tolerance) {
  out << "# fringe," << program_version() << '\n';
  out << "# kind," << kind << '\n';
  out << "# command," << s.command << '\n';
  // Free text such as the arguments and descriptions goes through csv_field, since it may hold
  // commas; counts and fixed keywords are written bare.
  out << "# arguments," << csv_field(joined_arguments(s.arguments)) << '\n';
  out << "# seed_mix," << csv_field(kSeedMixDescription) << '\n';
  out << "# algorithm_seed_mix," << csv_field(kAlgorithmSeedMixDescription) << '\n';
  write_csv_settings(out, s, frame, tolerance);
  for (std::size_t a = 0; a < frame.algorithms.size(); ++a) {
    // The description and the pagmo version are taken from the algorithm's group at the first
    // plan, so the frame needs at least one plan. Reading them from the sketch lets the manifest
    // come before any run is read.
    const compare::RunGroup& first = *sketch.group(a, 0);
    out << "# algorithm," << frame.algorithms[a].name << ",description,"
        << csv_field(first.description) << ",pagmo_version," << first.pagmo_version << '\n';
  }
  for (const ObjectivePlan& plan : frame.plans) {
    const Problem& p = *plan.problem;
    // The target is dereferenced without a test, so each plan must have one set before a manifest
    // is written.
    out << "# function," << p.name() << ",known_as," << csv_field(p.row().known_as)
        << ",function_id," << function_id(p.name()) << ",n," << plan.settings.Dim << ",instance,"
        << p.instance() << ",lb," << real17(plan.settings.LB) << ",ub," << real17(plan.settings.UB)
        << ",minimum," << real17(p.minimum()) << ",target," << real17(*plan.settings.target)
        << ",budget," << frame.budget_of(plan) << ",ydse_max_iter," << plan.settings.Max_iter
        << ",ydse_budget," << planned_evaluations(plan) << '\n';
  }
  out << "# wall_time_s," << real17(end.wall_seconds) << '\n';
  out << "# jobs_used," << end.jobs << '\n';
}

}  // namespace

void report_runs(const ComparisonFrame& frame, const ComparisonSketch& sketch,
                 const RunStore& store, std::span<ComparisonReporter* const> reporters) {
  // Each call makes a full pass over the store, and a store may throw from run(), as one that
  // watches for a stop does. The exception leaves this loop at once, so the reporters get no
  // experiment_ended and their output must be taken as incomplete.
  for (long long index = 0; index < frame.tasks(); ++index) {
    // The task index alone decides which algorithm and plan a run belongs to, so the store must
    // hold its runs in the frame's task order.
    const TaskPlace at = frame.place(index);
    RunRecord run = store.run(index);
    const compare::RunEntry entry = run_entry(sketch.group(at.algorithm, at.plan), std::move(run));
    // This object lasts for one turn of the loop; a reporter has to write or copy what it needs
    // before run_finished returns.
    const FinishedRun finished{at.algorithm, at.plan, run, entry};
    for (ComparisonReporter* reporter : reporters) reporter->run_finished(finished);
  }
  // Comes after the last run for every reporter, also when the frame has no tasks, so an empty
  // comparison still gives a finished output.
  for (ComparisonReporter* reporter : reporters) reporter->experiment_ended();
}

// The tolerance is computed in the initialiser list because the manifest in the body and the last
// column of every row both use it.
CsvReporter::CsvReporter(std::ostream& out, const ExperimentSettings& s,
                         const ComparisonFrame& frame, const ComparisonSketch& sketch,
                         const ComparisonEnd& end)
    : out_(out), frame_(frame), tolerance_(comparison_stopping_tolerance(s, frame.ladder)) {
  write_csv_manifest(out_, "algorithm comparison", s, frame, sketch, end, tolerance_);
  out_ << "algorithm,function,n,instance,run,seed,budget,evaluations,best_fitness,error,stop,"
          "target_evaluations,stopping_tolerance\n";
}

// The fields must stay in the order of the column line written by the constructor, thirteen in
// all; a column added here has to be added there too.
void CsvReporter::run_finished(const FinishedRun& finished) {
  const AlgorithmId& algorithm = frame_.algorithms[finished.algorithm];
  const compare::RunEntry& e = finished.entry;
  out_ << algorithm.name << ',' << e.function() << ',' << e.dim() << ',' << e.instance() << ','
       << finished.run.run << ',' << finished.run.seed << ',' << e.budget() << ',' << e.evaluations
       << ',' << general_text(e.best_value, 17).view() << ','
       << general_text(compare::final_error(e), 17).view() << ',' << stop_name(finished.run.stop)
       << ',' << optional_count(finished.run.target_evaluations) << ',' << real17(tolerance_)
       << '\n';
  // Checking after each row ends the pass soon after a write fails. Because a stream may buffer,
  // the failure can belong to an earlier row.
  if (!out_) throw std::runtime_error("writing failed");
}

void CsvReporter::experiment_ended() { out_.flush(); }

HistoryReporter::HistoryReporter(std::ostream& out, const ExperimentSettings& s,
                                 const ComparisonFrame& frame, const ComparisonSketch& sketch,
                                 const ComparisonEnd& end)
    : out_(out), frame_(frame) {
  write_csv_manifest(out_, "history", s, frame, sketch, end,
                     comparison_stopping_tolerance(s, frame.ladder));
  out_ << "objective,n,instance,run,evaluations,best_fitness,error\n";
}

void HistoryReporter::run_finished(const FinishedRun& finished) {
  const ObjectivePlan& plan = frame_.plans[finished.plan];
  const Problem& problem = *plan.problem;
  const compare::RunEntry& r = finished.entry;
  // The result runs parallel to plan.checkpoints, with NaN where the run has no best value to
  // give.
  const std::vector<double> best = best_at_checkpoints(r.trace, r.evaluations, plan.checkpoints);
  for (std::size_t c = 0; c < plan.checkpoints.size(); ++c) {
    // The run's last line is at its last evaluation, and none follows it.
    const bool last = plan.checkpoints[c] >= r.evaluations;
    // The first checkpoint at or past the run's end is replaced by the run's own evaluation count.
    // With checkpoints 100, 1000 and 10000, a run of 640 evaluations gets rows at 100 and 640 and
    // then stops.
    out_ << problem.name() << ',' << problem.n() << ',' << problem.instance() << ','
         << finished.run.run << ',' << (last ? r.evaluations : plan.checkpoints[c]) << ',';
    if (!std::isnan(best[c])) {
      out_ << general_text(best[c], 17).view() << ','
           << general_text(best[c] - problem.minimum(), 17).view();
    } else {
      // Without a best value, both best_fitness and error stay empty: the comma before is already
      // written and this one separates the two, so the row keeps its seven fields.
      out_ << ',';
    }
    out_ << '\n';
    if (last) break;
  }
  if (!out_) throw std::runtime_error("writing failed");
}

void HistoryReporter::experiment_ended() { out_.flush(); }

// The table at the success error, then the fixed-budget view.
std::string comparison_text(const std::string& heading, std::span<const compare::RunEntry> runs,
                            double tol, std::span<const double> ladder, bool cocopp_ranksum,
                            const compare::Reference* reference) {
  // Wraps the runs as groups so that both overloads share one body. The wrapper is a temporary
  // that lasts until the call returns, which is enough because the result is a string of its own.
  return comparison_text(heading, compare::HeldRunGroups(runs), tol, ladder, cocopp_ranksum,
                         reference);
}

std::string comparison_text(const std::string& heading, const compare::RunGroups& runs, double tol,
                            std::span<const double> ladder, bool cocopp_ranksum,
                            const compare::Reference* reference) {
  compare::TableOptions options;
  options.target_error = tol;
  options.cocopp_ranksum = cocopp_ranksum;
  options.reference = reference;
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
    // Searches only the names before this one, so a repeat is dropped and the first place kept:
    // f1, f2, f1 gives "f1, f2".
    if (std::find(names.begin(), n, *n) != n) continue;
    text += (text.empty() ? "" : ", ") + *n;
  }
  return text;
}

namespace {

// What a comparison's script draws: its algorithms and its (function, n), in order of first
// appearance.
struct ScriptContent {
  // Positions in these two lists become the numbers in the script's block names and indexes, so
  // the order must not change between writing the data and plotting it.
  std::vector<std::string> algorithms;
  std::vector<std::pair<std::string, int>> functions;
};

ScriptContent script_content(std::span<const compare::RunEntry> runs) {
  ScriptContent c;
  for (const compare::RunEntry& r : runs) {
    if (std::find(c.algorithms.begin(), c.algorithms.end(), r.algorithm()) == c.algorithms.end())
      c.algorithms.push_back(r.algorithm());
    // The instance is not part of the key, so runs on different instances of a function at one
    // dimension share a panel and are pooled in its quartiles.
    const std::pair<std::string, int> f{r.function(), r.dim()};
    if (std::find(c.functions.begin(), c.functions.end(), f) == c.functions.end())
      c.functions.push_back(f);
  }
  return c;
}

// The data blocks $ecdfE: per panel, a block of steps per algorithm.
// The reference's ECDF in each panel (empty without one): over the panel's functions at its
// dimension, x in evaluations / dim.
std::vector<std::vector<compare::EcdfStep>> reference_steps(std::span<const compare::RunEntry> runs,
                                                            const std::vector<EcdfPanel>& ecdfs,
                                                            const std::vector<double>& ladder,
                                                            const compare::Reference* reference) {
  std::vector<std::vector<compare::EcdfStep>> steps;
  // An empty result tells write_ecdf_data that there is no reference. With one, exactly one entry
  // is pushed per panel, even for a panel without matching functions, so the panel number can
  // index it.
  if (reference == nullptr) return steps;
  // The set reduces the many runs on a problem to one entry, so that repeats do not count a
  // problem several times in the reference's ECDF.
  std::set<std::pair<std::string, int>> problems;
  for (const compare::RunEntry& run : runs) problems.emplace(run.function(), run.dim());
  for (const EcdfPanel& panel : ecdfs) {
    std::vector<std::pair<std::string, int>> in;
    for (const auto& [function, dim] : problems) {
      const std::string group = function_group(function);
      // A panel with an empty group takes every function at its dimension. Otherwise the groups
      // must match, with functions that have no group counted under "suite".
      if (dim == panel.dim &&
          (panel.group.empty() || panel.group == (group.empty() ? "suite" : group)))
        in.emplace_back(function, dim);
    }
    steps.push_back(compare::reference_ecdf(*reference, in, ladder, true));
  }
  return steps;
}

void write_ecdf_data(std::ostream& s, const std::vector<EcdfPanel>& ecdfs,
                     const std::vector<std::string>& algorithms,
                     const std::vector<std::vector<compare::EcdfStep>>& reference,
                     const std::string& reference_name) {
  for (std::size_t e = 0; e < ecdfs.size(); ++e) {
    s << "$ecdf" << e << " << EOD\n";
    for (std::size_t a = 0; a < algorithms.size(); ++a) {
      // The previous data line already ended in a line break, so two more leave two blank lines,
      // which gnuplot reads as the start of a new data set. That is what makes "index a" in the
      // plot command find algorithm a.
      s << (a ? "\n\n# " : "# ") << algorithms[a] << '\n';
      // An algorithm that reached no target still has a line: at 0.
      if (ecdfs[e].steps[a].empty()) s << "1 0\n";
      for (const compare::EcdfStep& step : ecdfs[e].steps[a])
        s << step.x << ' ' << step.fraction << '\n';
    }
    // The reference comes after all algorithms, so its index is algorithms.size(), the number
    // write_ecdf_plots uses for it.
    if (!reference.empty()) {
      s << "\n\n# " << reference_name << '\n';
      if (reference[e].empty()) s << "1 0\n";
      for (const compare::EcdfStep& step : reference[e])
        s << step.x << ' ' << step.fraction << '\n';
    }
    s << "EOD\n";
  }
}

// The data blocks $cF_A: per function and algorithm, the median error and its quartiles at
// each point of the curve.
void write_curve_data(std::ostream& s, std::span<const compare::RunEntry> runs,
                      const ScriptContent& c) {
  for (std::size_t f = 0; f < c.functions.size(); ++f) {
    for (std::size_t a = 0; a < c.algorithms.size(); ++a) {
      std::vector<const compare::RunEntry*> own;
      // Starting at 1 keeps the range of curve points valid for an algorithm with no runs, or only
      // runs without evaluations, on this function.
      long long last = 1;
      for (const compare::RunEntry& r : runs) {
        if (r.algorithm() == c.algorithms[a] && r.function() == c.functions[f].first &&
            r.dim() == c.functions[f].second) {
          own.push_back(&r);
          last = std::max(last, r.evaluations);
        }
      }
      s << "$c" << f << '_' << a << " << EOD\n";
      for (const long long point : formats::curve_points(last)) {
        std::vector<double> errors;
        for (const compare::RunEntry* r : own) errors.push_back(compare::error_at(*r, point));
        const compare::Quartiles q = compare::quartiles_of(errors);
        // One infinite or undefined quartile drops the whole point, since the band and the median
        // line are drawn from the same row.
        if (!std::isfinite(q.q3) || !std::isfinite(q.median) || !std::isfinite(q.q1)) continue;
        // The y axis is logarithmic and cannot show an error of 0, so smaller values are raised to
        // the floor. Quartiles 0, 0 and 0.5 give a band from the floor up to 0.5.
        auto floor = [](double v) { return std::max(v, kPlotErrorFloor); };
        // The column order is point, median, q1, q3: the line reads columns 1:2 and the band
        // 1:3:4.
        s << point << ' ' << floor(q.median) << ' ' << floor(q.q1) << ' ' << floor(q.q3) << '\n';
      }
      s << "EOD\n";
    }
  }
}

// The terminal of `format_path`'s extension, a grid of rows x columns panels.
void write_terminal(std::ostream& s, const std::string& output, const std::string& format_path,
                    int rows, int columns) {
  // The canvas grows with the grid so that panels keep their size: 2 rows of 3 columns ask for
  // 1380 by 680.
  s << gnuplot_preamble(output, format_path, 460 * columns, 340 * rows)
    << "set grid\nset key bottom right noenhanced\n";
  s << "set multiplot layout " << rows << ',' << columns << "\n";
}

void write_ecdf_plots(std::ostream& s, const std::vector<EcdfPanel>& ecdfs,
                      const std::vector<std::string>& algorithms,
                      const std::string& reference_name) {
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
    // Tests the name, not the data, so a reference with an empty name gets no line in the plot.
    if (!reference_name.empty()) {
      s << ", $ecdf" << e << " index " << algorithms.size()
        << " using 1:2 with steps linewidth 2 dashtype 2 linecolor rgb '#000000' title "
        << gnuplot_quoted(reference_name);
    }
    s << '\n';
  }
}

void write_curve_plots(std::ostream& s, const ScriptContent& c) {
  // These settings undo those of the ECDF panels, which come first in the same script. Without the
  // autoscale, the range [0:1] would still hold and cut off errors above 1.
  s << "set logscale xy\nset autoscale y\nset format y '10^{%L}'\nset key top right noenhanced\n"
    << "set xlabel 'evaluations'\nset ylabel 'best-so-far error'\n";
  for (std::size_t f = 0; f < c.functions.size(); ++f) {
    s << "set title "
      << gnuplot_quoted(c.functions[f].first + " (dim " + std::to_string(c.functions[f].second) +
                        ")")
      << " noenhanced\nplot ";
    for (std::size_t a = 0; a < c.algorithms.size(); ++a) {
      const std::string colour = kColours[a % std::size(kColours)];
      // The band is drawn before the line so that the median stays visible on top, and it has no
      // title so that each algorithm appears once in the key.
      s << (a ? ", " : "") << "$c" << f << '_' << a
        << " using 1:3:4 with filledcurves fillcolor rgb '" << colour
        << "' fillstyle transparent solid 0.2 noborder notitle, $c" << f << '_' << a
        << " using 1:2 with lines linewidth 2 linecolor rgb '" << colour << "' title "
        << gnuplot_quoted(c.algorithms[a]);
    }
    s << "\nset format y '10^{%L}'\n";
  }
}

}  // namespace

// The runtime ECDFs of every algorithm over the ladder (ecdf_panels: per dimension, and per
// group of functions), then per function the median best-so-far error with its
// inter-quartile band, an algorithm a colour.
std::string comparison_script(std::span<const compare::RunEntry> runs,
                              const std::vector<double>& ladder, const std::string& output,
                              const std::string& format_path, const compare::Reference* reference) {
  const ScriptContent content = script_content(runs);
  const std::vector<EcdfPanel> ecdfs = ecdf_panels(runs, content.algorithms, ladder);
  const std::string reference_name = reference == nullptr ? "" : reference->name;
  // Must equal the number of plot commands written below, one per ECDF panel and one per function:
  // 2 ECDF panels and 5 functions need a grid for 7.
  const std::size_t panels = content.functions.size() + ecdfs.size();
  const auto [rows, columns] = plot_grid(panels);
  std::ostringstream s;
  // 17 significant digits are enough for a double to be read back unchanged; the default of 6
  // would round the steps and errors.
  s.precision(17);
  // The data blocks have to be defined before the plot commands that name them, so both data
  // writers run ahead of the terminal and the plots.
  write_ecdf_data(s, ecdfs, content.algorithms, reference_steps(runs, ecdfs, ladder, reference),
                  reference_name);
  write_curve_data(s, runs, content);
  write_terminal(s, output, format_path, rows, columns);
  write_ecdf_plots(s, ecdfs, content.algorithms, reference_name);
  write_curve_plots(s, content);
  // Ending the multiplot completes the page, and the bare "set output" then closes the file, so
  // that it is whole when gnuplot is done with the script.
  s << "unset multiplot\nset output\n";
  return s.str();
}

}  // namespace fringe::formats
