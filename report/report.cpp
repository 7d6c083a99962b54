#include "report/report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fringe/bbob.hpp>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "compare/table.hpp"
#include "formats/curve_points.hpp"
#include "report/folder.hpp"
#include "report/layer.hpp"
#include "report/svg.hpp"

namespace fringe::report {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kLevel = 0.95;
constexpr double kAlpha = 0.05;
// An algorithm does markedly better at the origin when its solved fraction there is this
// much higher than on the moved instances and the difference is significant.
constexpr double kMarked = 0.2;

constexpr const char* kColours[] = {"#08519c", "#d94801", "#238b45", "#6a51a3", "#cb181d",
                                    "#525252", "#8c6d31", "#e7298a", "#1b9e77", "#7570b3"};

using Runs = std::vector<const DigestRun*>;

std::string fmt(const char* format, double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

// An evaluation count or ERT, whole below 10^5, else in three significant digits: 512,
// 31250, 1.23e5; "inf" when none.
std::string count_text(double v) {
  if (!std::isfinite(v)) return "inf";
  if (v < 99999.5) return fmt("%.0f", v);
  const int e = static_cast<int>(std::floor(std::log10(v)));
  std::string m = fmt("%.2f", v / std::pow(10.0, e));
  if (m == "10.00") return count_text(std::pow(10.0, e + 1));
  return m + "e" + std::to_string(e);
}

// A target error as written: 10, 0.1, 1e-08 -> "1e1", "1e-1", "1e-8".
std::string error_text(double v) {
  if (v == 0) return "0";
  const double e = std::log10(v);
  if (std::fabs(e - std::round(e)) < 1e-9) return "1e" + std::to_string(std::lround(e));
  return fmt("%.3g", v);
}

std::string percent(double v) { return fmt("%.0f", 100 * v) + "%"; }

// Everything the pages draw on, indexed once.
struct Data {
  const ReportInput& in;
  const ReportDigest& digest;
  const std::vector<double>& table_targets;
  std::vector<int> dims;
  std::vector<std::string> functions;  // by (function_id, name)
  std::map<std::string, std::vector<int>> function_dims;
  std::map<std::pair<std::string, int>, std::set<int>> instances;
  std::map<std::tuple<std::size_t, std::string, int, double>, compare::ErtEstimate> erts;
  DigestGroup none;  // what an algorithm without runs on a (function, n) has
  // Looked at before each figure and each ERT worked out: a stop ends the pages there.
  formats::StopCheck stop;
  Data(const ReportInput& input, const ReportDigest& runs)
      : in(input), digest(runs), table_targets(runs.table_targets()) {}
};

std::string colour(std::size_t a) { return kColours[a % std::size(kColours)]; }

Data index_data(const ReportInput& in, const ReportDigest& digest) {
  Data d(in, digest);
  std::map<std::string, int> ids;
  for (const auto& groups : digest.groups()) {
    for (const auto& [key, group] : groups) {
      const auto& [f, n] = key;
      for (const DigestRun& r : group.runs) d.instances[key].insert(r.instance);
      ids.emplace(f, group.function_id);
      auto& dims = d.function_dims[f];
      if (std::find(dims.begin(), dims.end(), n) == dims.end()) dims.push_back(n);
      if (std::find(d.dims.begin(), d.dims.end(), n) == d.dims.end()) d.dims.push_back(n);
    }
  }
  std::sort(d.dims.begin(), d.dims.end());
  for (auto& [name, dims] : d.function_dims) std::sort(dims.begin(), dims.end());
  for (const auto& [name, id] : ids) d.functions.push_back(name);
  std::sort(d.functions.begin(), d.functions.end(),
            [&](const std::string& a, const std::string& b) {
              return std::tie(ids[a], a) < std::tie(ids[b], b);
            });
  return d;
}

std::size_t target_index(const Data& d, double error) {
  return static_cast<std::size_t>(std::find(d.table_targets.begin(), d.table_targets.end(), error) -
                                  d.table_targets.begin());
}

Runs runs_in(const DigestGroup& group) {
  Runs out;
  for (const DigestRun& r : group.runs) out.push_back(&r);
  return out;
}

std::vector<compare::Runtime> runtimes_of(const Data& d, const Runs& runs, double error) {
  const std::size_t t = target_index(d, error);
  std::vector<compare::Runtime> out;
  out.reserve(runs.size());
  for (const DigestRun* r : runs) {
    const long long hit = r->hits[t];
    out.push_back(hit >= 0 ? compare::Runtime{hit, true} : compare::Runtime{r->evaluations, false});
  }
  return out;
}

const DigestGroup& runs_of(const Data& d, std::size_t a, const std::string& f, int dim) {
  const auto& groups = d.digest.groups()[a];
  const auto found = groups.find({f, dim});
  return found == groups.end() ? d.none : found->second;
}

const compare::ErtEstimate& ert_of(Data& d, std::size_t a, const std::string& f, int dim,
                                   double error) {
  const auto key = std::make_tuple(a, f, dim, error);
  auto found = d.erts.find(key);
  if (found == d.erts.end()) {
    formats::check_stop(d.stop);
    // An unsuccessful run costs its budget, as in the comparison's table.
    const DigestGroup& group = runs_of(d, a, f, dim);
    found = d.erts
                .emplace(key, compare::ert_with_interval(runtimes_of(d, runs_in(group), error),
                                                         static_cast<double>(group.budget), kLevel))
                .first;
  }
  return found->second;
}

// The run's error after `c` evaluations; `i` the place of c on curve_grid, or -1.
double error_at(const DigestGroup& group, const DigestRun& run, long long c, int i = -1) {
  if (c >= run.trace_end) return run.tail;
  if (i >= 0) return group.curve[run.curve + static_cast<std::size_t>(i)];
  // Between two points of the grid before its last improvement: its error at the lower.
  double error = kInf;
  for (int k = 0; formats::curve_grid(k) <= c; ++k)
    error = group.curve[run.curve + static_cast<std::size_t>(k)];
  return error;
}

// compare::runtime_test's p on the digests of two groups: Mann-Whitney U on the runtimes to
// `error`, the runs that did not reach it within the common budget ranked after, by their
// error at that budget (at the curve's point below it where a run improved past it).
double difference_p(const Data& d, const DigestGroup& a, const DigestGroup& b, double error) {
  const std::size_t t = target_index(d, error);
  const DigestGroup* samples[2] = {&a, &b};
  std::optional<long long> common;
  for (const DigestGroup* g : samples) {
    for (const DigestRun& r : g->runs) {
      if (r.hits[t] < 0) common = std::min(common.value_or(r.evaluations), r.evaluations);
    }
  }
  std::vector<std::pair<int, double>> keys[2];
  for (int k = 0; k < 2; ++k) {
    for (const DigestRun& r : samples[k]->runs) {
      const long long hit = r.hits[t];
      if (hit >= 0 && (!common || hit <= *common)) {
        keys[k].emplace_back(0, static_cast<double>(hit));
      } else {
        const double e = error_at(*samples[k], r, *common);
        keys[k].emplace_back(1, std::isnan(e) ? kInf : e);
      }
    }
  }
  return compare::runtime_keys_test(keys[0], keys[1]).p;
}

// The runtime ECDF over the ladder of the runs of `groups`, x in evaluations / n, thinned
// to one step per 1/50 decade (the last of each), from fraction 0 at `start` to the budget.
std::vector<Point> ecdf_points(const Data& d, const std::vector<const DigestGroup*>& groups,
                               double start, double end) {
  std::map<double, std::pair<long long, double>> steps;
  double runs = 0;
  for (const DigestGroup* g : groups) {
    runs += static_cast<double>(g->runs.size());
    for (const auto& [key, step] : g->ecdf) {
      auto& [count, last] = steps.try_emplace(key, 0, step.second).first->second;
      count += step.first;
      last = std::max(last, step.second);
    }
  }
  const double pairs = runs * static_cast<double>(d.in.ladder.size());
  std::vector<Point> points{{start, 0}};
  long long reached = 0;
  for (const auto& [key, step] : steps) {
    reached += step.first;
    points.push_back({step.second, static_cast<double>(reached) / pairs});
  }
  points.push_back({std::max(end, points.back().x), points.back().y});
  return points;
}

long long budget_of(const Data& d, const std::pair<std::string, int>& problem) {
  const auto found = d.in.budgets.find(problem);
  return found == d.in.budgets.end() ? d.in.budget : found->second;
}

// The largest budget of `problems`.
long long budget_of(const Data& d, const std::vector<std::pair<std::string, int>>& problems) {
  long long most = 0;
  for (const auto& p : problems) most = std::max(most, budget_of(d, p));
  return most;
}

// "Budget 30000 evaluations per run", or "Budgets 2000 to 20000 ..." where they differ.
std::string budget_text(const Data& d, const std::vector<std::pair<std::string, int>>& problems) {
  long long least = budget_of(d, problems);
  for (const auto& p : problems) least = std::min(least, budget_of(d, p));
  const long long most = budget_of(d, problems);
  return least == most ? "Budget " + count_text(static_cast<double>(most)) + " evaluations per run"
                       : "Budgets " + count_text(static_cast<double>(least)) + " to " +
                             count_text(static_cast<double>(most)) + " evaluations per run";
}

std::size_t instances_in(const Data& d, const std::vector<std::pair<std::string, int>>& problems) {
  std::set<int> all;
  for (const auto& p : problems) {
    const auto found = d.instances.find(p);
    if (found != d.instances.end()) all.insert(found->second.begin(), found->second.end());
  }
  return all.size();
}

// Budget, runs and instances, as every caption ends.
std::string caption_tail(const Data& d, const std::vector<std::pair<std::string, int>>& problems) {
  const std::size_t instances = instances_in(d, problems);
  return budget_text(d, problems) + "; " + std::to_string(d.in.runs_per_problem) +
         " runs on each of " + std::to_string(instances) +
         (instances == 1 ? " instance" : " instances") + ".";
}

struct Page {
  std::string file, title, body;
};

std::string figure_html(std::vector<ReportFile>& files, const std::string& name,
                        const Figure& figure, const std::string& caption) {
  files.push_back({"fig/" + name + ".svg", render_svg(figure)});
  return "<figure><img src=\"fig/" + escaped(name) + ".svg\" alt=\"" + escaped(figure.title) +
         "\" width=\"640\" height=\"400\"><figcaption>" + caption + "</figcaption></figure>\n";
}

std::string anchor(const std::string& function) { return "f-" + function; }

std::string ecdf_figure(Data& d, std::vector<ReportFile>& files, const std::string& name,
                        const std::string& title,
                        const std::vector<std::pair<std::string, int>>& problems,
                        const std::string& what) {
  formats::check_stop(d.stop);
  const int dim = problems.front().second;
  const double end = static_cast<double>(budget_of(d, problems)) / dim;
  double start = end;
  std::vector<std::vector<const DigestGroup*>> own(d.in.algorithms.size());
  for (std::size_t a = 0; a < own.size(); ++a) {
    for (const auto& [f, n] : problems) {
      own[a].push_back(&runs_of(d, a, f, n));
      start = std::min(start, own[a].back()->first);
    }
  }
  start = std::pow(10.0, std::floor(std::log10(start)));
  Figure fig;
  fig.title = title;
  fig.x = {"evaluations / n (n = " + std::to_string(dim) + ")", true, start, kNone, {}};
  fig.y = {"fraction of (run, target) pairs reached", false, 0, 1, {}};
  fig.markers.push_back({end, "budget"});
  for (std::size_t a = 0; a < own.size(); ++a) {
    Series s;
    s.name = d.in.algorithms[a];
    s.colour = colour(a);
    s.style = Style::steps;
    s.points = ecdf_points(d, own[a], start, end);
    fig.series.push_back(std::move(s));
  }
  const std::string caption =
      "Runtime ECDF " + what + ", n = " + std::to_string(dim) +
      ": the fraction of (run, target) "
      "pairs reached within x evaluations / n, over the " +
      std::to_string(d.in.ladder.size()) + " targets of the ladder (errors " +
      error_text(d.in.ladder.front()) + " to " + error_text(d.in.ladder.back()) + ") and " +
      std::to_string(problems.size()) + (problems.size() == 1 ? " function" : " functions") + ". " +
      caption_tail(d, problems);
  return figure_html(files, name, fig, caption);
}

std::vector<std::pair<std::string, int>> all_problems(const Data& d) {
  std::vector<std::pair<std::string, int>> out;
  for (const std::string& f : d.functions) {
    for (const int n : d.function_dims.at(f)) out.emplace_back(f, n);
  }
  return out;
}

std::string nav(const std::vector<Page>& pages, const std::string& current) {
  std::string s = "<nav>";
  for (const Page& p : pages) {
    s += p.file == current ? "<b>" + escaped(p.title) + "</b> "
                           : "<a href=\"" + p.file + "\">" + escaped(p.title) + "</a> ";
  }
  return s + "</nav>\n";
}

std::string legend_html(const Data& d) {
  std::string s = "<p class=\"legend\">";
  for (std::size_t a = 0; a < d.in.algorithms.size(); ++a) {
    s += "<span><i style=\"background:" + colour(a) + "\"></i>" + escaped(d.in.algorithms[a]) +
         "</span> ";
  }
  return s + "</p>\n";
}

std::vector<std::pair<std::string, int>> problems_at(const Data& d, int dim,
                                                     const std::string& group = "") {
  std::vector<std::pair<std::string, int>> out;
  for (const std::string& f : d.functions) {
    const auto& dims = d.function_dims.at(f);
    if (std::find(dims.begin(), dims.end(), dim) == dims.end()) continue;
    if (!group.empty() && function_group(f) != group) continue;
    out.emplace_back(f, dim);
  }
  return out;
}

std::string overview_body(Data& d, std::vector<ReportFile>& files) {
  std::ostringstream b;
  b << "<h1>Runtime distributions</h1>\n"
    << legend_html(d) << "<h2>All functions</h2>\n<div class=\"row\">\n";
  for (const int dim : d.dims) {
    b << ecdf_figure(d, files, "ecdf-n" + std::to_string(dim),
                     "all functions, n = " + std::to_string(dim), problems_at(d, dim),
                     "over all functions");
  }
  b << "</div>\n";
  // Per group, at the dimensions where the functions fall in more than one.
  std::vector<std::string> groups;
  for (const std::string& f : d.functions) {
    const std::string g = function_group(f);
    if (std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(g);
  }
  for (const std::string& g : groups) {
    std::string row;
    for (const int dim : d.dims) {
      const auto problems = problems_at(d, dim, g);
      if (problems.empty() || problems.size() == problems_at(d, dim).size()) continue;
      std::string slug = g;
      std::replace(slug.begin(), slug.end(), ' ', '-');
      row += ecdf_figure(d, files, "ecdf-n" + std::to_string(dim) + "-" + slug,
                         g + " functions, n = " + std::to_string(dim), problems,
                         "over the " + g + " functions");
    }
    if (!row.empty())
      b << "<h2>" << escaped(g) << " functions</h2>\n<div class=\"row\">\n" << row << "</div>\n";
  }
  return b.str();
}

std::string scaling_body(Data& d, std::vector<ReportFile>& files) {
  std::ostringstream b;
  b << "<h1>Scaling with the dimension</h1>\n"
    << legend_html(d)
    << "<p>ERT (expected running time: the evaluations of all runs over the runs that reached "
       "the target) against n, with its "
    << percent(kLevel) << " interval as a bar (" << compare::kErtIntervalMethod
    << "); a bar that reaches the top has no upper end. An "
       "algorithm without a point at some n had no run reach the target there.</p>\n";
  bool any = false;
  for (const std::string& f : d.functions) {
    const std::vector<int>& dims = d.function_dims.at(f);
    if (dims.size() < 2) continue;
    any = true;
    b << "<h2 id=\"" << escaped(anchor(f)) << "\">" << escaped(f) << "</h2>\n<div class=\"row\">\n";
    std::vector<std::pair<std::string, int>> problems;
    for (const int n : dims) problems.emplace_back(f, n);
    for (const double target : d.table_targets) {
      Figure fig;
      fig.title = f + ", target error " + error_text(target);
      fig.x = {"dimension n (coordinates)", true, dims.front() / 1.25, dims.back() * 1.25, {}};
      fig.x.ticks.assign(dims.begin(), dims.end());
      fig.y = {"ERT (evaluations)", true, kNone, kNone, {}};
      fig.note = "no run reached this target";
      for (std::size_t a = 0; a < d.in.algorithms.size(); ++a) {
        Series s;
        s.name = d.in.algorithms[a];
        s.colour = colour(a);
        s.style = Style::markers;
        s.bars = true;
        for (const int n : dims) {
          const compare::ErtEstimate& e = ert_of(d, a, f, n, target);
          s.points.push_back({static_cast<double>(n), e.ert, e.interval.lower, e.interval.upper});
        }
        fig.series.push_back(std::move(s));
      }
      b << figure_html(files, "scaling-" + f + "-" + error_text(target), fig,
                       "ERT of each algorithm on " + escaped(f) + " to error " +
                           error_text(target) + " against n, with " + percent(kLevel) +
                           " intervals. " + caption_tail(d, problems));
    }
    b << "</div>\n";
  }
  if (!any) b << "<p>No function was run at more than one dimension.</p>\n";
  return b.str();
}

std::string functions_body(Data& d, std::vector<ReportFile>& files) {
  std::ostringstream b;
  b << "<h1>Functions</h1>\n" << legend_html(d) << "<p>";
  for (const std::string& f : d.functions) {
    b << "<a href=\"#" << escaped(anchor(f)) << "\">" << escaped(f) << "</a> ";
  }
  b << "</p>\n";
  const double floor = std::min(d.in.tol, d.in.ladder.back()) / 100;
  for (const std::string& f : d.functions) {
    b << "<h2 id=\"" << escaped(anchor(f)) << "\">" << escaped(f) << " <small>("
      << escaped(function_group(f)) << ")</small></h2>\n";
    for (const int n : d.function_dims.at(f)) {
      formats::check_stop(d.stop);
      const std::string tag = f + "-n" + std::to_string(n);
      const long long budget = budget_of(d, std::make_pair(f, n));
      b << "<div class=\"row\">\n";
      Figure fig;
      fig.title = f + ", n = " + std::to_string(n) + ": convergence";
      fig.x = {"evaluations", true, 1, static_cast<double>(budget), {}};
      fig.y = {"best-so-far error (f - f_opt)", true, kNone, kNone, {}};
      fig.markers.push_back({static_cast<double>(budget), "budget"});
      for (std::size_t a = 0; a < d.in.algorithms.size(); ++a) {
        Series s;
        s.name = d.in.algorithms[a];
        s.colour = colour(a);
        s.band = true;
        const DigestGroup& group = runs_of(d, a, f, n);
        long long last = 1;
        for (const DigestRun& r : group.runs) last = std::max(last, r.evaluations);
        std::vector<double> errors(group.runs.size());
        // The points of curve_points, each with its place on the grid (-1: the last).
        const long long end = std::max(last, budget);
        std::vector<std::pair<long long, int>> points;
        for (int i = 0; formats::curve_grid(i) < end; ++i) {
          if (points.empty() || formats::curve_grid(i) > points.back().first)
            points.emplace_back(formats::curve_grid(i), i);
        }
        points.emplace_back(end, -1);
        for (const auto& [c, place] : points) {
          for (std::size_t i = 0; i < group.runs.size(); ++i) {
            errors[i] = std::max(error_at(group, group.runs[i], c, place), floor);
          }
          const compare::Quartiles q = compare::quartiles_of(errors);
          s.points.push_back({static_cast<double>(c), q.median, q.q1, q.q3});
        }
        fig.series.push_back(std::move(s));
      }
      b << figure_html(files, "conv-" + tag, fig,
                       "Median best-so-far error of each algorithm on " + escaped(f) +
                           ", n = " + std::to_string(n) +
                           ", against evaluations; the band "
                           "spans the first to the third quartile over the runs. Errors below " +
                           error_text(floor) + " are drawn at " + error_text(floor) + ". " +
                           caption_tail(d, {{f, n}}));
      b << ecdf_figure(d, files, "ecdf-" + tag, f + ", n = " + std::to_string(n) + ": runtime ECDF",
                       {{f, n}}, "on " + escaped(f));
      b << "</div>\n";
    }
  }
  return b.str();
}

// One row of a table: a (function, n, target) and every algorithm's figures.
struct Cell {
  compare::ErtEstimate ert;
  compare::Interval success;
  bool best = false;
  bool worse = false;  // significantly worse than the row's best
  double p = kNone;    // Holm-adjusted p against the best
};
struct Row {
  std::string function;
  double target = 0;
  std::vector<Cell> cells;
};

std::vector<Row> table_rows(Data& d, int dim) {
  std::vector<Row> rows;
  std::vector<double> p;
  std::vector<std::pair<std::size_t, std::size_t>> where;
  for (const auto& [f, n] : problems_at(d, dim)) {
    for (const double target : d.table_targets) {
      Row row{f, target, {}};
      std::size_t best = 0;
      for (std::size_t a = 0; a < d.in.algorithms.size(); ++a) {
        Cell c;
        c.ert = ert_of(d, a, f, n, target);
        c.success = compare::wilson_interval(c.ert.successes, std::max(c.ert.runs, 1), kLevel);
        row.cells.push_back(c);
        const compare::ErtEstimate& b = row.cells[best].ert;
        if (c.ert.ert < b.ert || (c.ert.ert == b.ert && c.ert.successes > b.successes)) best = a;
      }
      if (std::isfinite(row.cells[best].ert.ert)) {
        row.cells[best].best = true;
        for (std::size_t a = 0; a < row.cells.size(); ++a) {
          if (a == best) continue;
          p.push_back(difference_p(d, runs_of(d, best, f, n), runs_of(d, a, f, n), target));
          where.emplace_back(rows.size(), a);
        }
      }
      rows.push_back(std::move(row));
    }
  }
  const std::vector<double> adjusted = compare::holm_adjust(p);
  for (std::size_t i = 0; i < adjusted.size(); ++i) {
    Cell& c = rows[where[i].first].cells[where[i].second];
    c.p = adjusted[i];
    c.worse = adjusted[i] < kAlpha;
  }
  return rows;
}

// "[lo, hi]", an infinite end written as `infinity`.
std::string interval_text(const compare::Interval& i, const std::string& infinity) {
  const auto end = [&](double v) { return std::isfinite(v) ? count_text(v) : infinity; };
  return "[" + end(i.lower) + ", " + end(i.upper) + "]";
}

// The Tables page's opening paragraph: what a table shows and how it is tested.
std::string tables_intro(const Data& d) {
  std::ostringstream b;
  b << "<h1>Tables</h1>\n"
    << legend_html(d)
    << "<p>Per function and target error: each algorithm's ERT (evaluations) with its "
    << percent(kLevel) << " interval (" << compare::kErtIntervalMethod
    << "), and its successes with a " << percent(kLevel)
    << " Wilson interval of the success rate. The lowest ERT of a row is in bold; &dagger; "
       "marks an algorithm significantly worse than it (" << compare::kRuntimeTestMethod
    << "; Holm-corrected over the comparisons of the table, &alpha; = "
    << kAlpha
    << "). Each table is also "
       "in LaTeX (booktabs) and CSV.</p>\n";
  return b.str();
}

// `text` with each '_' escaped for LaTeX.
std::string tex_escaped(const std::string& text) {
  std::string t;
  for (const char c : text) t += c == '_' ? std::string("\\_") : std::string(1, c);
  return t;
}

// The LaTeX table's comment, its columns and its head.
std::string tex_head(const Data& d, int dim,
                     const std::vector<std::pair<std::string, int>>& problems) {
  std::ostringstream tex;
  tex << "% ERT in evaluations with " << percent(kLevel)
      << " intervals and "
         "successes / runs; n = "
      << dim << ". " << caption_tail(d, problems)
      << "\n% Bold: the lowest ERT of the row; dagger: significantly worse than it. Needs "
         "\\usepackage{booktabs}.\n\\begin{tabular}{ll";
  for (std::size_t a = 0; a < d.in.algorithms.size(); ++a) tex << "rr";
  tex << "}\n\\toprule\nfunction & target";
  for (const std::string& a : d.in.algorithms) {
    tex << " & \\multicolumn{2}{c}{" << tex_escaped(a) << "}";
  }
  tex << " \\\\\n";
  for (std::size_t a = 0; a < d.in.algorithms.size(); ++a) {
    tex << "\\cmidrule(lr){" << 3 + 2 * a << '-' << 4 + 2 * a << "}";
  }
  tex << "\n & error";
  for (std::size_t a = 0; a < d.in.algorithms.size(); ++a) tex << " & ERT & succ.";
  tex << " \\\\\n\\midrule\n";
  return tex.str();
}

// One row of the table at n = `dim` in its three forms: HTML (`b`), LaTeX and CSV.
void write_table_row(std::ostream& b, std::ostream& tex, std::ostream& csv, const Data& d, int dim,
                     const Row& row) {
  b << "<tr><td><a href=\"functions.html#" << escaped(anchor(row.function)) << "\">"
    << escaped(row.function) << "</a></td><td>" << error_text(row.target) << "</td>";
  const std::string target = error_text(row.target);
  tex << tex_escaped(row.function) << " & "
      << (target.starts_with("1e") ? "$10^{" + target.substr(2) + "}$" : target);
  for (std::size_t a = 0; a < row.cells.size(); ++a) {
    const Cell& c = row.cells[a];
    const std::string ert = count_text(c.ert.ert);
    const std::string shown = c.ert.successes == 0 ? "&infin;" : ert;
    b << "<td class=\"num\">" << (c.best ? "<b>" + shown + "</b>" : shown)
      << (c.worse ? "&dagger;" : "");
    if (c.ert.has_interval)
      b << "<br><small>" << interval_text(c.ert.interval, "&infin;") << "</small>";
    b << "</td><td class=\"num\">" << c.ert.successes << '/' << c.ert.runs << "<br><small>["
      << percent(c.success.lower) << ", " << percent(c.success.upper) << "]</small></td>";
    const std::string tert = c.ert.successes == 0 ? "$\\infty$" : ert;
    tex << " & " << (c.best ? "\\textbf{" + tert + "}" : tert) << (c.worse ? "$^\\dagger$" : "");
    if (c.ert.has_interval)
      tex << " {\\scriptsize " << interval_text(c.ert.interval, "$\\infty$") << "}";
    tex << " & " << c.ert.successes << '/' << c.ert.runs;
    csv << row.function << ',' << dim << ',' << fmt("%.17g", row.target) << ','
        << d.in.algorithms[a] << ',' << fmt("%.17g", c.ert.ert) << ','
        << fmt("%.17g", c.ert.interval.lower) << ',' << fmt("%.17g", c.ert.interval.upper) << ','
        << c.ert.successes << ',' << c.ert.runs << ',' << fmt("%.6f", c.success.lower) << ','
        << fmt("%.6f", c.success.upper) << ',' << (c.best ? 1 : 0) << ','
        << (std::isnan(c.p) ? std::string() : fmt("%.6g", c.p)) << ',' << (c.worse ? 1 : 0) << '\n';
  }
  b << "</tr>\n";
  tex << " \\\\\n";
}

std::string tables_body(Data& d, std::vector<ReportFile>& files) {
  std::ostringstream b;
  b << tables_intro(d);
  for (const int dim : d.dims) {
    const std::vector<Row> rows = table_rows(d, dim);
    const std::string name = "tables/ert-n" + std::to_string(dim);
    const auto problems = problems_at(d, dim);
    b << "<h2>n = " << dim << "</h2>\n<p>" << caption_tail(d, problems) << " <a href=\"" << name
      << ".tex\">LaTeX</a> <a href=\"" << name
      << ".csv\">CSV</a></p>\n<table>\n<thead><tr><th>function</th><th>target</th>";
    for (const std::string& a : d.in.algorithms) {
      b << "<th colspan=\"2\">" << escaped(a) << "</th>";
    }
    b << "</tr><tr><th></th><th>error</th>";
    for (std::size_t a = 0; a < d.in.algorithms.size(); ++a) b << "<th>ERT</th><th>success</th>";
    b << "</tr></thead>\n<tbody>\n";
    std::ostringstream csv, tex;
    csv << "function,n,target,algorithm,ert,ert_lower,ert_upper,successes,runs,success_lower,"
           "success_upper,best,holm_p_against_best,significantly_worse\n";
    tex << tex_head(d, dim, problems);
    for (const Row& row : rows) write_table_row(b, tex, csv, d, dim, row);
    tex << "\\bottomrule\n\\end{tabular}\n";
    b << "</tbody></table>\n";
    files.push_back({name + ".csv", csv.str()});
    files.push_back({name + ".tex", tex.str()});
  }
  return b.str();
}

// Runs on the plain function and on moved instances of the same (function, n).
struct OriginSplit {
  Runs plain, moved;
  std::set<int> moved_instances;
  std::size_t functions = 0;
};

OriginSplit origin_split(const Data& d, std::size_t a, int dim) {
  OriginSplit s;
  for (const auto& [f, n] : problems_at(d, dim)) {
    const std::set<int>& inst = d.instances.at({f, n});
    if (!inst.contains(d.in.plain_instance) || inst.size() < 2) continue;
    ++s.functions;
    for (const DigestRun& r : runs_of(d, a, f, n).runs) {
      if (r.instance == d.in.plain_instance) {
        s.plain.push_back(&r);
      } else {
        s.moved.push_back(&r);
        s.moved_instances.insert(r.instance);
      }
    }
  }
  return s;
}

bool has_origin_pairs(const Data& d) {
  for (const auto& [key, inst] : d.instances) {
    if (inst.contains(d.in.plain_instance) && inst.size() >= 2) return true;
  }
  return false;
}

int solved(const Data& d, const Runs& runs) {
  int count = 0;
  for (const DigestRun* r : runs) count += r->hits[target_index(d, d.in.tol)] >= 0;
  return count;
}

// The Origin page's opening paragraph: what is compared, and when an algorithm is marked.
std::string origin_intro(const Data& d) {
  std::ostringstream b;
  b << "<h1>Origin sensitivity</h1>\n"
    << legend_html(d)
    << "<p>Many test functions have their optimum at the origin or on a diagonal; an "
       "algorithm that is drawn there looks good on them and no better elsewhere. Instance "
    << d.in.plain_instance
    << " is the plain function; the moved instances shift (and "
       "most rotate) it. Per algorithm and dimension: the runs that reached error "
    << error_text(d.in.tol)
    << " on the plain function and on the moved instances of the "
       "same functions, with "
    << percent(kLevel)
    << " Wilson intervals, the ERT to that "
       "error on each, and Fisher's exact test (two-sided) of the difference in solved "
       "fractions, Holm-corrected over the table. An algorithm does <em>markedly better at "
       "the origin</em> when its solved fraction there is at least "
    << percent(kMarked) << " higher and the difference is significant (&alpha; = " << kAlpha
    << ").</p>\n";
  return b.str();
}

// One algorithm at one n on the plain functions and on their moved instances.
struct OriginLine {
  std::size_t a;
  int dim;
  int ps, pn, ms, mn;  // solved and runs: plain, moved
  double pert, mert;   // ERT to the tolerance: plain, moved
  std::size_t functions, moved;
};

// The lines of every algorithm and n that has runs both plain and moved, and Fisher's
// exact test p of each (uncorrected).
std::vector<OriginLine> origin_lines(const Data& d, std::vector<double>& p) {
  std::vector<OriginLine> lines;
  for (const int dim : d.dims) {
    for (std::size_t a = 0; a < d.in.algorithms.size(); ++a) {
      const OriginSplit s = origin_split(d, a, dim);
      if (s.plain.empty() || s.moved.empty()) continue;
      OriginLine l{a,
                   dim,
                   solved(d, s.plain),
                   static_cast<int>(s.plain.size()),
                   solved(d, s.moved),
                   static_cast<int>(s.moved.size()),
                   compare::ert(runtimes_of(d, s.plain, d.in.tol)),
                   compare::ert(runtimes_of(d, s.moved, d.in.tol)),
                   s.functions,
                   s.moved_instances.size()};
      p.push_back(fisher_exact(l.ps, l.pn, l.ms, l.mn));
      lines.push_back(l);
    }
  }
  return lines;
}

// The table of `lines` with their Holm-adjusted p; returns the sentences of the algorithms
// marked as markedly better at the origin.
std::vector<std::string> write_origin_table(std::ostream& b, const Data& d,
                                            const std::vector<OriginLine>& lines,
                                            const std::vector<double>& adjusted) {
  std::vector<std::string> marked;
  b << "<table>\n<thead><tr><th>algorithm</th><th>n</th><th>functions</th><th>solved, plain</th>"
       "<th>solved, moved</th><th>ERT plain</th><th>ERT moved</th><th>Holm p</th><th>verdict</th>"
       "</tr></thead>\n<tbody>\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const OriginLine& l = lines[i];
    const double fp = static_cast<double>(l.ps) / l.pn, fm = static_cast<double>(l.ms) / l.mn;
    const compare::Interval ip = compare::wilson_interval(l.ps, l.pn, kLevel);
    const compare::Interval im = compare::wilson_interval(l.ms, l.mn, kLevel);
    const bool mark = adjusted[i] < kAlpha && fp - fm >= kMarked;
    const bool worse = adjusted[i] < kAlpha && fm - fp >= kMarked;
    const std::string name = d.in.algorithms[l.a];
    if (mark) {
      marked.push_back("<b>" + escaped(name) + "</b> at n = " + std::to_string(l.dim) + " solves " +
                       percent(fp) + " of the runs on the plain functions and " + percent(fm) +
                       " on the moved instances (Fisher's exact test, Holm p = " +
                       fmt("%.2g", adjusted[i]) + ")");
    }
    b << "<tr><td><span class=\"swatch\" style=\"background:" << colour(l.a) << "\"></span>"
      << escaped(name) << "</td><td>" << l.dim << "</td><td>" << l.functions << "</td><td>" << l.ps
      << '/' << l.pn << " = " << percent(fp) << " <small>[" << percent(ip.lower) << ", "
      << percent(ip.upper) << "]</small></td><td>" << l.ms << '/' << l.mn << " = " << percent(fm)
      << " <small>[" << percent(im.lower) << ", " << percent(im.upper) << "]</small></td><td>"
      << count_text(l.pert) << "</td><td>" << count_text(l.mert) << "</td><td>"
      << fmt("%.2g", adjusted[i]) << "</td><td>"
      << (mark    ? "<b>markedly better at the origin</b>"
          : worse ? "better when moved"
                  : "no marked difference")
      << "</td></tr>\n";
  }
  b << "</tbody></table>\n";
  return marked;
}

// The solved fractions as a figure: solid on the plain functions, dashed when moved.
Figure origin_figure(const Data& d, const std::vector<OriginLine>& lines) {
  Figure fig;
  fig.title = "solved fraction: plain (solid) and moved (dashed)";
  fig.x = {"dimension n (coordinates)", true, d.dims.front() / 1.25, d.dims.back() * 1.25, {}};
  fig.x.ticks.assign(d.dims.begin(), d.dims.end());
  fig.y = {"fraction of runs reaching error " + error_text(d.in.tol), false, 0, 1, {}};
  for (std::size_t a = 0; a < d.in.algorithms.size(); ++a) {
    Series plain, moved;
    plain.name = moved.name = d.in.algorithms[a];
    plain.colour = moved.colour = colour(a);
    plain.style = moved.style = Style::markers;
    moved.dash = "6 3";
    moved.legend = d.in.algorithms[a] + " (moved)";
    for (const OriginLine& l : lines) {
      if (l.a != a) continue;
      plain.points.push_back({static_cast<double>(l.dim), static_cast<double>(l.ps) / l.pn});
      moved.points.push_back({static_cast<double>(l.dim), static_cast<double>(l.ms) / l.mn});
    }
    fig.series.push_back(std::move(plain));
    fig.series.push_back(std::move(moved));
  }
  return fig;
}

std::string origin_body(Data& d, std::vector<ReportFile>& files, std::string& verdict) {
  std::ostringstream b;
  b << origin_intro(d);
  std::vector<double> p;
  const std::vector<OriginLine> lines = origin_lines(d, p);
  const std::vector<double> adjusted = compare::holm_adjust(p);
  const std::vector<std::string> marked = write_origin_table(b, d, lines, adjusted);
  if (marked.empty()) {
    verdict = "No algorithm does markedly better at the origin than on the moved instances.";
  } else {
    verdict = "Markedly better at the origin: ";
    for (std::size_t i = 0; i < marked.size(); ++i) verdict += (i ? "; " : "") + marked[i];
    verdict += ".";
  }
  b << "<p class=\"verdict\">" << verdict << "</p>\n";
  std::size_t moved_count = 0;
  for (const OriginLine& l : lines) moved_count = std::max(moved_count, l.moved);
  b << figure_html(files, "origin", origin_figure(d, lines),
                   "Fraction of runs reaching error " + error_text(d.in.tol) +
                       " on the plain functions (solid) and on their " +
                       std::to_string(moved_count) + " moved instances (dashed). " +
                       budget_text(d, all_problems(d)) + "; " +
                       std::to_string(d.in.runs_per_problem) + " runs per instance.");
  return b.str();
}

const char* kStyle =
    "body{font-family:sans-serif;margin:0 1.5em 2em;color:#222;max-width:1400px}"
    "nav{padding:.6em 0;border-bottom:1px solid #ccc;margin-bottom:1em}nav a,nav b{margin-right:"
    "1.2em}figure{display:inline-block;margin:.5em 1em .5em 0;width:580px;max-width:100%;"
    "vertical-align:top}figcaption{font-size:.85em;color:#444}img{border:1px solid #eee;"
    "width:100%;height:auto}"
    "table{border-collapse:collapse;font-size:.85em;margin-bottom:1.5em}th,td{padding:.2em .5em;"
    "border-bottom:1px solid #ddd}td.num{text-align:right}thead th{border-bottom:2px solid #888}"
    ".legend span{margin-right:1.2em;white-space:nowrap}.legend i,.swatch{display:inline-block;"
    "width:1.4em;height:.6em;margin-right:.4em;vertical-align:middle}"
    ".verdict{font-size:1.1em;padding:.5em;background:#f4f4f4;border-left:4px solid #888}"
    "small{color:#555}";

std::string html_page(const std::vector<Page>& pages, const Page& page) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
         escaped(page.title) +
         " - fringe report</title>\n<link rel=\"icon\" href=\"data:,\">\n"
         "<link rel=\"stylesheet\" href=\"style.css\">\n</head>\n<body>\n" +
         nav(pages, page.file) + "<main>\n" + page.body + "</main>\n</body>\n</html>\n";
}

}  // namespace

