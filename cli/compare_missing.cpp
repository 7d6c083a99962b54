// The comparison's commands in a build without Boost.Math: each refuses with what to install.
// The campaign's units (cli/campaign_command.cpp) reach the comparison's outputs only once
// the settings asked for a comparison, which their reading refuses in such a build; the
// entries they name cannot be reached and say so if they ever are.
#include <stdexcept>

#include "cli/compare_command.hpp"
#include "cli/report_command.hpp"
#include "report/comparison_outputs.hpp"
#include "experiment/usage.hpp"

namespace fringe::cli {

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

namespace {

[[noreturn]] void unreachable(const char* what) {
  throw std::logic_error(std::string(what) + " reached in a build without the comparison");
}

}  // namespace

void check_comparison_outputs(const ComparisonRequest&) { unreachable("check_comparison_outputs"); }

int write_comparison_outputs(const ExperimentSettings&, const ComparisonFrame&, const RunStore&,
                             const ComparisonEnd&, const std::string&,
                             const std::function<int()>&) {
  unreachable("write_comparison_outputs");
}

}  // namespace fringe::cli
