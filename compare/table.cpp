/*
 * Renders groups of runs, one for each function and dimension, as text tables and plot data. The
 * overloads that take plain runs wrap them in HeldRunGroups and pass them to the RunGroups
 * versions, except ecdf_data, which works on the runs directly. comparison_statistics walks the
 * groups, building rows first and then the pair tests that read those rows, and corrects the
 * p-values once all groups are done; comparison_table only formats the result. Rows and pairs
 * follow the order of algorithms(), so the tables share one order of algorithms.
 */
#include "compare/table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <ostream>
#include <set>
#include <span>
#include <sstream>
#include <tuple>
#include <vector>

namespace fringe::compare {

namespace {

// Four significant digits, so 123456 prints as 1.235e+05. Infinity is spelled out here and so does
// not depend on the C library's wording.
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
      // The stored width includes the gap of two: a cell of 15 characters under a least width of
      // 14 makes the column 17 wide. As the width is never below the cell's size plus 2, the
      // subtraction in write cannot wrap around.
      widths_[c] = std::max(widths_[c], cells[c].size() + 2);
    }
    rows_.push_back(std::move(cells));
  }
  // Meant to come after the last add, because a later, wider cell would change the columns of rows
  // already written. Without rows it writes nothing.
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

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One function at one dimension. The map sorts the algorithms by name, so callers loop over their
// own list of algorithms and look each one up here to keep that order.
struct Group {
  int function_id;
  int dim;
  std::string function;
  std::map<std::string, std::vector<const RunEntry*>> by_algorithm;  // the caller's runs
};

// "ERT (dispersion) [lower, upper]": the dispersion only where a run succeeded.
std::string interval_text(const ErtEstimate& e, const Dispersion& dispersion) {
  const std::string head =
      number(e.ert) + (dispersion.has ? " (" + number(dispersion.half_range()) + ")" : "");
  // The bounds are NaN when there is no interval, so the reason is printed in their place, as in
  // "250 (0) [no interval: one run]".
  if (!e.has_interval) {
    return head + " [no interval: " + std::string(no_interval_reason(e)) + "]";
  }
  return head + " [" + number(e.interval.lower) + ", " + number(e.interval.upper) + "]";
}

}  // namespace

