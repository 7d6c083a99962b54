/*
 * Boils runs down to a digest and turns that digest into the pages, figures and tables of a static
 * report. ReportDigest::add reads each trace once and keeps hits, a thinned curve and ECDF counts
 * per (algorithm, function, n). report_files then indexes the digest in a Data and hands it to one
 * body function per page; each appends its figures and tables to a shared file list and returns
 * HTML. Data also caches the ERTs and dispersions. The page shells come last, because their
 * navigation names every page, and write_report puts the finished list on disk.
 */
#include "report/report.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fringe/bbob.hpp>
#include <fringe/problem.hpp>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "compare/table.hpp"
#include "experiment/number_format.hpp"
#include "experiment/sweep.hpp"
#include "formats/curve_points.hpp"
#include "numbers/numbers.hpp"
#include "report/folder.hpp"
#include "report/layer.hpp"
#include "report/origin_check.hpp"
#include "report/svg.hpp"

namespace fringe::report {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kLevel = 0.95;
constexpr double kAlpha = 0.05;

constexpr const char* kColours[] = {"#08519c", "#d94801", "#238b45", "#6a51a3", "#cb181d",
                                    "#525252", "#8c6d31", "#e7298a", "#1b9e77", "#7570b3"};

using Runs = std::vector<const DigestRun*>;

// `format` must take exactly one double. snprintf cuts what does not fit in the 64 bytes instead
// of writing past them; the longest form used here, %.17g, needs about 24 characters.
std::string fmt(const char* format, double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

// An evaluation count or ERT, whole below 10^5, else in three significant digits: 512,
// 31250, 1.23e5; "inf" when none.
std::string count_text(double v) {
  // NaN is caught here as well as infinity and also reads "inf", so the logarithm below sees
  // finite values.
  if (!std::isfinite(v)) return "inf";
  // The bound is 99999.5 and not 100000 because %.0f would round anything from there on to six
  // digits; such a value takes the exponent form instead.
  if (v < 99999.5) return fmt("%.0f", v);
  const int e = static_cast<int>(std::floor(std::log10(v)));
  std::string m = fmt("%.2f", v / std::pow(10.0, e));
  // Rounding can carry the mantissa to ten: 999600 has e = 5 and 9.996 prints as "10.00". The call
  // with 10^6 then gives "1.00e6".
  if (m == "10.00") return count_text(std::pow(10.0, e + 1));
  return m + "e" + std::to_string(e);
}

// A target error as written: 10, 0.1, 1e-08 -> "1e1", "1e-1", "1e-8".
std::string error_text(double v) {
  if (v == 0) return "0";
  const double e = std::log10(v);
  // log10 of a power of ten may miss the whole number by its last bits, hence the tolerance. A
  // value that is no power of ten, such as 0.05, falls through to three significant digits.
  if (std::fabs(e - std::round(e)) < 1e-9) return "1e" + std::to_string(std::lround(e));
  return fmt("%.3g", v);
}

std::string percent(double v) { return fmt("%.0f", 100 * v) + "%"; }

// Everything the pages draw on, indexed once.
struct Data {
  // The input, the digest and the target list are held by reference, so both arguments of the
  // constructor must outlive this object.
  const ReportInput& in;
  const ReportDigest& digest;
  const std::vector<double>& table_targets;
  std::vector<int> dims;
  std::vector<std::string> functions;  // by (function_id, name)
  std::map<std::string, std::vector<int>> function_dims;
  std::map<std::pair<std::string, int>, std::set<int>> instances;
  // Filled on demand by ert_of and dispersion_of, keyed by (algorithm, function, n, target).
  // Inserting into a std::map does not move its other entries, so the references those two hand
  // out stay valid while later cells are worked out.
  std::map<std::tuple<std::size_t, std::string, int, double>, compare::ErtEstimate> erts;
  std::map<std::tuple<std::size_t, std::string, int, double>, compare::Dispersion> dispersions;
  // Its ids stay at kNoCurve, for which the digest returns empty vectors, and its `first` is
  // infinite. Callers can therefore loop over a missing group like any other, without a special
  // case.
  DigestGroup none;  // what an algorithm without runs on a (function, n) has
  // Looked at before each figure and each ERT worked out: a stop ends the pages there.
  formats::StopCheck stop;
  Data(const ReportInput& input, const ReportDigest& runs)
      : in(input), digest(runs), table_targets(runs.table_targets()) {}
};

// The palette has ten entries and wraps: algorithm 10 is drawn in the colour of algorithm 0.
std::string colour(std::size_t a) { return kColours[a % std::size(kColours)]; }

// The reference line's colour, apart from every algorithm's.
constexpr const char* kReferenceColour = "#000000";

// Gathers from every algorithm's groups which functions, dimensions and instances exist, so a
// problem that only one algorithm ran still gets its place on the pages. The order set here,
// dimensions increasing and functions by id and then name, is the order of the rows and figures on
// the pages.
Data index_data(const ReportInput& in, const ReportDigest& digest) {
  Data d(in, digest);
  std::map<std::string, int> ids;
  for (const auto& groups : digest.groups()) {
    for (const auto& [key, group] : groups) {
      const auto& [f, n] = key;
      d.instances[key].insert(group.instances.begin(), group.instances.end());
      // emplace keeps the first id seen for a name; the ids serve only to sort the functions
      // below.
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

// The index into DigestRun::hits. The comparison is exact, so `error` must be one of the table
// targets themselves and not a recomputed value; for anything else the result is the list's size,
// which is no valid place in hits.
std::size_t target_index(const Data& d, double error) {
  return static_cast<std::size_t>(std::find(d.table_targets.begin(), d.table_targets.end(), error) -
                                  d.table_targets.begin());
}

// The pointers lead into `runs`, which the caller has to keep alive while it uses them. That is
// why ert_of and dispersion_of hold the shared_ptr in a local variable across the whole statement.
Runs runs_in(const std::vector<DigestRun>& runs) {
  Runs out;
  for (const DigestRun& r : runs) out.push_back(&r);
  return out;
}

// A run that reached the target counts its evaluations up to the hit, one that missed it all the
// evaluations it used. With hits at 300 and -1 and 1000 evaluations used, the list is (300, true),
// (1000, false).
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

// Returns a reference into the digest, or to the empty group in `d` when the algorithm has no runs
// there. Both live as long as the digest and `d`, so the address may be kept, as ecdf_figure does.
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
    // The stop is asked for on a cache miss alone, since a value already worked out costs next to
    // nothing. The scaling page fills the cache for functions with two or more dimensions, and the
    // tables page then reads the same entries.
    formats::check_stop(d.stop);
    // An unsuccessful run costs its budget, as in the comparison's table.
    const DigestGroup& group = runs_of(d, a, f, dim);
    const std::shared_ptr<const std::vector<DigestRun>> runs = d.digest.runs(group);
    found = d.erts
                .emplace(key, compare::ert_with_interval(runtimes_of(d, runs_in(*runs), error),
                                                         static_cast<double>(group.budget), kLevel))
                .first;
  }
  return found->second;
}

// COCO's dispersion of the ERT of `ert_of`, as the comparison's table gives it.
const compare::Dispersion& dispersion_of(Data& d, std::size_t a, const std::string& f, int dim,
                                         double error) {
  // Cached under the same key as the ERT but in a map of its own, because the scaling page needs
  // the ERT without the dispersion.
  const auto key = std::make_tuple(a, f, dim, error);
  auto found = d.dispersions.find(key);
  if (found == d.dispersions.end()) {
    const DigestGroup& group = runs_of(d, a, f, dim);
    const std::shared_ptr<const std::vector<DigestRun>> runs = d.digest.runs(group);
    found = d.dispersions
                .emplace(key, compare::restart_dispersion(runtimes_of(d, runs_in(*runs), error)))
                .first;
  }
  return found->second;
}

// The run's error after `c` evaluations (`curve`: its group's); `i` the place of c on
// curve_grid, or -1.
double error_at(const std::vector<double>& curve, const DigestRun& run, long long c, int i = -1) {
  // This test has to come first: the stored curve ends before trace_end, so from there on an index
  // into it would run into the next run's errors. It also covers a run without an improvement,
  // whose trace_end is 0 and whose tail is infinite.
  if (c >= run.trace_end) return run.tail;
  if (i >= 0) return curve[run.curve + static_cast<std::size_t>(i)];
  // Between two points of the grid before its last improvement: its error at the lower.
  double error = kInf;
  // Walks up the grid and keeps the last value at or below c. With grid points 5, 6 and 8, a call
  // for c = 7 gives the error after 6 evaluations. The walk stays inside the run's stretch of the
  // curve because c is below trace_end here.
  for (int k = 0; formats::curve_grid(k) <= c; ++k)
    error = curve[run.curve + static_cast<std::size_t>(k)];
  return error;
}

// compare::runtime_test on the digests of two groups: Mann-Whitney U on the runtimes to
// `error`, the runs that did not reach it within the common budget ranked after, by their
// error at that budget (at the curve's point below it where a run improved past it).
compare::MannWhitney difference_test(const Data& d, const DigestGroup& a, const DigestGroup& b,
                                     double error) {
  const std::size_t t = target_index(d, error);
  const std::shared_ptr<const std::vector<DigestRun>> samples[2] = {d.digest.runs(a),
                                                                    d.digest.runs(b)};
  // The common budget is the fewest evaluations of a run of either group that missed the target,
  // and stays unset when none missed. With misses after 1000 and 800 evaluations it is 800.
  std::optional<long long> common;
  for (const auto& g : samples) {
    for (const DigestRun& r : *g) {
      if (r.hits[t] < 0) common = std::min(common.value_or(r.evaluations), r.evaluations);
    }
  }
  std::vector<std::pair<int, double>> keys[2];
  const std::shared_ptr<const std::vector<double>> curves[2] = {d.digest.curve(a),
                                                                d.digest.curve(b)};
  for (int k = 0; k < 2; ++k) {
    for (const DigestRun& r : *samples[k]) {
      const long long hit = r.hits[t];
      // With a common budget of 800, a hit at 500 gets the key (0, 500). A hit at 900 came too
      // late to compare with the run stopped at 800, so it is keyed by its error at 800 like a
      // miss. Pairs compare by their first part, which puts every 0 ahead of every 1.
      if (hit >= 0 && (!common || hit <= *common)) {
        keys[k].emplace_back(0, static_cast<double>(hit));
      } else {
        // `common` is set whenever this branch is taken: either this run missed the target, and
        // the loop above has counted it, or its hit lies beyond an existing common budget.
        const double e = error_at(*curves[k], r, *common);
        // Infinity stands in for NaN so that the keys keep one order, with such a run last.
        keys[k].emplace_back(1, std::isnan(e) ? kInf : e);
      }
    }
  }
  // The order of the arguments carries meaning: table_rows passes the best algorithm as `a`, and
  // the verdict reads the test with the best's runs first.
  return compare::runtime_keys_test(keys[0], keys[1]);
}

// The runtime ECDF over the ladder of the runs of `groups`, x in evaluations / n, thinned
// to one step per 1/50 decade (the last of each), from fraction 0 at `start` to the budget.
std::vector<Point> ecdf_points(const Data& d, const std::vector<const DigestGroup*>& groups,
                               double start, double end) {
  std::map<double, std::pair<long long, double>> steps;
  double runs = 0;
  for (const DigestGroup* g : groups) {
    runs += static_cast<double>(g->runs);
    for (const auto& [key, step] : g->ecdf) {
      // A new key starts with a count of 0 and the addition follows for new and known keys alike.
      // The larger x of the merged groups wins, so a step is drawn where its last pair was reached
      // and never too early.
      auto& [count, last] = steps.try_emplace(key, 0, step.second).first->second;
      count += step.first;
      last = std::max(last, step.second);
    }
  }
  // Runs that reached nothing are in the denominator too, so the curve levels off below 1 when
  // pairs were missed. Without runs or targets this is 0, but then there are no steps to divide by
  // it.
  const double pairs = runs * static_cast<double>(d.in.ladder.size());
  std::vector<Point> points{{start, 0}};
  long long reached = 0;
  for (const auto& [key, step] : steps) {
    reached += step.first;
    points.push_back({step.second, static_cast<double>(reached) / pairs});
  }
  // Carries the last height on to the budget, or repeats the last point when a run reached a
  // target beyond it. An algorithm that reached nothing gets a flat line at 0 from `start` to
  // `end`.
  points.push_back({std::max(end, points.back().x), points.back().y});
  return points;
}

// A problem without an entry of its own has the report's general budget.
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
  // Starts from the largest budget and works down, so a list of problems with equal budgets ends
  // where it began and the singular wording is used.
  long long least = budget_of(d, problems);
  for (const auto& p : problems) least = std::min(least, budget_of(d, p));
  const long long most = budget_of(d, problems);
  return least == most ? "Budget " + count_text(static_cast<double>(most)) + " evaluations per run"
                       : "Budgets " + count_text(static_cast<double>(least)) + " to " +
                             count_text(static_cast<double>(most)) + " evaluations per run";
}

// The union over the problems: functions run on instances 1 to 5 and 1 to 3 give 5, not 8.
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

// Adds the SVG to `files` and returns the HTML that shows it, so the two cannot get out of step.
// `caption` is inserted as it is and may hold markup, so a caller escapes the names it puts there;
// the name and the title are escaped here. `name` must be unique in the report, being the file's
// path.
std::string figure_html(std::vector<ReportFile>& files, const std::string& name,
                        const Figure& figure, const std::string& caption) {
  files.push_back({"fig/" + name + ".svg", render_svg(figure)});
  return "<figure><img src=\"fig/" + escaped(name) + ".svg\" alt=\"" + escaped(figure.title) +
         "\" width=\"640\" height=\"400\"><figcaption>" + caption + "</figcaption></figure>\n";
}

std::string anchor(const std::string& function) { return "f-" + function; }

// The reference's runtime ECDF over `problems`, drawn as ecdf_points draws an algorithm's.
Series reference_series(const Data& d, const std::vector<std::pair<std::string, int>>& problems,
                        double start, double end) {
  // To be called only with a reference set, since the pointer is followed without a test;
  // ecdf_figure checks it. The curve starts at (start, 0) and is carried on to the budget so that
  // it spans the same stretch as the algorithms' curves.
  Series s;
  s.name = d.in.reference->name;
  s.colour = kReferenceColour;
  s.style = Style::steps;
  s.dash = "6 3";
  s.points.push_back({start, 0});
  for (const compare::EcdfStep& step :
       compare::reference_ecdf(*d.in.reference, problems, d.in.ladder, true)) {
    s.points.push_back({step.x, step.fraction});
  }
  s.points.push_back({std::max(end, s.points.back().x), s.points.back().y});
  return s;
}

// Draws one curve per algorithm over `problems`, which must not be empty and must share one
// dimension: the first one's n scales the x axis for them all. All groups are looked up before
// anything is drawn, because the curves need a common start.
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
      // A group that reached no target has an infinite `first` and leaves the start alone; if that
      // holds for all of them, the axis starts from the budget.
      start = std::min(start, own[a].back()->first);
    }
  }
  // Rounds down to a whole decade: a first hit at x = 0.3 has a logarithm of about -0.52, and the
  // axis starts at 10^-1 = 0.1.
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
  if (d.in.reference != nullptr) fig.series.push_back(reference_series(d, problems, start, end));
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

