// The comparison's commands in a build without Boost.Math: each refuses with what to install.
#include "cli/compare_command.hpp"
#include "cli/usage.hpp"

namespace fringe::cli {

namespace {

constexpr const char* kMissing = "built without Boost.Math: install libboost-math-dev and rebuild";

}  // namespace

bool wants_algorithms(const ExperimentSettings& s) {
  return !s.algorithms.empty() || s.ladder.has_value() || s.format == "iohprofiler" ||
         s.format == "coco";
}

int algorithm_experiment_command(const ExperimentSettings&) {
  throw UsageError(std::string("--algorithm: ") + kMissing);
}

int compare_command(const CompareRequest&) {
  throw UsageError(std::string("compare: ") + kMissing);
}

int list_algorithms_command() { throw UsageError(std::string("list --algorithms: ") + kMissing); }

}  // namespace fringe::cli
