/*
 * Adds the `list` subcommand to the parser and prints the function catalogue, the parsed format
 * passing between the two through ParsedCommand.
 */
#include "cli/list_command.hpp"

#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/command_line.hpp"
#include "cli/layer.hpp"
#include "cli/options.hpp"
#include "experiment/usage.hpp"
#include "formats/experiment_outputs.hpp"
#include "formats/function_list.hpp"

namespace fringe::cli {

using namespace fringe::experiment;
using namespace fringe::formats;

namespace {

const char* kListExamples =
    "\nExamples:\n"
    "  fringe list\n"
    "  fringe list --algorithms\n"
    "  fringe list --format csv > catalogue.csv\n";

}  // namespace

Subcommand add_list_command(CLI::App& app, ParsedCommand& parsed) {
  CLI::App* list = app.add_subcommand(
      "list", "the functions (the model's, the scalable suite, COCO's bbob), or the algorithms");
  // The default that --help shows is read from list_format at this point, so the field must
  // already hold "text".
  list->add_option("--format", parsed.list_format, "text, csv or json")
      ->type_name("FORMAT")
      ->capture_default_str();
  list->add_flag("--algorithms", parsed.list_algorithms,
                 "the algorithms this build can run, instead of the catalogue");
  list->footer(kListExamples);
  return {list, [](ParsedCommand& p, const CommandLine&) {
            p.kind = CommandKind::list;
            // The match is exact and ignores --algorithms: "CSV" is refused, and so is "xml" even
            // when the algorithms are asked for.
            if (p.list_format != "text" && p.list_format != "csv" && p.list_format != "json") {
              bad("--format", p.list_format, "expected text, csv or json");
            }
          }};
}

// The format is not checked here; callers pass one the finisher accepts. The status comes after
// writing, because buffered output may fail only when flushed.
int list_command(const std::string& format) {
  write_function_list(std::cout, format);
  return finish_standard_output();
}

}  // namespace fringe::cli
