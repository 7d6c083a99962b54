#include "cli/tool.hpp"

#include <csignal>
#include <exception>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/campaign_command.hpp"
#include "cli/compare_command.hpp"
#include "cli/list_command.hpp"
#include "cli/merge_command.hpp"
#include "cli/options.hpp"
#include "cli/replay_command.hpp"
#include "cli/report_command.hpp"
#include "cli/run_command.hpp"
#include "distributed/run_units.hpp"
#include "experiment/task_pool.hpp"
#include "experiment/usage.hpp"
#include "formats/experiment_outputs.hpp"

namespace fringe::cli {

namespace {

using namespace fringe::experiment;
using namespace fringe::formats;

int dispatch(const std::vector<std::string>& arguments,
             std::shared_ptr<const AlgorithmRegistry> registry) {
  // Without --jobs, each process runs one thread per core it may use; the ranks an MPI
  // launcher started on one node share that node's cores.
  const int cores = usable_cores(fringe::distributed::launcher_local_size());
  try {
    const AlgorithmRegistry* own = registry.get();
    const ParsedCommand command =
        parse_command_line(arguments, std::cout, cores, std::move(registry));
    if (command.exit_status) {
      if (!command.overview.empty() && fringe::distributed::launcher_rank() == 0) {
        std::cerr << command.overview;
      }
      const int status = finish_standard_output();
      return status != 0 ? status : *command.exit_status;
    }
    switch (command.kind) {
      case CommandKind::list:
        return command.list_algorithms ? list_algorithms_command(own)
                                       : list_command(command.list_format);
      case CommandKind::run:
        return experiment_command(command.experiment);
      case CommandKind::campaign:
        return campaign_command(command.experiment);
      case CommandKind::merge:
        return merge_command(command.merge);
      case CommandKind::replay:
        return replay_command(command.replay);
      case CommandKind::compare:
        return compare_command(command.compare);
      case CommandKind::report:
        return report_command(command.report);
    }
  } catch (const UsageError& e) {
    // Under mpirun every rank refuses the same input: one of them says so.
    if (fringe::distributed::launcher_rank() == 0) print_error(e.what());
    return kExitUsage;
  }
  return kExitUsage;
}

}  // namespace

int tool_main(int argc, char** argv, std::shared_ptr<const AlgorithmRegistry> registry) {
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is an error to report, not a silent death
  try {
    return dispatch(std::vector<std::string>(argv + 1, argv + argc), std::move(registry));
  } catch (const std::exception& e) {
    print_error(e.what());
    return kExitFailure;
  }
}

}  // namespace fringe::cli
