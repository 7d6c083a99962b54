// The completion scripts of `fringe completion bash|zsh`, written from the tool's description
// (cli/tool_description.hpp): every command, every option with its alternatives, the values
// the shells can offer, and the positional arguments.
#include <sstream>
#include <string>
#include <vector>

#include "cli/layer.hpp"
#include "cli/tool_description.hpp"

namespace fringe::cli {

using namespace std::string_literals;

namespace {

// Builds two shell scripts as text from one ToolDescription, so commands, options and values come
// from the same data in both. For bash, fixed helper functions are followed by one function per
// command with a positional argument, then a dispatcher with one case arm per command. For zsh,
// each option and positional becomes an _arguments entry, and a state machine picks the entries of
// the command typed. Text passes through the quoting helpers before it reaches a script, since a
// stray quote would break the whole script.
std::string joined(const std::vector<std::string>& words, const std::string& separator) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : separator) + w;
  return out;
}

// `text` inside single quotes of either shell: ' becomes '\''.
std::string quoted(const std::string& text) {
  // Single quotes allow no escape inside them, so the string is closed, an escaped quote added and
  // the string reopened: it's becomes 'it'\''s'.
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The bash script completes only this first positional. The pointer refers into `c`, and null
// makes both callers write nothing for the command.
const OptionDescription* first_positional(const CommandDescription& c) {
  return c.positionals.empty() ? nullptr : &c.positionals.front();
}

// ---------------------------------------------------------------------------------------
// bash

const char* kBashHelpers = R"(# COMPREPLY: the words of $1 that begin with $2.
_fringe_words() {
  mapfile -t COMPREPLY < <(compgen -W "$1" -- "$2")
}

# COMPREPLY: $2 as a comma-separated list, its last item completed from the words of $1 (no
# space after it, so that a comma can follow).
_fringe_word_list() {
  local head=''
  [[ $2 == *,* ]] && head=${2%,*},
  mapfile -t COMPREPLY < <(compgen -P "$head" -W "$1" -- "${2##*,}")
  compopt -o nospace 2>/dev/null
}

# COMPREPLY: the files ($1 -f) or folders ($1 -d) whose names begin with $2.
_fringe_files() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen "$1" -- "$2")
}

# COMPREPLY: the options of $1 that begin with $2, but for those already on the line (the
# tool takes each option once). Alternatives of one option are joined by '|'.
_fringe_options() {
  local group name word offered=()
  for group in $1; do
    for name in ${group//|/ }; do
      for word in "${COMP_WORDS[@]:2:COMP_CWORD-2}"; do
        [[ $word == "$name" || $word == "$name="* ]] && continue 3
      done
    done
    offered+=(${group//|/ })
  done
  mapfile -t COMPREPLY < <(compgen -W "${offered[*]}" -- "$2")
}
)";

// The completion of a value of kind `o.values`, as one bash command line.
std::string bash_values(const OptionDescription& o) {
  // The line serves both as an option's case arm and as the body of an argument function. "$cur"
  // is expanded when the script runs; the argument functions see it because bash locals are
  // visible to called functions.
  switch (o.values) {
    case ValueKind::words:
    case ValueKind::objective:
      return "_fringe_words "s + quoted(joined(o.words, " ")) + " \"$cur\"";
    case ValueKind::word_list:
      return "_fringe_word_list "s + quoted(joined(o.words, " ")) + " \"$cur\"";
    case ValueKind::files:
      return "_fringe_files -f \"$cur\"";
    case ValueKind::folder:
      return "_fringe_files -d \"$cur\"";
    case ValueKind::none:
      break;
  }
  // The null command keeps the script valid, since neither a function body nor the text before ";
  // return" may be empty. COMPREPLY stays empty, so nothing is offered.
  return ":";
}

// Writes the command's arm of the dispatcher. If the current word is an option's value, the arm
// completes it and returns; otherwise it leaves `options`, `takes`, `positional` and `many` set
// for the code after the case.
void bash_command(std::ostringstream& s, const CommandDescription& c) {
  // Names of one option form a single group joined by '|', so once -h is on the line,
  // _fringe_options drops --help too.
  std::vector<std::string> groups{"-h|--help"};
  std::vector<std::string> takes;
  for (const OptionDescription& o : c.options) {
    groups.push_back(joined(o.names, "|"));
    if (o.takes_value) takes.insert(takes.end(), o.names.begin(), o.names.end());
  }
  s << "    " << c.name << ")\n";
  s << "      options=" << quoted(joined(groups, " ")) << "\n";
  // The outer spaces let the dispatcher search for " $word " and match whole names only: --out is
  // not found inside --output.
  s << "      takes=" << quoted(" "s + joined(takes, " ") + " ") << "\n";
  s << "      case $option in\n";
  for (const OptionDescription& o : c.options) {
    if (!o.takes_value) continue;
    s << "        " << joined(o.names, "|") << ") " << bash_values(o) << "; return ;;\n";
  }
  s << "      esac\n";
  if (const OptionDescription* p = first_positional(c)) {
    // The name must be the one bash_argument defines, as the dispatcher calls it through this
    // variable. With many=0, options are offered once one positional has been given.
    s << "      positional=_fringe_" << c.name << "_argument many=" << (p->repeats ? 1 : 0) << "\n";
  }
  s << "      ;;\n";
}

// The completion of a command's positional argument, a function of its own.
void bash_argument(std::ostringstream& s, const CommandDescription& c) {
  if (const OptionDescription* p = first_positional(c)) {
    s << "_fringe_" << c.name << "_argument() {\n  " << bash_values(*p) << "\n}\n\n";
  }
}

// ---------------------------------------------------------------------------------------
// zsh

// `text` inside an _arguments description, [...], or message, after a ':'.
std::string zsh_escaped(const std::string& text) {
  // These characters are structure to _arguments: an unescaped ']' would end a description early
  // and a ':' would start the next field. Shell quoting is separate and comes afterwards.
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '[' || c == ']' || c == ':') out += '\\';
    out += c;
  }
  return out;
}

