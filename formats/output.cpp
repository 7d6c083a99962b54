/*
 * Turns a finished Report into a text report, a CSV with one row per run, or a CSV of the best
 * value at checkpoints. Both CSV writers send their text through Sink, which buffers it and
 * consults the stop check before a piece goes out, and both begin with the same manifest lines.
 * The text writer fills Table objects and prints straight to the stream. The report's plans,
 * summaries, records and run_seconds are read with one shared index, so they must have the same
 * order and length.
 */
#include "formats/output.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <concepts>
#include <nlohmann/json.hpp>
#include <span>

#include "experiment/algorithm_runs.hpp"
#include "experiment/history.hpp"
#include "experiment/model_constants.hpp"
#include "experiment/number_format.hpp"
#include "experiment/seed_mix.hpp"
#include "formats/layer.hpp"
#include "formats/pooled.hpp"
#include "formats/staging.hpp"

#ifndef FRINGE_VERSION
#define FRINGE_VERSION "unknown"
#endif

namespace fringe::formats {

using namespace fringe::experiment;

namespace {

using ordered_json = nlohmann::ordered_json;

// Text gathered in memory and handed to the stream in large pieces: the writers make many
// short appends, and each insertion into an ostream costs far more than appending to a
// string. flush() must be called at the end; what is not flushed is dropped (so a writer
// that throws half-way hands the stream nothing more). `stop` is looked at before each piece
// goes out: once it says so, OutputStopped is thrown.
class Sink {
 public:
  explicit Sink(std::ostream& out, const StopCheck& stop = {}) : out_(out), stop_(stop) {
    // The buffer is flushed after an append has crossed kChunk, so it can run past it. The extra
    // quarter (65536 + 16384 = 81920 bytes) absorbs that without a reallocation.
    buffer_.reserve(kChunk + kChunk / 4);
  }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  Sink& operator<<(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kChunk) flush();
    return *this;
  }
  // A char is integral too, but this non-template overload wins over the template below, so ','
  // goes out as a comma and not as the number 44. The size is not tested here: the buffer grows
  // until the next text append or flush().
  Sink& operator<<(char c) {
    buffer_.push_back(c);
    return *this;
  }
  template <std::integral T>
  Sink& operator<<(T value) {
    return *this << whole_text(value).view();
  }
  void flush() {
    check_stop(stop_);
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kChunk = 1 << 16;
  std::ostream& out_;
  // Held by reference, so the check passed in must outlive the Sink.
  const StopCheck& stop_;
  std::string buffer_;
};

// An absent value gives empty text, which leaves a blank field in the CSV. Floating-point values
// go through real17, other types through std::to_string.
template <class T>
std::string optional_text(const std::optional<T>& value) {
  if (!value) return {};
  if constexpr (std::is_floating_point_v<T>) {
    return real17(*value);
  } else {
    return std::to_string(*value);
  }
}

// Rows of cells printed with every column as wide as its widest cell, two spaces between
// columns; column c is left-aligned where left[c] is 'l', right-aligned otherwise (the
// first column is left-aligned by default).
class Table {
 public:
  explicit Table(std::string left = "l") : left_(std::move(left)) {}
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  void print(std::ostream& out) const {
    // The widths need a pass of their own, since the widest cell may be in the last row. Rows may
    // differ in length. Widths are counted in bytes, so columns line up for single-byte text.
    std::vector<std::size_t> width;
    for (const auto& row : rows_) {
      if (width.size() < row.size()) width.resize(row.size(), 0);
      for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    }
    for (const auto& row : rows_) {
      std::string line;
      for (std::size_t c = 0; c < row.size(); ++c) {
        const std::string pad(width[c] - row[c].size(), ' ');
        if (c > 0) line += "  ";
        const bool left_aligned = c < left_.size() && left_[c] == 'l';
        if (left_aligned) {
          line += row[c];
          // The last cell of a row gets no padding on its right, so lines do not end in spaces.
          if (c + 1 < row.size()) line += pad;
        } else {
          line += pad;
          line += row[c];
        }
      }
      out << line << '\n';
    }
  }

