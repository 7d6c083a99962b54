// The tool as the shell and man(1) see it: completion scripts for bash and zsh and a manual
// page, made from the commands, options and descriptions --help prints, so that neither can
// say less than the tool takes. Two commands that --help leaves out write them:
//
//   fringe completion bash|zsh    the shell's completion script
//   fringe manual                 the manual page fringe(1), roff for man(7)
//
// The build runs them and installs what they write (cmake/install.cmake); a user without the
// package can `source <(fringe completion bash)` or `fringe manual | man -l -`.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/layer.hpp"

namespace CLI {
class App;
}  // namespace CLI

namespace fringe::cli {

// What an option's value (or a positional argument) can be completed with.
enum class ValueKind {
  none,       // a number or text the shell cannot guess, or a flag (takes_value false)
  words,      // one of `words`
  word_list,  // words separated by commas (--algorithm, --objectives)
  objective,  // one function name
  files,      // a file name
  folder,     // a folder name
};

struct OptionDescription {
  std::vector<std::string> names;     // "--max-iter", "--iters", "-q": long ones first
  std::string type_name;              // "N", "FILE", "" for a flag
  std::string help;                   // the --help line
  std::string default_value;          // as --help shows it after '=', or empty
  std::vector<std::string> excludes;  // the first names of the options it cannot go with
  bool takes_value = false;
  bool required = false;
  bool repeats = false;  // a positional taking several values
  ValueKind values = ValueKind::none;
  std::vector<std::string> words;  // for words and word_list
};

struct CommandDescription {
  std::string name;                            // "run"
  std::string help;                            // its line in fringe --help
  std::string footer;                          // its examples, as --help ends
  std::vector<OptionDescription> options;      // in --help's order, its own --help left out
  std::vector<OptionDescription> positionals;  // in order
};

struct ToolDescription {
  std::string version;                       // "0.4.0"
  std::string summary;                       // the program's one line, without "fringe: "
  std::string footer;                        // its examples
  std::vector<OptionDescription> options;    // the program's own: --help, --version
  std::vector<CommandDescription> commands;  // in --help's order
};

// The program's commands and options as `app` (the parser with every command added) holds
// them, with the values the shells can offer: function names, the algorithms this build can
// run, the formats and generators.
ToolDescription describe_tool(const CLI::App& app);

// The scripts and the page. Each ends with a newline.
std::string bash_completion(const ToolDescription& tool);
std::string zsh_completion(const ToolDescription& tool);
std::string manual_page(const ToolDescription& tool);

// Answers `fringe completion SHELL` and `fringe manual` on `out` from `app`: the exit status
// when `arguments` (the line after the program name) is one of them, nothing otherwise.
// Throws UsageError, one line, for a shell other than bash or zsh, or none.
std::optional<int> answer_tool_description(const CLI::App& app,
                                           const std::vector<std::string>& arguments,
                                           std::ostream& out);

}  // namespace fringe::cli
