#include "compare/table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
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

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

struct Group {
  int function_id;
  int dim;
  std::string function;
  std::map<std::string, std::vector<RunEntry>> by_algorithm;
};

std::string interval_text(const ErtEstimate& e) {
  if (!e.has_interval) {
    return number(e.ert) + " [no interval: " + std::string(no_interval_reason(e)) + "]";
  }
  return number(e.ert) + " [" + number(e.interval.lower) + ", " + number(e.interval.upper) + "]";
}

}  // namespace

ComparisonStatistics comparison_statistics(std::span<const RunEntry> runs,
                                           const TableOptions& options) {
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

  ComparisonStatistics statistics;
  std::map<std::pair<std::string, std::string>, bool> pairs;
  for (const auto& [key, group] : groups) {
    const std::size_t first_row = statistics.rows.size();
    for (const std::string& algorithm : algorithms) {
      const auto found = group.by_algorithm.find(algorithm);
      if (found == group.by_algorithm.end()) continue;
      PooledRow row{group.function, group.function_id, group.dim, algorithm, {}, {}, {}};
      for (const RunEntry& run : found->second) row.instances.push_back(run.instance);
      std::sort(row.instances.begin(), row.instances.end());
      row.instances.erase(std::unique(row.instances.begin(), row.instances.end()),
                          row.instances.end());
      row.ert = ert_at(found->second, options.target_error, options.level);
      row.success = wilson_interval(row.ert.successes, row.ert.runs, options.level);
      statistics.rows.push_back(std::move(row));
    }
    auto ert_of = [&](const std::string& algorithm) {
      for (std::size_t r = first_row; r < statistics.rows.size(); ++r) {
        if (statistics.rows[r].algorithm == algorithm) return statistics.rows[r].ert.ert;
      }
      return kNaN;
    };
    bool tested = false;
    for (std::size_t i = 0; i < algorithms.size(); ++i) {
      for (std::size_t j = i + 1; j < algorithms.size(); ++j) {
        const auto a = group.by_algorithm.find(algorithms[i]);
        const auto b = group.by_algorithm.find(algorithms[j]);
        if (a == group.by_algorithm.end() || b == group.by_algorithm.end()) continue;
        PairTest t{group.function, group.function_id, group.dim, algorithms[i], algorithms[j],
                   runtime_test(a->second, b->second, options.target_error), 1, {}};
        // The verdict's direction by ranks, checked against the ERTs.
        const double half = static_cast<double>(a->second.size() * b->second.size()) / 2;
        const bool first_ahead = t.test.test.u < half;
        const std::string& ahead = first_ahead ? algorithms[i] : algorithms[j];
        const std::string& behind = first_ahead ? algorithms[j] : algorithms[i];
        t.verdict = ert_of(ahead) > ert_of(behind)
                        ? "no verdict: ranks favour " + ahead + ", ERT favours " + behind
                        : ahead + " better";
        statistics.tests.push_back(std::move(t));
        pairs[{algorithms[i], algorithms[j]}] = true;
        tested = true;
      }
    }
    statistics.groups += tested ? 1 : 0;
  }
  statistics.pairs = static_cast<int>(pairs.size());
  std::vector<double> p;
  for (const PairTest& t : statistics.tests) p.push_back(t.test.test.p);
  const std::vector<double> adjusted = holm_adjust(p);
  for (std::size_t k = 0; k < statistics.tests.size(); ++k) {
    PairTest& t = statistics.tests[k];
    t.holm_p = adjusted[k];
    if (!(adjusted[k] < options.alpha)) t.verdict = "no significant difference";
  }
  return statistics;
}

std::string test_family(const ComparisonStatistics& statistics) {
  const auto count = [](int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  const int tests = static_cast<int>(statistics.tests.size());
  return (tests == 1 ? "the one test" : "all " + count(tests, "test", "tests")) +
         " of this table: " + count(statistics.pairs, "pair", "pairs") + " of algorithms on " +
         count(statistics.groups, "function-dimension group", "function-dimension groups");
}

std::string comparison_table(std::span<const RunEntry> runs, const TableOptions& options) {
  const ComparisonStatistics statistics = comparison_statistics(runs, options);
  std::ostringstream out;
  out << padded("function", 14) << padded("dim", 5) << padded("algorithm", 21) << padded("runs", 6)
      << padded("ERT [interval]", 32) << "success [interval]\n";
  for (const PooledRow& row : statistics.rows) {
    const ErtEstimate& e = row.ert;
    out << padded(row.function, 14) << padded(std::to_string(row.dim), 5)
        << padded(row.algorithm, 21) << padded(std::to_string(e.runs), 6)
        << padded(interval_text(e), 32) << e.successes << "/" << e.runs << " = "
        << number(static_cast<double>(e.successes) / e.runs) << " [" << number(row.success.lower)
        << ", " << number(row.success.upper) << "]\n";
  }
  if (!statistics.tests.empty()) {
    out << "\nRank-sum tests at error " << number(options.target_error) << " ("
        << kRuntimeTestMethod << "); Holm's correction over " << test_family(statistics)
        << " (alpha " << number(options.alpha) << "):\n";
  }
  for (const PairTest& t : statistics.tests) {
    out << padded(t.function, 14) << padded(std::to_string(t.dim), 5)
        << padded(t.first + " vs " + t.second, 30) << "U = " << padded(number(t.test.test.u), 8)
        << " p = " << padded(number(t.test.test.p), 10)
        << " Holm p = " << padded(number(t.holm_p), 10) << " " << t.verdict;
    if (t.test.common_budget) {
      out << " (unsuccessful runs compared at " << *t.test.common_budget << " evaluations)";
    }
    out << "\n";
  }
  out << "\nERT at error " << number(options.target_error) << "; intervals "
      << number(options.level * 100) << "%: " << kErtIntervalMethod
      << "; success rate by Wilson's score interval.\n";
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
  std::ostringstream out;
  out << padded("function", 14) << padded("dim", 5) << padded("algorithm", 21)
      << padded("evaluations", 13) << "median error [q1, q3]\n";
  std::map<std::pair<int, int>, bool> seen;
  for (const auto& [key, unused] : groups) {
    const auto [id, dim, ignored] = key;
    if (!seen.emplace(std::pair{id, dim}, true).second) continue;
    for (const std::string& algorithm : algorithms) {
      const auto found = groups.find({id, dim, algorithm});
      if (found == groups.end()) continue;
      long long longest = 0;
      for (const RunEntry* run : found->second)
        longest = std::max(longest, run->record.evaluations);
      for (long long budget : fixed_budgets(dim, longest)) {
        std::vector<double> errors;
        for (const RunEntry* run : found->second) errors.push_back(error_at(*run, budget));
        const Quartiles q = quartiles_of(std::move(errors));
        out << padded(names[id], 14) << padded(std::to_string(dim), 5) << padded(algorithm, 21)
            << padded(std::to_string(budget), 13) << number(q.median) << " [" << number(q.q1)
            << ", " << number(q.q3) << "]\n";
      }
    }
  }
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
