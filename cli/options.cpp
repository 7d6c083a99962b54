#include "cli/options.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <map>
#include <optional>
#include <sstream>

#include "cli/command_line.hpp"
#include "cli/layer.hpp"
#include "cli/tool_description.hpp"
#include "cli/version.hpp"
#include "experiment/names.hpp"
#include "experiment/usage.hpp"

namespace fringe::cli {

using namespace fringe::experiment;
using namespace fringe::formats;

namespace {

const char* kDescription =
    "fringe: runs YDSE and other optimizers on the model's functions, the scalable suite and "
    "COCO's bbob; compares, reports, merges and replays their runs";

const char* kMainExamples =
    "\nExamples:\n"
    "  fringe list\n"
    "  fringe run MF_f7 --runs 30\n"
    "  fringe campaign --objectives bbob --dims 2,5 --runs 3 --budget 1e3n --algorithm "
    "ydse,de --out study.json\n"
    "  fringe compare study.json\n"
    "  fringe report study.json --out study-report\n"
    "  fringe replay results.csv --run 0\n";

// The commands as an unknown one's refusal lists them, and as the nearest is looked for.
const std::vector<std::string> kCommandNames = {"list",    "run",    "campaign", "replay",
                                                "compare", "report", "merge"};

// What a bare `fringe` prints: the usage line, each command with its one line, and where
// help is, as git does.
std::string overview(const std::vector<Subcommand>& commands) {
  std::size_t width = 0;
  for (const Subcommand& c : commands) width = std::max(width, c.app->get_name().size());
  std::string text = "usage: fringe [--version] [--help] COMMAND [ARGS]\n\nCommands:\n";
  for (const Subcommand& c : commands) {
    const std::string& name = c.app->get_name();
    text +=
        "  " + name + std::string(width + 3 - name.size(), ' ') + c.app->get_description() + '\n';
  }
  text +=
      "\n'fringe COMMAND --help' gives a command's options and examples; 'fringe --help' the "
      "program's\n";
  return text;
}

// Refuses an option before the command that fringe itself does not take; CLI11 would only
// say that a command is required.
void check_program_options(const std::vector<std::string>& arguments) {
  for (const std::string& token : arguments) {
    if (token.empty() || token[0] != '-') return;  // the command
    const std::string name = token.substr(0, token.find('='));
    if (name == "--help" || name == "-h" || name == "--version" || name == "-V") continue;
    const std::string near = nearest_option(name, {"--help", "--version"});
    throw UsageError(name + ": unknown option of fringe (" +
                     (near.empty() ? std::string() : "did you mean " + near + "? ") +
                     "the options of a command come after it; see --help)");
  }
}

// Options of a command, long names with "--", and whether each takes a value.
std::map<std::string, bool> options_of(const CLI::App& app) {
  std::map<std::string, bool> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      names["--" + name] = option->get_items_expected_max() != 0;
    }
    for (const std::string& name : option->get_snames()) {
      names["-" + name] = option->get_items_expected_max() != 0;
    }
  }
  return names;
}

// The canonical name of an option, so an alias and its name count as one.
std::string canonical(const CLI::App& app, const std::string& name) {
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& l : option->get_lnames()) {
      if ("--" + l == name) return "--" + option->get_lnames().front();
    }
    for (const std::string& s : option->get_snames()) {
      if ("-" + s == name && !option->get_lnames().empty())
        return "--" + option->get_lnames().front();
    }
  }
  return name;
}

// Refuses unknown and repeated options before CLI11 sees them. Returns the canonical names
// given.
std::vector<std::string> check_options(const CLI::App& app, const std::vector<std::string>& args) {
  const std::map<std::string, bool> known = options_of(app);
  std::vector<std::string> known_names;
  for (const auto& [name, takes_value] : known) {
    if (name.size() > 2) known_names.push_back(name);
  }
  std::vector<std::string> given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& token = args[i];
    if (token == "--") break;
    if (token.size() < 2 || token[0] != '-' || (token[1] >= '0' && token[1] <= '9')) continue;
    const std::size_t equals = token.find('=');
    const std::string name = token.substr(0, equals);
    if (name == "--help" || name == "-h") continue;
    const auto found = known.find(name);
    if (found == known.end()) {
      const std::string near = nearest_option(name, known_names);
      throw UsageError(name + ": unknown option of " + app.get_name() +
                       (near.empty() ? " (see --help)" : " (did you mean " + near + "?)"));
    }
    const std::string id = canonical(app, name);
    const bool repeats =
        app.get_option_no_throw(id) != nullptr &&
        app.get_option_no_throw(id)->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll;
    if (std::find(given.begin(), given.end(), id) != given.end() && !repeats) {
      throw UsageError(name + ": given twice; give each option once");
    }
    if (std::find(given.begin(), given.end(), id) == given.end()) given.push_back(id);
    if (found->second && equals == std::string::npos) ++i;  // its value
  }
  return given;
}

