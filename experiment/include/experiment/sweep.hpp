// A parameter sweep (campaign's --sweep "np=10,20,30;L=1,2"): every point of the grid of the
// values given runs as an algorithm of its own, named by its values, so that every output
// compares the points as it compares algorithms.
//
// A point's name is its algorithm's followed by "@NAME_VALUE" for each swept parameter in the
// order the sweep gives them: "ydse@np_20", "ydse@np_20@L_2", "de@np_40". Only letters,
// digits, '_', '.', '-' and '@' appear, none of which a CSV field, a JSON string, an
// IOHprofiler .info line or a COCO folder's name must escape. No algorithm's name holds '@';
// a value holds no '_' (a parameter's name may: "ydse@Int_max0_1e-19"), so the last '_' of
// an item ends its name.
#pragma once

#include <cstddef>
#include <fringe/ydse.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fringe {
class AlgorithmRegistry;
}

namespace fringe::experiment {

// The most points a sweep's grid may have.
inline constexpr std::size_t kMaxSweepPoints = 4096;

// One swept parameter and its values, each as a point's name spells it.
struct SweepAxis {
  std::string name;                 // "np" or one of the model's constants
  std::vector<std::string> values;  // in the order given, each once
};

// The axes of `text`, "NAME=V1,V2,...;NAME=...": np (a whole number from 4 to 32768) or
// one of the model's constants (in the constant's range). Throws UsageError "--sweep TEXT:
// reason" for an item that is not NAME=LIST, a name that cannot be swept or is swept twice,
// a value out of range or given twice, and a grid of more than kMaxSweepPoints points.
std::vector<SweepAxis> parse_sweep(std::string_view text);

// A sweep point's algorithm and swept values, as its name states them.
struct SweepPoint {
  std::string algorithm;                                    // what runs: "ydse", "de"
  std::vector<std::pair<std::string, std::string>> values;  // parameter, value (as named)
};

// `np` and `constants` with the values of `point` in place of theirs.
void apply_sweep_point(const SweepPoint& point, int& np, ModelConstants& constants);

// The point `name` names, or nullopt when it names no sweep point (no '@'). Throws
// std::invalid_argument (one line) for a name with '@' whose items are not NAME_VALUE of a
// sweepable parameter in range.
std::optional<SweepPoint> sweep_point(std::string_view name);

// The name of the point of `algorithm` at `values`.
std::string sweep_point_name(std::string_view algorithm,
                             const std::vector<std::pair<std::string, std::string>>& values);

// The algorithms a campaign runs for `algorithms` swept over `axes`: each algorithm in turn,
// as the grid of the axes it takes (np where it has a population, the model's constants for
// the model alone; the first axis varies slowest), or once by its own name where it takes
// none. Throws UsageError "--sweep TEXT: reason" when no algorithm takes an axis, naming it.
std::vector<std::string> swept_algorithms(const std::vector<std::string>& algorithms,
                                          const std::vector<SweepAxis>& axes, std::string_view text,
                                          const AlgorithmRegistry* registry = nullptr);

}  // namespace fringe::experiment
