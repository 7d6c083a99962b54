/*
 * Renders a finished Report to a stream as readable text, CSV, JSON or a CSV history of best
 * fitness against evaluations. The writers only read the report, which must already hold its
 * plans, summaries, run records and run times: these are parallel arrays, and one objective index
 * addresses them all. Both CSV forms start with the same block of "# " lines, so a data file
 * carries its own settings. The JSON form is built as a whole document first, with non-finite
 * reals held as markers, and a last pass turns those into null before anything is printed.
 */
#include "cli/output.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>

#include "cli/pooled.hpp"
#include "cli/seed_mix.hpp"

#ifndef FRINGE_VERSION
// Used when the build does not define the macro, so the outputs still carry a version field.
#define FRINGE_VERSION "unknown"
#endif

namespace fringe::cli {

namespace {

using ordered_json = nlohmann::ordered_json;

// Every real that becomes text through real17 or real6 passes here. Non-finite values are spelled
// out by hand because the C library may print them differently between platforms, for example
// "-nan". The format must consume exactly one double.
std::string printf_real(const char* format, double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// A JSON value for a real: the number, or for inf, -inf and NaN a marker that
// tidy_nonfinite turns into null with the reason beside it.
constexpr const char* kNonFiniteMarker = "\x01nonfinite";

// Infinity becomes a one-key object that holds "inf", so the reason travels with the value until
// its key is known. A document built with this function has to go through tidy_nonfinite before it
// is dumped, or the markers would appear in the output.
ordered_json json_real(double value) {
  if (std::isfinite(value)) return value;
  return ordered_json{{kNonFiniteMarker, real17(value)}};
}

// The control character at the start of the key and the test for a single member keep an ordinary
// object from being taken for a marker.
bool is_marker(const ordered_json& v) {
  return v.is_object() && v.size() == 1 && v.contains(kNonFiniteMarker);
}

// Replaces every marker by null: in an object, "KEY": null is followed by
// "KEY_nonfinite": "inf" (or "-inf", "nan"); in an array held by KEY, the element is null
// and "KEY_nonfinite" maps its index to the reason. So every number column stays numeric.
ordered_json tidy_nonfinite(const ordered_json& value) {
  if (value.is_array()) {
    ordered_json items = ordered_json::array();
    // An array does not know the key it is stored under, so only the nulls are placed here. The
    // object that holds the array records the reasons, which means an array placed directly inside
    // another array keeps its nulls without them.
    for (const ordered_json& v : value)
      items.push_back(is_marker(v) ? ordered_json() : tidy_nonfinite(v));
    return items;
  }
  // Numbers, strings, booleans and null end the recursion unchanged.
  if (!value.is_object()) return value;
  ordered_json object = ordered_json::object();
  for (const auto& [key, v] : value.items()) {
    if (is_marker(v)) {
      object[key] = nullptr;
      // The ordered object keeps insertion order, so the reason lands right behind its null. With
      // a plain json object the keys would be sorted instead.
      object[key + "_nonfinite"] = v.at(kNonFiniteMarker);
      continue;
    }
    object[key] = tidy_nonfinite(v);
    if (v.is_array()) {
      ordered_json notes = ordered_json::object();
      // Reads the untouched input v, since the tidied copy stored above has already lost its
      // markers. For [1.5, inf] the copy is [1.5, null] and the notes become {"1": "inf"}. An
      // array without markers gets no extra key.
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (is_marker(v[i])) notes[std::to_string(i)] = v[i].at(kNonFiniteMarker);
      }
      if (!notes.empty()) object[key + "_nonfinite"] = std::move(notes);
    }
  }
  return object;
}

// An absent value becomes a bare null, while a present but non-finite one becomes null with a
// "_nonfinite" neighbour after tidying, so a reader can tell the two apart.
template <class T>
ordered_json json_optional(const std::optional<T>& value) {
  if (!value) return nullptr;
  if constexpr (std::is_floating_point_v<T>) {
    return json_real(*value);
  } else {
    return *value;
  }
}

// A CSV field: quoted (with doubled quotes) when it holds a comma, a quote or a line break.
std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    // The extra quote goes in before the character itself, so the text a"b,c is written as
    // "a""b,c" with the outer quotes added.
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Arguments are joined by single spaces without shell quoting, so an argument that contains a
// space reads like two. The JSON output keeps them as an array and does not have this ambiguity.
std::string joined_arguments(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& a : arguments) line += (line.empty() ? "" : " ") + a;
  return line;
}

// An absent value gives an empty string, so its CSV field stays in place but blank and the columns
// after it do not shift.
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
  // Rows are only stored here; nothing is printed until all of them are known, because a later row
  // can widen a column.
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  void print(std::ostream& out) const {
    std::vector<std::size_t> width;
    for (const auto& row : rows_) {
      // Rows may differ in length: the width list grows to the longest one, and a shorter row
      // simply ends early.
      if (width.size() < row.size()) width.resize(row.size(), 0);
      for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    }
    for (const auto& row : rows_) {
      std::string line;
      for (std::size_t c = 0; c < row.size(); ++c) {
        // The first pass made each width at least as large as the cell, so this unsigned
        // subtraction cannot wrap. Widths count bytes, so alignment is exact for cells in which
        // each byte takes one screen column.
        const std::string pad(width[c] - row[c].size(), ' ');
        if (c > 0) line += "  ";
        const bool left_aligned = c < left_.size() && left_[c] == 'l';
        if (left_aligned) {
          line += row[c];
          // The last cell of a row gets no padding when left-aligned, which keeps trailing spaces
          // out of the output.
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

// The rate is stored as a fraction and shown as a whole percentage: 3 successes in 12 runs with a
// rate of 0.25 give "3/12 (25%)". The suffix appears only when at least one run was counted as
// below the minimum.
std::string success_text(const Summary& s) {
  std::string text = std::to_string(s.successes) + "/" + std::to_string(s.runs) + " (" +
                     printf_real("%.0f", 100 * s.success_rate) + "%)";
  if (s.below_minimum > 0) {
    text += ", " + std::to_string(s.below_minimum) + " below the known minimum";
  }
  return text;
}

constexpr const char* kBelowMinimum = "below the known minimum";

// The per-run check: empty, or why the run's best cannot be right.
std::string check_text(const ObjectivePlan& plan, const RunResult& x) {
  // The tolerance comes from the plan, so each objective is judged by its own. The result is a
  // note for the reader: the run is still written with its values.
  return below_known_minimum(x.best_fitness, plan.problem->minimum(), plan.below_tolerance)
             ? kBelowMinimum
             : "";
}

std::string evaluations_text(const std::optional<double>& evaluations) {
  return evaluations ? printf_real("%.1f", *evaluations) : "-";
}

// The "# " lines shared by the CSV outputs: program, command, seed mix, settings, one line
// per objective with its own settings, and the summaries.
void write_csv_manifest(std::ostream& out, const Report& report) {
  // The setting lines below print the request as it was given, with blanks for options that were
  // not set. The objective lines after them print the values each plan really uses, so lb can be
  // blank in the first and a number in the second.
  const ExperimentSettings& s = report.settings;
  out << "# fringe," << program_version() << '\n';
  out << "# command," << s.command << '\n';
  out << "# arguments," << csv_field(joined_arguments(s.arguments)) << '\n';
  out << "# seed_mix," << csv_field(kSeedMixDescription) << '\n';
  out << "# setting,runs," << s.runs << '\n';
  out << "# setting,iters," << s.iters << '\n';
  out << "# setting,np," << s.np << '\n';
  out << "# setting,dim," << optional_text(s.dim) << '\n';
  out << "# setting,dims,";
  // Semicolons separate the dimensions so that the list stays within one CSV field; 2, 5 and 10
  // are written as 2;5;10.
  for (std::size_t i = 0; i < s.dims.size(); ++i) out << (i ? ";" : "") << s.dims[i];
  out << '\n';
  out << "# setting,instances," << s.instance_first << '-' << s.instance_last << '\n';
  out << "# setting,generator," << generator_name(s.generator) << '\n';
  out << "# setting,lb," << optional_text(s.lb) << '\n';
  out << "# setting,ub," << optional_text(s.ub) << '\n';
  out << "# setting,seed," << s.seed << '\n';
  out << "# setting,jobs," << s.jobs << '\n';
  out << "# setting,budget," << optional_text(s.budget) << '\n';
  out << "# setting,target," << optional_text(s.target) << '\n';
  out << "# setting,tol," << real17(s.tol) << '\n';
  for (const ObjectivePlan& plan : report.plans) {
    const RunSettings& r = plan.settings;
    const Problem& p = *plan.problem;
    out << "# objective," << p.name() << ",known_as," << csv_field(p.row().known_as) << ",minimum,"
        << real17(p.minimum()) << ",dim," << r.Dim << ",instance," << p.instance() << ",generator,"
        << generator_name(plan.generator) << ",lb," << real17(r.LB) << ",ub," << real17(r.UB)
        << ",iters," << r.Max_iter << ",np," << r.NP << ",budget," << optional_text(r.budget)
        << ",target," << optional_text(r.target) << '\n';
  }
  // These column names are matched by position with the values streamed in the loop below. A
  // column added, removed or moved here needs the same change there, and nothing checks that they
  // agree.
  out << "# summary,objective,n,instance,runs,successes,success_rate,fitness_best,fitness_worst,"
         "fitness_mean,fitness_median,fitness_std,error_best,error_worst,error_mean,"
         "error_median,error_std,mean_evaluations_to_success,ert,evaluations,repaired,"
         "run_time_s,below_minimum\n";
  for (std::size_t o = 0; o < report.plans.size(); ++o) {
    const Summary& m = report.summaries[o];
    out << "# summary," << report.plans[o].problem->name() << ',' << report.plans[o].settings.Dim
        << ',' << report.plans[o].problem->instance() << ',' << m.runs << ',' << m.successes << ','
        << real17(m.success_rate);
    // Writes the five fitness columns and then the five error columns. The order of both lists
    // must follow the header above.
    for (const Spread* sp : {&m.fitness, &m.error}) {
      for (const double v : {sp->best, sp->worst, sp->mean, sp->median, sp->std}) {
        out << ',' << real17(v);
      }
    }
    // A missing mean leaves a blank field, whereas an infinite ert is written as "inf".
    out << ',' << optional_text(m.mean_evaluations_to_success) << ',' << real17(m.ert) << ','
        << m.evaluations << ',' << m.repaired << ',' << real17(report.outcome.run_seconds[o]) << ','
        << m.below_minimum << '\n';
  }
  out << "# wall_time_s," << real17(report.outcome.wall_seconds) << '\n';
  out << "# jobs_used," << report.outcome.jobs << '\n';
}

ordered_json spread_json(const Spread& s) {
  return ordered_json{{"best", json_real(s.best)},
                      {"worst", json_real(s.worst)},
                      {"mean", json_real(s.mean)},
                      {"median", json_real(s.median)},
                      {"std", json_real(s.std)}};
}

}  // namespace

std::string_view program_version() noexcept { return FRINGE_VERSION; }

// The switch has no default case, so compilers that check enum coverage can warn when a StopReason
// is added. The return after it covers a value outside the named ones.
std::string_view stop_name(StopReason stop) {
  switch (stop) {
    case StopReason::iterations:
      return "iterations";
    case StopReason::budget:
      return "budget";
    case StopReason::target:
      return "target";
  }
  return "iterations";
}

// Seventeen significant digits are enough to read back the same IEEE double, so 0.1 is written as
// 0.10000000000000001. The data outputs use this form, and the text report uses the shorter
// six-digit one, which loses precision.
std::string real17(double value) { return printf_real("%.17g", value); }
std::string real6(double value) { return printf_real("%.6g", value); }

void write_text(std::ostream& out, const Report& report) {
  const ExperimentSettings& s = report.settings;
  const std::string common = std::to_string(s.runs) + " runs, NP " + std::to_string(s.np) +
                             ", Max_iter " + std::to_string(s.iters) +
                             (s.budget ? ", budget " + std::to_string(*s.budget) : "") + ", seed " +
                             std::to_string(s.seed) +
                             (s.generator == Generator::mt64 ? ", generator mt64" : "");
  // An explicit target is shown as it is. Without one, the line states the rule instead of a
  // number, because the known minimum differs between objectives.
  const std::string target_rule =
      s.target ? "target " + real6(*s.target) : "target = known minimum + " + real6(s.tol);
  const std::string timing = printf_real("%.3f", report.outcome.wall_seconds) + " s on " +
                             std::to_string(report.outcome.jobs) +
                             (report.outcome.jobs == 1 ? " thread" : " threads");
  // Only a run of a single objective gets the detailed layout. A run over several objectives, like
  // any other command, falls through to the table with one row per objective.
  if (s.command == "run" && report.plans.size() == 1) {
    const ObjectivePlan& plan = report.plans.front();
    const Summary& m = report.summaries.front();
    const Problem& p = *plan.problem;
    out << p.name() << " (" << p.row().known_as << "): " << common << '\n';
    out << "Dim " << plan.settings.Dim << ", instance " << p.instance() << ", box "
        << box_text(plan.settings.LB, plan.settings.UB) << ", known minimum "
        << printf_real("%.10g", p.minimum()) << ", " << target_rule << '\n'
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
    // Both columns are left-aligned because the values mix words and numbers. The statistics table
    // above keeps the default, which right-aligns its numbers.
    Table totals("ll");
    totals.add({"success", success_text(m)});
    totals.add({"mean evaluations to success", evaluations_text(m.mean_evaluations_to_success)});
    totals.add({"ERT (evaluations)", printf_real("%.1f", m.ert)});
    totals.add({"evaluations, all runs", std::to_string(m.evaluations)});
    totals.add({"wall time", timing});
    totals.print(out);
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
    table.add({std::string(plan.problem->name()), std::to_string(plan.settings.Dim),
               std::to_string(plan.problem->instance()),
               printf_real("%.6g", plan.problem->minimum()), real6(m.fitness.best),
               real6(m.fitness.worst), real6(m.fitness.mean), real6(m.fitness.median),
               real6(m.fitness.std), real6(m.error.mean), success_text(m),
               printf_real("%.1f", m.ert), printf_real("%.3f", report.outcome.run_seconds[o])});
  }
  table.print(out);
  write_instance_pools(out, report);
  out << '\n' << "wall time " << timing << '\n';
}

void write_csv(std::ostream& out, const Report& report) {
  write_csv_manifest(out, report);
  // All objectives share one header, so the widest one decides how many x columns there are. With
  // dimensions 2 and 5 the header runs from x0 to x4.
  int max_dim = 0;
  for (const ObjectivePlan& plan : report.plans) max_dim = std::max(max_dim, plan.settings.Dim);
  out << "objective,n,instance,run,start_state,best_fitness,error,evaluations,target_evaluations,"
         "repaired,iterations,stop,check";
  for (int j = 0; j < max_dim; ++j) out << ",x" << j;
  out << '\n';
  for (std::size_t o = 0; o < report.plans.size(); ++o) {
    const Problem& p = *report.plans[o].problem;
    for (const RunRecord& r : report.outcome.records[o]) {
      const RunResult& x = r.result;
      out << p.name() << ',' << p.n() << ',' << p.instance() << ',' << r.run << ',' << r.start_state
          << ',' << real17(x.best_fitness) << ',' << real17(x.best_fitness - p.minimum()) << ','
          << x.evaluations << ',' << optional_text(x.target_evaluations) << ',' << x.repaired << ','
          << x.iterations << ',' << stop_name(x.stop) << ',' << check_text(report.plans[o], x);
      // Runs to the shared width and not to the length of this position, so a row of a smaller
      // objective is filled up with empty fields: with dimension 2 under a header of 5, three
      // blanks follow. The size test also prevents reading past the end of the position.
      for (int j = 0; j < max_dim; ++j) {
        out << ',';
        if (static_cast<std::size_t>(j) < x.best_position.size()) {
          out << real17(x.best_position[static_cast<std::size_t>(j)]);
        }
      }
      out << '\n';
    }
  }
}

// Builds the complete document in memory before anything is written. Keys appear in the order they
// are assigned here, so moving a statement changes the layout of the output.
ordered_json report_json(const Report& report) {
  const ExperimentSettings& s = report.settings;
  ordered_json doc;
  doc["program"] = "fringe";
  doc["version"] = program_version();
  doc["command"] = s.command;
  doc["arguments"] = s.arguments;
  doc["seed_mix"] = kSeedMixDescription;
  // The braces build an object where each element is a pair that starts with a string. The
  // instance range holds two numbers instead, so the same syntax makes it an array such as [1, 5].
  doc["settings"] = ordered_json{{"runs", s.runs},
                                 {"iters", s.iters},
                                 {"np", s.np},
                                 {"dim", json_optional(s.dim)},
                                 {"dims", s.dims},
                                 {"instances", ordered_json{s.instance_first, s.instance_last}},
                                 {"generator", generator_name(s.generator)},
                                 {"lb", json_optional(s.lb)},
                                 {"ub", json_optional(s.ub)},
                                 {"seed", s.seed},
                                 {"jobs", s.jobs},
                                 {"budget", json_optional(s.budget)},
                                 {"target", json_optional(s.target)},
                                 {"tol", json_real(s.tol)}};
  doc["wall_time_s"] = report.outcome.wall_seconds;
  doc["jobs_used"] = report.outcome.jobs;
  ordered_json objectives = ordered_json::array();
  for (std::size_t o = 0; o < report.plans.size(); ++o) {
    const ObjectivePlan& plan = report.plans[o];
    const RunSettings& r = plan.settings;
    const Summary& m = report.summaries[o];
    ordered_json item;
    const Problem& p = *plan.problem;
    item["name"] = p.name();
    item["known_as"] = p.row().known_as;
    item["n"] = p.n();
    item["instance"] = p.instance();
    item["generator"] = generator_name(plan.generator);
    item["minimum"] = json_real(p.minimum());
    item["settings"] = ordered_json{{"dim", r.Dim},
                                    {"lb", json_real(r.LB)},
                                    {"ub", json_real(r.UB)},
                                    {"iters", r.Max_iter},
                                    {"np", r.NP},
                                    {"budget", json_optional(r.budget)},
                                    {"target", json_optional(r.target)}};
    item["summary"] =
        ordered_json{{"runs", m.runs},
                     {"successes", m.successes},
                     {"success_rate", m.success_rate},
                     {"fitness", spread_json(m.fitness)},
                     {"error", spread_json(m.error)},
                     {"mean_evaluations_to_success", json_optional(m.mean_evaluations_to_success)},
                     {"ert", json_real(m.ert)},
                     {"evaluations", m.evaluations},
                     {"repaired", m.repaired},
                     {"run_time_s", report.outcome.run_seconds[o]},
                     {"below_minimum", m.below_minimum}};
    ordered_json runs = ordered_json::array();
    for (const RunRecord& rec : report.outcome.records[o]) {
      const RunResult& x = rec.result;
      // Kept as an array under a key, so a non-finite coordinate becomes null and its index is
      // noted in "best_position_nonfinite" beside it.
      ordered_json position = ordered_json::array();
      for (const double v : x.best_position) position.push_back(json_real(v));
      // Each run repeats the objective's name, n, instance and generator, so it can be read on its
      // own once taken out of the nested list. A run that passes the check has null there, not an
      // empty string.
      runs.push_back(
          ordered_json{{"objective", p.name()},
                       {"n", p.n()},
                       {"instance", p.instance()},
                       {"generator", generator_name(plan.generator)},
                       {"run", rec.run},
                       {"start_state", rec.start_state},
                       {"best_fitness", json_real(x.best_fitness)},
                       {"error", json_real(x.best_fitness - p.minimum())},
                       {"best_position", std::move(position)},
                       {"evaluations", x.evaluations},
                       {"target_evaluations", json_optional(x.target_evaluations)},
                       {"repaired", x.repaired},
                       {"iterations", x.iterations},
                       {"stop", stop_name(x.stop)},
                       {"check", check_text(plan, x).empty() ? ordered_json(nullptr)
                                                             : ordered_json(kBelowMinimum)}});
    }
    item["runs"] = std::move(runs);
    objectives.push_back(std::move(item));
  }
  doc["objectives"] = std::move(objectives);
  // One pass over the finished document resolves the markers at every depth, including those in
  // the settings, summaries and runs. It has to come last, since a marker added afterwards would
  // stay in the result.
  return tidy_nonfinite(doc);
}

void write_json(std::ostream& out, const Report& report) {
  out << report_json(report).dump(2) << '\n';
}

void write_history_csv(std::ostream& out, const Report& report) {
  write_csv_manifest(out, report);
  out << "objective,n,instance,run,evaluations,best_fitness,error\n";
  for (std::size_t o = 0; o < report.plans.size(); ++o) {
    const ObjectivePlan& plan = report.plans[o];
    for (const RunRecord& r : report.outcome.records[o]) {
      // Writes one history row. A NaN stands for a value that was not recorded and leaves both the
      // fitness and the error blank, while an infinite value is still printed.
      auto line = [&](long long evaluations, double v) {
        out << plan.problem->name() << ',' << plan.problem->n() << ',' << plan.problem->instance()
            << ',' << r.run << ',' << evaluations << ',';
        if (!std::isnan(v)) {
          out << real17(v) << ',' << real17(v - plan.problem->minimum());
        } else {
          out << ',';
        }
        out << '\n';
      };
      for (std::size_t c = 0; c < plan.checkpoints.size(); ++c) {
        // A run may have recorded fewer values than the plan has checkpoints; a missing one
        // becomes NaN, which the row writer turns into blanks.
        const double v = c < r.at_checkpoints.size() ? r.at_checkpoints[c] : std::nan("");
        // Relies on the checkpoints being in ascending order. With checkpoints 100, 200 and 400
        // and a run of 150 evaluations, the rows are 100 and 150, the second carrying the value
        // stored for 200. A run that lasts exactly 200 evaluations also ends here, with a single
        // row for 200. When a run goes beyond the last checkpoint, its history ends at that
        // checkpoint.
        if (plan.checkpoints[c] >= r.result.evaluations) {
          // The run ends here: its last evaluation, and no line past it.
          line(r.result.evaluations, v);
          break;
        }
        line(plan.checkpoints[c], v);
      }
    }
  }
}

}  // namespace fringe::cli