std::string zsh_action(const OptionDescription& o) {
  switch (o.values) {
    case ValueKind::words:
    case ValueKind::objective:
      return "("s + joined(o.words, " ") + ")";
    case ValueKind::word_list:
      // substr(2) turns --targets into the list's label "targets". The first name needs at least
      // two characters, or substr throws.
      return "_values -s , "s + o.names.front().substr(2) + " " + joined(o.words, " ");
    case ValueKind::files:
      return "_files";
    case ValueKind::folder:
      return "_files -/";
    case ValueKind::none:
      break;
  }
  // A single space tells _arguments that a value is required but has no matches, so only its
  // message is shown.
  return " ";
}

// One _arguments entry of an option: its exclusions (its own names and the options it cannot
// go with), its names, its description and, where it takes one, its value.
std::string zsh_option(const OptionDescription& o) {
  std::vector<std::string> excluded = o.names;
  excluded.insert(excluded.end(), o.excludes.begin(), o.excludes.end());
  std::string tail = "["s + zsh_escaped(o.help) + "]";
  if (o.takes_value) tail += ":"s + zsh_escaped(o.type_name) + ":" + zsh_action(o);
  std::vector<std::string> names;
  for (const std::string& n : o.names) {
    // In _arguments, "--out=" accepts the value after '=' or as the next word, and "-o+" accepts
    // it attached or as the next word. Options without a value keep the bare name.
    names.push_back(!o.takes_value ? n : n.rfind("--", 0) == 0 ? n + "=" : n + "+");
  }
  const std::string exclusions = quoted("("s + joined(excluded, " ") + ")");
  // With several names the braces must stay outside the quotes, so that zsh expands '(-o
  // --out)'{-o+,--out=}'[...]' into one entry per name. A lone name needs no braces and is quoted
  // whole.
  if (names.size() == 1) return quoted("("s + joined(excluded, " ") + ")" + names.front() + tail);
  return exclusions + "{" + joined(names, ",") + "}" + quoted(tail);
}

// _arguments counts positions from 1, so index 0 gives '1:FILE:_files' for a file argument, while
// a repeating one gets '*' and covers all the remaining words.
std::string zsh_positional(const OptionDescription& p, std::size_t index) {
  const std::string position = p.repeats ? "*" : std::to_string(index + 1);
  std::string action = zsh_action(p);
  return quoted(position + ":" + zsh_escaped(p.type_name) + ":" + action);
}

}  // namespace