namespace {

// A group's runs by algorithm, in their order.
Group group_of(std::span<const RunEntry* const> runs) {
  const RunEntry& first = *runs.front();
  Group group{first.function_id(), first.dim(), first.function(), {}};
  for (const RunEntry* run : runs) group.by_algorithm[run->algorithm()].push_back(run);
  return group;
}

// The rows of one group, an algorithm each, added to `rows`.
void add_rows(const Group& group, const std::vector<std::string>& algorithms,
              const TableOptions& options, std::vector<PooledRow>& rows) {
  for (const std::string& algorithm : algorithms) {
    const auto found = group.by_algorithm.find(algorithm);
    // An algorithm without runs in this group gets no row, which also keeps wilson_interval from
    // being called with zero trials, where it throws.
    if (found == group.by_algorithm.end()) continue;
    PooledRow row{group.function, group.function_id, group.dim, algorithm, {}, {}, {}, {}};
    for (const RunEntry* run : found->second) row.instances.push_back(run->instance());
    std::sort(row.instances.begin(), row.instances.end());
    // unique removes only neighbouring duplicates, hence the sort before it. Several runs on one
    // instance leave a single entry, so the number of instances can be smaller than the number of
    // runs.
    row.instances.erase(std::unique(row.instances.begin(), row.instances.end()),
                        row.instances.end());
    row.ert = ert_at(found->second, options.target_error, options.level);
    // Uses the same target as the ERT above, so both numbers in a row describe the same runtimes.
    row.dispersion = restart_dispersion(runtimes(found->second, options.target_error));
    row.success = wilson_interval(row.ert.successes, row.ert.runs, options.level);
    rows.push_back(std::move(row));
  }
}

// The tests of one group, a pair of algorithms each, added to `statistics` with what their
// verdicts read (`rows`: the group's rows); true when it has any.
bool add_tests(const Group& group, const std::vector<std::string>& algorithms,
               std::span<const PooledRow> rows, const TableOptions& options,
               ComparisonStatistics& statistics,
               std::map<std::pair<std::string, std::string>, bool>& pairs) {
  // add_tests asks only for algorithms that have runs in the group, and add_rows made a row for
  // each of those, so the NaN is a fallback that the calls below do not reach.
  auto ert_of = [&](const std::string& algorithm) {
    for (const PooledRow& row : rows) {
      if (row.algorithm == algorithm) return row.ert.ert;
    }
    return kNaN;
  };
  bool tested = false;
  for (std::size_t i = 0; i < algorithms.size(); ++i) {
    // Starting j after i tests each pair once, with the algorithm listed earlier as `first`: three
    // algorithms A, B, C give A-B, A-C and B-C.
    for (std::size_t j = i + 1; j < algorithms.size(); ++j) {
      const auto a = group.by_algorithm.find(algorithms[i]);
      const auto b = group.by_algorithm.find(algorithms[j]);
      if (a == group.by_algorithm.end() || b == group.by_algorithm.end()) continue;
      PairTest t;
      t.function = group.function;
      t.function_id = group.function_id;
      t.dim = group.dim;
      t.first = algorithms[i];
      t.second = algorithms[j];
      t.test = runtime_test(a->second, b->second, options.target_error);
      t.first_runs = a->second.size();
      t.second_runs = b->second.size();
      t.first_ert = ert_of(algorithms[i]);
      t.second_ert = ert_of(algorithms[j]);
      if (options.cocopp_ranksum) {
        // Averages over all runs of the sample, with unsuccessful ones counted at their full
        // length. The division needs a non-empty sample, which holds because both algorithms were
        // found in the group.
        const auto average = [&](const std::vector<const RunEntry*>& runs) {
          double total = 0;
          for (const Runtime& r : runtimes(runs, options.target_error)) {
            total += static_cast<double>(r.evaluations);
          }
          return total / static_cast<double>(runs.size());
        };
        // Replaces the test before it is stored, so Holm's correction and the verdict later work
        // on this p-value and not on the one from runtime_test.
        t.test.test = cocopp_ranksum(t.test.test, t.first_runs, t.second_runs, t.first_ert,
                                     t.second_ert, average(a->second), average(b->second));
      }
      statistics.tests.push_back(std::move(t));
      // Repeated in each group, but the map holds a pair once, so its size at the end is the
      // number of different pairs and not of tests.
      pairs[{algorithms[i], algorithms[j]}] = true;
      tested = true;
    }
  }
  return tested;
}

}  // namespace

// Algorithms keep the order in which they first appear, while the groups come out sorted by
// function_id and then dimension. Only pointers are stored, so the caller's runs must stay in
// place while this object is in use. No group is empty, since one is created only to receive a
// run, which group_of depends on.
HeldRunGroups::HeldRunGroups(std::span<const RunEntry> runs) {
  std::map<std::pair<int, int>, std::vector<const RunEntry*>> groups;
  for (const RunEntry& run : runs) {
    if (std::find(algorithms_.begin(), algorithms_.end(), run.algorithm()) == algorithms_.end()) {
      algorithms_.push_back(run.algorithm());
    }
    groups[{run.function_id(), run.dim()}].push_back(&run);
  }
  for (auto& [key, members] : groups) groups_.push_back(std::move(members));
}

void HeldRunGroups::for_each(
    const std::function<void(std::span<const RunEntry* const>)>& visit) const {
  for (const std::vector<const RunEntry*>& members : groups_) visit(members);
}

ComparisonStatistics comparison_statistics(std::span<const RunEntry> runs,
                                           const TableOptions& options) {
  // The temporary lives until the inner call has returned, so the pointers it holds stay valid for
  // the whole computation.
  return comparison_statistics(HeldRunGroups(runs), options);
}

