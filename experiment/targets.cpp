/*
 * Builds and prints ladders of target errors, lists that run from the largest value down to the
 * smallest. A ladder comes either from a fixed logarithmic grid, whole or cut at a finest error,
 * or from a comma-separated text. Both routes give descending values, and the printer relies on
 * that order when it compares a ladder with the start of the grid.
 */
#include "experiment/targets.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "experiment/number_format.hpp"
#include "numbers/numbers.hpp"

namespace fringe::experiment {

namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<double> default_target_ladder() {
  std::vector<double> ladder;
  // Five steps to a decade: k = 0 gives 1e2, k = 10 gives 1 and k = 50 gives 1e-8.
  for (int k = 0; k <= 50; ++k) ladder.push_back(std::pow(10.0, (10 - k) / 5.0));
  return ladder;
}

std::vector<double> default_target_ladder(double finest) {
  std::vector<double> ladder;
  for (const double error : default_target_ladder()) {
    if (error >= finest) ladder.push_back(error);
  }
  // A finest above 100 drops every step and then stands alone, so the ladder is not left empty.
  if (ladder.empty()) ladder.push_back(finest);
  return ladder;
}

std::vector<double> parse_target_ladder(std::string_view text) {
  std::vector<double> ladder;
  while (true) {
    const auto comma = text.find(',');
    const std::string_view item = trimmed(text.substr(0, comma));
    const std::optional<double> value = parse_finite_real(item);
    if (!value || *value < 0) {
      throw std::invalid_argument("--targets: '" + std::string(item) +
                                  "' is not a finite non-negative number");
    }
    ladder.push_back(*value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  std::sort(ladder.begin(), ladder.end(), std::greater<>());
  ladder.erase(std::unique(ladder.begin(), ladder.end()), ladder.end());
  return ladder;
}

std::string ladder_text(const std::vector<double>& ladder) {
  // COCO's ladder, whole or ended at --tol, by its name.
  const std::vector<double> coco = default_target_ladder();
  // The size test keeps std::equal from reading past the end of coco. A grid cut at 1 holds k = 0
  // to 10 and is named with the count 11.
  if (!ladder.empty() && ladder.size() <= coco.size() &&
      std::equal(ladder.begin(), ladder.end(), coco.begin())) {
    return "COCO's " + std::to_string(ladder.size()) + " (1e2 ... " +
           shortest_text(ladder.back()) + ")";
  }
  std::string text;
  for (const double e : ladder) {
    if (!text.empty()) text += ',';
    text += shortest_text(e);
  }
  return text;
}

}  // namespace fringe::experiment
