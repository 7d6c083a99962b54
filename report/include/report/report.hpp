// `fringe report`: a static folder of HTML pages, SVG figures and tables (HTML, LaTeX
// booktabs, CSV) over the runs of one or several algorithms, viewable offline. Pages:
//   index.html     runtime ECDFs per dimension over all functions, and per function group
//   scaling.html   ERT against dimension per function, a few targets, confidence intervals
//   functions.html per function: convergence (median, quartiles) and ECDF per dimension
//   tables.html    ERT with COCO's dispersion and intervals, success rates, best in bold, marks
//   origin.html    when the runs hold the plain function and moved instances of it: per
//                  function, the shift and the rotation apart (origin_check.hpp)
// An algorithm has one colour on every page (its place in `algorithms`).
#pragma once

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "compare/reference.hpp"
#include "compare/statistics.hpp"
#include "formats/staging.hpp"
#include "report/curve_store.hpp"
#include "report/layer.hpp"

namespace fringe::report {

// One run as the pages need it, without its trace (about a hundred bytes and its curve).
struct DigestRun {
  long long order = 0;  // its place among its group's runs
  int instance = 0;
  long long evaluations = 0;  // all the run used
  long long trace_end = 0;    // evaluations at its last improvement; 0: none
  double tail = 0;            // its error from trace_end on; +inf without an improvement
  std::vector<long long>::size_type curve = 0;  // where its errors begin in the group's curve
  std::array<long long, 4> hits{};              // evaluations to each table target; -1: not reached
};

// The runs of one (algorithm, function, n), instances pooled.
struct DigestGroup {
  int function_id = 0;
  long long budget = 0;     // the largest budget of its runs
  std::size_t runs = 0;     // its runs, in the digest's store (ReportDigest::runs) by order
  std::set<int> instances;  // of its runs
  // Its curve in the digest's store (ReportDigest::curve): per run, its errors after
  // round(10^(i/10)) evaluations, i = 0, 1, ... while that is below its trace_end (from then
  // on its error is its tail). kNoCurve for a group without runs.
  static constexpr std::size_t kNoCurve = static_cast<std::size_t>(-1);
  std::size_t curve_id = kNoCurve;
  std::size_t runs_id = kNoCurve;
  // The runtime ECDF's steps over the ladder: per 1/50 decade of evaluations / n (the key
  // floor(50 log10(x))), the (run, target) pairs reached in it and the largest x among them.
  std::map<double, std::pair<long long, double>> ecdf;
  double first = std::numeric_limits<double>::infinity();  // smallest positive x reached
};

// What the pages keep of the runs, added one at a time: the ECDFs counted per group, and the
// group's instances; each run's DigestRun and its curve wait on disk (curve_store.hpp), read
// back a group at a time, so memory does not grow with the runs; no traces.
class ReportDigest {
 public:
  // `algorithms` in legend order (runs of others are left out), the ladder largest first,
  // `tol` the success error (one of the tables' targets).
  ReportDigest(std::vector<std::string> algorithms, std::vector<double> ladder, double tol);
  // Keeps what the pages need of `run` (its curve written out to the store: std::runtime_error
  // "the spill file in FOLDER: reason" when that fails, a full disk). `order`: its place among the
  // runs of its (algorithm, function, n); without one, the order they are added in.
  void add(const compare::RunEntry& run, long long order);
  void add(const compare::RunEntry& run) { add(run, next_++); }
  // One more algorithm, last in the legend.
  void add_algorithm(std::string name);
  const std::vector<double>& targets() const { return targets_; }  // ladder and tables', desc
  // 10, 1e-1, 1e-4 and tol, none below tol, largest first.
  const std::vector<double>& table_targets() const { return table_targets_; }
  // [algorithm][(function, n)]
  const std::vector<std::map<std::pair<std::string, int>, DigestGroup>>& groups() const {
    return groups_;
  }
  std::size_t size() const { return size_; }  // the runs added
  // The errors of `group`'s curve (DigestRun::curve is where a run's begin); empty for a
  // group without runs. Throws std::runtime_error when the store does not read back.
  std::shared_ptr<const std::vector<double>> curve(const DigestGroup& group) const;
  // `group`'s runs, by order (those of one order in the order added); empty for a group
  // without runs. Throws std::runtime_error when the store does not read back.
  std::shared_ptr<const std::vector<DigestRun>> runs(const DigestGroup& group) const;

 private:
  std::vector<std::string> algorithms_;
  std::vector<double> ladder_, targets_, table_targets_;
  std::vector<std::map<std::pair<std::string, int>, DigestGroup>> groups_;
  std::unique_ptr<CurveStore> curves_ = std::make_unique<CurveStore>();
  std::unique_ptr<SpilledValues<DigestRun>> runs_ =
      std::make_unique<SpilledValues<DigestRun>>(4 * 1024, [](std::vector<DigestRun>& runs) {
        std::stable_sort(runs.begin(), runs.end(),
                         [](const DigestRun& x, const DigestRun& y) { return x.order < y.order; });
      });
  long long next_ = 0;
  std::size_t size_ = 0;
};

// Everything a report shows; the caller owns it.
struct ReportInput {
  std::vector<std::string> algorithms;  // legend order
  std::vector<compare::RunEntry> runs;  // any order; or none, and a ReportDigest beside
  std::vector<double> ladder;           // errors, largest first (the ECDFs' targets)
  double tol = 1e-8;                    // success: error <= tol
  long long budget = 0;                 // evaluations per run
  // Where a (function, n) had another budget (one per coordinate, say): its own.
  std::map<std::pair<std::string, int>, long long> budgets;
  int runs_per_problem = 0;          // independent runs per (function, n, instance)
  int plain_instance = 0;            // the runs' instance id of the unmoved function
  std::vector<std::string> sources;  // the files read, for the index page
  // The field's reference line (compare::best_of at every error of the digest's targets()):
  // drawn dashed in black in every runtime ECDF and given a column in every table, in no
  // test; none when null. The caller keeps it.
  const compare::Reference* reference = nullptr;
  // Lines the index page states under the sources: what differs between the sets read.
  std::vector<std::string> notes;
};

// The files of the report, by relative path ("index.html", "fig/ecdf-n10.svg", ...), in
// the order they are made. Deterministic: the same input gives the same bytes.
struct ReportFile {
  std::string path;
  std::string content;
};
// `stop` is looked at before each figure and each ERT is worked out: once it says so,
// formats::OutputStopped is thrown.
std::vector<ReportFile> report_files(const ReportInput& input, const ReportDigest& runs,
                                     const formats::StopCheck& stop = {});
// The same, with the runs of input.runs.
std::vector<ReportFile> report_files(const ReportInput& input);

// report_files written to `destination` whole (folder.hpp): throws Refused for a
// destination that is not a new name or a previous report, std::runtime_error for a failed
// write, formats::OutputStopped once `stop` says so (before each figure, each ERT worked
// out and each file written); then nothing is left in place of the destination, and no
// staging folder.
void write_report(const ReportInput& input, const ReportDigest& runs,
                  const std::string& destination, const formats::StopCheck& stop = {});
void write_report(const ReportInput& input, const std::string& destination);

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