// Works in two passes: the groups give rows and raw tests, then Holm's correction runs over all
// tests together. A verdict needs the corrected p-value, which depends on the total number of
// tests, so none can be given while groups are still being visited.
ComparisonStatistics comparison_statistics(const RunGroups& runs, const TableOptions& options) {
  const std::vector<std::string> algorithms = runs.algorithms();
  ComparisonStatistics statistics;
  std::map<std::pair<std::string, std::string>, bool> pairs;
  runs.for_each([&](std::span<const RunEntry* const> members) {
    const Group group = group_of(members);
    // Marks where this group's rows begin, so that ert_of finds the ERT of this function and
    // dimension and not that of an earlier group with the same algorithm.
    const std::size_t first_row = statistics.rows.size();
    add_rows(group, algorithms, options, statistics.rows);
    // Taken only after add_rows, because adding rows may move the vector's storage. add_tests
    // appends to `tests` alone, so the span stays valid while it runs.
    const std::span<const PooledRow> rows =
        std::span<const PooledRow>(statistics.rows).subspan(first_row);
    statistics.groups += add_tests(group, algorithms, rows, options, statistics, pairs) ? 1 : 0;
  });
  statistics.pairs = static_cast<int>(pairs.size());
  std::vector<double> p;
  for (const PairTest& t : statistics.tests) p.push_back(t.test.test.p);
  const std::vector<double> adjusted = holm_adjust(p);
  // holm_adjust returns its values in the order it was given, so index k refers to the same test
  // in both vectors.
  for (std::size_t k = 0; k < statistics.tests.size(); ++k) {
    PairTest& t = statistics.tests[k];
    t.holm_p = adjusted[k];
    t.verdict = verdict_text(pair_verdict(t.test.test, t.first_runs, t.second_runs, t.first_ert,
                                          t.second_ert, t.holm_p, options.alpha),
                             t.first, t.second);
  }
  return statistics;
}

// Names the set of tests that the correction covers. Three algorithms that all ran in 4 groups
// make 12 tests: "all 12 tests of this table: 3 pairs of algorithms on 4 function-dimension
// groups". Where some algorithm is absent from a group, there are fewer tests than pairs times
// groups.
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
  return comparison_table(HeldRunGroups(runs), options);
}

// Writes the rows, then the tests if there are any, then notes on how the numbers are made. All
// figures come from comparison_statistics, apart from the reference rows, which are looked up
// here.
std::string comparison_table(const RunGroups& runs, const TableOptions& options) {
  const ComparisonStatistics statistics = comparison_statistics(runs, options);
  std::ostringstream out;
  Columns table({14, 5, 21, 11, 6, 32});  // at least the widths the table always had
  table.add({"function", "dim", "algorithm", "instances", "runs", "ERT (dispersion) [interval]",
             "success [interval]"});
  // The reference's row of a (function, dim): its ERT at the target, the source it comes
  // from and that source's runs; no interval, dispersion or test.
  const auto reference_row = [&](const PooledRow& last) {
    if (options.reference == nullptr) return;
    const ReferenceTarget* t =
        options.reference->find(last.function, last.dim, options.target_error);
    if (t == nullptr) return;
    int successes = 0;
    for (const Runtime& r : t->runtimes) successes += r.reached ? 1 : 0;
    const std::string count = std::to_string(t->runtimes.size());
    table.add({last.function, std::to_string(last.dim), options.reference->name, "-", count,
               number(t->ert) + " (" + options.reference->sources[t->source] + "'s, not tested)",
               std::to_string(successes) + "/" + count});
  };
  for (std::size_t k = 0; k < statistics.rows.size(); ++k) {
    const PooledRow& row = statistics.rows[k];
    const ErtEstimate& e = row.ert;
    table.add({row.function, std::to_string(row.dim), row.algorithm,
               std::to_string(row.instances.size()), std::to_string(e.runs), interval_text(e, row.dispersion),
               std::to_string(e.successes) + "/" + std::to_string(e.runs) + " = " +
                   number(static_cast<double>(e.successes) / e.runs) + " [" +
                   number(row.success.lower) + ", " + number(row.success.upper) + "]"});
    // Rows of a group are adjacent, so a change of function or dimension, or the end of the list,
    // marks its last row, and the reference follows there. The test for the end comes first
    // because it guards the access to row k + 1.
    if (k + 1 == statistics.rows.size() || statistics.rows[k + 1].function_id != row.function_id ||
        statistics.rows[k + 1].dim != row.dim) {
      reference_row(row);
    }
  }
  table.write(out);
  if (!statistics.tests.empty()) {
    out << "\nRank-sum tests at error " << number(options.target_error) << " ("
        << kRuntimeTestMethod
        << (options.cocopp_ranksum ? "; " + std::string(kCocoppRanksumMethod) : std::string())
        << "); Holm's correction over " << test_family(statistics)
        << " (alpha " << number(options.alpha) << "):\n";
  }
  Columns verdicts({14, 5, 30, 13, 15, 20});
  for (const PairTest& t : statistics.tests) {
    std::string verdict = t.verdict;
    // The budget is set only when some run missed the target; otherwise the runs were ranked by
    // their evaluations alone and the remark is left out.
    if (t.test.common_budget) {
      verdict += " (unsuccessful runs compared at " + std::to_string(*t.test.common_budget) +
                 " evaluations)";
    }
    verdicts.add({t.function, std::to_string(t.dim), t.first + " vs " + t.second,
                  "U = " + number(t.test.test.u), "p = " + number(t.test.test.p),
                  "Holm p = " + number(t.holm_p), verdict});
  }
  // Prints nothing when there were no tests, since then no row was added.
  verdicts.write(out);
  out << "\nERT at error " << number(options.target_error) << " (evaluations of all runs over "
      << "successes); in parentheses " << kDispersionMethod << "; in brackets its "
      << number(options.level * 100) << "% confidence interval: " << kErtIntervalMethod
      << "; success rate by Wilson's score interval.\n";
  if (options.reference != nullptr) {
    out << options.reference->name << ": per function, dimension and target the smallest ERT "
        << "of its sources (as cocopp's best 2009 algorithm), that source's runs; a reference, "
        << "in no test.\n";
  }
  return out.str();
}

