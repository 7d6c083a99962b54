// fringe: runs YDSE and other optimizers on the model's functions, the scalable suite and
// COCO's bbob, many times over all cores (or a cluster's shards and ranks), and reports the
// runs as a table, as CSV, as the JSON result file, as COCO's and IOHprofiler's data, as a
// convergence history and as a plot; compares result files, makes their HTML report, merges
// shards and replays a recorded run bit for bit.
//
// Exit status: 0 done; 1 a failed write, a replay that differs, a plot that could not be
// made; 2 bad input (one line on standard error naming the option or file and the value; no
// command at all: the commands, on standard error); 128 + the signal for an interrupt (130
// Ctrl-C, 143 SIGTERM, 129 SIGHUP).
#include "cli/layer.hpp"
//
// This file only reads the command line (cli/options.hpp) and hands it to its command, each
// in a file of its own (cli/<name>_command.hpp).
#include <csignal>
#include <exception>
#include <iostream>
#include <string>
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

namespace {

using namespace fringe::cli;
using namespace fringe::experiment;
using namespace fringe::formats;

int dispatch(const std::vector<std::string>& arguments) {
  // Without --jobs, each process runs one thread per core it may use; the ranks an MPI
  // launcher started on one node share that node's cores.
  const int cores = usable_cores(fringe::distributed::launcher_local_size());
  try {
    const ParsedCommand command = parse_command_line(arguments, std::cout, cores);
    if (command.exit_status) {
      if (!command.overview.empty() && fringe::distributed::launcher_rank() == 0) {
        std::cerr << command.overview;
      }
      const int status = finish_standard_output();
      return status != 0 ? status : *command.exit_status;
    }
    switch (command.kind) {
      case CommandKind::list:
        return command.list_algorithms ? list_algorithms_command()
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

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is an error to report, not a silent death
  try {
    return dispatch(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    print_error(e.what());
    return kExitFailure;
  }
}
