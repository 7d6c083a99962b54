#include "compare/table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

namespace fringe::compare {

namespace {

std::string number(double value) {
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

// Rows of cells as lines of aligned columns: each column as wide as its widest cell and
// two spaces, or its width in `least` where that is more (the last column is not padded),
// so no cell ever runs into the next.
class Columns {
 public:
  explicit Columns(std::vector<std::size_t> least) : widths_(std::move(least)) {}
  void add(std::vector<std::string> cells) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (c >= widths_.size()) widths_.push_back(0);
      widths_[c] = std::max(widths_[c], cells[c].size() + 2);
    }
    rows_.push_back(std::move(cells));
  }
  void write(std::ostream& out) const {
    for (const std::vector<std::string>& cells : rows_) {
      for (std::size_t c = 0; c < cells.size(); ++c) {
        out << cells[c];
        if (c + 1 < cells.size()) out << std::string(widths_[c] - cells[c].size(), ' ');
      }
      out << '\n';
    }
  }

 private:
  std::vector<std::size_t> widths_;
  std::vector<std::vector<std::string>> rows_;
};

struct Group {
  int function_id;
  int dim;
  std::string function;
  std::map<std::string, std::vector<RunEntry>> by_algorithm;
};

}  // namespace

std::string comparison_table(std::span<const RunEntry> runs, const TableOptions& options) {
  std::vector<std::string> algorithms;
  std::map<std::pair<int, int>, Group> groups;
  for (const RunEntry& run : runs) {
    if (std::find(algorithms.begin(), algorithms.end(), run.algorithm) == algorithms.end()) {
      algorithms.push_back(run.algorithm);
    }
    Group& group = groups
                       .try_emplace({run.function_id, run.dim},
                                    Group{run.function_id, run.dim, run.function, {}})
                       .first->second;
    group.by_algorithm[run.algorithm].push_back(run);
  }

  std::ostringstream out;
  Columns table({14, 5, 21, 11, 6, 32});  // at least the widths the table always had
  table.add({"function", "dim", "algorithm", "instances", "runs", "ERT [interval]",
             "success [interval]"});
  for (const auto& [key, group] : groups) {
    for (const std::string& algorithm : algorithms) {
      const auto found = group.by_algorithm.find(algorithm);
      if (found == group.by_algorithm.end()) continue;
      const std::vector<Runtime> times = runtimes(found->second, options.target_error);
      const ErtEstimate e =
          ert_with_interval(times, options.resamples, options.seed, options.level);
      const Interval w = wilson_interval(e.successes, e.runs, options.level);
      std::set<int> instances;
      for (const RunEntry& run : found->second) instances.insert(run.instance);
      table.add(
          {group.function, std::to_string(group.dim), algorithm, std::to_string(instances.size()),
           std::to_string(e.runs),
           number(e.ert) + " [" + number(e.interval.lower) + ", " + number(e.interval.upper) + "]",
           std::to_string(e.successes) + "/" + std::to_string(e.runs) + " = " +
               number(static_cast<double>(e.successes) / e.runs) + " [" + number(w.lower) + ", " +
               number(w.upper) + "]"});
    }
  }
  table.write(out);

  // Every pair of algorithms: one test per function they share, Holm across those.
  bool any_pair = false;
  Columns verdicts({14, 5, 30, 13, 15, 20});
  for (std::size_t i = 0; i < algorithms.size(); ++i) {
    for (std::size_t j = i + 1; j < algorithms.size(); ++j) {
      std::vector<const Group*> shared;
      std::vector<MannWhitney> tests;
      for (const auto& [key, group] : groups) {
        const auto a = group.by_algorithm.find(algorithms[i]);
        const auto b = group.by_algorithm.find(algorithms[j]);
        if (a == group.by_algorithm.end() || b == group.by_algorithm.end()) continue;
        std::vector<double> ea, eb;
        for (const RunEntry& r : a->second) ea.push_back(final_error(r));
        for (const RunEntry& r : b->second) eb.push_back(final_error(r));
        shared.push_back(&group);
        tests.push_back(mann_whitney_u(ea, eb));
      }
      if (shared.empty()) continue;
      if (!any_pair) {
        out << "\nMann-Whitney U on final errors, two-sided, Holm's correction across functions"
            << " per pair (alpha " << number(options.alpha) << "):\n";
        any_pair = true;
      }
      std::vector<double> p;
      for (const MannWhitney& t : tests) p.push_back(t.p);
      const std::vector<double> adjusted = holm_adjust(p);
      for (std::size_t k = 0; k < shared.size(); ++k) {
        const Group& group = *shared[k];
        const double n1 = static_cast<double>(group.by_algorithm.at(algorithms[i]).size());
        const double n2 = static_cast<double>(group.by_algorithm.at(algorithms[j]).size());
        std::string verdict = "no significant difference";
        if (adjusted[k] < options.alpha) {
          verdict = (tests[k].u < n1 * n2 / 2 ? algorithms[i] : algorithms[j]) + " better";
        }
        verdicts.add({group.function, std::to_string(group.dim),
                      algorithms[i] + " vs " + algorithms[j], "U = " + number(tests[k].u),
                      "p = " + number(p[k]), "Holm p = " + number(adjusted[k]), verdict});
      }
    }
  }
  verdicts.write(out);
  out << "\nERT at error " << number(options.target_error) << "; intervals "
      << number(options.level * 100) << "%: ERT by percentile bootstrap (" << options.resamples
      << " resamples, seed " << options.seed << "), success rate by Wilson's score interval.\n";
  return out.str();
}