 private:
  std::string left_;
  std::vector<std::vector<std::string>> rows_;
};

std::string box_text(double lower, double upper) {
  std::string text = "[";
  text.append(real6(lower)).append(", ").append(real6(upper)).append("]");
  return text;
}

// With 3 successes in 4 runs and a rate of 0.75 this gives "3/4 (75%)"; one run below the minimum
// adds ", 1 below the known minimum".
std::string success_text(const Summary& s) {
  std::string text = std::to_string(s.successes) + "/" + std::to_string(s.runs) + " (" +
                     fixed_text(100 * s.success_rate, 0) + "%)";
  if (s.below_minimum > 0) {
    text += ", " + std::to_string(s.below_minimum) + " below the known minimum";
  }
  return text;
}

constexpr const char* kBelowMinimum = "below the known minimum";

// The per-run check: empty, or why the run's best cannot be right.
std::string_view check_text(const ObjectivePlan& plan, const RunRecord& x) {
  // The run is judged with its own plan's minimum and tolerance. Both results are string literals,
  // so the returned view stays valid after the call.
  return below_known_minimum(x.best_fitness, plan.problem->minimum(), plan.below_tolerance)
             ? kBelowMinimum
             : "";
}

// The text report shows a dash where the CSV leaves the field blank.
std::string evaluations_text(const std::optional<double>& evaluations) {
  return evaluations ? fixed_text(*evaluations, 1) : "-";
}

// The "# " lines shared by the CSV outputs: program, command, seed mix, settings, one line
// per objective with its own settings, and the summaries.
void write_csv_manifest(Sink& out, const Report& report) {
  const ExperimentSettings& s = report.settings;
  out << "# fringe," << program_version() << '\n';
  out << "# command," << s.command << '\n';
  // Quoted where needed, because an argument may itself hold a comma and would otherwise split the
  // field.
  out << "# arguments," << csv_field(joined_arguments(s.arguments)) << '\n';
  out << "# seed_mix," << csv_field(kSeedMixDescription) << '\n';
  out << "# setting,runs," << s.runs << '\n';
  out << "# setting,iters," << s.iters << '\n';
  out << "# setting,np," << s.np << '\n';
  // Written just for constants that differ from the defaults, so a reader of the manifest must
  // take a missing line to mean the defaults.
  if (!model_constants_are_default(s.constants)) {
    out << "# setting,model_constants," << model_constants_text(s.constants) << '\n';
  }
  out << "# setting,dim," << optional_text(s.dim) << '\n';
  out << "# setting,dims,";
  // The list is joined with semicolons to stay within one CSV field, as in "2;5;10".
  for (std::size_t i = 0; i < s.dims.size(); ++i) out << (i ? ";" : "") << s.dims[i];
  out << '\n';
  // Without an instance set the range is written. A set used for the whole list takes the place of
  // the range. A set that is mixed with other functions leaves the range here and gets its own
  // instance_set line below.
  if (s.instance_set.empty() || mixed_with_bbob(s)) {
    out << "# setting,instances," << s.instance_first << '-' << s.instance_last << '\n';
  } else {
    out << "# setting,instances," << instance_set_text(s.instance_set) << '\n';
  }
  if (s.year != 0) out << "# setting,year," << s.year << '\n';
  // The year's set, where only the bbob functions of the list run it.
  if (!s.instance_set.empty() && mixed_with_bbob(s)) {
    out << "# setting,instance_set," << instance_set_text(s.instance_set) << '\n';
  }
  out << "# setting,algorithm,ydse\n";
  out << "# setting,generator," << generator_name(s.generator) << '\n';
  out << "# setting,lb," << optional_text(s.lb) << '\n';
  out << "# setting,ub," << optional_text(s.ub) << '\n';
  out << "# setting,seed," << s.seed << '\n';
  out << "# setting,jobs," << s.jobs << '\n';
  // A budget per dimension comes first and is marked by its suffix: 10000 becomes "10000n".
  // Otherwise the plain budget is written, or nothing if there is none.
  out << "# setting,budget,"
      << (s.budget_per_n ? std::to_string(*s.budget_per_n) + "n" : optional_text(s.budget)) << '\n';
  out << "# setting,target," << optional_text(s.target) << '\n';
  out << "# setting,tol," << real17(s.tol) << '\n';
  // The lines above hold what was asked for; these hold the settings of each objective's own plan,
  // which can differ, for example by a Max_iter raised for the budget.
  for (const ObjectivePlan& plan : report.plans) {
    const RunSettings& r = plan.settings;
    const Problem& p = *plan.problem;
    out << "# objective," << p.name() << ",known_as," << csv_field(p.row().known_as) << ",minimum,"
        << real17(p.minimum()) << ",dim," << r.Dim << ",instance," << p.instance() << ",generator,"
        << generator_name(plan.generator) << ",lb," << real17(r.LB) << ",ub," << real17(r.UB)
        << ",iters," << r.Max_iter << ",np," << r.NP << ",budget," << optional_text(r.budget)
        << ",target," << optional_text(r.target);
    if (!model_constants_are_default(r.constants)) {
      out << ",model_constants," << model_constants_text(r.constants);
    }
    out << '\n';
  }
  out << "# summary,objective,n,instance,runs,successes,success_rate,fitness_best,fitness_worst,"
         "fitness_mean,fitness_median,fitness_std,error_best,error_worst,error_mean,"
         "error_median,error_std,mean_evaluations_to_success,ert,evaluations,repaired,"
         "run_time_s,below_minimum\n";
  for (std::size_t o = 0; o < report.plans.size(); ++o) {
    const Summary& m = report.summaries[o];
    out << "# summary," << report.plans[o].problem->name() << ',' << report.plans[o].settings.Dim
        << ',' << report.plans[o].problem->instance() << ',' << m.runs << ',' << m.successes << ','
        << real17(m.success_rate);
    // The values follow the header text above: five for fitness, then the same five for error. A
    // change to the header, to this list or to the order of the inner one has to be made in the
    // others as well.
    for (const Spread* sp : {&m.fitness, &m.error}) {
      for (const double v : {sp->best, sp->worst, sp->mean, sp->median, sp->std}) {
        out << ',' << real17(v);
      }
    }
    out << ',' << optional_text(m.mean_evaluations_to_success) << ',' << real17(m.ert) << ','
        << m.evaluations << ',' << m.repaired << ',' << real17(report.outcome.run_seconds[o]) << ','
        << m.below_minimum << '\n';
  }
  out << "# wall_time_s," << real17(report.outcome.wall_seconds) << '\n';
  out << "# jobs_used," << report.outcome.jobs << '\n';
}

// The text report of `run` on one problem: its problem, its statistics table and totals.
// `common` and `target_rule` describe the settings, `timing` the wall time.
void write_run_text(std::ostream& out, const Report& report, const std::string& common,
                    const std::string& target_rule, const std::string& timing) {
  // front() needs at least one plan; write_text() calls this function when there is exactly one.
  const ObjectivePlan& plan = report.plans.front();
  const Summary& m = report.summaries.front();
  const Problem& p = *plan.problem;
  out << p.name() << " (" << p.row().known_as << "): " << common << '\n';
  out << "Dim " << plan.settings.Dim << ", instance " << p.instance() << ", box "
      << box_text(plan.settings.LB, plan.settings.UB) << ", known minimum "
      << general_text(p.minimum(), 10).view() << ", " << target_rule << '\n'
      << '\n';
  Table stats;
  stats.add({"", "fitness", "error"});
  stats.add({"best", real6(m.fitness.best), real6(m.error.best)});
  stats.add({"worst", real6(m.fitness.worst), real6(m.error.worst)});
  stats.add({"mean", real6(m.fitness.mean), real6(m.error.mean)});
  stats.add({"median", real6(m.fitness.median), real6(m.error.median)});
  stats.add({"std", real6(m.fitness.std), real6(m.error.std)});
  stats.print(out);
  out << '\n';
  // Both columns are left-aligned here, as they hold labels and text instead of figures to
  // compare.
  Table totals("ll");
  totals.add({"success", success_text(m)});
  totals.add({"mean evaluations to success", evaluations_text(m.mean_evaluations_to_success)});
  totals.add({"ERT (evaluations)", fixed_text(m.ert, 1)});
  totals.add({"evaluations, all runs", std::to_string(m.evaluations)});
  totals.add({"wall time", timing});
  totals.print(out);
}

}  // namespace

// Text is quoted just when it holds a comma, a quote or a line break; quotes inside are doubled,
// so a"b becomes "a""b" and a reader gets the same text back.
std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// The arguments are joined by single spaces without quoting, so the line does not show where an
// argument that itself holds spaces begins or ends.
std::string joined_arguments(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& a : arguments) line += (line.empty() ? "" : " ") + a;
  return line;
}

