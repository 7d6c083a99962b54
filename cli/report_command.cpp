#include "cli/report_command.hpp"

#include <iostream>
#include <iterator>

#include "cli/algorithm_runs.hpp"
#include "cli/compare_command.hpp"
#include "cli/function_ids.hpp"
#include "cli/usage.hpp"
#include "report/folder.hpp"
#include "report/report.hpp"

namespace fringe::cli {

int report_command(const ReportRequest& request) {
  try {
    report::check_destination(request.out);
  } catch (const report::Refused& e) {
    throw UsageError(e.what());
  }
  std::vector<ResultFile> files = read_agreeing_files(request.files, "report");

  report::ReportInput input;
  const auto& first = files.front().manifest;
  input.tol = first["tol"].get<double>();
  input.ladder = first["ladder"].get<std::vector<double>>();
  input.runs_per_problem = first["runs"].get<int>();
  input.budget = first["budget"].is_number() ? first["budget"].get<long long>() : 0;  // null: per n
  for (const auto& f : first["functions"]) {
    const long long budget = f["budget"].get<long long>();
    input.budget = std::max(input.budget, budget);
    long long& own = input.budgets[{f["name"].get<std::string>(), f["dim"].get<int>()}];
    own = std::max(own, budget);
  }
  input.plain_instance = 0;  // instance 0: the plain function
  for (ResultFile& f : files) {
    input.sources.push_back(f.path);
    input.algorithms.insert(input.algorithms.end(), f.algorithms.begin(), f.algorithms.end());
    std::move(f.runs.begin(), f.runs.end(), std::back_inserter(input.runs));
  }
  try {
    report::write_report(input, request.out);
  } catch (const report::Refused& e) {
    throw UsageError(e.what());
  } catch (const std::exception& e) {
    std::cerr << "fringe: report: " << e.what() << '\n';
    return kExitFailure;
  }
  return kExitDone;
}

}  // namespace fringe::cli
