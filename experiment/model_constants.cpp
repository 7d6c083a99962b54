/*
 * Turns a list of NAME=VALUE items into a ModelConstants, starting from the defaults and
 * overwriting the constants the list names. Items are checked from left to right and the first bad
 * one throws std::invalid_argument, so a caller gets a whole set or none.
 */
#include "experiment/model_constants.hpp"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "numbers/numbers.hpp"

namespace fringe::experiment {

namespace {

std::string known_names() {
  std::string names;
  for (const std::string_view name : kModelConstantNames) {
    names.append(names.empty() ? "" : ", ").append(name);
  }
  return names;
}

[[noreturn]] void refuse(const std::string& reason) { throw std::invalid_argument(reason); }

}  // namespace

ModelConstants parse_model_constants_list(std::string_view list, char separator) {
  ModelConstants constants;
  std::vector<std::string> named;
  if (list.empty()) refuse("expected NAME=VALUE with NAME one of " + known_names());
  while (true) {
    const auto end = list.find(separator);
    const std::string_view item = list.substr(0, end);
    const auto equals = item.find('=');
    if (equals == std::string_view::npos) {
      refuse("expected NAME=VALUE with NAME one of " + known_names() + ", got '" +
             std::string(item) + "'");
    }
    const std::string name(item.substr(0, equals));
    double* const field = model_constant(constants, name);
    if (field == nullptr) {
      refuse("'" + name + "' is none of the model's constants (" + known_names() + ")");
    }
    if (std::find(named.begin(), named.end(), name) != named.end()) refuse(name + " given twice");
    named.push_back(name);
    const std::optional<double> value = parse_finite_real(item.substr(equals + 1));
    if (!value) refuse(name + " must be a finite decimal number");
    const std::string refusal = model_constant_refusal(name, *value);
    if (!refusal.empty()) refuse(name + " must be " + refusal);
    *field = *value;
    if (end == std::string_view::npos) return constants;
    // After a trailing separator, as in "A=1," split at commas, the rest is empty here, and the
    // next pass refuses it for having no '='.
    list.remove_prefix(end + 1);
  }
}

// The parsed set keeps no record of which names were given, so a constant set explicitly to its
// default value still counts as default.
bool model_constants_are_default(const ModelConstants& constants) {
  return constants == ModelConstants{};
}


}  // namespace fringe::experiment