// "Max_iter 1000", or what the budget raised it to: "Max_iter 6667 (raised from 1000 for the
// budget)", "Max_iter raised from 1000 to what each budget needs".
std::string max_iter_text(const Report& report) {
  const int asked = report.settings.iters;
  // Stays empty while each plan runs the number of iterations asked for, which gives the plain
  // "Max_iter 1000" form. Otherwise it holds the last differing value seen, and alike turns false
  // once two such values disagree.
  std::optional<int> raised;
  bool alike = true;
  for (const ObjectivePlan& plan : report.plans) {
    if (plan.settings.Max_iter == asked) continue;
    if (raised && *raised != plan.settings.Max_iter) alike = false;
    raised = plan.settings.Max_iter;
  }
  const std::string from = std::to_string(asked);
  if (!raised) return "Max_iter " + from;
  // One figure is quoted for a report with a single objective. With more, the general sentence is
  // used even if they were raised to the same value, since some plans may still run the asked
  // number.
  if (alike && report.plans.size() == 1) {
    return "Max_iter " + std::to_string(*raised) + " (raised from " + from + " for the budget)";
  }
  return "Max_iter raised from " + from + " to what each budget needs";
}

void write_text(std::ostream& out, const Report& report) {
  const ExperimentSettings& s = report.settings;
  const std::string year = year_text(s);
  // The optional parts carry their own comma, so an absent one leaves no gap. The year stands
  // first and therefore brings its comma behind it.
  const std::string common =
      (year.empty() ? "" : year + ", ") + std::to_string(s.runs) + " runs, NP " +
      std::to_string(s.np) +
      (model_constants_are_default(s.constants)
           ? ""
           : ", model constants " + model_constants_text(s.constants)) +
      ", " + max_iter_text(report) +
      (s.budget ? ", budget " + count_text(*s.budget) : "") +
      (s.budget_per_n ? ", budget " + count_text(*s.budget_per_n) + " n" : "") + ", seed " +
      std::to_string(s.seed) + (s.generator == Generator::mt64 ? ", generator mt64" : "");
  // An explicit target replaces the rule based on the tolerance, so the line names one or the
  // other.
  const std::string target_rule = s.target ? "target " + shortest_text(*s.target)
                                           : "target = known minimum + " + shortest_text(s.tol);
  const std::string timing = fixed_text(report.outcome.wall_seconds, 3) + " s on " +
                             std::to_string(report.outcome.jobs) +
                             (report.outcome.jobs == 1 ? " thread" : " threads");
  // A "run" of one objective gets the upright report with its statistics and totals. Other
  // commands, or several objectives, get one table row per objective.
  if (s.command == "run" && report.plans.size() == 1) {
    write_run_text(out, report, common, target_rule, timing);
    return;
  }
  out << s.command << ": " << report.plans.size()
      << (report.plans.size() == 1 ? " objective, " : " objectives, ") << common << ", "
      << target_rule << '\n'
      << '\n';
  Table table;
  table.add({"objective", "dim", "instance", "minimum", "best", "worst", "mean", "median", "std",
             "mean error", "success", "ERT", "run time sum (s)"});
  for (std::size_t o = 0; o < report.plans.size(); ++o) {
    const ObjectivePlan& plan = report.plans[o];
    const Summary& m = report.summaries[o];
    // These thirteen cells must stay in the order of the thirteen headings above; Table pairs them
    // by position alone.
    table.add({std::string(plan.problem->name()), std::to_string(plan.settings.Dim),
               std::to_string(plan.problem->instance()), real6(plan.problem->minimum()),
               real6(m.fitness.best), real6(m.fitness.worst), real6(m.fitness.mean),
               real6(m.fitness.median), real6(m.fitness.std), real6(m.error.mean), success_text(m),
               fixed_text(m.ert, 1), fixed_text(report.outcome.run_seconds[o], 3)});
  }
  table.print(out);
  write_instance_pools(out, report);
  out << '\n' << "wall time " << timing << '\n';
}

