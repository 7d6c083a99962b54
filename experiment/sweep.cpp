/*
 * Expands a parameter sweep into named algorithm variants and reads such names back. parse_sweep
 * turns the option's text into axes of checked values, and swept_algorithms crosses them for each
 * algorithm that takes them, naming every point with sweep_point_name. Later, sweep_point parses a
 * name and apply_sweep_point writes its values into the population size and the model constants.
 * Both directions spell values through value_text, so a point has one name.
 */
#include "experiment/sweep.hpp"

#include <algorithm>
#include <fringe/algorithms.hpp>
#include <stdexcept>

#include "experiment/algorithm_runs.hpp"
#include "experiment/number_format.hpp"
#include "experiment/settings.hpp"
#include "experiment/usage.hpp"
#include "numbers/numbers.hpp"

namespace fringe::experiment {

namespace {

// The population size is not a model constant, so it is checked, parsed and applied on a path of
// its own.
constexpr std::string_view kPopulation = "np";

std::string sweepable_names() {
  std::string names(kPopulation);
  for (const std::string_view name : kModelConstantNames) names.append(", ").append(name);
  return names;
}

bool is_constant(std::string_view name) {
  return std::find(std::begin(kModelConstantNames), std::end(kModelConstantNames), name) !=
         std::end(kModelConstantNames);
}

// `value` of parameter `name` as a point's name spells it; throws std::invalid_argument with
// the reason.
std::string value_text(std::string_view name, std::string_view value) {
  if (name == kPopulation) {
    const std::optional<long long> np = parse_whole(value, 4, kMaxNP);
    if (!np) {
      throw std::invalid_argument("np must be a whole number from 4 to " + std::to_string(kMaxNP) +
                                  ", got '" + std::string(value) + "'");
    }
    // Printing the parsed number, not the input, gives equal values one spelling.
    return std::to_string(*np);
  }
  const std::optional<double> v = parse_finite_real(value);
  if (!v) {
    throw std::invalid_argument(std::string(name) + " must be a finite decimal number, got '" +
                                std::string(value) + "'");
  }
  // An empty refusal means that the constant accepts the value.
  const std::string refusal = model_constant_refusal(name, *v);
  if (!refusal.empty()) throw std::invalid_argument(std::string(name) + " must be " + refusal);
  // The shortest digits that read back as the value: a point's name holds it bit for bit.
  return shortest_text(*v);
}

void check_name(std::string_view name) {
  if (name != kPopulation && !is_constant(name)) {
    throw std::invalid_argument("'" + std::string(name) + "' cannot be swept (" +
                                sweepable_names() + " can)");
  }
}

// Splits `text` at `separator`.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  // Empty parts are kept: "a,,b" gives three parts and an empty text gives one. The parts are
  // views into `text`, which must outlive them.
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

std::vector<SweepAxis> parse_sweep(std::string_view text) {
  std::vector<SweepAxis> axes;
  try {
    for (const std::string_view item : split(text, ';')) {
      const std::size_t equals = item.find('=');
      // Refuses an item with no equals sign, no name or nothing after the sign; "np=20,40" passes
      // and becomes one axis with two values.
      if (equals == std::string_view::npos || equals == 0 || equals + 1 == item.size()) {
        throw std::invalid_argument("expected NAME=V1,V2,... with NAME one of " +
                                    sweepable_names() + ", got '" + std::string(item) + "'");
      }
      SweepAxis axis{std::string(item.substr(0, equals)), {}};
      check_name(axis.name);
      for (const SweepAxis& earlier : axes) {
        if (earlier.name == axis.name) throw std::invalid_argument(axis.name + " swept twice");
      }
      for (const std::string_view value : split(item.substr(equals + 1), ',')) {
        std::string spelled = value_text(axis.name, value);
        // Compared after spelling, so one number written in two ways counts as a duplicate.
        // Otherwise two grid points would get the same name.
        if (std::find(axis.values.begin(), axis.values.end(), spelled) != axis.values.end()) {
          throw std::invalid_argument(axis.name + " value " + spelled + " given twice");
        }
        axis.values.push_back(std::move(spelled));
      }
      axes.push_back(std::move(axis));
    }
    // Every point is an algorithm of its own, each with every run: the grid is bounded before
    // any name is made.
    std::size_t points = 1;
    for (const SweepAxis& axis : axes) {
      // Dividing the limit avoids a product that could overflow. With a limit of 100 and 30 points
      // so far, 100 / 30 = 3, so an axis of 4 values is refused. `points` cannot be 0, since split
      // yields at least one value per axis.
      if (axis.values.size() > kMaxSweepPoints / points) {
        throw std::invalid_argument("a grid of more than " + std::to_string(kMaxSweepPoints) +
                                    " points");
      }
      points *= axis.values.size();
    }
  } catch (const std::invalid_argument& e) {
    // The helpers throw only a reason; here it is joined to the option and its whole text.
    bad("--sweep", std::string(text), e.what());
  }
  return axes;
}

// No '@' means a plain algorithm name and gives nullopt; a name that has one but is malformed
// throws std::invalid_argument.
std::optional<SweepPoint> sweep_point(std::string_view name) {
  const std::size_t at = name.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  SweepPoint point;
  point.algorithm = std::string(name.substr(0, at));
  if (point.algorithm.empty()) throw std::invalid_argument("a sweep point names no algorithm");
  for (const std::string_view item : split(name.substr(at + 1), '@')) {
    // The last underscore separates the two, so a parameter's name may itself contain underscores;
    // the spelled numbers have none.
    const std::size_t underscore = item.rfind('_');
    if (underscore == std::string_view::npos || underscore == 0) {
      throw std::invalid_argument("sweep point item '" + std::string(item) + "' is not NAME_VALUE");
    }
    const std::string parameter(item.substr(0, underscore));
    const std::string_view value = item.substr(underscore + 1);
    check_name(parameter);
    for (const auto& earlier : point.values) {
      if (earlier.first == parameter) throw std::invalid_argument(parameter + " named twice");
    }
    // The value must be spelled as a sweep spells it, so that one point has one name.
    if (value_text(parameter, value) != value) {
      throw std::invalid_argument("sweep point value '" + std::string(value) + "' of " + parameter +
                                  " is not written as " + value_text(parameter, value));
    }
    point.values.emplace_back(parameter, std::string(value));
  }
  return point;
}

void apply_sweep_point(const SweepPoint& point, int& np, ModelConstants& constants) {
  // The parse results are dereferenced unchecked, so `point` must hold names and values that
  // passed the checks in sweep_point. Parameters the point does not name keep the values the
  // caller passed in.
  for (const auto& [parameter, value] : point.values) {
    if (parameter == kPopulation) {
      np = static_cast<int>(*parse_whole(value, 4, kMaxNP));
    } else {
      *model_constant(constants, parameter) = *parse_finite_real(value);
    }
  }
}

std::string sweep_point_name(std::string_view algorithm,
                             const std::vector<std::pair<std::string, std::string>>& values) {
  std::string name(algorithm);
  // Algorithm A with np 20 becomes A@np_20, the form sweep_point takes apart. The order of
  // `values` is part of the name.
  for (const auto& [parameter, value] : values) name += "@" + parameter + "_" + value;
  return name;
}

std::vector<std::string> swept_algorithms(const std::vector<std::string>& algorithms,
                                          const std::vector<SweepAxis>& axes, std::string_view text,
                                          const AlgorithmRegistry* registry) {
  // Marks the axes that at least one algorithm uses, for the check after the loop.
  std::vector<bool> taken(axes.size(), false);
  std::vector<std::string> out;
  for (const std::string& algorithm : algorithms) {
    std::vector<const SweepAxis*> own;
    for (std::size_t i = 0; i < axes.size(); ++i) {
      // np goes to algorithms that report a minimum population above 0, other axes only to the
      // model algorithm. Each algorithm thus gets a grid of just its own axes.
      const bool takes = axes[i].name == kPopulation ? minimum_population(algorithm, registry) > 0
                                                     : algorithm == kModelAlgorithm;
      if (takes) own.push_back(&axes[i]), taken[i] = true;
    }
    // An algorithm that takes no axis stays in the list once, under its plain name.
    if (own.empty()) {
      out.push_back(algorithm);
      continue;
    }
    // The grid in odometer order: the last axis varies fastest.
    std::vector<std::size_t> at(own.size(), 0);
    while (true) {
      std::vector<std::pair<std::string, std::string>> values;
      for (std::size_t i = 0; i < own.size(); ++i) {
        values.emplace_back(own[i]->name, own[i]->values[at[i]]);
      }
      out.push_back(sweep_point_name(algorithm, values));
      // Steps the last digit and carries to the left on a wrap. Axes of 2 and 3 values run through
      // 00, 01, 02, 10, 11, 12; after 12 both digits wrap, `i` reaches 0 and the grid is done.
      std::size_t i = own.size();
      while (i > 0 && ++at[i - 1] == own[i - 1]->values.size()) at[--i] = 0;
      if (i == 0) break;
    }
  }
  for (std::size_t i = 0; i < axes.size(); ++i) {
    // An axis that no algorithm takes would otherwise have no effect and go unnoticed. This can be
    // judged only once the whole list has been seen.
    if (!taken[i]) {
      bad("--sweep", std::string(text),
          "no algorithm of the campaign takes " + axes[i].name +
              (axes[i].name == kPopulation ? " (none has a population)"
                                           : " (a constant of ydse's, which is not run)"));
    }
  }
  return out;
}

}  // namespace fringe::experiment
