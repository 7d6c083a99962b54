#include "experiment/names.hpp"

#include <algorithm>
#include <fringe/bbob.hpp>
#include <fringe/objectives.hpp>
#include <fringe/problem.hpp>
#include <fringe/suite.hpp>
#include <stdexcept>

namespace fringe::experiment {

std::vector<std::string> nearest_objectives(std::string_view typed, std::size_t limit) {
  return nearest_problem_names(typed, limit);
}

std::string nearest_name(std::string_view typed, const std::vector<std::string>& known) {
  const int allowed = std::min(2, static_cast<int>(typed.size() / 3) + 1);
  std::string best;
  int best_distance = allowed + 1;
  for (const std::string& k : known) {
    const int d = edit_distance(typed, k);
    if (d < best_distance) {
      best_distance = d;
      best = k;
    }
  }
  if (!best.empty() || typed.size() < 3) return best;
  for (const std::string& k : known) {
    if (k.size() >= typed.size() && edit_distance(typed, k.substr(0, typed.size())) == 0) {
      if (!best.empty()) return {};  // the beginning of two names
      best = k;
    }
  }
  return best;
}

std::vector<std::string> parse_objective_list(std::string_view list) {
  std::vector<std::string> names;
  while (!list.empty() && list.front() == ' ') list.remove_prefix(1);
  while (!list.empty() && list.back() == ' ') list.remove_suffix(1);
  if (list == "all" || list == "model") {
    for (const CatalogueEntry& entry : catalogue()) names.emplace_back(entry.name);
    return names;
  }
  if (list == "scalable") {
    for (const SuiteEntry& entry : suite()) names.emplace_back(entry.name);
    return names;
  }
  if (list == "bbob") {
    for (const BbobFunction& f : bbob_functions()) names.emplace_back(f.name);
    return names;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    std::string_view item = list.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // "MF_f7, MF_f21" as a person types it.
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.empty()) throw std::invalid_argument("empty objective name");
    if (lookup_problem_row(item) == nullptr) {
      std::string message = "unknown objective '" + std::string(item) + "'";
      const std::vector<std::string> near = nearest_objectives(item);
      if (!near.empty()) {
        message += " (did you mean ";
        for (std::size_t i = 0; i < near.size(); ++i) message += (i ? ", " : "") + near[i];
        message += "?)";
      }
      throw std::invalid_argument(message);
    }
    if (std::find(names.begin(), names.end(), item) != names.end()) {
      throw std::invalid_argument("objective '" + std::string(item) + "' listed twice");
    }
    names.emplace_back(item);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return names;
}

}  // namespace fringe::experiment