// OutputStopped passes through to the caller. Pieces flushed before the stop are already in the
// stream by then, so an interrupted output is partial.
void write_csv(std::ostream& stream, const Report& report, const StopCheck& stop) {
  Sink out(stream, stop);
  write_csv_manifest(out, report);
  // One header serves all rows, so the widest objective sets the number of x columns. With
  // dimensions 2 and 5 there are x0 to x4, and a row of dimension 2 ends in three empty fields.
  int max_dim = 0;
  for (const ObjectivePlan& plan : report.plans) max_dim = std::max(max_dim, plan.settings.Dim);
  out << "objective,n,instance,run,start_state,best_fitness,error,evaluations,target_evaluations,"
         "repaired,iterations,stop,check";
  for (int j = 0; j < max_dim; ++j) out << ",x" << j;
  out << '\n';
  for (std::size_t o = 0; o < report.plans.size(); ++o) {
    const Problem& p = *report.plans[o].problem;
    for (const RunRecord& x : report.outcome.records[o]) {
      // The error is the best itself where the minimum is 0: its text is made once.
      const double error = x.best_fitness - p.minimum();
      // Seventeen digits are enough to read back the same double. The text is reused for the error
      // if both have the same bits. A comparison by value would also treat 0.0 and -0.0 as equal,
      // though their texts can differ in sign.
      const NumberText best = general_text(x.best_fitness, 17);
      out << p.name() << ',' << p.n() << ',' << p.instance() << ',' << x.run << ',' << x.seed << ','
          << best << ','
          << (std::bit_cast<std::uint64_t>(error) == std::bit_cast<std::uint64_t>(x.best_fitness)
                  ? best
                  : general_text(error, 17))
          << ',' << x.evaluations << ',';
      // Left blank for a run that has no such count, so that the later columns keep their place.
      if (x.target_evaluations) out << *x.target_evaluations;
      out << ',' << x.repaired << ',' << x.iterations << ',' << stop_name(x.stop) << ','
          << check_text(report.plans[o], x);
      for (int j = 0; j < max_dim; ++j) {
        out << ',';
        if (static_cast<std::size_t>(j) < x.best_position.size()) {
          out << general_text(x.best_position[static_cast<std::size_t>(j)], 17);
        }
      }
      out << '\n';
    }
  }
  out.flush();
}

