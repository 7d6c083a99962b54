// The completion scripts and the manual page the tool writes of itself
// (cli/tool_description.hpp), as the build left them in share/ of the build tree
// (FRINGE_SHARE_DIR) to be installed: bash and zsh complete commands, options, function
// names and other values in a shell as a user types them; the page renders without a
// warning; both hold every option every --help lists.
#include <sys/wait.h>

#include <cstdio>
#include <set>

#include "tests/support.hpp"

namespace {

using namespace fringe::test;

const std::string kShare = FRINGE_SHARE_DIR;
const std::string kBash = kShare + "/bash-completion/completions/fringe";
const std::string kZshFolder = kShare + "/zsh/site-functions";
const std::string kPage = kShare + "/man/man1/fringe.1";

const std::vector<std::string> kCommands = {"list",   "run",     "campaign", "merge",
                                            "replay", "compare", "report"};

// Runs `command` through the shell; its standard output and exit status.
Outcome output_of(const std::string& command) { return shell_output(command); }

bool have(const std::string& program) {
  return output_of("command -v " + program + " >/dev/null 2>&1").status == 0;
}

// `text` in single quotes for the shell.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The long options `fringe COMMAND --help` lists: the first field of each option line.
std::vector<std::string> help_options(const TempDir& dir, const std::string& command) {
  const Outcome help = fringe_cli(dir, command + " --help");
  std::vector<std::string> names;
  for (const std::string& line : lines_of(help.out)) {
    if (!starts_with(line, "  -")) continue;
    const std::string first = line.substr(2, line.find(' ', 2) - 2);
    for (const std::string& name : split(first, ',')) {
      if (starts_with(name, "--") && name != "--help") names.push_back(name);
    }
  }
  return names;
}

// A folder a user completes in: a result file, a shard and a report folder.
void make_files(const TempDir& dir) {
  write_file(dir / "results.csv", "");
  write_file(dir / "shard-1.txt", "");
  std::filesystem::create_directory(dir / "pages");
}

struct Case {
  std::vector<std::string> words;  // the line up to the cursor, the last word being typed
  std::set<std::string> exactly;   // the candidates, when the case states them all
  std::set<std::string> among;     // candidates that must be offered
};

// The candidates each shell offers for each line of `cases`, in `dir`.
std::vector<std::set<std::string>> bash_candidates(const TempDir& dir,
                                                   const std::vector<Case>& cases) {
  std::string script = "source " + shell_quoted(kBash) + " || exit 3\n" +
                       "[[ $(complete -p fringe) == 'complete -F _fringe fringe' ]] || exit 4\n" +
                       "cd " + shell_quoted(dir.path().string()) + " || exit 5\n";
  for (const Case& c : cases) {
    script += "COMP_WORDS=(";
    for (const std::string& w : c.words) script += shell_quoted(w) + " ";
    script += ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMPREPLY=()\n_fringe\n";
    script += "printf '%s\\n' \"${COMPREPLY[@]}\" '##'\n";
  }
  write_file(dir / "drive.bash", script);
  const Outcome o = output_of("bash --norc --noprofile " + shell_quoted(dir / "drive.bash"));
  EXPECT_EQ(o.status, 0) << "the completion did not load or register";
  std::vector<std::set<std::string>> found(1);
  for (const std::string& line : lines_of(o.out)) {
    if (line == "##") {
      found.emplace_back();
    } else if (!line.empty()) {
      found.back().insert(line);
    }
  }
  found.pop_back();
  return found;
}

// zsh completes in an interactive shell on a pseudo-terminal (zpty): each line is typed and
// a TAB sent; compadd is wrapped to write the matches it is given, and the completion's
// post-function ends the shell. The driver waits (at most ten seconds) for each to end.
const char* kZshDriver = R"(zmodload zsh/zpty
folder=$1 out=$2
shift 2
integer done=0
for line in "$@"; do
  (( done++ ))
  zpty shell zsh -f -i
  zpty -w shell "fpath=(${(q)folder} \$fpath); autoload -Uz compinit; compinit -u -D"
  zpty -w shell 'compadd() {
    if [[ ${(j: :)@[1,(i)(-|--)]} == *-[OAD]* ]]; then builtin compadd "$@"; return; fi
    local -a found; builtin compadd -A found "$@"; print -rl -- $found >> '${(q)out}'
  }'
  zpty -w shell "comppostfuncs=(end_line); end_line() { print -r -- '##' >> ${(q)out}; exit }"
  zpty -w shell "$line"$'\t'
  for i in {1..200}; do
    [[ -f $out ]] && (( $(grep -c '^##$' $out) >= done )) && break
    sleep 0.05
  done
  zpty -d shell