std::string bash_completion(const ToolDescription& tool) {
  std::vector<std::string> commands;
  for (const CommandDescription& c : tool.commands) commands.push_back(c.name);
  std::vector<std::string> own;
  // The tool's own options are offered beside the command names, for the first word only.
  for (const OptionDescription& o : tool.options) {
    own.insert(own.end(), o.names.begin(), o.names.end());
  }
  std::ostringstream s;
  s << "# bash completion for fringe " << tool.version
    << ": its commands, options and their values,\n"
       "# made by `fringe completion bash` from the tool's own --help. bash-completion loads "
       "it from\n"
       "# share/bash-completion/completions/fringe; without bash-completion, source it from\n"
       "# ~/.bashrc (or `source <(fringe completion bash)`).\n\n"
    << kBashHelpers << "\n";
  for (const CommandDescription& c : tool.commands) bash_argument(s, c);
  // For `fringe compare --plot=e` bash passes the words fringe, compare, --plot, =, e. COMP_CWORD
  // is 4 and prev is '=', so the option is the word at index 2. When the cursor is right after the
  // '=', that sign is the current word and `cur` is cleared to match every value.
  s << "_fringe() {\n"
       "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} option=''\n"
       "  local options='' takes='' positional='' many=0\n"
       "  COMPREPLY=()\n"
       "  if ((COMP_CWORD == 1)); then\n"
       "    _fringe_words "
    << quoted(joined(commands, " ") + " " + joined(own, " ")) << " \"$cur\"\n"
    << "    return\n"
       "  fi\n"
       "  # The option whose value this word is: --option VALUE, or --option=VALUE, which "
       "bash\n"
       "  # splits at the '='.\n"
       "  if [[ $cur == = ]]; then\n"
       "    option=$prev cur=''\n"
       "  elif [[ $prev == = ]] && ((COMP_CWORD > 2)); then\n"
       "    option=${COMP_WORDS[COMP_CWORD-2]}\n"
       "  elif [[ $prev == -* ]]; then\n"
       "    option=$prev\n"
       "  fi\n"
       "  case ${COMP_WORDS[1]} in\n";
  for (const CommandDescription& c : tool.commands) bash_command(s, c);
  // The loop counts positionals up to the cursor. In `compare a.json --plot e.svg b`, a.json
  // counts, --plot sets skip and e.svg is passed over, leaving given=1. In `--plot=e.svg` the '='
  // sets skip instead, so the value is still skipped exactly once.
  s << "    *) return ;;\n"
       "  esac\n"
       "  # The positional arguments before this word, the options' values skipped.\n"
       "  local i word skip=0 given=0\n"
       "  for ((i = 2; i < COMP_CWORD; i++)); do\n"
       "    word=${COMP_WORDS[i]}\n"
       "    if ((skip)); then\n"
       "      skip=0\n"
       "    elif [[ $word == = ]]; then\n"
       "      skip=1\n"
       "    elif [[ $word == -* ]]; then\n"
       "      [[ $takes == *\" $word \"* && ${COMP_WORDS[i+1]} != = ]] && skip=1\n"
       "    else\n"
       "      ((given++))\n"
       "    fi\n"
       "  done\n"
       "  if [[ $cur == -* || -z $positional ]] || ((given > 0 && !many)); then\n"
       "    _fringe_options \"$options\" \"$cur\"\n"
       "  else\n"
       "    \"$positional\"\n"
       "  fi\n"
       "}\n\n"
       "complete -F _fringe fringe\n";
  return s.str();
}

std::string zsh_completion(const ToolDescription& tool) {
  std::ostringstream s;
  // The #compdef tag has to be the first line, because compinit looks for it there.
  s << "#compdef fringe\n"
       "# zsh completion for fringe "
    << tool.version
    << ": its commands, options and their values,\n"
       "# made by `fringe completion zsh` from the tool's own --help. zsh loads it from a "
       "folder of\n"
       "# $fpath (share/zsh/site-functions/_fringe); or, after compinit, `source <(fringe "
       "completion zsh)`.\n\n"
       "_fringe() {\n"
       "  local curcontext=$curcontext state line ret=1\n"
       "  _arguments -C \\\n";
  for (const OptionDescription& o : tool.options) {
    // A copy is changed because the description is const. '-' excludes all other options and ':'
    // the numbered positionals, so after --version the entry's list "(--version - :)" leaves no
    // command to offer.
    OptionDescription ending = o;
    ending.excludes = {"-", ":"};  // --help and --version end the line
    s << "    " << zsh_option(ending) << " \\\n";
  }
  // The double colon in '*::' narrows `words` to the remaining arguments, which makes $words[1]
  // the command name in the argument state. The nested _arguments therefore counts positions from
  // the word after the command.
  s << "    ': :->command' \\\n"
       "    '*:: :->argument' && ret=0\n"
       "  case $state in\n"
       "    command)\n"
       "      local -a commands=(\n";
  for (const CommandDescription& c : tool.commands) {
    // _describe splits at the first unescaped colon, so colons in the help text do no harm but a
    // command name must not contain one.
    s << "        " << quoted(c.name + ":" + c.help) << "\n";
  }
  s << "      )\n"
       "      _describe -t commands 'fringe command' commands && ret=0\n"
       "      ;;\n"
       "    argument)\n"
       "      curcontext=${curcontext%:*:*}:fringe-$words[1]:\n"
       "      case $words[1] in\n";
  for (const CommandDescription& c : tool.commands) {
    s << "        " << c.name << ")\n"
      << "          _arguments \\\n"
      << "            '(- :)'{-h,--help}'[Print this help message and exit]' \\\n";
    for (const OptionDescription& o : c.options) s << "            " << zsh_option(o) << " \\\n";
    for (std::size_t i = 0; i < c.positionals.size(); ++i) {
      s << "            " << zsh_positional(c.positionals[i], i) << " \\\n";
    }
    // Every entry above ends in a backslash, so this line must follow directly to finish the same
    // shell command.
    s << "            && ret=0\n"
         "          ;;\n";
  }
  // On first use autoload runs the file's body as _fringe, which only redefines the function;
  // without the explicit call that first completion would offer nothing.
  s << "      esac\n"
       "      ;;\n"
       "  esac\n"
       "  return ret\n"
       "}\n\n"
       "# Loaded from $fpath, this file is the completion itself; sourced, it registers it.\n"
       "if [[ $funcstack[1] == _fringe ]]; then\n"
       "  _fringe \"$@\"\n"
       "else\n"
       "  compdef _fringe fringe\n"
       "fi\n";
  return s.str();
}

}  // namespace fringe::cli