std::string function_group(const std::string& function) {
  // COCO's suite defines its five groups.
  if (const BbobFunction* f = lookup_bbob(function)) return std::string(bbob_group_name(f->group));
  if (function.size() > 3 && function[2] == '_' && (function[1] == 'F' || function[1] == 'V')) {
    if (function[0] == 'U') return "unimodal";
    if (function[0] == 'M') return "multimodal";
  }
  return "scalable suite";
}

double difference_p(std::span<const compare::RunEntry* const> a,
                    std::span<const compare::RunEntry* const> b, double error) {
  const auto copied = [](std::span<const compare::RunEntry* const> runs) {
    std::vector<compare::RunEntry> out;
    for (const compare::RunEntry* r : runs) out.push_back(*r);
    return out;
  };
  return compare::runtime_test(copied(a), copied(b), error).test.p;
}

double fisher_exact(int a, int n, int b, int m) {
  // Hypergeometric: successes k of the first sample, given k + (b) successes in all.
  const int total = a + b, all = n + m;
  const auto log_choose = [](int x, int y) {
    return std::lgamma(x + 1.0) - std::lgamma(y + 1.0) - std::lgamma(x - y + 1.0);
  };
  const auto probability = [&](int k) {
    return std::exp(log_choose(n, k) + log_choose(m, total - k) - log_choose(all, total));
  };
  const double observed = probability(a);
  double p = 0;
  for (int k = std::max(0, total - m); k <= std::min(total, n); ++k) {
    const double q = probability(k);
    if (q <= observed * (1 + 1e-7)) p += q;
  }
  return std::min(1.0, p);
}

