// The command line of `fringe`: its commands and options, read into one settings struct.
// Every number is checked as typed (numbers/numbers.hpp); typos get a suggestion.
#pragma once

#include <memory>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/layer.hpp"
#include "cli/requests.hpp"
#include "experiment/settings.hpp"

namespace fringe::cli {

enum class CommandKind { list, run, campaign, replay, compare, report, merge };

struct ParsedCommand {
  CommandKind kind = CommandKind::list;
  fringe::experiment::ExperimentSettings experiment;  // run, campaign: checked by make_plans
  ReplayRequest replay;
  MergeRequest merge;
  std::string list_format = "text";  // text, csv or json
  bool list_algorithms = false;      // list --algorithms
  CompareRequest compare;
  ReportRequest report;
  // Set when --help or --version was answered (on `out`), or no command was given: the exit
  // status.
  std::optional<int> exit_status;
  // Without a command: the usage line and the commands, each with its one line, for
  // standard error (the exit status is then kExitUsage).
  std::string overview;
};

// Reads `arguments` (the command line after the program name). Help and version go to
// `out`; an empty line gives the overview and kExitUsage. Throws UsageError for anything it
// refuses: an unknown command or option (with the nearest known one), a repeated option, a value
// that is not a number of the option's type and range, an unknown objective or format.
// `default_jobs` is --jobs when not given. `registry`: the program's own algorithms, which
// --algorithm (and a merged campaign's command line) may name beside the built-in ones.
ParsedCommand parse_command_line(const std::vector<std::string>& arguments, std::ostream& out,
                                 int default_jobs,
                                 std::shared_ptr<const AlgorithmRegistry> registry = {});

// The nearest of `known` to `typed` (edit distance at most 2, or `typed` a prefix of
// exactly one), or empty.
std::string nearest_option(const std::string& typed, const std::vector<std::string>& known);

}  // namespace fringe::cli
