// The comparison's commands in a build without Boost.Math: each refuses with what to install.
#include <stdexcept>

#include "cli/compare_command.hpp"
#include "cli/layer.hpp"
#include "cli/report_command.hpp"
#include "experiment/usage.hpp"

namespace fringe::cli {

using namespace fringe::experiment;
using namespace fringe::formats;

namespace {

constexpr const char* kMissing = "built without Boost.Math: install libboost-math-dev and rebuild";

}  // namespace

int algorithm_experiment_command(const ExperimentSettings&) {
  throw UsageError(std::string("--algorithm: ") + kMissing);
}

int compare_command(const CompareRequest&) {
  throw UsageError(std::string("compare: ") + kMissing);
}

int report_command(const ReportRequest&) {
  throw UsageError(std::string("report: ") + kMissing);
}

int list_algorithms_command() { throw UsageError(std::string("list --algorithms: ") + kMissing); }

}  // namespace fringe::cli