ReportDigest::ReportDigest(std::vector<std::string> algorithms, std::vector<double> ladder,
                           double tol)
    : algorithms_(std::move(algorithms)), ladder_(std::move(ladder)) {
  table_targets_ = {10, 1e-1, 1e-4, tol};
  std::sort(table_targets_.begin(), table_targets_.end(), std::greater<>());
  table_targets_.erase(std::unique(table_targets_.begin(), table_targets_.end()),
                       table_targets_.end());
  targets_ = ladder_;
  for (const double t : table_targets_) {
    if (std::find(targets_.begin(), targets_.end(), t) == targets_.end()) targets_.push_back(t);
  }
  std::sort(targets_.begin(), targets_.end(), std::greater<>());
  groups_.resize(algorithms_.size());
}

void ReportDigest::add_algorithm(std::string name) {
  algorithms_.push_back(std::move(name));
  groups_.resize(algorithms_.size());
}

void ReportDigest::add(const compare::RunEntry& r, long long order) {
  const auto a = static_cast<std::size_t>(
      std::find(algorithms_.begin(), algorithms_.end(), r.algorithm) - algorithms_.begin());
  if (a >= algorithms_.size()) return;
  ++size_;
  DigestGroup& g = groups_[a][{r.function, r.dim}];
  if (g.runs.empty()) g.function_id = r.function_id;
  g.budget = std::max(g.budget, r.budget);
  DigestRun run;
  run.order = order;
  run.instance = r.instance;
  run.evaluations = r.record.evaluations;
  const std::vector<Improvement>& trace = r.record.trace;
  // The trace holds strict improvements, evaluations increasing: one pass finds the first
  // hit of every target, largest first.
  std::vector<long long> hit(targets_.size(), -1);
  std::size_t t = 0;
  for (const Improvement& step : trace) {
    while (t < targets_.size() && step.best - r.known_minimum <= targets_[t]) {
      hit[t++] = step.evaluation;
    }
  }
  const auto place = [&](double error) {
    return static_cast<std::size_t>(std::find(targets_.begin(), targets_.end(), error) -
                                    targets_.begin());
  };
  for (std::size_t k = 0; k < table_targets_.size(); ++k)
    run.hits[k] = hit[place(table_targets_[k])];
  for (const double e : ladder_) {
    const long long h = hit[place(e)];
    if (h < 0) continue;
    const double x = static_cast<double>(h) / r.dim;
    auto& [count, last] = g.ecdf.try_emplace(std::floor(std::log10(x) * 50), 0, x).first->second;
    ++count;
    last = std::max(last, x);
    if (h > 0) g.first = std::min(g.first, x);
  }
  run.trace_end = trace.empty() ? 0 : trace.back().evaluation;
  run.tail = trace.empty() ? kInf : trace.back().best - r.known_minimum;
  run.curve = g.curve.size();
  double best = kInf;
  std::size_t j = 0;
  for (int i = 0; formats::curve_grid(i) < run.trace_end; ++i) {
    for (; j < trace.size() && trace[j].evaluation <= formats::curve_grid(i); ++j)
      best = trace[j].best - r.known_minimum;
    g.curve.push_back(best);
  }
  const auto at = std::upper_bound(g.runs.begin(), g.runs.end(), order,
                                   [](long long o, const DigestRun& x) { return o < x.order; });
  g.runs.insert(at, run);
}