// The command the first argument names, or nullptr when it is an option (or there is none).
// CLI11 would only say that a command is required: an unknown one is refused here.
const Subcommand* chosen_command(const std::vector<Subcommand>& commands,
                                 const std::vector<std::string>& arguments) {
  const std::string first = arguments.empty() ? "" : arguments.front();
  const Subcommand* chosen = nullptr;
  for (const Subcommand& c : commands) {
    if (first == c.app->get_name()) chosen = &c;
  }
  if (!first.empty() && first[0] != '-' && chosen == nullptr) {
    const std::string near = nearest_option(first, kCommandNames);
    throw UsageError("unknown command '" + first + "' (" +
                     (near.empty() ? std::string() : "did you mean " + near + "? ") +
                     "commands: list, run, campaign, replay, compare, report, merge; see --help)");
  }
  return chosen;
}

// The first required argument of the command being parsed that the command line lacks, said
// as "merge: missing FILE: the shard files, each once"; CLI11's own "files is required"
// names neither the command nor what the argument is. Nothing when every one is there.
std::optional<std::string> missing_argument(const CLI::App& app) {
  for (const CLI::App* command : app.get_subcommands()) {
    for (const CLI::Option* option : command->get_options()) {
      if (!option->get_required() || option->count() > 0) continue;
      const std::string name = option->get_positional()
                                   ? option->get_type_name()
                                   : option->get_name() + " " + option->get_type_name();
      return command->get_name() + ": missing " + name + ": " + option->get_description();
    }
  }
  return std::nullopt;
}

// Parses `arguments` with `app`. Returns the exit status when --help or --version was
// answered (on `out`), nothing when the line was read; throws UsageError, one line, for a
// line CLI11 refuses.
std::optional<int> parse(CLI::App& app, const std::vector<std::string>& arguments,
                         std::ostream& out) {
  std::vector<const char*> argv{"fringe"};
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {  // --help, --version
      std::ostringstream ignored;
      return app.exit(e, out, ignored);
    }
    if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
      if (const std::optional<std::string> missing = missing_argument(app)) {
        throw UsageError(*missing);
      }
    }
    std::string message = e.what();
    for (char& c : message) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    while (!message.empty() && message.back() == ' ') message.pop_back();
    throw UsageError(message);
  }
  return std::nullopt;
}

}  // namespace

std::string nearest_option(const std::string& typed, const std::vector<std::string>& known) {
  std::string best;
  int best_distance = 3;
  for (const std::string& k : known) {
    const int d = edit_distance(typed, k);
    if (d < best_distance) {
      best_distance = d;
      best = k;
    }
  }
  if (!best.empty()) return best;
  std::vector<std::string> prefixed;
  for (const std::string& k : known) {
    if (typed.size() >= 3 && k.compare(0, typed.size(), typed) == 0) prefixed.push_back(k);
  }
  return prefixed.size() == 1 ? prefixed.front() : std::string();
}

ParsedCommand parse_command_line(const std::vector<std::string>& arguments, std::ostream& out,
                                 int default_jobs,
                                 std::shared_ptr<const AlgorithmRegistry> registry) {
  CLI::App app{kDescription};
  app.set_version_flag("--version,-V", version_text());
  app.require_subcommand(1);
  app.footer(kMainExamples);

  ParsedCommand parsed;
  // In the order --help lists them.
  const std::vector<Subcommand> commands = {
      add_list_command(app, parsed),     add_run_command(app, parsed),
      add_campaign_command(app, parsed), add_merge_command(app, parsed),
      add_replay_command(app, parsed),   add_compare_command(app, parsed),
      add_report_command(app, parsed)};
  // The completion scripts and the manual page, which --help does not list.
  if (const std::optional<int> status = answer_tool_description(app, arguments, out)) {
    parsed.exit_status = status;
    return parsed;
  }

  if (arguments.empty()) {
    parsed.overview = overview(commands);
    parsed.exit_status = kExitUsage;
    return parsed;
  }
  check_program_options(arguments);
  CommandLine line{arguments, {}, default_jobs, registry};
  if (const Subcommand* chosen = chosen_command(commands, arguments)) {
    line.given = check_options(*chosen->app,
                               std::vector<std::string>(arguments.begin() + 1, arguments.end()));
  }
  parsed.exit_status = parse(app, arguments, out);
  if (parsed.exit_status) return parsed;
  for (const Subcommand& c : commands) {
    if (c.app->parsed()) c.finish(parsed, line);
  }
  parsed.merge.registry = std::move(registry);
  return parsed;
}

}  // namespace fringe::cli
