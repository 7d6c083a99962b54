/*
 * Reads the CLI11 app's options and subcommands into a plain ToolDescription, from which the
 * manual page and the bash and zsh completions are written. describe_tool walks the app,
 * describe_option copies one option, and add_values attaches the values a shell can offer.
 * answer_tool_description is the way in: it looks at the arguments first and builds the
 * description only once they are found valid. Help texts follow the app by themselves, but the
 * value lists hang on option names spelled out in add_values, so renaming an option there loses
 * its list.
 */
#include "cli/tool_description.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <fringe/algorithms.hpp>
#include <fringe/problem.hpp>

#include "cli/layer.hpp"
#include "experiment/experiment.hpp"
#include "experiment/generator.hpp"
#include "experiment/usage.hpp"

namespace fringe::cli {

using namespace std::string_literals;

using namespace fringe::experiment;

namespace {

// Every function a name can stand for: the catalogue's and the scalable suite's rows, then
// COCO's 24.
std::vector<std::string> function_names() {
  std::vector<std::string> names;
  for (const ProblemRow& row : problem_rows()) names.emplace_back(row.name);
  for (const ProblemRow& row : bbob_problem_rows()) names.emplace_back(row.name);
  return names;
}

// The values an option of `command` takes where the shell can offer them. The options are
// CLI11's; these vocabularies are what their checks accept (experiment/names.hpp for the
// objectives, --format's checks in experiment/experiment_options.cpp and
// cli/list_command.cpp).
void add_values(const std::string& command, OptionDescription& o) {
  // Only the first name is compared, so names must not be empty and a long name has to come before
  // a short one.
  const std::string& name = o.names.front();
  if (name == "--objectives") {
    o.values = ValueKind::word_list;
    o.words = {"all", "model", "scalable", "bbob"};
    for (std::string& f : function_names()) o.words.push_back(std::move(f));
  } else if (name == "objective" || name == "--objective") {
    o.values = ValueKind::objective;
    o.words = function_names();
  } else if (name == "--algorithm") {
    o.values = ValueKind::word_list;
    o.words = available_algorithms();
  } else if (name == "--generator") {
    o.values = ValueKind::words;
    for (const Generator g : {Generator::lcg, Generator::mt64}) {
      o.words.emplace_back(generator_name(g));
    }
  } else if (name == "--format") {
    o.values = ValueKind::words;
    o.words = {"text", "csv", "json"};
    if (command != "list") {
      o.words.emplace_back("iohprofiler");
      o.words.emplace_back("coco");
    }
  } else if (o.type_name.rfind("FILE", 0) == 0) {
    // rfind from position 0 can match only at the start, which makes this a prefix test: a type
    // name "FILE" with anything after it counts too.
    o.values = ValueKind::files;
  } else if (o.type_name.rfind("DIR", 0) == 0) {
    o.values = ValueKind::folder;
  }
}

OptionDescription describe_option(const std::string& command, const CLI::Option& option) {
  OptionDescription o;
  if (option.get_positional()) {
    o.names.push_back(option.get_name());
  } else {
    // Long names go in first because add_values looks at the front one.
    for (const std::string& l : option.get_lnames()) o.names.push_back("--" + l);
    for (const std::string& s : option.get_snames()) o.names.push_back("-" + s);
  }
  o.type_name = option.get_type_name();
  o.help = option.get_description();
  o.default_value = option.get_default_str();
  // A flag expects no items, so it takes no value and gets no value list.
  o.takes_value = option.get_items_expected_max() != 0;
  o.required = option.get_required();
  o.repeats = option.get_positional() && option.get_items_expected_max() > 1;
  // Each excluded option needs a long name, since front() of an empty list is undefined.
  for (const CLI::Option* other : option.get_excludes()) {
    o.excludes.push_back("--" + other->get_lnames().front());
  }
  // CLI11 holds the exclusions in a set of pointers, whose order can change between runs; sorting
  // by name keeps the output stable.
  std::sort(o.excludes.begin(), o.excludes.end());
  if (o.takes_value) add_values(command, o);
  return o;
}

}  // namespace

ToolDescription describe_tool(const CLI::App& app) {
  ToolDescription tool;
  tool.version = std::string(program_version());
  tool.summary = app.get_description();
  const std::string prefix = "fringe: ";
  if (tool.summary.rfind(prefix, 0) == 0) tool.summary.erase(0, prefix.size());
  tool.footer = app.get_footer();
  for (const CLI::Option* option : app.get_options()) {
    tool.options.push_back(describe_option("", *option));
  }
  // The filter that accepts everything makes CLI11 return all declared subcommands; without a
  // filter it returns only those parsed.
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    CommandDescription c;
    c.name = command->get_name();
    c.help = command->get_description();
    c.footer = command->get_footer();
    for (const CLI::Option* option : command->get_options()) {
      if (option == command->get_help_ptr()) continue;
      OptionDescription o = describe_option(c.name, *option);
      (option->get_positional() ? c.positionals : c.options).push_back(std::move(o));
    }
    tool.commands.push_back(std::move(c));
  }
  return tool;
}

// Returns nullopt when the first argument is neither "manual" nor "completion", leaving the
// arguments to the caller.
std::optional<int> answer_tool_description(const CLI::App& app,
                                           const std::vector<std::string>& arguments,
                                           std::ostream& out) {
  if (arguments.empty()) return std::nullopt;
  const std::string& command = arguments.front();
  if (command == "manual") {
    if (arguments.size() > 1) {
      throw UsageError("manual: takes no arguments, got "s + one_line(arguments[1]));
    }
    out << manual_page(describe_tool(app));
    return kExitDone;
  }
  if (command != "completion") return std::nullopt;
  if (arguments.size() < 2) throw UsageError("completion: missing SHELL: bash or zsh");
  if (arguments.size() > 2) {
    throw UsageError("completion: one SHELL, bash or zsh, got "s + one_line(arguments[2]) + " too");
  }
  const std::string& shell = arguments[1];
  if (shell == "bash") {
    out << bash_completion(describe_tool(app));
  } else if (shell == "zsh") {
    out << zsh_completion(describe_tool(app));
  } else {
    // bad() throws, so the return below is reached only after a script was written; "completion
    // fish" gives "completion fish: not a shell ...".
    bad("completion", shell, "not a shell it completes for (bash or zsh)");
  }
  return kExitDone;
}

}  // namespace fringe::cli