std::vector<ReportFile> report_files(const ReportInput& input) {
  ReportDigest digest(input.algorithms, input.ladder, input.tol);
  for (const compare::RunEntry& r : input.runs) digest.add(r);
  return report_files(input, digest);
}

std::vector<ReportFile> report_files(const ReportInput& input, const ReportDigest& runs,
                                     const formats::StopCheck& stop) {
  Data d = index_data(input, runs);
  d.stop = stop;
  std::vector<ReportFile> files;
  std::vector<Page> pages{{"index.html", "Overview", ""},
                          {"scaling.html", "Scaling", ""},
                          {"functions.html", "Functions", ""},
                          {"tables.html", "Tables", ""}};
  const bool origin = has_origin_pairs(d);
  if (origin) pages.push_back({"origin.html", "Origin", ""});
  std::string verdict;
  if (origin) pages[4].body = origin_body(d, files, verdict);
  std::ostringstream head;
  head << "<p>Algorithms: ";
  for (std::size_t a = 0; a < input.algorithms.size(); ++a) {
    head << (a ? ", " : "") << escaped(input.algorithms[a]);
  }
  head << ". Functions: " << d.functions.size() << "; dimensions n:";
  for (const int n : d.dims) head << ' ' << n;
  head << ". " << input.runs_per_problem << " runs per (function, n, instance). "
       << budget_text(d, all_problems(d)) << "; a run "
       << "succeeds at error " << error_text(input.tol) << ". Read from:";
  for (const std::string& s : input.sources) head << " <code>" << escaped(s) << "</code>";
  head << ".</p>\n";
  if (origin) {
    head << "<p class=\"verdict\">" << verdict << " See <a href=\"origin.html\">Origin</a>.</p>\n";
  }
  pages[0].body = head.str() + overview_body(d, files);
  pages[1].body = scaling_body(d, files);
  formats::check_stop(stop);
  pages[2].body = functions_body(d, files);
  formats::check_stop(stop);
  pages[3].body = tables_body(d, files);
  formats::check_stop(stop);
  files.push_back({"style.css", std::string(kStyle) + "\n"});
  for (const Page& p : pages) files.push_back({p.file, html_page(pages, p)});
  return files;
}

void write_report(const ReportInput& input, const std::string& destination) {
  check_destination(destination);
  ReportDigest digest(input.algorithms, input.ladder, input.tol);
  for (const compare::RunEntry& r : input.runs) digest.add(r);
  write_report(input, digest, destination);
}

void write_report(const ReportInput& input, const ReportDigest& runs,
                  const std::string& destination, const formats::StopCheck& stop) {
  check_destination(destination);
  const std::vector<ReportFile> files = report_files(input, runs, stop);
  StagedFolder folder(destination, stop);
  for (const ReportFile& f : files) folder.write(f.path, f.content);
  folder.commit();
}

}  // namespace fringe::report
