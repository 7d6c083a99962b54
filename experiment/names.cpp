#include "experiment/names.hpp"

#include <algorithm>
#include <fringe/bbob.hpp>
#include <fringe/objectives.hpp>
#include <fringe/problem.hpp>
#include <fringe/suite.hpp>
#include <optional>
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

namespace {

// The functions a group's name stands for, in row order; nothing for a name that is no
// group's.
std::optional<std::vector<std::string>> group_functions(std::string_view name) {
  std::vector<std::string> names;
  if (name == "all" || name == "model") {
    for (const CatalogueEntry& entry : catalogue()) names.emplace_back(entry.name);
  } else if (name == "scalable") {
    for (const SuiteEntry& entry : suite()) names.emplace_back(entry.name);
  } else if (name == "bbob") {
    for (const BbobFunction& f : bbob_functions()) names.emplace_back(f.name);
  } else {
    return std::nullopt;
  }
  return names;
}

const std::vector<std::string> kGroups = {"all", "model", "scalable", "bbob"};

std::string quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

std::vector<std::string> parse_objective_list(std::string_view list) {
  std::vector<std::string> names;
  std::vector<std::string> named_by;  // the item that named each: itself, or its group
  // `name` as item `by` names it; a name given twice, by itself or through a group, is a
  // slip, and the refusal says which items named it.
  const auto add = [&](const std::string& name, const std::string& by) {
    const auto at = std::find(names.begin(), names.end(), name);
    if (at == names.end()) {
      names.push_back(name);
      named_by.push_back(by);
      return;
    }
    const std::string& before = named_by[static_cast<std::size_t>(at - names.begin())];
    std::string message = "objective " + quoted(name) + " listed twice";
    if (before == by) {
      if (by != name) message = "group " + quoted(by) + " listed twice";
    } else if (before == name || by == name) {
      message += " (" + quoted(before == name ? by : before) + " names it too)";
    } else {
      message += " (" + quoted(before) + " and " + quoted(by) + " both name it)";
    }
    throw std::invalid_argument(message);
  };
  while (!list.empty() && list.front() == ' ') list.remove_prefix(1);
  while (!list.empty() && list.back() == ' ') list.remove_suffix(1);
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    std::string_view item = list.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // "MF_f7, MF_f21" as a person types it.
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.empty()) throw std::invalid_argument("empty objective name");
    const std::string name(item);
    if (const auto group = group_functions(item)) {
      for (const std::string& f : *group) add(f, name);
    } else if (lookup_problem_row(item) == nullptr) {
      std::string message = "unknown objective " + quoted(name);
      // A one-move name of a row that has no such rows says why.
      if (const std::string why = unknown_name_hint(item);
          !why.empty() && why.find("did you mean") == std::string::npos) {
        throw std::invalid_argument(message + why);
      }
      // A group's name a slip away, where no function's is nearer; else the nearest functions.
      std::vector<std::string> near = nearest_objectives(item);
      const std::string meant = nearest_name(item, kGroups);
      if (!meant.empty() &&
          (near.empty() || edit_distance(item, meant) <= edit_distance(item, near.front()))) {
        near = {meant};
      }
      if (!near.empty()) {
        message += " (did you mean ";
        for (std::size_t i = 0; i < near.size(); ++i) message += (i ? ", " : "") + near[i];
        message += "?)";
      }
      throw std::invalid_argument(message);
    } else {
      add(name, name);
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return names;
}

}  // namespace fringe::experiment