done
)";

std::vector<std::set<std::string>> zsh_candidates(const TempDir& dir,
                                                  const std::vector<Case>& cases) {
  write_file(dir / "drive.zsh", kZshDriver);
  std::string command = "cd " + shell_quoted(dir.path().string()) + " && zsh -f drive.zsh " +
                        shell_quoted(kZshFolder) + " " + shell_quoted(dir / "found.txt");
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += (line.empty() ? "" : " ") + w;
    command += ' ';
    command += shell_quoted(line);
  }
  EXPECT_EQ(output_of(command).status, 0);
  std::vector<std::set<std::string>> found(1);
  for (const std::string& line : lines_of(read_file(dir / "found.txt"))) {
    if (line == "##") {
      found.emplace_back();
    } else if (!line.empty()) {
      found.back().insert(line);
    }
  }
  found.pop_back();
  return found;
}

std::string shown(const std::set<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return "{" + out + "}";
}

void expect_cases(const std::vector<Case>& cases, const std::vector<std::set<std::string>>& found,
                  const std::string& shell) {
  ASSERT_EQ(found.size(), cases.size()) << shell << " completed fewer lines than it was given";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string line;
    for (const std::string& w : cases[i].words) line += w + " ";
    SCOPED_TRACE(shell + ": '" + line + "' offered " + shown(found[i]));
    if (!cases[i].exactly.empty() || cases[i].among.empty()) {
      EXPECT_EQ(found[i], cases[i].exactly);
    }
    for (const std::string& w : cases[i].among) EXPECT_EQ(found[i].count(w), 1u) << w;
  }
}

TEST(ToolDescription, BashCompletesCommandsOptionsAndValues) {
  const TempDir dir;
  make_files(dir);
  std::set<std::string> commands(kCommands.begin(), kCommands.end());
  commands.insert({"--help", "-h", "--version", "-V"});
  const std::vector<Case> cases = {
      {{"fringe", ""}, commands, {}},
      {{"fringe", "ru"}, {"run"}, {}},
      {{"fringe", "run", "--ma"}, {"--max-iter"}, {}},
      {{"fringe", "run", "MF_f"}, {"MF_f5", "MF_f6", "MF_f7", "MF_f18", "MF_f21"}, {}},
      {{"fringe", "run", "bbob_f2"},
       {"bbob_f2", "bbob_f20", "bbob_f21", "bbob_f22", "bbob_f23", "bbob_f24"},
       {}},
      {{"fringe", "run", "MF_f7", ""}, {}, {"--runs", "--budget", "--quiet"}},
      {{"fringe", "run", "MF_f7", "--runs", ""}, {}, {}},
      {{"fringe", "run", "--iters", "5", "--max"}, {}, {}},
      {{"fringe", "run", "-q", "--qu"}, {}, {}},
      {{"fringe", "campaign", "--objectives", "MF_f7,ras"}, {"MF_f7,rastrigin"}, {}},
      {{"fringe", "campaign", "--objectives", "sc"}, {"scalable", "schwefel", "schwefel_2_22"}, {}},
      {{"fringe", "run", "--algorithm", "yd"}, {"ydse"}, {}},
      {{"fringe", "list", "--format", ""}, {"text", "csv", "json"}, {}},
      {{"fringe", "run", "--format", "=", "c"}, {"csv", "coco"}, {}},
      {{"fringe", "campaign", "--generator", ""}, {"lcg", "mt64"}, {}},
      {{"fringe", "run", "--out", "res"}, {"results.csv"}, {}},
      {{"fringe", "report", "--out", ""}, {"pages"}, {}},
      {{"fringe", "merge", "sh"}, {"shard-1.txt"}, {}},
      {{"fringe", "merge", "shard-1.txt", "re"}, {"results.csv"}, {}},
      {{"fringe", "replay", "results.csv", "--r"}, {"--run"}, {}},
  };
  expect_cases(cases, bash_candidates(dir, cases), "bash");
}

