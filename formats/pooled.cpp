/*
 * Pools the runs of a report by function, n and whether the instance is 0 or a higher one, and
 * prints the pools as a text table. instance_pools gathers counts and errors plan by plan, then
 * reduces the errors to a spread. write_instance_pools prints one row for each pool, or nothing
 * when none come back.
 */
#include "formats/pooled.hpp"

#include <algorithm>
#include <cstdio>

#include "experiment/number_format.hpp"
#include "formats/layer.hpp"

namespace fringe::formats {

using namespace fringe::experiment;

std::vector<InstancePool> instance_pools(const Report& report) {
  struct Gathered {
    InstancePool pool;
    std::vector<double> errors;
  };
  std::vector<Gathered> gathered;
  for (std::size_t o = 0; o < report.plans.size(); ++o) {
    const Problem& p = *report.plans[o].problem;
    const bool moved = p.instance() > 0;
    auto same = [&](const Gathered& g) {
      // A pool takes in only its own kind, so first keeps telling the two apart. Instances 0, 1, 2
      // and 3 of one function and n make two pools, 0 and 1-3.
      return g.pool.name == p.name() && g.pool.n == p.n() && (g.pool.first > 0) == moved;
    };
    auto found = std::find_if(gathered.begin(), gathered.end(), same);
    if (found == gathered.end()) {
      Gathered g;
      g.pool.name = p.name();
      g.pool.n = p.n();
      g.pool.first = g.pool.last = p.instance();
      gathered.push_back(std::move(g));
      // push_back may move the elements, so the iterator is taken anew.
      found = gathered.end() - 1;
    }
    InstancePool& pool = found->pool;
    pool.first = std::min(pool.first, p.instance());
    pool.last = std::max(pool.last, p.instance());
    ++pool.instances;
    std::vector<RecordDigest> scratch;
    for (const RecordDigest& r : run_digests(report.outcome, o, scratch)) {
      ++pool.runs;
      if (r.target_evaluations >= 0) ++pool.successes;
      // Taking off the instance's own minimum lets runs on instances with different minima share
      // one spread.
      found->errors.push_back(r.best_fitness - p.minimum());
    }
  }
  // Pools are worth a table only where a function and n ran on more than one instance.
  const bool several = std::any_of(gathered.begin(), gathered.end(), [&](const Gathered& g) {
    // The second test catches instance 0 beside a single moved instance, which are two pools of
    // one instance each. One such case is enough for all pools to be returned.
    return g.pool.instances > 1 ||
           std::count_if(gathered.begin(), gathered.end(), [&](const Gathered& h) {
             return h.pool.name == g.pool.name && h.pool.n == g.pool.n;
           }) > 1;
  });
  std::vector<InstancePool> pools;
  if (!several) return pools;
  for (Gathered& g : gathered) {
    g.pool.error = spread_of(g.errors);
    pools.push_back(std::move(g.pool));
  }
  return pools;
}

void write_instance_pools(std::ostream& out, const Report& report) {
  const std::vector<InstancePool> pools = instance_pools(report);
  if (pools.empty()) return;
  std::vector<std::vector<std::string>> rows{
      {"objective", "dim", "instances", "runs", "success", "median error", "mean error"}};
  for (const InstancePool& p : pools) {
    const std::string rate = " (" + fixed_text(100.0 * p.successes / p.runs, 0) + "%)";
    rows.push_back({p.name, std::to_string(p.n),
                    p.first == p.last ? std::to_string(p.first)
                                      : std::to_string(p.first) + "-" + std::to_string(p.last),
                    std::to_string(p.runs),
                    std::to_string(p.successes) + "/" + std::to_string(p.runs) + rate,
                    real6(p.error.median), real6(p.error.mean)});
  }
  std::vector<std::size_t> width(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  }
  out << "\ninstance 0 against the moved instances, runs pooled:\n";
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      // width holds the longest cell of the column, heading included, so this unsigned difference
      // cannot wrap.
      const std::string pad(width[c] - row[c].size(), ' ');
      if (c > 0) line += "  ";
      line += c == 0 ? row[c] + pad : pad + row[c];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  }
}

}  // namespace fringe::formats