// The current page is bold text and the others are links. Pages are told apart by file name, so
// those must differ.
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
  if (d.in.reference != nullptr) {
    s += "<span><i style=\"background:" + std::string(kReferenceColour) + "\"></i>" +
         escaped(d.in.reference->name) + " (reference, dashed; in no test)</span> ";
  }
  return s + "</p>\n";
}

// An empty `group` stands for every function. The result follows the order of d.functions, and the
// order of rows and figures on the pages comes from there; it is empty when the group has no
// function at this dimension.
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

// Writes the distribution over all functions for each dimension first, then one section per
// function group. The groups appear in the order in which their first function does.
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
      // A group that holds all functions of this dimension would only repeat the figure above.
      // With 24 functions in five groups each group is drawn; with 3 functions all in one group
      // none is, and the section is dropped below because its row stays empty.
      if (problems.empty() || problems.size() == problems_at(d, dim).size()) continue;
      std::string slug = g;
      // The group's name becomes part of a file name, so its spaces turn into hyphens:
      // "multi-modal with weak global structure" ends as "multi-modal-with-weak-global-structure".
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

// One figure per function and table target, with a marker and an interval bar per algorithm and
// dimension. The ERTs come through ert_of, which caches them for the tables page.
std::string scaling_body(Data& d, std::vector<ReportFile>& files) {
  std::ostringstream b;
  b << "<h1>Scaling with the dimension</h1>\n"
    << legend_html(d)
    << "<p>ERT (expected running time: the evaluations of all runs over the runs that reached "
       "the target) against n, with its "
    << percent(kLevel) << " confidence interval as a bar (" << compare::kErtIntervalMethod
    << "); a bar that reaches the top has no upper end. An "
       "algorithm without a point at some n had no run reach the target there.</p>\n";
  bool any = false;
  for (const std::string& f : d.functions) {
    const std::vector<int>& dims = d.function_dims.at(f);
    // A single dimension shows no scaling, so such a function gets no section; if that leaves
    // nothing, the page says so at its end.
    if (dims.size() < 2) continue;
    any = true;
    b << "<h2 id=\"" << escaped(anchor(f)) << "\">" << escaped(f) << "</h2>\n<div class=\"row\">\n";
    std::vector<std::pair<std::string, int>> problems;
    for (const int n : dims) problems.emplace_back(f, n);
    for (const double target : d.table_targets) {
      Figure fig;
      fig.title = f + ", target error " + error_text(target);
      // The margin is a factor and not a difference because the axis is logarithmic: dimensions 2
      // to 40 give an axis from 1.6 to 50. The ticks are set to the dimensions themselves, as
      // decades would rarely fall on one.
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
          // No point without a success, nor its one-sided interval.
          const bool shown = e.successes > 0;
          // An infinite ERT is not finite and so breaks the line at this dimension, which is how a
          // dimension without a success shows as a gap. The bounds are blanked along with it so
          // that no bar is left standing alone.
          s.points.push_back({static_cast<double>(n), e.ert, shown ? e.interval.lower : kNone,
                              shown ? e.interval.upper : kNone});
        }
        fig.series.push_back(std::move(s));
      }
      if (d.in.reference != nullptr) {
        // The reference's ERT, without an interval: no point where no source reached it.
        Series s;
        s.name = d.in.reference->name;
        s.colour = kReferenceColour;
        s.style = Style::markers;
        s.dash = "6 3";
        for (const int n : dims) {
          // A null result means that the reference has no entry for this problem and target; the
          // infinite value leaves a gap there, as it does for an algorithm.
          const compare::ReferenceTarget* t = d.in.reference->find(f, n, target);
          s.points.push_back({static_cast<double>(n), t == nullptr ? kInf : t->ert, kNone, kNone});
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

// For each function and dimension this writes a convergence figure and beside it the runtime ECDF
// of that one problem. Both are built from the digest, with one group's runs and curve in hand at
// a time.
std::string functions_body(Data& d, std::vector<ReportFile>& files) {
  std::ostringstream b;
  b << "<h1>Functions</h1>\n" << legend_html(d) << "<p>";
  for (const std::string& f : d.functions) {
    b << "<a href=\"#" << escaped(anchor(f)) << "\">" << escaped(f) << "</a> ";
  }
  b << "</p>\n";
  // A logarithmic axis cannot show an error of 0, so errors are raised to this floor, two decades
  // under the smallest value of interest: with tol and the last ladder error at 1e-8 it is 1e-10.
  // The caption states it.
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
        const std::shared_ptr<const std::vector<DigestRun>> runs = d.digest.runs(group);
        long long last = 1;
        // Starting from 1 keeps the end of the curve positive, as the logarithmic axis needs, even
        // for an algorithm without runs.
        for (const DigestRun& r : *runs) last = std::max(last, r.evaluations);
        std::vector<double> errors(runs->size());
        // The points of curve_points, each with its place on the grid (-1: the last).
        const long long end = std::max(last, budget);
        std::vector<std::pair<long long, int>> points;
        for (int i = 0; formats::curve_grid(i) < end; ++i) {
          // Rounding makes the low grid points repeat (1, 1, 2, 2, 3, 3, 4, ...), and a repeated x
          // would add a point on top of another. The grid place i is stored with the count, since
          // after a skip the position in `points` no longer equals it.
          if (points.empty() || formats::curve_grid(i) > points.back().first)
            points.emplace_back(formats::curve_grid(i), i);
        }
        // The last point need not lie on the grid, so it carries -1 and error_at finds the value
        // by itself. It reaches the longest run's end or the budget, whichever is larger, so
        // curves of algorithms that stopped early still span the plot.
        points.emplace_back(end, -1);
        const std::shared_ptr<const std::vector<double>> curve = d.digest.curve(group);
        for (const auto& [c, place] : points) {
          for (std::size_t i = 0; i < runs->size(); ++i) {
            // All runs are read at the same evaluation count, so a run that stopped earlier keeps
            // contributing its final error. Before a run's first improvement its error is
            // infinite, and where the median is infinite the curve has a gap.
            errors[i] = std::max(error_at(*curve, (*runs)[i], c, place), floor);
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
  compare::Dispersion dispersion;
  compare::Interval success;
  bool best = false;
  compare::MannWhitney test;  // against the best: the best's runs first
  double p = kNone;           // Holm-adjusted p against the best
  std::string verdict;        // compare::verdict_text of the best and this one; empty: none
  bool worse = false;         // the verdict: the best is better
};
struct Row {
  std::string function;
  double target = 0;
  std::vector<Cell> cells;
};

// Works in two passes. The first fills the cells, finds each row's best and collects the raw
// p-values; the second hands them back once Holm's correction has seen the whole table. Three
// algorithms on 24 functions with 4 targets give up to 24 * 4 * 2 = 192 tests in that one family.
std::vector<Row> table_rows(Data& d, int dim) {
  std::vector<Row> rows;
  std::vector<double> p;
  // For each entry of `p`, the row and the algorithm it belongs to; the two lists grow together
  // and must keep the same order.
  std::vector<std::pair<std::size_t, std::size_t>> where;
  for (const auto& [f, n] : problems_at(d, dim)) {
    for (const double target : d.table_targets) {
      Row row{f, target, {}};
      std::size_t best = 0;
      for (std::size_t a = 0; a < d.in.algorithms.size(); ++a) {
        Cell c;
        c.ert = ert_of(d, a, f, n, target);
        c.dispersion = dispersion_of(d, a, f, n, target);
        // An algorithm without runs is given as 0 successes of 1, because an interval over 0
        // trials has no rate to stand on.
        c.success = compare::wilson_interval(c.ert.successes, std::max(c.ert.runs, 1), kLevel);
        row.cells.push_back(c);
        const compare::ErtEstimate& b = row.cells[best].ert;
        // Equal ERTs go to the one with more successes, and after that to the earlier in the
        // legend, since `best` moves only on a strict gain. For the first algorithm the cell is
        // compared with itself and nothing changes.
        if (c.ert.ert < b.ert || (c.ert.ert == b.ert && c.ert.successes > b.successes)) best = a;
      }
      // If nobody reached the target each ERT is infinite: the row then has no best, no bold cell
      // and no test, and adds nothing to the family being corrected.
      if (std::isfinite(row.cells[best].ert.ert)) {
        row.cells[best].best = true;
        for (std::size_t a = 0; a < row.cells.size(); ++a) {
          if (a == best) continue;
          row.cells[a].test =
              difference_test(d, runs_of(d, best, f, n), runs_of(d, a, f, n), target);
          // The row is not in the list yet; rows.size() is the place it takes when it is pushed at
          // the end of this turn.
          p.push_back(row.cells[a].test.p);
          where.emplace_back(rows.size(), a);
        }
      }
      rows.push_back(std::move(row));
    }
  }
  // The comparison's verdict on each pair: the best is better only where the ranks favour it
  // as well as its ERT.
  const std::vector<double> adjusted = compare::holm_adjust(p);
  // Each entry comes from a row with a best, as the tests were made under that condition, so the
  // search for the best cell ends inside the row.
  for (std::size_t i = 0; i < adjusted.size(); ++i) {
    Row& row = rows[where[i].first];
    Cell& c = row.cells[where[i].second];
    std::size_t best = 0;
    while (!row.cells[best].best) ++best;
    const Cell& b = row.cells[best];
    c.p = adjusted[i];
    // The best is the first of the pair throughout, in the test as in this call, so first_better()
    // means that this cell's algorithm is the worse one and gets the dagger.
    const compare::Verdict v =
        compare::pair_verdict(c.test, static_cast<std::size_t>(b.ert.runs),
                              static_cast<std::size_t>(c.ert.runs), b.ert.ert, c.ert.ert, c.p, kAlpha);
    c.verdict = compare::verdict_text(v, d.in.algorithms[best], d.in.algorithms[where[i].second]);
    c.worse = v.first_better();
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
    << "<p>Per function and target error: each algorithm's ERT (evaluations of all runs over "
       "the successes) with, in parentheses, "
    << compare::kDispersionMethod << ", as COCO's tables print it; below it (CI) its "
    << percent(kLevel) << " confidence interval (" << compare::kErtIntervalMethod
    << "); and its successes with a " << percent(kLevel)
    << " Wilson interval of the success rate. The lowest ERT of a row is in bold; &dagger; "
       "marks an algorithm the comparison's verdict finds worse than it: the rank-sum test ("
    << compare::kRuntimeTestMethod
    << "), Holm-corrected over the comparisons of the table at &alpha; = " << kAlpha
    << ", favours the bold one, and so does its ERT (where the ranks favour one and the ERT "
       "the other there is no verdict, and no mark; the CSV gives each verdict in words, as "
       "<code>fringe compare</code> does). Each table is also in LaTeX (booktabs) and CSV.</p>\n";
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
  tex << "% ERT in evaluations with COCO's dispersion in parentheses (half the 10-90 percentile "
         "range of simulated restarts, as cocopp's tables) and successes / runs; n = "
      << dim << ". " << caption_tail(d, problems)
      << "\n% Bold: the lowest ERT of the row; dagger: the comparison's verdict finds it worse. Needs "
         "\\usepackage{booktabs}.\n\\begin{tabular}{ll";
  std::vector<std::string> names = d.in.algorithms;
  if (d.in.reference != nullptr) names.push_back(d.in.reference->name + " (reference)");
  for (std::size_t a = 0; a < names.size(); ++a) tex << "rr";
  tex << "}\n\\toprule\nfunction & target";
  for (const std::string& a : names) {
    tex << " & \\multicolumn{2}{c}{" << tex_escaped(a) << "}";
  }
  tex << " \\\\\n";
  for (std::size_t a = 0; a < names.size(); ++a) {
    // Function and target fill columns 1 and 2, so algorithm a spans 3 + 2a to 4 + 2a: columns 3-4
    // for the first and 5-6 for the second.
    tex << "\\cmidrule(lr){" << 3 + 2 * a << '-' << 4 + 2 * a << "}";
  }
  tex << "\n & error";
  for (std::size_t a = 0; a < names.size(); ++a) tex << " & ERT & succ.";
  tex << " \\\\\n\\midrule\n";
  return tex.str();
}

// The reference's cell of a row in the three forms: its ERT and the source it comes from,
// that source's successes; no bold, mark, interval or test.
void write_reference_cell(std::ostream& b, std::ostream& tex, std::ostream& csv, const Data& d,
                          int dim, const Row& row) {
  const compare::Reference& reference = *d.in.reference;
  const compare::ReferenceTarget* t = reference.find(row.function, dim, row.target);
  // Without an entry the HTML and LaTeX rows still need their two cells or the columns would
  // shift. The CSV has a line per algorithm, so it can simply leave this one out.
  if (t == nullptr) {
    b << "<td class=\"num\">-</td><td class=\"num\">-</td>";
    tex << " & -- & --";
    return;
  }
  int successes = 0;
  for (const compare::Runtime& r : t->runtimes) successes += r.reached ? 1 : 0;
  const std::string& source = reference.sources[t->source];
  const std::string ert = count_text(t->ert);
  b << "<td class=\"num\">" << (successes == 0 ? "&infin;" : ert) << "<br><small>"
    << escaped(source) << "'s</small></td><td class=\"num\">" << successes << '/'
    << t->runtimes.size() << "</td>";
  tex << " & " << (successes == 0 ? "$\\infty$" : ert) << " & " << successes << '/'
      << t->runtimes.size();
  // The name holds commas ("best of A, B"): quoted, as the verdicts are.
  csv << row.function << ',' << dim << ',' << fmt("%.17g", row.target) << ",\"" << reference.name
      << "\"," << fmt("%.17g", t->ert) << ",,," << successes << ',' << t->runtimes.size()
      << ",,,0,,0,\"reference: " << source << "'s runs\",,,\n";
}

// One row of the table at n = `dim` in its three forms: HTML (`b`), LaTeX and CSV.
void write_table_row(std::ostream& b, std::ostream& tex, std::ostream& csv, const Data& d, int dim,
                     const Row& row) {
  // Writes the same cells to three streams at once, so the forms cannot disagree on a value. HTML
  // and LaTeX get one row with a pair of cells per algorithm, the CSV a whole line per algorithm.
  // The row must come from table_rows, whose cells stand in legend order.
  b << "<tr><td><a href=\"functions.html#" << escaped(anchor(row.function)) << "\">"
    << escaped(row.function) << "</a></td><td>" << error_text(row.target) << "</td>";
  const std::string target = error_text(row.target);
  // A target written as a power of ten becomes a LaTeX exponent: "1e-8" loses its first two
  // characters and gives 10^{-8} in math mode. Any other text, such as 0.05, is printed as it is.
  tex << tex_escaped(row.function) << " & "
      << (target.starts_with("1e") ? "$10^{" + target.substr(2) + "}$" : target);
  for (std::size_t a = 0; a < row.cells.size(); ++a) {
    const Cell& c = row.cells[a];
    const std::string ert = count_text(c.ert.ert);
    const std::string shown = c.ert.successes == 0 ? "&infin;" : ert;
    // COCO's dispersion in parentheses, as cocopp prints it (none without a success).
    const std::string spread =
        c.dispersion.has ? " (" + count_text(c.dispersion.half_range()) + ")" : "";
    b << "<td class=\"num\">" << (c.best ? "<b>" + shown + "</b>" : shown) << spread
      << (c.worse ? "&dagger;" : "");
    if (c.ert.has_interval)
      b << "<br><small>CI " << interval_text(c.ert.interval, "&infin;") << "</small>";
    b << "</td><td class=\"num\">" << c.ert.successes << '/' << c.ert.runs << "<br><small>["
      << percent(c.success.lower) << ", " << percent(c.success.upper) << "]</small></td>";
    const std::string tert = c.ert.successes == 0 ? "$\\infty$" : ert;
    tex << " & " << (c.best ? "\\textbf{" + tert + "}" : tert)
        << (c.dispersion.has ? "(" + count_text(c.dispersion.half_range()) + ")" : "")
        << (c.worse ? "$^\\dagger$" : "");
    tex << " & " << c.ert.successes << '/' << c.ert.runs;
    // Seventeen significant digits read back as the same double, so the CSV loses nothing to the
    // rounding of the other two forms. The p-value stays empty for the best algorithm and for rows
    // without a test, where it is still NaN. The verdict is quoted because it is free text.
    csv << row.function << ',' << dim << ',' << fmt("%.17g", row.target) << ','
        << d.in.algorithms[a] << ',' << fmt("%.17g", c.ert.ert) << ','
        << fmt("%.17g", c.ert.interval.lower) << ',' << fmt("%.17g", c.ert.interval.upper) << ','
        << c.ert.successes << ',' << c.ert.runs << ',' << fmt("%.6f", c.success.lower) << ','
        << fmt("%.6f", c.success.upper) << ',' << (c.best ? 1 : 0) << ','
        << (std::isnan(c.p) ? std::string() : fmt("%.6g", c.p)) << ',' << (c.worse ? 1 : 0) << ','
        << (c.verdict.empty() ? std::string() : '"' + c.verdict + '"') << ','
        << (c.dispersion.has ? fmt("%.17g", c.dispersion.half_range()) : std::string()) << ','
        << (c.dispersion.has ? fmt("%.17g", c.dispersion.p10) : std::string()) << ','
        << (c.dispersion.has ? fmt("%.17g", c.dispersion.p90) : std::string()) << '\n';
  }
  if (d.in.reference != nullptr) write_reference_cell(b, tex, csv, d, dim, row);
  b << "</tr>\n";
  tex << " \\\\\n";
}

std::string tables_body(Data& d, std::vector<ReportFile>& files) {
  std::ostringstream b;
  b << tables_intro(d);
  for (const int dim : d.dims) {
    // Each dimension has its own call and therefore its own Holm correction: adding a dimension to
    // the report leaves the p-values of the other tables as they were.
    const std::vector<Row> rows = table_rows(d, dim);
    const std::string name = "tables/ert-n" + std::to_string(dim);
    const auto problems = problems_at(d, dim);
    b << "<h2>n = " << dim << "</h2>\n<p>" << caption_tail(d, problems) << " <a href=\"" << name
      << ".tex\">LaTeX</a> <a href=\"" << name
      << ".csv\">CSV</a></p>\n<table>\n<thead><tr><th>function</th><th>target</th>";
    for (const std::string& a : d.in.algorithms) {
      b << "<th colspan=\"2\">" << escaped(a) << "</th>";
    }
    if (d.in.reference != nullptr)
      b << "<th colspan=\"2\">" << escaped(d.in.reference->name) << " (reference)</th>";
    b << "</tr><tr><th></th><th>error</th>";
    const std::size_t columns = d.in.algorithms.size() + (d.in.reference != nullptr ? 1 : 0);
    for (std::size_t a = 0; a < columns; ++a) b << "<th>ERT</th><th>success</th>";
    b << "</tr></thead>\n<tbody>\n";
    std::ostringstream csv, tex;
    csv << "function,n,target,algorithm,ert,ert_lower,ert_upper,successes,runs,success_lower,"
           "success_upper,best,holm_p_against_best,significantly_worse,verdict_against_best,"
           "ert_dispersion,ert_p10,ert_p90\n";
    tex << tex_head(d, dim, problems);
    for (const Row& row : rows) write_table_row(b, tex, csv, d, dim, row);
    tex << "\\bottomrule\n\\end{tabular}\n";
    b << "</tbody></table>\n";
    files.push_back({name + ".csv", csv.str()});
    files.push_back({name + ".tex", tex.str()});
  }
  return b.str();
}

// ---- The origin check: plain, shifted only, rotated only and both, per function ----

// A run and the group whose curve holds its errors.
struct CellRun {
  // The group travels with the run because DigestRun::curve is an offset into that group's curve,
  // and one cell may pool runs of several groups.
  const DigestGroup* group;
  const DigestRun* run;
};
using CellRuns = std::vector<CellRun>;

// One algorithm's runs on one function at one n, by cell of the design.
struct OriginRuns {
  std::array<CellRuns, 4> cells;  // by Placement
  CellRuns& operator[](Placement p) { return cells[static_cast<std::size_t>(p)]; }
  const CellRuns& operator[](Placement p) const { return cells[static_cast<std::size_t>(p)]; }
};

// Where a cell's runs are: a group, and which of its runs the cell takes (those of the plain
// instance, the moved ones, or both).
struct CellSource {
  const DigestGroup* group;
  bool plain, moved;
};
using CellSources = std::vector<CellSource>;

// Where one algorithm's runs on one function at one n are, by cell of the design.
struct OriginSources {
  std::array<CellSources, 4> cells;  // by Placement, each source with runs for it
  CellSources& operator[](Placement p) { return cells[static_cast<std::size_t>(p)]; }
  const CellSources& operator[](Placement p) const { return cells[static_cast<std::size_t>(p)]; }
};

// (algorithm, plain row, n) -> where its runs are by cell.
using OriginKey = std::tuple<std::size_t, std::string, int>;

// Sorts every group into the cells of the design without reading its runs back; the instance sets
// are enough. Groups that are moved forms of one plain function meet under that function's name.
// The stored pointers lead into the digest, which has to outlive the result.
std::map<OriginKey, OriginSources> origin_sources(const Data& d) {
  std::map<OriginKey, OriginSources> out;
  for (std::size_t a = 0; a < d.in.algorithms.size(); ++a) {
    for (const auto& [key, group] : d.digest.groups()[a]) {
      const bool has_plain = group.instances.contains(d.in.plain_instance);
      // More instances than the plain one alone: {0, 1, 2} with plain instance 0 has moved runs,
      // {0} has none, and {1} has since the plain one is absent.
      const bool has_moved = group.instances.size() > (has_plain ? std::size_t{1} : std::size_t{0});
      for (const bool plain : {true, false}) {
        if (!(plain ? has_plain : has_moved)) continue;
        const std::optional<OriginCell> cell = origin_cell(key.first, plain);
        if (!cell) continue;
        CellSources& sources = out[{a, cell->function, key.second}][cell->placement];
        // For a one-move row both turns of the loop name the same cell. The flags are then joined
        // in one source, so that the group is read back once and its runs stay in their order.
        if (!sources.empty() && sources.back().group == &group) {
          (plain ? sources.back().plain : sources.back().moved) = true;
        } else {
          sources.push_back({&group, plain, !plain});
        }
      }
    }
  }
  // Only what has the plain function and some move of it is a comparison.
  std::erase_if(out, [](const auto& entry) {
    const OriginSources& runs = entry.second;
    return runs[Placement::plain].empty() ||
           (runs[Placement::shifted].empty() && runs[Placement::rotated].empty() &&
            runs[Placement::both].empty());
  });
  return out;
}

// The runs of `sources` by cell, each cell's in the order of its groups, each group's by
// order; `held` keeps the groups' runs read back while the cells point at them.
OriginRuns origin_runs(const Data& d, const OriginSources& sources,
                       std::vector<std::shared_ptr<const std::vector<DigestRun>>>& held) {
  OriginRuns out;
  for (std::size_t p = 0; p < sources.cells.size(); ++p) {
    for (const CellSource& source : sources.cells[p]) {
      // The cells hold pointers to single runs, and these stay valid while `held` owns the
      // vectors. When `held` grows it moves the shared pointers and not the runs they own.
      held.push_back(d.digest.runs(*source.group));
      for (const DigestRun& r : *held.back()) {
        if (r.instance == d.in.plain_instance ? source.plain : source.moved) {
          out.cells[p].push_back({source.group, &r});
        }
      }
    }
  }
  return out;
}

// The functions left out as another landscape when moved, with their reasons: those that
// have runs on the plain function and on moved instances.
std::vector<std::pair<std::string, std::string>> left_out(const Data& d) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& f : d.functions) {
    const std::string_view reason = left_out_reason(f);
    if (reason.empty()) continue;
    // One dimension with both the plain and a moved instance is enough to name the function, and
    // leaving the loop there keeps it from being listed twice.
    for (const int n : d.function_dims.at(f)) {
      const std::set<int>& inst = d.instances.at({f, n});
      if (inst.contains(d.in.plain_instance) && inst.size() >= 2) {
        out.emplace_back(f, std::string(reason));
        break;
      }
    }
  }
  return out;
}

// Functions left out for a reason are enough for the page to exist, so that the reader learns why
// they were not tested.
bool has_origin_pairs(const Data& d) { return !origin_sources(d).empty() || !left_out(d).empty(); }

// What a cell shows: its runs, those that reached --tol, their ERT and the median final error.
struct CellSummary {
  int runs = 0, solved = 0;
  double ert = kInf;
  double median_error = kNone;
};

// Pools a cell's runs. The index of tol is valid because the digest always takes its tol among the
// table targets; the digest must have been built with the tol of the input. A cell without runs
// keeps `runs` at 0, which cell_html checks before it shows any number.
CellSummary summary_of(const Data& d, const CellRuns& runs) {
  CellSummary s;
  const std::size_t t = target_index(d, d.in.tol);
  std::vector<compare::Runtime> times;
  std::vector<double> errors;
  for (const CellRun& c : runs) {
    const long long hit = c.run->hits[t];
    times.push_back(hit >= 0 ? compare::Runtime{hit, true}
                             : compare::Runtime{c.run->evaluations, false});
    errors.push_back(c.run->tail);
    s.solved += hit >= 0;
  }
  s.runs = static_cast<int>(runs.size());
  s.ert = compare::ert(times);
  s.median_error = compare::quartiles_of(errors).median;
  return s;
}

// The keys of one stratum at --tol: a run that reached it within the common budget (the
// fewest evaluations of an unsuccessful run of either cell) by its evaluations to it, the
// others after, by their error at that budget.
Stratum stratum_keys(const Data& d, const CellRuns& without, const CellRuns& with) {
  // Follows the same rule as difference_test, but on cells that may draw on several groups, so
  // each run looks up the curve of its own group. NaN errors are left as they are, because
  // factor_test orders them itself.
  const std::size_t t = target_index(d, d.in.tol);
  std::optional<long long> common;
  for (const CellRuns* cell : {&without, &with}) {
    for (const CellRun& c : *cell) {
      if (c.run->hits[t] < 0)
        common = std::min(common.value_or(c.run->evaluations), c.run->evaluations);
    }
  }
  const auto key = [&](const CellRun& c) -> RunKey {
    const long long hit = c.run->hits[t];
    // With misses at 2000 and 1500 evaluations the common budget is 1500: a hit at 1200 gives (0,
    // 1200) and a hit at 1800 gives (1, error at 1500). When no run of either cell missed, each
    // hit counts as it is.
    if (hit >= 0 && (!common || hit <= *common)) return {0, static_cast<double>(hit)};
    return {1, error_at(*d.digest.curve(*c.group), *c.run, *common)};
  };
  Stratum s;
  for (const CellRun& c : without) s.without.push_back(key(c));
  for (const CellRun& c : with) s.with.push_back(key(c));
  return s;
}

enum class Factor { shift, rotation, moved };

// The order in which origin_verdict reports the factors.
constexpr Factor kFactors[] = {Factor::shift, Factor::rotation, Factor::moved};

// The words of each factor: its name in the files, what a marked effect is called either way,
// and what the two sides of a stratum are called.
struct FactorWords {
  const char* name;
  const char* hurts;  // the runs without the move do better
  const char* helps;  // the runs with it do better
  const char* without;
  const char* with;
};

FactorWords words_of(Factor f) {
  switch (f) {
    case Factor::shift:
      return {"shift", "drawn to the origin", "better shifted", "unshifted", "shifted"};
    case Factor::rotation:
      return {"rotation", "hurt by rotation", "better rotated", "unrotated", "rotated"};
    case Factor::moved:
      break;
  }
  // The moved factor leaves the switch by its break and gets its words here, so the function
  // returns on every path.
  return {"moved", "better on the plain function", "better moved", "plain", "moved"};
}

// A stratum of the design: the cells without and with the factor, and what the other factor
// is there ("unrotated", "rotated", "unshifted", "shifted"; empty for the moved factor).
struct StratumCells {
  Placement without, with;
  const char* other;
};

// One factor of one (algorithm, function, n): its strata, its test and its corrected p.
struct OriginEffect {
  Factor factor = Factor::shift;
  std::vector<StratumCells> strata;
  FactorTest test;
  double holm_p = 1;
  int family = 0;    // the tests Holm's correction ran over
  std::string note;  // why there is no test, when there are no strata
};

struct OriginLine {
  std::size_t a = 0;
  std::string function;
  int dim = 0;
  std::array<CellSummary, 4> cells;
  std::vector<OriginEffect> effects;  // shift and rotation, or the moved factor alone
};

// The strata of each factor that the runs have: the shift over the rotated and unrotated
// cells, the rotation over the shifted and unshifted ones; where a function's runs have
// neither one-move row, the move as a whole (shift and rotation together).
std::vector<OriginEffect> design_of(const std::string& function, const OriginSources& runs) {
  const auto has = [&](Placement p) { return !runs[p].empty(); };
  using P = Placement;
  OriginEffect shift{Factor::shift, {}, {}, 1, 0, {}};
  OriginEffect rotation{Factor::rotation, {}, {}, 1, 0, {}};
  // Instances that do not rotate leave a single stratum for the shift; the rotation stays in the
  // result with a note in place of a test, so that the table keeps its two effect columns.
  if (!rotates(function)) {
    shift.strata.push_back({P::plain, P::shifted, "unrotated"});
    rotation.note = "its instances do not rotate";
    return {shift, rotation};
  }
  if (has(P::shifted)) shift.strata.push_back({P::plain, P::shifted, "unrotated"});
  if (has(P::rotated) && has(P::both)) shift.strata.push_back({P::rotated, P::both, "rotated"});
  if (has(P::rotated)) rotation.strata.push_back({P::plain, P::rotated, "unshifted"});
  if (has(P::shifted) && has(P::both)) rotation.strata.push_back({P::shifted, P::both, "shifted"});
  // Reached with the plain and both cells alone: nothing can separate the moves then, and one
  // effect for the two together is returned. write_origin_table tells this case by the list having
  // one entry.
  if (shift.strata.empty() && rotation.strata.empty()) {
    return {{Factor::moved, {{P::plain, P::both, ""}}, {}, 1, 0, {}}};
  }
  // One factor may still lack a stratum: plain and rotated runs alone say nothing of the shift.
  // Its note then explains the gap.
  if (shift.strata.empty()) shift.note = "no runs shifted only";
  if (rotation.strata.empty()) rotation.note = "no runs rotated only";
  return {shift, rotation};
}

// Every tested (algorithm, function, n), n increasing, with Holm's correction over the
// functions of each (algorithm, n, factor).
std::vector<OriginLine> origin_lines(const Data& d) {
  std::vector<OriginLine> lines;
  for (const auto& [key, sources] : origin_sources(d)) {
    const auto& [a, f, n] = key;
    // The runs read back live for one turn of this loop. What goes into the line are summaries and
    // test results, which hold no pointers to them, so memory is bounded by one comparison at a
    // time.
    std::vector<std::shared_ptr<const std::vector<DigestRun>>> held;
    const OriginRuns runs = origin_runs(d, sources, held);
    OriginLine l{a, f, n, {}, design_of(f, sources)};
    for (const Placement p :
         {Placement::plain, Placement::shifted, Placement::rotated, Placement::both}) {
      l.cells[static_cast<std::size_t>(p)] = summary_of(d, runs[p]);
    }
    for (OriginEffect& e : l.effects) {
      std::vector<Stratum> strata;
      for (const StratumCells& s : e.strata) {
        strata.push_back(stratum_keys(d, runs[s.without], runs[s.with]));
      }
      e.test = factor_test(strata);
    }
    lines.push_back(std::move(l));
  }
  // The map's order is by algorithm and by name; the page wants dimension, then legend order, then
  // the function order of the other pages. The function is always found there, since a comparison
  // needs runs on the plain row itself.
  std::stable_sort(lines.begin(), lines.end(), [&](const OriginLine& x, const OriginLine& y) {
    const auto place = [&](const std::string& f) {
      return std::find(d.functions.begin(), d.functions.end(), f) - d.functions.begin();
    };
    return std::make_tuple(x.dim, x.a, place(x.function)) <
           std::make_tuple(y.dim, y.a, place(y.function));
  });
  // Collects pointers into `lines`, so the list must be neither sorted nor extended from here on;
  // that is why the sort comes before it.
  std::map<std::tuple<std::size_t, int, Factor>, std::vector<OriginEffect*>> families;
  for (OriginLine& l : lines) {
    for (OriginEffect& e : l.effects) {
      // Effects without a test do not count in the family, as they would make the correction
      // harsher for nothing. They keep a corrected p of 1 and a family of 0.
      if (!e.strata.empty()) families[{l.a, l.dim, e.factor}].push_back(&e);
    }
  }
  for (auto& [key, effects] : families) {
    std::vector<double> p;
    for (const OriginEffect* e : effects) p.push_back(e->test.p);
    const std::vector<double> adjusted = compare::holm_adjust(p);
    for (std::size_t i = 0; i < effects.size(); ++i) {
      effects[i]->holm_p = adjusted[i];
      effects[i]->family = static_cast<int>(effects.size());
    }
  }
  return lines;
}

// The verdict of a tested effect, in the page's words.
std::string verdict_of(const OriginEffect& e) {
  const FactorWords w = words_of(e.factor);
  // A above 0.5 means that the runs without the move win more often. The value 0.5 itself cannot
  // get here, being of negligible size, so there are just two ways to go.
  if (marked_effect(e.holm_p, e.test.a, kAlpha)) return e.test.a > 0.5 ? w.hurts : w.helps;
  // With many runs a tiny difference can still reach a small p; it is named but not marked.
  if (e.holm_p < kAlpha) return "significant but negligible";
  return "no clear effect";
}

bool marked(const OriginEffect& e) {
  return !e.strata.empty() && marked_effect(e.holm_p, e.test.a, kAlpha);
}

// A value in two significant digits, its exponent written short: 0.0019, 410, 3.4e4, 5.9e-8.
std::string short_value(double v) {
  // In this range %.2g would switch to an exponent, so the value is rounded to two digits by hand:
  // 412 has unit 10, 41.2 rounds to 41, and the text is "410". The lower bound is 99.5 because two
  // digits turn that into 100.
  if (v >= 99.5 && v < 99500) {
    const double unit = std::pow(10.0, std::floor(std::log10(v)) - 1);
    return fmt("%.0f", std::round(v / unit) * unit);
  }
  std::string t = fmt("%.2g", v);
  const std::size_t e = t.find('e');
  if (e == std::string::npos) return t;
  std::string exponent = t.substr(e + 1);
  const bool negative = exponent.front() == '-';
  exponent.erase(0, 1);
  // Drops the leading zeros of the exponent but keeps at least one digit: "1.2e+05" becomes
  // "1.2e5" and "5.9e-08" becomes "5.9e-8". The sign was taken off above, and a plus is not
  // written back.
  exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
  return t.substr(0, e) + "e" + (negative ? "-" : "") + exponent;
}

// What one stratum's figures compare: "ert" where both cells had runs reach --tol, "error"
// (the median final errors) where neither did, else "solved" (the runs each solved).
const char* compared_of(const OriginLine& l, const StratumCells& s) {
  const CellSummary& u = l.cells[static_cast<std::size_t>(s.without)];
  const CellSummary& m = l.cells[static_cast<std::size_t>(s.with)];
  if (u.solved > 0 && m.solved > 0) return "ert";
  if (u.solved == 0 && m.solved == 0) return "error";
  return "solved";
}

// Below 10 a ratio keeps three digits, as in 1.23; from there on two are enough, so 41.7 reads 42.
std::string ratio_text(double r) { return (r < 10 ? fmt("%.3g", r) : short_value(r)) + "&times;"; }

// One stratum's figures in words, as compared_of says.
std::string contrast_text(const OriginLine& l, const OriginEffect& e, const StratumCells& s) {
  const FactorWords w = words_of(e.factor);
  const CellSummary& u = l.cells[static_cast<std::size_t>(s.without)];
  const CellSummary& m = l.cells[static_cast<std::size_t>(s.with)];
  std::string text = *s.other ? std::string(s.other) + ": " : std::string();
  const std::string_view compared = compared_of(l, s);
  if (compared == "ert") {
    return text + "ERT " + count_text(u.ert) + " " + w.without + ", " + count_text(m.ert) + " " +
           w.with + " (" + ratio_text(m.ert / u.ert) + ")";
  }
  if (compared == "error") {
    text += "median final error " + short_value(u.median_error) + " " + w.without + ", " +
            short_value(m.median_error) + " " + w.with;
    // No ratio without a positive median to divide by, nor when the quotient is infinite or NaN,
    // as it is when a cell never improved; the two medians then stand alone.
    if (u.median_error > 0 && std::isfinite(m.median_error / u.median_error)) {
      text += " (" + ratio_text(m.median_error / u.median_error) + ")";
    }
    return text;
  }
  return text + "solved " + std::to_string(u.solved) + "/" + std::to_string(u.runs) + " " +
         w.without + ", " + std::to_string(m.solved) + "/" + std::to_string(m.runs) + " " + w.with;
}

// A cell of the design in the table: its solved runs and its ERT or median final error.
std::string cell_html(const CellSummary& c) {
  if (c.runs == 0) return "&ndash;";
  return std::to_string(c.solved) + "/" + std::to_string(c.runs) + "<br><small>" +
         (c.solved > 0 ? "ERT " + count_text(c.ert)
                       : "median error " + short_value(c.median_error)) +
         "</small>";
}

std::string effect_html(const OriginLine& l, const OriginEffect& e) {
  if (e.strata.empty()) return "<small>not tested: " + escaped(e.note) + "</small>";
  const std::string verdict = verdict_of(e);
  std::string html = marked(e) ? "<b>" + verdict + "</b>" : verdict;
  html += "<br><small>A = " + fmt("%.2f", e.test.a) + " (" +
          std::string(effect_magnitude(e.test.a)) + "), Holm p = " + fmt("%.2g", e.holm_p);
  for (const StratumCells& s : e.strata) html += "<br>" + contrast_text(l, e, s);
  return html + "</small>";
}

// The Origin page's opening paragraphs: the design, the test, the words.
std::string origin_intro(const Data& d) {
  std::ostringstream b;
  b << "<h1>Origin sensitivity</h1>\n"
    << legend_html(d)
    << "<p>Many test functions have their optimum at the origin, at the box's centre or on a "
       "diagonal; an algorithm drawn there looks good on them and no better elsewhere. The "
       "runs form a designed experiment per function: the <em>plain</em> function (instance "
    << d.in.plain_instance
    << "), the moved instances <em>shifted</em> only, <em>rotated</em> only (about the plain "
       "function's minimiser, which stays put) and <em>both</em>, the same instances each "
       "way. The <em>shift effect</em> compares the unshifted runs with the shifted ones, "
       "within the unrotated cells and within the rotated ones; the <em>rotation effect</em> "
       "compares the unrotated runs with the rotated ones, within the unshifted and the shifted "
       "cells. Each is van Elteren's stratified rank-sum test over those two strata, on the "
       "runs ranked as the tables rank them: a run that reached error "
    << error_text(d.in.tol)
    << " by its evaluations to it, after them the others by their error at the common "
       "budget (the runtimes where the target is reached, the fixed-budget errors where it is "
       "not). p is two-sided and Holm-corrected over the functions tested for that algorithm, n "
       "and effect. A is the probability that a run without the move beats one with it (0.5: "
       "no effect), with Vargha and Delaney's words for its size.</p>\n"
    << "<p>An algorithm is <em>drawn to the origin</em> on a function when the unshifted runs "
       "do better, and <em>hurt by rotation</em> when the unrotated runs do better, each with "
       "Holm p below "
    << kAlpha
    << " and an effect more than negligible (|A &minus; 0.5| of 0.06 or more). Where a "
       "function's runs hold no shifted-only or rotated-only runs (<code>fringe campaign "
       "--origin-check</code> makes them), the plain function is compared with its moved "
       "instances as a whole, and the page says so. An algorithm that favours no point, such as "
       "random search, also does better with the optimum at the box's centre when its errors "
       "are large beside the optimum's distance to the box's faces: read a shift effect beside "
       "random search's where it ran.</p>\n";
  return b.str();
}

// The table of one n: a row per algorithm and function, the four cells and the two effects.
void write_origin_table(std::ostream& b, const Data& d, const std::vector<OriginLine>& lines,
                        int dim) {
  b << "<h2>n = " << dim << "</h2>\n<table>\n<thead><tr><th>algorithm</th><th>function</th>"
    << "<th>plain</th><th>shifted</th><th>rotated</th><th>both</th><th>shift effect</th>"
       "<th>rotation effect</th></tr></thead>\n<tbody>\n";
  for (const OriginLine& l : lines) {
    if (l.dim != dim) continue;
    b << "<tr><td><span class=\"swatch\" style=\"background:" << colour(l.a) << "\"></span>"
      << escaped(d.in.algorithms[l.a]) << "</td><td>" << escaped(l.function) << "</td>";
    for (const CellSummary& c : l.cells) b << "<td class=\"num\">" << cell_html(c) << "</td>";
    // The design yields one effect only when shift and rotation could not be separated; the cell
    // then spans both columns so that the row keeps its width.
    if (l.effects.size() == 1) {
      b << "<td colspan=\"2\">shift and rotation together: " << effect_html(l, l.effects[0])
        << "</td>";
    } else {
      for (const OriginEffect& e : l.effects) b << "<td>" << effect_html(l, e) << "</td>";
    }
    b << "</tr>\n";
  }
  b << "</tbody></table>\n";
}

// Per algorithm, where `factor` is marked `hurts` (or the other way): "<b>ydse</b> at n = 10
// on sphere, ellipsoid (2 of 3 functions tested), at n = 20 on ...", algorithms joined by
// "; "; empty where none. Where random search ran and is drawn to the origin on one of those
// functions too, the parenthesis names them: its shift effect is the box's, not the origin's.
std::string marked_text(const Data& d, const std::vector<OriginLine>& lines, Factor factor,
                        bool hurts) {
  // `names` holds the functions marked in the wanted direction, `tested` all those that had a
  // test, so the text can say "2 of 3 functions tested".
  struct Found {
    std::vector<std::string> names, with_random;
    int tested = 0;
  };
  std::map<std::size_t, std::map<int, Found>> found;
  std::set<std::pair<std::string, int>> random_drawn;
  // Random search is recognised by the algorithm name "random" and by nothing else; under another
  // name the remark about it does not appear.
  const auto random = std::find(d.in.algorithms.begin(), d.in.algorithms.end(), "random");
  for (const OriginLine& l : lines) {
    for (const OriginEffect& e : l.effects) {
      if (e.factor != factor || e.strata.empty()) continue;
      Found& f = found[l.a][l.dim];
      ++f.tested;
      if (marked(e) && (e.test.a > 0.5) == hurts) f.names.push_back(l.function);
      // These functions are gathered over all lines before any text is made, because random search
      // may stand after the algorithm it is compared with.
      if (random != d.in.algorithms.end() && d.in.algorithms[l.a] == *random && marked(e) &&
          e.test.a > 0.5) {
        random_drawn.emplace(l.function, l.dim);
      }
    }
  }
  const auto listed = [](const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& f : names) list += (list.empty() ? "" : ", ") + escaped(f);
    return list;
  };
  std::string text;
  for (const auto& [a, per_n] : found) {
    std::string parts;
    for (const auto& [n, f] : per_n) {
      if (f.names.empty()) continue;
      std::vector<std::string> also;
      if (factor == Factor::shift && hurts && d.in.algorithms[a] != "random") {
        for (const std::string& name : f.names) {
          if (random_drawn.contains({name, n})) also.push_back(name);
        }
      }
      parts += (parts.empty() ? "" : ", ") + std::string("at n = ") + std::to_string(n) + " on " +
               listed(f.names) + " (" + std::to_string(f.names.size()) + " of " +
               std::to_string(f.tested) + (f.tested == 1 ? " function" : " functions") + " tested" +
               (also.empty() ? "" : "; random search too on " + listed(also)) + ")";
    }
    if (!parts.empty()) {
      text += (text.empty() ? "" : "; ") + std::string("<b>") + escaped(d.in.algorithms[a]) +
              "</b> " + parts;
    }
  }
  return text;
}

std::string origin_verdict(const Data& d, const std::vector<OriginLine>& lines,
                           const std::vector<std::pair<std::string, std::string>>& out) {
  // Asks marked_text for each factor in both directions and joins what is not empty into one
  // paragraph. The text is finished HTML with the names already escaped; it is shown on the origin
  // page and again on the index page.
  std::string verdict;
  for (const Factor f : kFactors) {
    const FactorWords w = words_of(f);
    for (const bool hurts : {true, false}) {
      const std::string text = marked_text(d, lines, f, hurts);
      if (text.empty()) continue;
      std::string label = hurts ? w.hurts : w.helps;
      // The cast to unsigned char is needed because toupper is undefined for negative values,
      // which a plain char may hold.
      label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
      if (f == Factor::moved) label += " (shift and rotation not separated)";
      verdict += label + ": " + text + ". ";
    }
  }
  if (verdict.empty()) {
    verdict = "No algorithm is drawn to the origin or hurt by rotation on the functions tested. ";
  }
  if (!out.empty()) {
    verdict += "Left out:";
    for (std::size_t i = 0; i < out.size(); ++i) {
      verdict += (i ? "; " : " ") + escaped(out[i].first) + " (" + escaped(out[i].second) + ")";
    }
    verdict += ".";
  }
  // Each sentence above ends in a space, which is dropped here when nothing was left out. The text
  // cannot be empty at this point, so back() is valid.
  if (verdict.back() == ' ') verdict.pop_back();
  return verdict;
}

// The effect sizes as a figure: A per function against n, the shift solid, the rotation
// dashed.
Figure origin_figure(const Data& d, const std::vector<OriginLine>& lines) {
  Figure fig;
  fig.title = "effect per function: shift (solid) and rotation (dashed)";
  fig.x = {"dimension n (coordinates)", true, d.dims.front() / 1.25, d.dims.back() * 1.25, {}};
  fig.x.ticks.assign(d.dims.begin(), d.dims.end());
  fig.y = {"A: probability that a run without the move beats one with it", false, 0, 1, {}};
  fig.note = "no function was tested";
  for (std::size_t a = 0; a < d.in.algorithms.size(); ++a) {
    Series shift, rotation;
    shift.name = rotation.name = d.in.algorithms[a];
    shift.colour = rotation.colour = colour(a);
    shift.style = rotation.style = Style::markers;
    rotation.dash = "6 3";
    shift.legend = d.in.algorithms[a] + " (shift)";
    rotation.legend = d.in.algorithms[a] + " (rotation)";
    for (const OriginLine& l : lines) {
      if (l.a != a) continue;
      for (const OriginEffect& e : l.effects) {
        // An effect without strata has no measured A. The others go to the rotation's series or,
        // for the shift and for the moves taken together, to the shift's.
        if (e.strata.empty()) continue;
        (e.factor == Factor::rotation ? rotation : shift)
            .points.push_back({static_cast<double>(l.dim), e.test.a});
      }
    }
    // One marker per function: a break between them, so that no line joins two functions.
    for (Series* s : {&shift, &rotation}) {
      std::vector<Point> apart;
      for (const Point& p : s->points) {
        // The inserted point has a NaN for y, which breaks the curve there. Three functions at n =
        // 10 thus become five points, of which three are drawn, with no line between them.
        if (!apart.empty()) apart.push_back({p.x, kNone});
        apart.push_back(p);
      }
      s->points = std::move(apart);
    }
    fig.series.push_back(std::move(shift));
    fig.series.push_back(std::move(rotation));
  }
  return fig;
}

// tables/origin.csv: a row per algorithm, function, n and effect.
std::string origin_csv(const Data& d, const std::vector<OriginLine>& lines) {
  std::ostringstream csv;
  csv << "algorithm,function,n,effect,strata,compared,a,magnitude,z,p,holm_p,family,verdict\n";
  for (const OriginLine& l : lines) {
    for (const OriginEffect& e : l.effects) {
      csv << d.in.algorithms[l.a] << ',' << l.function << ',' << l.dim << ','
          << words_of(e.factor).name << ',';
      if (e.strata.empty()) {
        // The strata column is 0 and the seven columns up to the family are empty, so the note
        // lands in the verdict column. Those commas have to follow a change of the header.
        csv << "0,,,,,,,,not tested: " << e.note << '\n';
        continue;
      }
      std::string compared;
      for (const StratumCells& s : e.strata) {
        // One word per stratum, joined by semicolons so that they stay in one CSV field:
        // "ert;solved" for two strata.
        if (!compared.empty()) compared += ';';
        compared += compared_of(l, s);
      }
      csv << e.test.strata << ',' << compared << ',' << fmt("%.6f", e.test.a) << ','
          << effect_magnitude(e.test.a) << ',' << fmt("%.6g", e.test.z) << ','
          << fmt("%.6g", e.test.p) << ',' << fmt("%.6g", e.holm_p) << ',' << e.family << ','
          << verdict_of(e) << '\n';
    }
  }
  return csv.str();
}

// `verdict` is filled for the caller, which repeats it on the index page. The lines are worked out
// once and serve the verdict, the tables, the CSV and the figure, so these agree.
std::string origin_body(Data& d, std::vector<ReportFile>& files, std::string& verdict) {
  std::ostringstream b;
  b << origin_intro(d);
  const std::vector<OriginLine> lines = origin_lines(d);
  const auto out = left_out(d);
  verdict = origin_verdict(d, lines, out);
  b << "<p class=\"verdict\">" << verdict << "</p>\n";
  for (const int dim : d.dims) {
    if (std::any_of(lines.begin(), lines.end(), [&](const OriginLine& l) { return l.dim == dim; }))
      write_origin_table(b, d, lines, dim);
  }
  b << "<p>Every row also in <a href=\"tables/origin.csv\">CSV</a>.</p>\n";
  files.push_back({"tables/origin.csv", origin_csv(d, lines)});
  b << figure_html(files, "origin", origin_figure(d, lines),
                   "A for each function tested, per algorithm and n: the shift effect (solid) and "
                   "the rotation effect (dashed); 0.5 is no effect, above it the move hurts. " +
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

// ---- The sweep: how each swept value does, per n and function group ----

// One line of a sensitivity figure: the algorithm and the other swept values held, and for
// each value of the axis the algorithm (index) that ran it.
struct SweepLine {
  std::string name;                                    // "ydse", "ydse, L = 2"
  std::vector<std::pair<double, std::size_t>> points;  // axis value, algorithm; by value
};

// The swept parameters in the order the algorithms name them, and for each its lines. Empty
// when no algorithm is a sweep point.
std::vector<std::pair<std::string, std::vector<SweepLine>>> sweep_axes(const Data& d) {
  // One entry per algorithm, empty for a name that is no sweep point, so that the index into this
  // list is also the algorithm's index.
  std::vector<std::optional<experiment::SweepPoint>> points;
  for (const std::string& name : d.in.algorithms) {
    try {
      points.push_back(experiment::sweep_point(name));
    } catch (const std::invalid_argument&) {
      points.emplace_back();  // a name like any other
    }
  }
  std::vector<std::pair<std::string, std::vector<SweepLine>>> axes;
  for (const auto& point : points) {
    if (!point) continue;
    for (const auto& swept : point->values) {
      const std::string& parameter = swept.first;
      const auto known = std::find_if(axes.begin(), axes.end(),
                                      [&](const auto& axis) { return axis.first == parameter; });
      if (known == axes.end()) axes.push_back({parameter, {}});
    }
  }
  // For each parameter the algorithms are split into lines by everything else in their names.
  // Sweeping np over 20 and 40 and L over 1 and 2 gives four algorithms: the axis np has the lines
  // "ydse, L = 1" and "ydse, L = 2" with two points each, and the axis L has two lines named by
  // np.
  for (auto& [parameter, lines] : axes) {
    for (std::size_t a = 0; a < points.size(); ++a) {
      if (!points[a]) continue;
      std::string line = points[a]->algorithm;
      std::optional<double> at;
      for (const auto& [p, value] : points[a]->values) {
        if (p == parameter) {
          at = parse_finite_real(value);  // checked when the name was read
        } else {
          line += ", " + p + " = " + value;
        }
      }
      // This sweep point does not vary the parameter at hand, so it has no place on this axis.
      if (!at) continue;
      auto found = std::find_if(lines.begin(), lines.end(),
                                [&](const SweepLine& l) { return l.name == line; });
      if (found == lines.end()) found = lines.insert(lines.end(), {line, {}});
      found->points.emplace_back(*at, a);
    }
    // The algorithms may come in any order; the markers are joined in list order, so the points
    // have to run from left to right.
    for (SweepLine& l : lines) std::sort(l.points.begin(), l.points.end());
  }
  return axes;
}

// What one algorithm reached on `problems`: the fraction of (run, table target) pairs, and
// the ERT to the final (smallest) target pooled over them: every run's evaluations to that
// target, or all it made where it missed, over the runs that reached it.
struct SweepCell {
  double solved = kNone;
  double ert = kInf;
};

SweepCell sweep_cell(const Data& d, std::size_t a,
                     const std::vector<std::pair<std::string, int>>& problems) {
  const std::size_t targets = d.table_targets.size();
  // The table targets run from largest to smallest, so the last one is the hardest.
  const std::size_t last = targets - 1;
  long long pairs = 0, reached = 0, successes = 0;
  double evaluations = 0;
  for (const auto& [f, n] : problems) {
    const std::shared_ptr<const std::vector<DigestRun>> runs = d.digest.runs(runs_of(d, a, f, n));
    for (const DigestRun& r : *runs) {
      for (std::size_t t = 0; t < targets; ++t) reached += r.hits[t] >= 0 ? 1 : 0;
      pairs += static_cast<long long>(targets);
      successes += r.hits[last] >= 0 ? 1 : 0;
      // Hits at 300 and 500 and a miss after 1000 evaluations sum to 1800; over 2 successes that
      // is an ERT of 900. The cost of the miss is spread over the runs that succeeded.
      evaluations += static_cast<double>(r.hits[last] >= 0 ? r.hits[last] : r.evaluations);
    }
  }
  SweepCell c;
  // Without runs the fraction stays NaN, which leaves a gap in the figure and a dash in the table,
  // and so differs from runs that reached nothing, which give 0.
  if (pairs > 0) c.solved = static_cast<double>(reached) / static_cast<double>(pairs);
  if (successes > 0) c.ert = evaluations / static_cast<double>(successes);
  return c;
}

std::string sensitivity_body(Data& d, std::vector<ReportFile>& files) {
  const auto axes = sweep_axes(d);
  std::ostringstream b;
  b << "<h1>Sensitivity to the swept settings</h1>\n"
    << "<p>Each point of the sweep ran as an algorithm of its own, named by its values "
       "(<code>ydse@np_20</code>: ydse with np = 20). Against each swept value: the fraction "
       "of (run, target) pairs reached over the table's "
    << d.table_targets.size() << " targets (errors";
  for (const double t : d.table_targets) b << ' ' << error_text(t);
  b << "), and the ERT to the final target " << error_text(d.table_targets.back())
    << ", pooled over the functions of the group: the evaluations of all runs (to that target, "
       "or all they made) over the runs that reached it. A line joins the values of one "
       "algorithm with the other swept values held; no point where no run reached the "
       "target.</p>\n";
  for (const auto& [parameter, lines] : axes) {
    std::vector<double> ticks;
    for (const SweepLine& l : lines) {
      for (const auto& [x, a] : l.points) ticks.push_back(x);
    }
    std::sort(ticks.begin(), ticks.end());
    ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
    // Logarithmic from a factor of ten upwards, and only with positive values: 5 to 50 qualifies,
    // 10 to 40 does not. Testing the first tick before the division also keeps a 0 out of the
    // denominator.
    const bool log_x = ticks.front() > 0 && ticks.back() / ticks.front() >= 10;
    const double span = ticks.back() - ticks.front();
    // Linear axes get 8 percent of their span on each side: 10 to 40 becomes 7.6 to 42.4. A single
    // value has no span and would give an axis of zero width, so 20 gets a margin of 2 and small
    // values at least 1.
    const double pad = span > 0 ? span * 0.08 : std::max(1.0, std::fabs(ticks.front()) * 0.1);
    const Axis x_axis =
        log_x ? Axis{parameter, true, ticks.front() / 1.25, ticks.back() * 1.25, ticks}
              : Axis{parameter, false, ticks.front() - pad, ticks.back() + pad, ticks};
    b << "<h2>" << escaped(parameter) << "</h2>\n";
    // The rows are gathered while the figures are drawn, so that each cell is worked out once for
    // both. The table follows after the figures of every dimension.
    std::ostringstream table;
    table << "<table>\n<thead><tr><th>n</th><th>functions</th><th>algorithm</th><th>"
          << escaped(parameter) << "</th><th>solved</th><th>ERT to "
          << error_text(d.table_targets.back()) << "</th></tr></thead>\n<tbody>\n";
    for (const int dim : d.dims) {
      std::vector<std::string> groups{""};  // "": every function
      for (const auto& [f, n] : problems_at(d, dim)) {
        const std::string g = function_group(f);
        if (std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(g);
      }
      // Two entries are the empty name and a single group, whose figures would show the same
      // functions twice.
      if (groups.size() == 2) groups.pop_back();  // one group: all functions are it
      b << "<h3>n = " << dim << "</h3>\n<div class=\"row\">\n";
      for (const std::string& g : groups) {
        formats::check_stop(d.stop);
        const auto problems = problems_at(d, dim, g);
        const std::string what = g.empty() ? "all functions" : g + " functions";
        std::string slug = g.empty() ? "all" : g;
        std::replace(slug.begin(), slug.end(), ' ', '-');
        Figure solved, ert;
        solved.title = what + ", n = " + std::to_string(dim);
        ert.title = solved.title;
        solved.x = ert.x = x_axis;
        solved.y = {"fraction of (run, target) pairs reached", false, 0, 1, {}};
        const std::string ert_label = "ERT to " + error_text(d.table_targets.back());
        ert.y = {ert_label + " (evaluations)", true, kNone, kNone, {}};
        ert.note = "no run reached the final target";
        for (std::size_t l = 0; l < lines.size(); ++l) {
          Series s, e;
          s.name = e.name = lines[l].name;
          // Coloured by the line's place and not by the algorithm's, because one line joins
          // several algorithms. The colours of this page are therefore independent of the legend
          // on the others.
          s.colour = e.colour = colour(l);
          s.style = e.style = Style::markers;
          for (const auto& [x, a] : lines[l].points) {
            const SweepCell c = sweep_cell(d, a, problems);
            s.points.push_back({x, c.solved});
            // A missing ERT becomes NaN, which breaks the line at this value; the table row still
            // states it as "inf".
            e.points.push_back({x, std::isfinite(c.ert) ? c.ert : kNone});
            table << "<tr><td>" << dim << "</td><td>" << escaped(what) << "</td><td>"
                  << escaped(lines[l].name) << "</td><td>" << escaped(experiment::shortest_text(x))
                  << "</td><td>" << (std::isnan(c.solved) ? std::string("-") : percent(c.solved))
                  << "</td><td>" << count_text(c.ert) << "</td></tr>\n";
          }
          solved.series.push_back(std::move(s));
          ert.series.push_back(std::move(e));
        }
        const std::string name = "sweep-" + parameter + "-n" + std::to_string(dim) + "-" + slug;
        const std::string tail = caption_tail(d, problems);
        b << figure_html(files, name + "-solved", solved,
                         "Fraction of (run, target) pairs reached against " + escaped(parameter) +
                             ", " + escaped(what) + ", n = " + std::to_string(dim) + ". " + tail)
          << figure_html(files, name + "-ert", ert,
                         "ERT to error " + error_text(d.table_targets.back()) + " against " +
                             escaped(parameter) + ", " + escaped(what) +
                             ", n = " + std::to_string(dim) + ". " + tail);
      }
      b << "</div>\n";
    }
    table << "</tbody></table>\n";
    b << table.str();
  }
  return b.str();
}

// `pages` must be complete when this is called, since the navigation bar lists them all. The title
// is escaped here and the body goes in as finished HTML.
std::string html_page(const std::vector<Page>& pages, const Page& page) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
         escaped(page.title) +
         " - fringe report</title>\n<link rel=\"icon\" href=\"data:,\">\n"
         "<link rel=\"stylesheet\" href=\"style.css\">\n</head>\n<body>\n" +
         nav(pages, page.file) + "<main>\n" + page.body + "</main>\n</body>\n</html>\n";
}

}  // namespace

std::string function_group(const std::string& function) {
  // shifted_NAME and rotated_NAME are NAME's.
  if (const ProblemRow* row = lookup_problem_row(function); row != nullptr && row->plain) {
    return function_group(std::string(row->plain->name));
  }
  // COCO's suite defines its five groups.
  if (const BbobFunction* f = lookup_bbob(function)) return std::string(bbob_group_name(f->group));
  // Goes by the shape of the name: U or M, then F or V, then an underscore and at least one more
  // character. It comes after the two lookups, so a row they know is not judged by its letters.
  if (function.size() > 3 && function[2] == '_' && (function[1] == 'F' || function[1] == 'V')) {
    if (function[0] == 'U') return "unimodal";
    if (function[0] == 'M') return "multimodal";
  }
  return "scalable suite";
}

double difference_p(std::span<const compare::RunEntry* const> a,
                    std::span<const compare::RunEntry* const> b, double error) {
  // The comparison's test takes the entries themselves and not pointers, so the runs are copied
  // with their traces. The pointers must not be null.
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
  // Works with logarithms of factorials, because the factorials themselves leave the range of a
  // double beyond 170!, while their quotients do not.
  const auto log_choose = [](int x, int y) {
    return std::lgamma(x + 1.0) - std::lgamma(y + 1.0) - std::lgamma(x - y + 1.0);
  };
  const auto probability = [&](int k) {
    return std::exp(log_choose(n, k) + log_choose(m, total - k) - log_choose(all, total));
  };
  const double observed = probability(a);
  double p = 0;
  // The first sample can hold no more successes than it has runs, and the second has to take up
  // the rest, which gives both bounds. For 3 of 3 against 0 of 3, k runs from 0 to 3; the tables
  // at k = 0 and k = 3 have probability 1/20 each, so p = 0.1.
  for (int k = std::max(0, total - m); k <= std::min(total, n); ++k) {
    const double q = probability(k);
    // Tables that are equally likely by symmetry may differ in their last bits; the small slack
    // counts them with the observed one.
    if (q <= observed * (1 + 1e-7)) p += q;
  }
  return std::min(1.0, p);
}

ReportDigest::ReportDigest(std::vector<std::string> algorithms, std::vector<double> ladder,
                           double tol)
    : algorithms_(std::move(algorithms)), ladder_(std::move(ladder)) {
  // The runs stop at tol: a target below it would count the runs that jumped past it.
  table_targets_ = {tol};
  // With tol = 1e-8 the targets are 10, 0.1, 1e-4 and 1e-8; with tol = 0.1 they are 10 and 0.1.
  // There are never more than four, which is the size of DigestRun::hits.
  for (const double t : {10.0, 1e-1, 1e-4}) {
    if (t > tol) table_targets_.push_back(t);
  }
  std::sort(table_targets_.begin(), table_targets_.end(), std::greater<>());
  table_targets_.erase(std::unique(table_targets_.begin(), table_targets_.end()),
                       table_targets_.end());
  // Both lists are copied here value for value, so add() can later find each of their errors again
  // by exact comparison. Sorting from largest to smallest is what lets it meet the targets in
  // order along a trace.
  targets_ = ladder_;
  for (const double t : table_targets_) {
    if (std::find(targets_.begin(), targets_.end(), t) == targets_.end()) targets_.push_back(t);
  }
  std::sort(targets_.begin(), targets_.end(), std::greater<>());
  groups_.resize(algorithms_.size());
}

std::shared_ptr<const std::vector<double>> ReportDigest::curve(const DigestGroup& group) const {
  // An empty vector and not a null pointer, so that callers can loop over the result without a
  // test.
  if (group.curve_id == DigestGroup::kNoCurve) return std::make_shared<std::vector<double>>();
  return curves_->values(group.curve_id);
}

std::shared_ptr<const std::vector<DigestRun>> ReportDigest::runs(const DigestGroup& group) const {
  if (group.runs_id == DigestGroup::kNoCurve) return std::make_shared<std::vector<DigestRun>>();
  return runs_->values(group.runs_id);
}

// Appending keeps the indices of the algorithms already there, and with them their groups and
// colours. The list of names and the list of groups must always have the same length.
void ReportDigest::add_algorithm(std::string name) {
  algorithms_.push_back(std::move(name));
  groups_.resize(algorithms_.size());
}

void ReportDigest::add(const compare::RunEntry& r, long long order) {
  const auto a = static_cast<std::size_t>(
      std::find(algorithms_.begin(), algorithms_.end(), r.algorithm()) - algorithms_.begin());
  // A run of an unknown algorithm leaves before anything is counted, so size() covers just the
  // runs that were kept.
  if (a >= algorithms_.size()) return;
  ++size_;
  DigestGroup& g = groups_[a][{r.function(), r.dim()}];
  // The first run of a group opens its two stores. g.runs is raised at the very end of this
  // function, so the test holds once per group; the ids must exist before the appends below.
  if (g.runs == 0) {
    g.function_id = r.function_id();
    g.curve_id = curves_->add_curve();
    g.runs_id = runs_->add_curve();
  }
  g.instances.insert(r.instance());
  g.budget = std::max(g.budget, r.budget());
  DigestRun run;
  run.order = order;
  run.instance = r.instance();
  run.evaluations = r.evaluations;
  const std::vector<Improvement>& trace = r.trace;
  // The trace holds strict improvements, evaluations increasing: one pass finds the first
  // hit of every target, largest first.
  std::vector<long long> hit(targets_.size(), -1);
  std::size_t t = 0;
  for (const Improvement& step : trace) {
    // A loop and not a single test, because one improvement can pass several targets. With targets
    // 10, 1 and 0.1, an error of 0.5 at evaluation 7 marks the first two as hit at 7, and the
    // third waits for a later step.
    while (t < targets_.size() && step.best - r.known_minimum() <= targets_[t]) {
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
    const double x = static_cast<double>(h) / r.dim();
    // The key numbers the bins of 1/50 decade: 200 evaluations at n = 10 give x = 20, and floor(50
    // * 1.301) = 65. Only the count and the largest x of a bin are kept, so the map is limited by
    // the range of x and not by the number of runs.
    auto& [count, last] = g.ecdf.try_emplace(std::floor(std::log10(x) * 50), 0, x).first->second;
    ++count;
    last = std::max(last, x);
    // A target met at 0 evaluations still counts in its bin, but it may not set the start of a
    // logarithmic axis.
    if (h > 0) g.first = std::min(g.first, x);
  }
  run.trace_end = trace.empty() ? 0 : trace.back().evaluation;
  run.tail = trace.empty() ? kInf : trace.back().best - r.known_minimum();
  // The group's curve so far belongs to earlier runs, so its size is where this one begins. It has
  // to be read before the appends below.
  run.curve = curves_->size(g.curve_id);
  double best = kInf;
  std::size_t j = 0;
  // Samples the best error at each grid point before the last improvement; j only moves forward,
  // so the trace is passed once. With improvements at evaluations 1 and 4, the points 1, 1, 2, 2,
  // 3, 3 get the first error and the tail covers 4 onwards. A point before the first improvement
  // gets infinity.
  for (int i = 0; formats::curve_grid(i) < run.trace_end; ++i) {
    for (; j < trace.size() && trace[j].evaluation <= formats::curve_grid(i); ++j)
      best = trace[j].best - r.known_minimum();
    curves_->append(g.curve_id, best);
  }
  runs_->append(g.runs_id, run);
  ++g.runs;
}

std::vector<ReportFile> report_files(const ReportInput& input) {
  // The digest numbers the runs in the order of input.runs, which settles their order in the
  // report.
  ReportDigest digest(input.algorithms, input.ladder, input.tol);
  for (const compare::RunEntry& r : input.runs) digest.add(r);
  return report_files(input, digest);
}

std::vector<ReportFile> report_files(const ReportInput& input, const ReportDigest& runs,
                                     const formats::StopCheck& stop) {
  Data d = index_data(input, runs);
  // Set before any page is made, as the body functions read the stop from here and not from the
  // argument.
  d.stop = stop;
  std::vector<ReportFile> files;
  std::vector<Page> pages{{"index.html", "Overview", ""},
                          {"scaling.html", "Scaling", ""},
                          {"functions.html", "Functions", ""},
                          {"tables.html", "Tables", ""}};
  const bool origin = has_origin_pairs(d);
  if (origin) pages.push_back({"origin.html", "Origin", ""});
  // The origin page is made ahead of the others because the index page quotes its verdict. It is
  // pages[4], the first after the four fixed ones, so a new fixed page would shift that index.
  std::string verdict;
  if (origin) pages[4].body = origin_body(d, files, verdict);
  // The data hold a sweep: its page, after the others.
  if (!sweep_axes(d).empty()) {
    pages.push_back({"sensitivity.html", "Sensitivity", sensitivity_body(d, files)});
    formats::check_stop(stop);
  }
  // What the index page says ahead of its figures: the algorithms, functions, dimensions, budgets,
  // the success error and the sources. Names, sources and notes come from the input and are
  // escaped; the verdict is HTML already.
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
  for (const std::string& note : input.notes) head << "<p>" << escaped(note) << "</p>\n";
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
  // The shells are written once the list of pages is final, since each carries a link to the
  // others.
  for (const Page& p : pages) files.push_back({p.file, html_page(pages, p)});
  return files;
}

void write_report(const ReportInput& input, const std::string& destination) {
  // Asked before the digest is built, so that an unusable destination is reported before the work
  // and not after it. The overload called below asks again, because it can also be called
  // directly.
  check_destination(destination);
  ReportDigest digest(input.algorithms, input.ladder, input.tol);
  for (const compare::RunEntry& r : input.runs) digest.add(r);
  write_report(input, digest, destination);
}

void write_report(const ReportInput& input, const ReportDigest& runs,
                  const std::string& destination, const formats::StopCheck& stop) {
  check_destination(destination);
  // The whole report is made in memory before the staging folder is opened, so a stop or an error
  // while the figures are drawn has written nothing of it yet. commit() has to come last, after
  // every file is written.
  const std::vector<ReportFile> files = report_files(input, runs, stop);
  StagedFolder folder(destination, stop);
  for (const ReportFile& f : files) folder.write(f.path, f.content);
  folder.commit();
}

}  // namespace fringe::report