TEST(ToolDescription, ZshCompletesCommandsOptionsAndValues) {
  if (!have("zsh")) GTEST_SKIP() << "zsh is not installed";
  const TempDir dir;
  make_files(dir);
  const std::vector<Case> cases = {
      {{"fringe", "ru"}, {"run"}, {}},
      {{"fringe", "run", "--ma"}, {"--max-iter"}, {}},
      {{"fringe", "run", "MF_f"}, {"MF_f5", "MF_f6", "MF_f7", "MF_f18", "MF_f21"}, {}},
      {{"fringe", "run", "--target", "1", "--t"}, {"--targets"}, {}},
      {{"fringe", "campaign", "--objectives", "MF_f7,ras"}, {"rastrigin"}, {}},
      {{"fringe", "list", "--format", ""}, {"text", "csv", "json"}, {}},
      {{"fringe", "run", "--out", "res"}, {"results.csv"}, {}},
  };
  expect_cases(cases, zsh_candidates(dir, cases), "zsh");
}

// Every long option of every command's --help is offered after "--", in both shells, and is
// in the manual page: nothing --help lists is left out.
TEST(ToolDescription, EveryOptionOfEveryHelpIsCompletedAndInTheManual) {
  const TempDir dir;
  const bool zsh = have("zsh");
  std::vector<Case> cases;
  for (const std::string& command : kCommands) {
    const std::vector<std::string> options = help_options(dir, command);
    ASSERT_FALSE(options.empty()) << command;
    cases.push_back({{"fringe", command, "--"}, {}, {options.begin(), options.end()}});
  }
  expect_cases(cases, bash_candidates(dir, cases), "bash");
  if (zsh) expect_cases(cases, zsh_candidates(dir, cases), "zsh");
  const std::string page = read_file(kPage);
  for (const Case& c : cases) {
    EXPECT_NE(page.find(".SS " + c.words[1] + "\n"), std::string::npos) << c.words[1];
    for (const std::string& option : c.among) {
      std::string roff;
      for (const char ch : option) roff += ch == '-' ? std::string("\\-") : std::string(1, ch);
      EXPECT_NE(page.find("\\fB" + roff + "\\fR"), std::string::npos) << c.words[1] << option;
    }
  }
}

TEST(ToolDescription, ManualPageRendersWithoutWarnings) {
  if (!have("groff")) GTEST_SKIP() << "groff is not installed";
  const TempDir dir;
  const Outcome o = output_of("groff -man -ww -z -Tutf8 " + shell_quoted(kPage) + " 2>&1");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "") << "groff's warnings";
  if (have("man")) {
    const Outcome shown =
        output_of("MANWIDTH=80 man --warnings -l " + shell_quoted(kPage) + " 2>&1");
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.out.find("FRINGE(1)"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("EXIT STATUS"), std::string::npos);
    EXPECT_EQ(shown.out.find("warning"), std::string::npos) << shown.out;
  }
}

// The build's files are what the tool writes now; --help lists neither hidden command; and
// they refuse what they do not know in one line, with status 2.
TEST(ToolDescription, WrittenByTheToolAndRefusingWhatItDoesNotKnow) {
  const TempDir dir;
  EXPECT_EQ(fringe_cli(dir, "completion bash").out, read_file(kBash));
  EXPECT_EQ(fringe_cli(dir, "completion zsh").out, read_file(kZshFolder + "/_fringe"));
  EXPECT_EQ(fringe_cli(dir, "manual").out, read_file(kPage));
  const Outcome help = fringe_cli(dir, "--help");
  EXPECT_EQ(help.out.find("completion"), std::string::npos);
  EXPECT_EQ(help.out.find("manual"), std::string::npos);
  struct Refusal {
    const char* args;
    const char* says;
  };
  for (const Refusal& r : {
           Refusal{"completion", "fringe: completion: missing SHELL: bash or zsh\n"},
           Refusal{"completion fish",
                   "fringe: completion fish: not a shell it completes for "
                   "(bash or zsh)\n"},
           Refusal{"completion bash zsh",
                   "fringe: completion: one SHELL, bash or zsh, got zsh "
                   "too\n"},
           Refusal{"manual page", "fringe: manual: takes no arguments, got page\n"},
       }) {
    const Outcome o = fringe_cli(dir, r.args);
    EXPECT_EQ(o.status, 2) << r.args;
    EXPECT_EQ(o.err, r.says) << r.args;
    EXPECT_EQ(o.out, "") << r.args;
  }
}

}  // namespace
