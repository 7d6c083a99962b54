// The manual page of `fringe manual`, fringe(1) in man(7)'s macros, written from the tool's
// description (cli/tool_description.hpp): the program's summary, each command with its
// usage, arguments, options and examples as its --help gives them, and the exit statuses.
#include <sstream>
#include <string>
#include <vector>

#include "cli/layer.hpp"
#include "cli/tool_description.hpp"

namespace fringe::cli {

using namespace std::string_literals;

namespace {

// `text` as roff prints it: a backslash as \e, every hyphen as \- (the ASCII minus options
// are typed with), a character past ASCII as \[uXXXX], and a line that would begin with a
// control character ('.' or ''') started with \&.
std::string roff(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((text[i] == '.' || text[i] == '\'') && (i == 0 || text[i - 1] == '\n')) out += "\\&";
    if (text[i] == '\\') {
      out += "\\e";
    } else if (text[i] == '-') {
      out += "\\-";
    } else if (byte < 0x80) {
      out += text[i];
    } else {
      // UTF-8: the code point of a lead byte and its continuation bytes.
      const int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
      unsigned code = byte & (0x3Fu >> extra);
      for (int k = 0; k < extra && i + 1 < text.size(); ++k) {
        code = (code << 6) | (static_cast<unsigned char>(text[++i]) & 0x3Fu);
      }
      std::ostringstream hex;
      hex << std::hex << std::uppercase << code;
      std::string digits = hex.str();
      while (digits.size() < 4) digits.insert(digits.begin(), '0');
      out += "\\[u" + digits + "]";
    }
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A footer as --help ends with it: its indented lines (the examples) kept as typed, the
// others as paragraphs.
void footer(std::ostringstream& s, const std::string& text) {
  bool example = false;
  for (const std::string& line : lines_of(text)) {
    const bool indented = line.rfind("  ", 0) == 0;
    if (indented && !example) s << ".PP\n.RS\n.nf\n";
    if (!indented && example) s << ".fi\n.RE\n";
    example = indented;
    if (indented) {
      s << roff(line.substr(2)) << "\n";
    } else if (!line.empty()) {
      s << ".PP\n" << roff(line) << "\n";
    }
  }
  if (example) s << ".fi\n.RE\n";
}

// An option as a tagged paragraph: its names in bold, its value's name in italics, then its
// --help line with its default, the options it cannot go with and whether it is required.
void option(std::ostringstream& s, const OptionDescription& o) {
  std::string tag;
  for (const std::string& name : o.names) {
    tag += (tag.empty() ? "" : ", ") + "\\fB"s + roff(name) + "\\fR";
  }
  if (o.takes_value && !o.type_name.empty()) tag += " \\fI"s + roff(o.type_name) + "\\fR";
  std::string text = o.help;
  if (!o.default_value.empty()) text += " (default: " + o.default_value + ")";
  if (!o.excludes.empty()) {
    text += "; not with ";
    for (std::size_t i = 0; i < o.excludes.size(); ++i) text += (i ? ", " : "") + o.excludes[i];
  }
  if (o.required) text += "; required";
  s << ".TP\n" << tag << "\n" << roff(text) << "\n";
}

void positional(std::ostringstream& s, const OptionDescription& p) {
  s << ".TP\n\\fI" << roff(p.type_name) << "\\fR\n" << roff(p.help) << "\n";
}

}  // namespace

std::string manual_page(const ToolDescription& tool) {
  std::ostringstream s;
  s << ".\\\" fringe(1), made by `fringe manual` from the tool's own --help.\n"
    << ".TH FRINGE 1 \"\" \"fringe " << roff(tool.version) << "\" \"User Commands\"\n"
    << ".nh\n"
    << ".SH NAME\n"
    << "fringe \\- " << roff(tool.summary) << "\n"
    << ".SH SYNOPSIS\n"
    << "\\fBfringe\\fR \\fIcommand\\fR [\\fIoptions\\fR] [\\fIarguments\\fR]\n.br\n"
    << "\\fBfringe\\fR \\fIcommand\\fR \\fB\\-\\-help\\fR\n.br\n"
    << "\\fBfringe \\-\\-help\\fR | \\fB\\-\\-version\\fR\n"
    << ".SH DESCRIPTION\n"
    << "\\fBfringe\\fR " << roff(tool.summary) << ". Its commands follow, each with the "
    << "arguments and options its \\fB\\-\\-help\\fR lists.\n";
  footer(s, tool.footer);
  s << ".SH OPTIONS\n";
  for (const OptionDescription& o : tool.options) option(s, o);
  s << ".SH COMMANDS\n";
  for (const CommandDescription& c : tool.commands) {
    s << ".SS " << roff(c.name) << "\n" << roff(c.help) << ".\n.PP\n";
    s << "\\fBfringe " << roff(c.name) << "\\fR";
    if (!c.options.empty()) s << " [\\fIoptions\\fR]";
    for (const OptionDescription& p : c.positionals) {
      const bool dots =
          p.type_name.size() >= 3 && p.type_name.substr(p.type_name.size() - 3) == "...";
      s << " \\fI" << roff(p.type_name) << (p.repeats && !dots ? "..." : "") << "\\fR";
    }
    s << "\n";
    for (const OptionDescription& p : c.positionals) positional(s, p);
    for (const OptionDescription& o : c.options) option(s, o);
    footer(s, c.footer);
  }
  s << ".SH EXIT STATUS\n"
    << ".TP\n0\ndone\n"
    << ".TP\n1\na failed operation: an output that could not be written, a replay that "
       "differs, a plot that could not be made\n"
    << ".TP\n2\nbad input, said in one line on standard error naming the option or file and "
       "the value; nothing was run or written\n"
    << ".TP\n128 + the signal\nan interrupt: 130 for Ctrl\\-C, 143 for SIGTERM, 129 for "
       "SIGHUP\n"
    << ".SH SEE ALSO\n"
    << "\\fBfringe\\fR \\fIcommand\\fR \\fB\\-\\-help\\fR, and the documentation in "
       "\\fIdocs/\\fR of fringe's source (\\fIdocs/tool.md\\fR for this tool).\n";
  return s.str();
}

}  // namespace fringe::cli
