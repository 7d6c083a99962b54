// The commands of `fringe` as the parser reads them (cli/options.cpp): each command's file
// adds its subcommand and options to the program's CLI::App and says how its request is
// made once the line is parsed. CLI11 itself is included only by the sources of cli/.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/layer.hpp"

namespace CLI {
class App;
}  // namespace CLI

namespace fringe {
class AlgorithmRegistry;
}  // namespace fringe

namespace fringe::experiment {
struct TypedExperiment;
}  // namespace fringe::experiment

namespace fringe::cli {

enum class CommandKind;
struct ParsedCommand;

// What a command reads beside its own options once the line is parsed.
struct CommandLine {
  const std::vector<std::string>& arguments;  // the command line after the program name
  std::vector<std::string> given;             // the options given, by their long names
  int default_jobs = 1;                       // --jobs when not given
  // The program's own algorithms (null: none).
  std::shared_ptr<const AlgorithmRegistry> registry{};
};

// Sets a command's kind and request in the parsed command once its line is parsed, checking
// what the parser cannot (throws UsageError).
using Finish = std::function<void(ParsedCommand&, const CommandLine&)>;

// One command of the program: its subcommand of the parser (owned by the parser's App), and
// what finishes its request.
struct Subcommand {
  CLI::App* app = nullptr;
  Finish finish;
};

// Each adds its command to `app`, with options that fill `parsed` (which must outlive the
// parse), in cli/<name>_command.cpp; compare's and report's are read in every build, their
// commands only in one with the comparison (cli/comparison_options.cpp).
Subcommand add_list_command(CLI::App& app, ParsedCommand& parsed);
Subcommand add_run_command(CLI::App& app, ParsedCommand& parsed);
Subcommand add_campaign_command(CLI::App& app, ParsedCommand& parsed);
Subcommand add_merge_command(CLI::App& app, ParsedCommand& parsed);
Subcommand add_replay_command(CLI::App& app, ParsedCommand& parsed);
Subcommand add_compare_command(CLI::App& app, ParsedCommand& parsed);
Subcommand add_report_command(CLI::App& app, ParsedCommand& parsed);

// The options run and campaign share, in the order --help lists them; `campaign` adds
// --dims and --origin-check among them.
void add_experiment_options(CLI::App& app, experiment::TypedExperiment& o, bool campaign);

// What finishes run or campaign (`kind`): the settings read from `typed`, the options the
// parser filled, with the options given and the command line.
Finish read_settings(const std::shared_ptr<experiment::TypedExperiment>& typed, CommandKind kind);

}  // namespace fringe::cli
