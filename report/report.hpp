// `fringe report`: a static folder of HTML pages, SVG figures and tables (HTML, LaTeX
// booktabs, CSV) over the runs of one or several algorithms, viewable offline. Pages:
//   index.html     runtime ECDFs per dimension over all functions, and per function group
//   scaling.html   ERT against dimension per function, a few targets, bootstrap intervals
//   functions.html per function: convergence (median, quartiles) and ECDF per dimension
//   tables.html    ERT and success rates with intervals, best in bold, significance marks
//   origin.html    when the runs hold the plain function and moved instances of it
// An algorithm has one colour on every page (its place in `algorithms`).
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "compare/statistics.hpp"

namespace fringe::report {

// Everything a report shows; the caller owns it.
struct ReportInput {
  std::vector<std::string> algorithms;  // legend order
  std::vector<compare::RunEntry> runs;  // any order
  std::vector<double> ladder;           // errors, largest first (the ECDFs' targets)
  double tol = 1e-8;                    // success: error <= tol
  long long budget = 0;                 // evaluations per run
  // Where a (function, n) had another budget (one per coordinate, say): its own.
  std::map<std::pair<std::string, int>, long long> budgets;
  int runs_per_problem = 0;          // independent runs per (function, n, instance)
  int plain_instance = 0;            // the runs' instance id of the unmoved function
  std::vector<std::string> sources;  // the files read, for the index page
};

// The files of the report, by relative path ("index.html", "fig/ecdf-n10.svg", ...), in
// the order they are made. Deterministic: the same input gives the same bytes.
struct ReportFile {
  std::string path;
  std::string content;
};
std::vector<ReportFile> report_files(const ReportInput& input);

// report_files written to `destination` whole (folder.hpp): throws Refused for a
// destination that is not a new name or a previous report, std::runtime_error for a failed
// write (then nothing is left in place of the destination).
void write_report(const ReportInput& input, const std::string& destination);

// Evaluation counts at which convergence curves are drawn: 1, then ten a decade (rounded,
// repeats dropped) below `last`, then `last` (at least 1).
std::vector<long long> curve_points(long long last);

// The function group a row belongs to, by its name: COCO's group for a bbob function
// ("separable", ... "multi-modal with weak global structure"), "unimodal" for the
// catalogue's U rows, "multimodal" for its M rows, "scalable suite" for the others.
std::string function_group(const std::string& function);

// The p-value of the difference between two algorithms' runs at one target: the report's
// only significance test, the comparison's (compare::runtime_test: Mann-Whitney U on
// runtimes, unsuccessful runs ranked after by their error at the common budget).
double difference_p(std::span<const compare::RunEntry* const> a,
                    std::span<const compare::RunEntry* const> b, double error);

// Fisher's exact test, two-sided, on the 2x2 table (a successes of n, b successes of m):
// the sum of the probabilities of all tables with the same margins no more likely than
// this one.
double fisher_exact(int a, int n, int b, int m);

}  // namespace fringe::report
