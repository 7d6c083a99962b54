#include "cli/options.hpp"
#include "cli/layer.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <fringe/objectives.hpp>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <tuple>

#include "experiment/experiment_options.hpp"
#include "experiment/names.hpp"
#include "experiment/problems.hpp"
#include "experiment/settings.hpp"
#include "experiment/usage.hpp"
#include "cli/version.hpp"

namespace fringe::cli {

namespace {


void add_experiment_options(CLI::App& app, TypedExperiment& o, bool campaign) {
  app.add_option("--runs", o.runs, "independent runs per objective")
      ->type_name("N")
      ->capture_default_str();
  app.add_option("--max-iter,--iters", o.iters,
                 "Max_iter of each run: set-up counts as one, so Max_iter - 1 iterations follow")
      ->type_name("N")
      ->capture_default_str();
  app.add_option("--np", o.np, "fringes (population size), at least 4")
      ->type_name("N")
      ->capture_default_str();
  auto* dim = app.add_option("--dim", o.dim,
                             "n, the coordinates: any in a scalable function's range; a model "
                             "function takes only the ones it reads [those; " +
                                 std::to_string(kDefaultScalableDimension) + " for a scalable one]")
                  ->type_name("N");
  if (campaign) {
    app.add_option("--dims", o.dims, "n values to run every function at, e.g. 2,5,10,20")
        ->type_name("LIST")
        ->excludes(dim);
  }
  auto* instance =
      app.add_option("--instance", o.instance,
                     "instance K: 0 the plain function, K >= 1 shifted and rotated; for a "
                     "bbob function COCO's instance K [0]")
          ->type_name("K");
  app.add_option("--instances", o.instances, "instances A to B, e.g. 1-15, each a row of its own")
      ->type_name("A-B")
      ->excludes(instance);
  const std::string year_help =
      "bbob functions: COCO's instances of workshop year Y, e.g. 2023: 1-5, 101-110 [" +
      std::to_string(kBbobDefaultYear) + "'s when all are bbob's and no instance is given]";
  app.add_option("--year", o.year, year_help)->type_name("Y");
  if (campaign) {
    app.add_flag("--origin-check", o.origin_check,
                 "instance 0 (the plain function) and the moved instances 1 to 15, or 1 to B "
                 "with --instances 1-B: what fringe report's origin page compares")
        ->excludes(instance);
  }
  app.add_option("--generator", o.generator,
                 "lcg (the model's, 2^32 states on one cycle) or mt64 (std::mt19937_64, "
                 "the same 15-bit draws, a long period)")
      ->type_name("NAME")
      ->capture_default_str();
  app.add_option("--lb", o.lb, "lower bound of every coordinate [the function's usual box]")
      ->type_name("X");
  app.add_option("--ub", o.ub, "upper bound of every coordinate [the function's usual box]")
      ->type_name("X");
  app.add_option("--seed", o.seed, "experiment seed, 0 to 2^64 - 1 (see the seed mix)")
      ->type_name("S")
      ->capture_default_str();
  app.add_option("--jobs", o.jobs,
                 "threads, 1 to " + std::to_string(kMaxJobs) + " [the cores this process may use]")
      ->type_name("N");
  app.add_option("--budget", o.budget,
                 "exact evaluation budget per run (may stop mid-iteration): N (e.g. 20000 or "
                 "1e5), or Kn for K per coordinate (e.g. 1e4n: 10^4 n)")
      ->type_name("EVALS");
  auto* target = app.add_option("--target", o.target, "absolute target for the best fitness")
                     ->type_name("VALUE");
  auto* tol = app.add_option("--tol", o.tol, "success: best - known minimum <= EPS")
                  ->type_name("EPS")
                  ->capture_default_str();
  target->excludes(tol);
  app.add_option("--format", o.format,
                 "text, csv or json [by the --out extension .csv/.json, any case, else text]; "
                 "iohprofiler, or coco for bbob functions: a folder --out DIR")
      ->type_name("FORMAT");
  app.add_option("--out", o.out, "write the report to FILE instead of standard output")
      ->type_name("FILE");
  app.add_option("--history", o.history, "write the convergence history (CSV) to FILE")
      ->type_name("FILE");
  app.add_option("--plot", o.plot, "draw the convergence curves into FILE.svg or FILE.png")
      ->type_name("FILE");
  app.add_flag("--quiet,-q", o.quiet, "no progress and no table beside a CSV/JSON --out");
  app.add_option("--algorithm", o.algorithm,
                 "compare algorithms on the same runs: ydse, random and pagmo2's (see list "
                 "--algorithms) [ydse alone, without the comparison]")
      ->type_name("A[,B,...]");
  app.add_option("--targets", o.targets,
                 "the ladder of errors for ERT and the ECDF [COCO's 51, 1e2 ... 1e-8]")
      ->type_name("LIST");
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
    if (std::find(given.begin(), given.end(), id) != given.end()) {
      throw UsageError(name + ": given twice; give each option once");
    }
    given.push_back(id);
    if (found->second && equals == std::string::npos) ++i;  // its value
  }
  return given;
}

// --checkpoint, --resume and --shard: how a campaign survives a kill and spreads over
// machines (cli/campaign_units.hpp).
void add_cluster_options(CLI::App& app, TypedExperiment& o) {
  app.add_option("--checkpoint", o.checkpoint,
                 "keep every finished run in the journal FILE (a new one, unless --resume)")
      ->type_name("FILE");
  app.add_flag("--resume", o.resume, "continue the campaign kept in the --checkpoint journal");
  app.add_option("--shard", o.shard, "run only the I-th of N fixed shares (1 <= I <= N); merge "
                                     "the N files with fringe merge")
      ->type_name("I/N");
}

void check_merge_request(const MergeRequest& m) {
  if (m.out.empty()) bad("--out", m.out, "empty file name");
  if (!m.format.empty() && m.format != "text" && m.format != "csv" && m.format != "json" &&
      m.format != "iohprofiler" && m.format != "coco") {
    bad("--format", m.format, "expected text, csv, json, iohprofiler or coco");
  }
}

const char* kRunExamples =
    "\nExamples:\n"
    "  fringe run MF_f7\n"
    "  fringe run MF_f21 --runs 50 --max-iter 500 --out himmelblau.json\n"
    "  fringe run schwefel_2_22 --dim 10 --budget 20000 --history h.csv --plot h.svg\n"
    "  fringe run MF_f7 --algorithm ydse,de,pso,random --budget 5000 --out c.json\n"
    "  fringe run rastrigin --dim 20 --instances 1-15 --runs 11 --out r.json\n";
const char* kCampaignExamples =
    "\nExamples:\n"
    "  fringe campaign\n"
    "  fringe campaign --objectives MF_f7,MF_f21 --runs 10 --out c.csv\n"
    "  fringe campaign --objectives all --budget 10000 --plot all.svg\n"
    "  fringe campaign --algorithm ydse,de --budget 4000 --format iohprofiler --out ioh\n"
    "  fringe campaign --objectives sphere,rastrigin --dims 2,10,20 --instances 0-15\n";
const char* kMergeExamples =
    "\nExamples:\n"
    "  fringe campaign --runs 100 --shard 1/2 --out part-1; fringe campaign --runs 100 "
    "--shard 2/2 --out part-2\n"
    "  fringe merge part-1 part-2 --out campaign.json\n";
const char* kReplayExamples =
    "\nExamples:\n"
    "  fringe replay results.json --run 3\n"
    "  fringe replay c.csv --objective MF_f21 --run 0\n"
    "  fringe replay r.json --objective rastrigin --dim 20 --instance 3 --run 0\n";
const char* kCompareExamples =
    "\nExamples:\n"
    "  fringe compare ydse.json de.json pso.json\n"
    "  fringe compare all.json --plot ecdf.svg\n";
const char* kReportExamples =
    "\nExamples:\n"
    "  fringe report ydse.json de.json --out report\n"
    "  fringe campaign --objectives scalable --dims 2,10 --instances 0-5 --algorithm ydse,de "
    "--out all.json; fringe report all.json --out report\n";
const char* kListExamples =
    "\nExamples:\n"
    "  fringe list\n"
    "  fringe list --algorithms\n"
    "  fringe list --format csv > catalogue.csv\n";
const char* kMainExamples =
    "\nExamples:\n"
    "  fringe list\n"
    "  fringe run MF_f7 --runs 30\n"
    "  fringe replay results.csv --run 0\n";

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
                                 int default_jobs) {
  CLI::App app{"fringe: runs the YDSE optimizer on the catalogue's functions and reports the runs"};
  app.set_version_flag("--version", version_text());
  app.require_subcommand(1);
  app.footer(kMainExamples);

  ParsedCommand parsed;
  CLI::App* list = app.add_subcommand(
      "list", "the model's functions and the scalable ones: name, usual name, n, box, minimum");
  list->add_option("--format", parsed.list_format, "text, csv or json")
      ->type_name("FORMAT")
      ->capture_default_str();
  list->add_flag("--algorithms", parsed.list_algorithms,
                 "the algorithms this build can run, instead of the catalogue");
  list->footer(kListExamples);

  TypedExperiment run_typed, campaign_typed;
  campaign_typed.command = "campaign";
  CLI::App* run = app.add_subcommand("run", "independent runs on one objective");
  run->add_option("objective", run_typed.objective,
                  "function name, e.g. MF_f7 or rastrigin (see list)")
      ->type_name("NAME")
      ->required();
  add_experiment_options(*run, run_typed, false);
  run->footer(kRunExamples);

  CLI::App* campaign =
      app.add_subcommand("campaign", "the same runs on many objectives, a row each");
  campaign
      ->add_option("--objectives", campaign_typed.objectives,
                   "all (the model's nineteen), scalable (the suite), bbob (COCO's 24), or a "
                   "comma-separated list of names")
      ->type_name("LIST")
      ->capture_default_str();
  add_experiment_options(*campaign, campaign_typed, true);
  add_cluster_options(*campaign, campaign_typed);
  campaign->footer(kCampaignExamples);

  CLI::App* merge = app.add_subcommand(
      "merge", "the shard files of one campaign (--shard) into the campaign's one output");
  merge->add_option("files", parsed.merge.files, "the shard files, each once")
      ->type_name("FILE")
      ->required();
  merge->add_option("--out", parsed.merge.out, "the output, as the unsharded campaign's --out")
      ->type_name("FILE")
      ->required();
  merge->add_option("--format", parsed.merge.format,
                    "text, csv or json [by the --out extension]; iohprofiler, or coco for bbob "
                    "functions (a folder) for a comparison's shards")
      ->type_name("FORMAT");
  merge->footer(kMergeExamples);

  CLI::App* replay = app.add_subcommand(
      "replay", "re-make one recorded run (CSV or JSON output) and check it bit for bit");
  replay->add_option("file", parsed.replay.file, "a CSV or JSON output of run or campaign")
      ->type_name("FILE")
      ->required();
  replay->add_option("--run", parsed.replay.run, "run index K")->type_name("K")->required();
  replay
      ->add_option("--objective", parsed.replay.objective,
                   "the objective, when the file holds several")
      ->type_name("NAME");
  replay->add_option("--dim", parsed.replay.dim, "its n, when the file holds it at several")
      ->type_name("N");
  replay
      ->add_option("--instance", parsed.replay.instance,
                   "its instance, when the file holds several")
      ->type_name("K");
  replay->footer(kReplayExamples);

  CLI::App* compare = app.add_subcommand(
      "compare", "the comparison table of result files of run/campaign --algorithm (JSON)");
  compare
      ->add_option("files", parsed.compare.files,
                   "result files that agree on functions, "
                   "dimensions, instances, boxes, budgets and seeds")
      ->type_name("FILE...")
      ->required()
      ->expected(1, -1);
  compare
      ->add_option("--plot", parsed.compare.plot,
                   "draw the runtime ECDF and each function's convergence into FILE.svg/.png")
      ->type_name("FILE");
  compare->footer(kCompareExamples);

  CLI::App* report = app.add_subcommand(
      "report", "HTML pages, SVG figures and tables of result files of run/campaign --algorithm");
  report
      ->add_option("files", parsed.report.files,
                   "result files that agree on functions, dimensions, instances, boxes, budgets "
                   "and seeds")
      ->type_name("FILE...")
      ->required()
      ->expected(1, -1);
  report
      ->add_option("--out", parsed.report.out,
                   "the report's folder: a new name, or a previous report (replaced whole)")
      ->type_name("DIR")
      ->required();
  report->footer(kReportExamples);

  // CLI11 would only say that a command is required.
  const std::string first = arguments.empty() ? "" : arguments.front();
  CLI::App* chosen = nullptr;
  for (CLI::App* c : {list, run, campaign, replay, compare, report, merge}) {
    if (first == c->get_name()) chosen = c;
  }
  if (!first.empty() && first[0] != '-' && chosen == nullptr) {
    const std::string near =
        nearest_option(first, {"list", "run", "campaign", "replay", "compare", "report", "merge"});
    throw UsageError("unknown command '" + first + "' (" +
                     (near.empty() ? std::string() : "did you mean " + near + "? ") +
                     "commands: list, run, campaign, replay, compare, report, merge; see --help)");
  }
  std::vector<std::string> given;
  if (chosen != nullptr) {
    given =
        check_options(*chosen, std::vector<std::string>(arguments.begin() + 1, arguments.end()));
  }

  std::vector<const char*> argv{"fringe"};
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {  // --help, --version
      std::ostringstream ignored;
      parsed.exit_status = app.exit(e, out, ignored);
      return parsed;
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

  if (list->parsed()) {
    parsed.kind = CommandKind::list;
    if (parsed.list_format != "text" && parsed.list_format != "csv" &&
        parsed.list_format != "json") {
      bad("--format", parsed.list_format, "expected text, csv or json");
    }
    return parsed;
  }
  if (replay->parsed()) {
    parsed.kind = CommandKind::replay;
    return parsed;
  }
  if (merge->parsed()) {
    parsed.kind = CommandKind::merge;
    check_merge_request(parsed.merge);
    return parsed;
  }
  if (compare->parsed()) {
    parsed.kind = CommandKind::compare;
    return parsed;
  }
  if (report->parsed()) {
    parsed.kind = CommandKind::report;
    return parsed;
  }
  const bool is_run = run->parsed();
  parsed.kind = is_run ? CommandKind::run : CommandKind::campaign;
  TypedExperiment& typed = is_run ? run_typed : campaign_typed;
  typed.given = given;
  parsed.experiment = read_experiment(typed, arguments, default_jobs);
  return parsed;
}

}  // namespace fringe::cli
