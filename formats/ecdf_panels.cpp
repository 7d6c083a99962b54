/*
 * Groups benchmark runs by dimension and by the family prefix of their function names, and turns
 * each grouping into a panel of runtime ECDF curves. A first pass over the runs builds a layout of
 * dimensions, groups and distinct functions. A second pass walks that layout and filters the runs
 * again for each panel and algorithm. Each dimension gets a panel over all its functions, followed
 * by one per group where it has several.
 */
#include "formats/ecdf_panels.hpp"

#include <algorithm>
#include <fringe/problem.hpp>
#include <map>
#include <set>

#include "formats/layer.hpp"

namespace fringe::formats {

using namespace fringe::experiment;

// Gives the first three characters of a known, fixed-size function whose third character is an
// underscore, and an empty string otherwise. The length is tested before name[2] is read.
std::string function_group(std::string_view name) {
  const ProblemRow* row = lookup_problem_row(name);
  if (row == nullptr || row->scalable || name.size() < 3 || name[2] != '_') return {};
  return std::string(name.substr(0, 3));
}

std::vector<EcdfPanel> ecdf_panels(std::span<const compare::RunEntry> runs,
                                   std::span<const std::string> algorithms,
                                   std::span<const double> ladder) {
  // A group's rank is its index here, and that index is later turned back into the group, so each
  // prefix function_group can return for a run must be listed. The empty group sorts last.
  static const std::vector<std::string> kOrder{"UF_", "MF_", "UV_", "MV_", ""};
  auto rank = [](const std::string& group) {
    return std::find(kOrder.begin(), kOrder.end(), group) - kOrder.begin();
  };
  // dim -> group -> functions
  std::map<int, std::map<long, std::set<std::string>>> layout;
  std::map<std::string, std::string> groups;
  for (const compare::RunEntry& run : runs) {
    auto [at, added] = groups.try_emplace(run.function());
    if (added) at->second = function_group(run.function());
    // The set counts a function once however many runs it has, and the maps put dimensions in
    // ascending order and groups in kOrder's.
    layout[run.dim()][rank(at->second)].insert(run.function());
  }
  auto panel = [&](int dim, const std::string* group, int functions, std::string title) {
    EcdfPanel p;
    p.dim = dim;
    p.group = group == nullptr ? std::string() : group->empty() ? std::string("suite") : *group;
    p.functions = functions;
    p.title = std::move(title);
    for (const std::string& algorithm : algorithms) {
      std::vector<compare::RunEntry> own;
      for (const compare::RunEntry& run : runs) {
        if (run.algorithm() == algorithm && run.dim() == dim &&
            (group == nullptr || groups[run.function()] == *group)) {
          own.push_back(run);
        }
      }
      // One entry per algorithm, in the order given, even when it has no runs here, so steps[i]
      // belongs to algorithms[i].
      p.steps.push_back(compare::runtime_ecdf(own, ladder, true));
    }
    return p;
  };
  auto count = [](int n, const char* one) {
    return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
  };
  std::vector<EcdfPanel> panels;
  for (const auto& [dim, by_group] : layout) {
    int all = 0;
    for (const auto& [g, functions] : by_group) all += static_cast<int>(functions.size());
    const std::string at = "runtime ECDF, n = " + std::to_string(dim);
    panels.push_back(panel(dim, nullptr, all,
                           at + (all == 1 ? ", 1 function" : ", all " + count(all, "function"))));
    // With a single group, its panel would hold the same runs as the one just added.
    if (by_group.size() < 2) continue;
    for (const auto& [g, functions] : by_group) {
      const std::string& group = kOrder[static_cast<std::size_t>(g)];
      const int n = static_cast<int>(functions.size());
      panels.push_back(
          panel(dim, &group, n,
                at + ", " + (group.empty() ? "suite" : group) + " group, " + count(n, "function")));
    }
  }
  return panels;
}

}  // namespace fringe::formats
