// The options of `compare` and `report`. They are read in every build, so that their help
#include "cli/layer.hpp"
// and their refusals are the same everywhere; the commands themselves (compare_command.cpp,
// report_command.cpp) are built only with the comparison's statistics.
#include <CLI/CLI.hpp>

#include "cli/command_line.hpp"
#include "cli/options.hpp"

namespace fringe::cli {

using namespace fringe::experiment;
using namespace fringe::formats;

namespace {

// Declares two subcommands on a CLI11 application and ties their options to fields of one
// ParsedCommand. The options shared by both, the result files and the reference data, are added by
// helpers that take the vector to fill. CLI11 keeps references to those fields and writes them
// while parsing, so the ParsedCommand must stay alive and in place until parsing ends. Each
// function returns its subcommand with a callback that only records the command kind; no file is
// opened here.
const char* kCompareExamples =
    "\nExamples:\n"
    "  fringe compare ydse.json de.json pso.json\n"
    "  fringe compare all.json --plot ecdf.svg\n"
    "  fringe compare all.json --ranksum cocopp\n"
    "  fringe compare ydse.json --reference BIPOP-CMA-ES.tgz DE.tgz\n";
const char* kReportExamples =
    "\nExamples:\n"
    "  fringe report ydse.json de.json --out report\n"
    "  fringe campaign --objectives scalable --dims 2,10 --instances 0-5 --algorithm ydse,de "
    "--out all.json; fringe report all.json --out report\n";

// --reference DATA...: the data sets whose best per target is the reference line.
void add_reference(CLI::App& command, std::vector<std::string>& paths) {
  // One or more words follow the option, and TakeAll lets it be repeated, the lists being
  // appended. Because it takes a run of words, the last compare example names its result file
  // ahead of it.
  command
      .add_option("--reference", paths,
                  "COCO or IOHprofiler data (folders, archives, .info) or result files: "
                  "their best per target drawn and listed as a reference, never tested "
                  "(docs/comparisons.md)")
      ->type_name("DATA")
      ->expected(1, -1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// The result files compare and report read, one or more.
void add_result_files(CLI::App& command, std::vector<std::string>& files) {
  // No file at all is a parse error and there is no upper limit. Whether the files exist or agree
  // is not checked during parsing.
  command
      .add_option("files", files,
                  "result files that agree on functions, dimensions, instances, boxes, budgets "
                  "and seeds")
      ->type_name("FILE...")
      ->required()
      ->expected(1, -1);
}

}  // namespace

Subcommand add_compare_command(CLI::App& app, ParsedCommand& parsed) {
  CLI::App* compare = app.add_subcommand(
      "compare", "the comparison table of result files of run/campaign --algorithm (JSON)");
  add_result_files(*compare, parsed.compare.files);
  compare
      ->add_option("--plot", parsed.compare.plot,
                   "draw the runtime ECDF and each function's convergence into FILE.svg/.png")
      ->type_name("FILE");
  // IsMember compares exactly, so "Cocopp" is refused while parsing. Without the option nothing is
  // assigned and the field keeps its initial value.
  compare
      ->add_option("--ranksum", parsed.compare.ranksum,
                   "the rank-sum tests' p: fringe's, or cocopp's as its tables compute them "
                   "(docs/comparisons.md)")
      ->type_name("fringe|cocopp")
      ->check(CLI::IsMember({"fringe", "cocopp"}));
  add_reference(*compare, parsed.compare.reference);
  compare->footer(kCompareExamples);
  // The values are already in the ParsedCommand through the bound references, so the callback has
  // only the kind left to set.
  return {compare, [](ParsedCommand& p, const CommandLine&) { p.kind = CommandKind::compare; }};
}

Subcommand add_report_command(CLI::App& app, ParsedCommand& parsed) {
  CLI::App* report = app.add_subcommand(
      "report", "HTML pages, SVG figures and tables of result files of run/campaign --algorithm");
  add_result_files(*report, parsed.report.files);
  report
      ->add_option("--out", parsed.report.out,
                   "the report's folder: a new name, or a previous report (replaced whole)")
      ->type_name("DIR")
      ->required();
  add_reference(*report, parsed.report.reference);
  report->footer(kReportExamples);
  return {report, [](ParsedCommand& p, const CommandLine&) { p.kind = CommandKind::report; }};
}

}  // namespace fringe::cli