std::string fixed_budget_table(std::span<const RunEntry> runs) {
  return fixed_budget_table(HeldRunGroups(runs));
}

std::string fixed_budget_table(const RunGroups& runs) {
  const std::vector<std::string> algorithms = runs.algorithms();
  std::map<int, std::string> names;  // the name of each function_id's first group
  Columns table({14, 5, 21, 13});
  table.add({"function", "dim", "algorithm", "evaluations", "median error [q1, q3]"});
  runs.for_each([&](std::span<const RunEntry* const> members) {
    const Group group = group_of(members);
    // try_emplace keeps the name already stored, so a function is shown under one name at all its
    // dimensions even if a later group spells it differently.
    const std::string& name = names.try_emplace(group.function_id, group.function).first->second;
    // The same budgets for every algorithm on a function and dimension, up to the runs'
    // budget (or the longest run where that is not known): an algorithm whose runs stopped
    // early, at the target, keeps its rows, with the error it ended at.
    long long longest = 0;
    for (const RunEntry* run : members)
      longest = std::max({longest, run->budget(), run->evaluations});
    for (const std::string& algorithm : algorithms) {
      const auto found = group.by_algorithm.find(algorithm);
      if (found == group.by_algorithm.end()) continue;
      // At dimension 2 with a longest budget of 5000 the rows are at 20, 200 and 2000 evaluations.
      // If the longest is below ten times the dimension there are no budgets, and the group adds
      // no rows.
      for (long long budget : fixed_budgets(group.dim, longest)) {
        std::vector<double> errors;
        // A run that had recorded nothing by this budget counts with an infinite error, so the
        // median or q3 can print as "inf".
        for (const RunEntry* run : found->second) errors.push_back(error_at(*run, budget));
        const Quartiles q = quartiles_of(std::move(errors));
        table.add({name, std::to_string(group.dim), algorithm, std::to_string(budget),
                   number(q.median) + " [" + number(q.q1) + ", " + number(q.q3) + "]"});
      }
    }
  });
  std::ostringstream out;
  table.write(out);
  return out.str();
}

std::vector<SolvedFraction> solved_fractions(std::span<const RunEntry> runs,
                                             std::span<const double> ladder) {
  return solved_fractions(HeldRunGroups(runs), ladder);
}

