// The comparison's commands in a build without Boost.Math: each refuses with what to install.
// The campaign and merge (cli/campaign_command.cpp, cli/merge_command.cpp) reach the
// comparison only through prepare_comparison, which refuses here; the other entries they name
// cannot be reached and say so if they ever are.
#include <stdexcept>

#include "cli/compare_command.hpp"
#include "cli/report_command.hpp"
#include "experiment/usage.hpp"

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

int report_command(const ReportRequest&) {
  throw UsageError(std::string("report: ") + kMissing);
}

int list_algorithms_command() { throw UsageError(std::string("list --algorithms: ") + kMissing); }

ComparisonRequest prepare_comparison(const ExperimentSettings&) {
  throw UsageError(std::string("--algorithm: ") + kMissing);
}

namespace {

[[noreturn]] void unreachable(const char* what) {
  throw std::logic_error(std::string(what) + " reached in a build without the comparison");
}

}  // namespace

void check_comparison_outputs(const ComparisonRequest&) { unreachable("check_comparison_outputs"); }

int write_comparison_outputs(const ExperimentSettings&, const ComparisonOutcome&,
                             const std::string&, const std::function<int()>&) {
  unreachable("write_comparison_outputs");
}

ComparisonOutcome comparison_frame(const ExperimentSettings&, std::vector<ObjectivePlan>,
                                   std::vector<std::string>, std::vector<double>) {
  unreachable("comparison_frame");
}

AlgorithmRun run_comparison_task(const ExperimentSettings&, const ComparisonOutcome&, long long,
                                 const std::atomic<bool>&) {
  unreachable("run_comparison_task");
}

}  // namespace fringe::cli