// The empty check is a temporary that lasts until the call returns, and so outlives the Sink that
// refers to it.
void write_csv(std::ostream& out, const Report& report) { write_csv(out, report, {}); }

void write_history_csv(std::ostream& stream, const Report& report, const StopCheck& stop) {
  Sink out(stream, stop);
  write_csv_manifest(out, report);
  out << "objective,n,instance,run,evaluations,best_fitness,error\n";
  for (std::size_t o = 0; o < report.plans.size(); ++o) {
    const ObjectivePlan& plan = report.plans[o];
    for (const RunRecord& r : report.outcome.records[o]) {
      auto line = [&](long long evaluations, double v) {
        out << plan.problem->name() << ',' << plan.problem->n() << ',' << plan.problem->instance()
            << ',' << r.run << ',' << evaluations << ',';
        // NaN marks a checkpoint with no value. Its line is still written, with both the fitness
        // and the error field blank, so the row keeps its seven columns.
        if (!std::isnan(v)) {
          out << general_text(v, 17) << ',' << general_text(v - plan.problem->minimum(), 17);
        } else {
          out << ',';
        }
        out << '\n';
      };
      // The result is paired with the checkpoints by position, so it must hold one value per
      // checkpoint.
      const std::vector<double> at = best_at_checkpoints(r.trace, r.evaluations, plan.checkpoints);
      for (std::size_t c = 0; c < plan.checkpoints.size(); ++c) {
        const double v = at[c];
        // With checkpoints 10, 100 and 1000, a run of 250 evaluations gives lines at 10, 100 and
        // 250, the last with the value found for checkpoint 1000. A run of 5000 gives lines at 10,
        // 100 and 1000, and none at its own end.
        if (plan.checkpoints[c] >= r.evaluations) {
          // The run ends here: its last evaluation, and no line past it.
          line(r.evaluations, v);
          break;
        }
        line(plan.checkpoints[c], v);
      }
    }
  }
  out.flush();
}

void write_history_csv(std::ostream& out, const Report& report) {
  write_history_csv(out, report, {});
}

}  // namespace fringe::formats