// The fraction is over all pairs of a run and a target: 30 runs and 5 targets make 150 pairs, and
// 90 of them reached give 0.6. An empty ladder gives 0 and not a division by zero.
std::vector<SolvedFraction> solved_fractions(const RunGroups& runs,
                                             std::span<const double> ladder) {
  const std::vector<std::string> algorithms = runs.algorithms();
  struct Count {
    std::set<int> functions;
    int runs = 0;
    long long reached = 0;
  };
  // Keyed by the algorithm's index and not its name, so the result is ordered by dimension and
  // then by the order of algorithms().
  std::map<std::pair<int, std::size_t>, Count> counts;  // (dim, algorithm) -> its pairs
  runs.for_each([&](std::span<const RunEntry* const> members) {
    for (const RunEntry* run : members) {
      // Each run's algorithm has to be in algorithms(); otherwise the index would be one past the
      // end and the lookup by key.second further down would read outside the vector.
      const auto a = std::find(algorithms.begin(), algorithms.end(), run->algorithm());
      Count& c = counts[{run->dim(), static_cast<std::size_t>(a - algorithms.begin())}];
      c.functions.insert(run->function_id());
      ++c.runs;
      for (const double error : ladder) c.reached += first_hit(*run, error).has_value();
    }
  });
  std::vector<SolvedFraction> fractions;
  for (const auto& [key, c] : counts) {
    const double pairs = static_cast<double>(c.runs) * static_cast<double>(ladder.size());
    fractions.push_back({key.first, algorithms[key.second], static_cast<int>(c.functions.size()),
                         c.runs, pairs > 0 ? static_cast<double>(c.reached) / pairs : 0.0});
  }
  return fractions;
}

std::string solved_fraction_table(std::span<const RunEntry> runs, std::span<const double> ladder) {
  return solved_fraction_table(HeldRunGroups(runs), ladder);
}

std::string solved_fraction_table(const RunGroups& runs, std::span<const double> ladder) {
  const std::vector<SolvedFraction> fractions = solved_fractions(runs, ladder);
  std::vector<std::string> algorithms;
  // Collects the columns from the fractions themselves, in order of first appearance. An algorithm
  // missing at the smallest dimension therefore comes after those present there.
  for (const SolvedFraction& f : fractions) {
    if (std::find(algorithms.begin(), algorithms.end(), f.algorithm) == algorithms.end())
      algorithms.push_back(f.algorithm);
  }
  Columns table({5, 11, 6});
  std::vector<std::string> heading{"dim", "functions", "runs"};
  heading.insert(heading.end(), algorithms.begin(), algorithms.end());
  table.add(heading);
  // The outer loop has no increment: the inner one moves `i` past all entries of a dimension. This
  // relies on solved_fractions returning equal dimensions next to each other; if they were
  // scattered, a dimension would get several rows.
  for (std::size_t i = 0; i < fractions.size();) {
    const int dim = fractions[i].dim;
    std::vector<std::string> row{std::to_string(dim), std::to_string(fractions[i].functions),
                                 std::to_string(fractions[i].runs)};
    // Fills the row with "-" first, so an algorithm without runs at this dimension still has a
    // cell and the columns after it stay in place.
    row.resize(3 + algorithms.size(), "-");
    for (; i < fractions.size() && fractions[i].dim == dim; ++i) {
      const auto a = std::find(algorithms.begin(), algorithms.end(), fractions[i].algorithm);
      char text[32];
      std::snprintf(text, sizeof text, "%.3f", fractions[i].fraction);
      row[3 + static_cast<std::size_t>(a - algorithms.begin())] = text;
    }
    table.add(std::move(row));
  }
  std::ostringstream out;
  table.write(out);
  return out.str();
}

// Writes a block for each algorithm, in order of first appearance: a "#" line with its name, then
// a line with x and the fraction for each step. An algorithm that reached no target has only its
// "#" line.
std::string ecdf_data(std::span<const RunEntry> runs, std::span<const double> ladder,
                      bool per_dimension) {
  std::vector<std::string> algorithms;
  for (const RunEntry& run : runs) {
    if (std::find(algorithms.begin(), algorithms.end(), run.algorithm()) == algorithms.end()) {
      algorithms.push_back(run.algorithm());
    }
  }
  std::ostringstream out;
  // 17 significant digits are enough for a double to be read back as exactly the same value.
  out.precision(17);
  for (std::size_t a = 0; a < algorithms.size(); ++a) {
    // runtime_ecdf takes a contiguous span of runs, so those of one algorithm are copied together
    // first. Its fractions are then relative to this algorithm's runs alone.
    std::vector<RunEntry> own;
    for (const RunEntry& run : runs) {
      if (run.algorithm() == algorithms[a]) own.push_back(run);
    }
    // The line before already ended, so this leaves two blank lines between blocks and none before
    // the first.
    if (a > 0) out << "\n\n";
    out << "# " << algorithms[a] << "\n";
    for (const EcdfStep& step : runtime_ecdf(own, ladder, per_dimension)) {
      out << step.x << " " << step.fraction << "\n";
    }
  }
  return out.str();
}

}  // namespace fringe::compare