std::string fixed_budget_table(std::span<const RunEntry> runs) {
  std::vector<std::string> algorithms;
  std::map<std::tuple<int, int, std::string>, std::vector<const RunEntry*>> groups;
  std::map<int, std::string> names;
  for (const RunEntry& run : runs) {
    if (std::find(algorithms.begin(), algorithms.end(), run.algorithm) == algorithms.end()) {
      algorithms.push_back(run.algorithm);
    }
    groups[{run.function_id, run.dim, run.algorithm}].push_back(&run);
    names.try_emplace(run.function_id, run.function);
  }
  Columns table({14, 5, 21, 13});
  table.add({"function", "dim", "algorithm", "evaluations", "median error [q1, q3]"});
  // The same budgets for every algorithm on a function and dimension, up to the runs' budget
  // (or the longest run where that is not known): an algorithm whose runs stopped early,
  // at the target, keeps its rows, with the error it ended at.
  std::map<std::pair<int, int>, long long> ceiling;
  for (const RunEntry& run : runs) {
    long long& c = ceiling[{run.function_id, run.dim}];
    c = std::max({c, run.budget, run.record.evaluations});
  }
  for (const auto& [function, longest] : ceiling) {
    const auto [id, dim] = function;
    for (const std::string& algorithm : algorithms) {
      const auto found = groups.find({id, dim, algorithm});
      if (found == groups.end()) continue;
      for (long long budget : fixed_budgets(dim, longest)) {
        std::vector<double> errors;
        for (const RunEntry* run : found->second) errors.push_back(error_at(*run, budget));
        const Quartiles q = quartiles_of(std::move(errors));
        table.add({names[id], std::to_string(dim), algorithm, std::to_string(budget),
                   number(q.median) + " [" + number(q.q1) + ", " + number(q.q3) + "]"});
      }
    }
  }
  std::ostringstream out;
  table.write(out);
  return out.str();
}

std::string ecdf_data(std::span<const RunEntry> runs, std::span<const double> ladder,
                      bool per_dimension) {
  std::vector<std::string> algorithms;
  for (const RunEntry& run : runs) {
    if (std::find(algorithms.begin(), algorithms.end(), run.algorithm) == algorithms.end()) {
      algorithms.push_back(run.algorithm);
    }
  }
  std::ostringstream out;
  out.precision(17);
  for (std::size_t a = 0; a < algorithms.size(); ++a) {
    std::vector<RunEntry> own;
    for (const RunEntry& run : runs) {
      if (run.algorithm == algorithms[a]) own.push_back(run);
    }
    if (a > 0) out << "\n\n";
    out << "# " << algorithms[a] << "\n";
    for (const EcdfStep& step : runtime_ecdf(own, ladder, per_dimension)) {
      out << step.x << " " << step.fraction << "\n";
    }
  }
  return out.str();
}

}  // namespace fringe::compare
