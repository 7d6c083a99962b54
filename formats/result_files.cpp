#include "formats/result_files.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fringe/random.hpp>
#include <fringe/ydse.hpp>
#include <functional>
#include <istream>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "compare/table.hpp"
#include "experiment/function_ids.hpp"
#include "experiment/generator.hpp"
#include "experiment/model_constants.hpp"
#include "experiment/number_format.hpp"
#include "experiment/problems.hpp"
#include "experiment/seed_mix.hpp"
#include "experiment/settings.hpp"
#include "experiment/statistics.hpp"
#include "experiment/targets.hpp"
#include "experiment/task_pool.hpp"
#include "experiment/text_input.hpp"
#include "experiment/usage.hpp"
#include "formats/json_fields.hpp"
#include "formats/layer.hpp"
#include "formats/output.hpp"
#include "formats/result_format.hpp"
#include "formats/staging.hpp"

namespace fringe::formats {

using namespace fringe::experiment;

namespace {

using ordered_json = nlohmann::ordered_json;
using json = nlohmann::json;

// A real in JSON: the number, or null with "KEY_nonfinite" beside it.
void put_real(ordered_json& object, const std::string& key, double value) {
  if (std::isfinite(value)) {
    object[key] = value;
  } else {
    object[key] = nullptr;
    object[key + "_nonfinite"] = real17(value);
  }
}

// An array of reals, with "KEY_nonfinite" mapping the index of each non-finite one.
void put_reals(ordered_json& object, const std::string& key, const std::vector<double>& values) {
  ordered_json items = ordered_json::array(), notes = ordered_json::object();
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (std::isfinite(values[i])) {
      items.push_back(values[i]);
    } else {
      items.push_back(nullptr);
      notes[std::to_string(i)] = real17(values[i]);
    }
  }
  object[key] = std::move(items);
  if (!notes.empty()) object[key + "_nonfinite"] = std::move(notes);
}

// A spread of final values: "best", "worst", "mean", "median", "std" (reals as put_real).
ordered_json spread_json(const Spread& spread) {
  ordered_json j;
  put_real(j, "best", spread.best);
  put_real(j, "worst", spread.worst);
  put_real(j, "mean", spread.mean);
  put_real(j, "median", spread.median);
  put_real(j, "std", spread.std);
  return j;
}

// An ERT and its interval: "ert", "ert_lower", "ert_upper", or the ends null and
// "ert_no_interval" saying why.
void put_ert(ordered_json& object, const compare::ErtEstimate& estimate) {
  put_real(object, "ert", estimate.ert);
  if (estimate.has_interval) {
    put_real(object, "ert_lower", estimate.interval.lower);
    put_real(object, "ert_upper", estimate.interval.upper);
  } else {
    object["ert_lower"] = nullptr;
    object["ert_upper"] = nullptr;
    object["ert_no_interval"] = std::string(compare::no_interval_reason(estimate));
  }
}

// COCO's dispersion of an ERT: "ert_dispersion" (half the 10-90 percentile range) and the
// percentiles "ert_p10", "ert_p50", "ert_p90", each null without a success.
void put_dispersion(ordered_json& object, const compare::Dispersion& d) {
  for (const auto& [key, value] :
       {std::pair{"ert_dispersion", d.half_range()}, std::pair{"ert_p10", d.p10},
        std::pair{"ert_p50", d.p50}, std::pair{"ert_p90", d.p90}}) {
    if (d.has) {
      object[key] = value;
    } else {
      object[key] = nullptr;
    }
  }
}

ordered_json optional_count(const std::optional<long long>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

}  // namespace

// The comparison table's figures: the ERT of each algorithm per function and dimension,
// instances pooled, and the rank-sum tests with Holm's correction over the table.
ordered_json comparison_section(std::span<const compare::RunEntry> entries, double tol) {
  return comparison_section(compare::HeldRunGroups(entries), tol);
}

ordered_json comparison_section(const compare::RunGroups& entries, double tol) {
  compare::TableOptions options;
  options.target_error = tol;
  const compare::ComparisonStatistics statistics = compare::comparison_statistics(entries, options);
  ordered_json section;
  section["target_error"] = tol;
  section["level"] = options.level;
  section["ert_interval"] = std::string(compare::kErtIntervalMethod);
  section["ert_dispersion"] = std::string(compare::kDispersionMethod);
  ordered_json pooled = ordered_json::array();
  for (const compare::PooledRow& row : statistics.rows) {
    ordered_json j;
    j["algorithm"] = row.algorithm;
    j["function"] = row.function;
    j["n"] = row.dim;
    j["instances"] = row.instances;
    j["runs"] = row.ert.runs;
    j["successes"] = row.ert.successes;
    j["success_lower"] = row.success.lower;
    j["success_upper"] = row.success.upper;
    put_ert(j, row.ert);
    put_dispersion(j, row.dispersion);
    pooled.push_back(std::move(j));
  }
  section["pooled"] = std::move(pooled);
  ordered_json tests;
  tests["method"] = std::string(compare::kRuntimeTestMethod);
  tests["correction"] = "Holm over " + compare::test_family(statistics);
  tests["alpha"] = options.alpha;
  ordered_json list = ordered_json::array();
  for (const compare::PairTest& t : statistics.tests) {
    ordered_json j;
    j["function"] = t.function;
    j["n"] = t.dim;
    j["first"] = t.first;
    j["second"] = t.second;
    j["u"] = t.test.test.u;
    j["p"] = t.test.test.p;
    j["exact"] = t.test.test.exact;
    j["holm_p"] = t.holm_p;
    j["common_budget"] = optional_count(t.test.common_budget);
    j["verdict"] = t.verdict;
    list.push_back(std::move(j));
  }
  tests["tests"] = std::move(list);
  section["tests"] = std::move(tests);
  return section;
}

namespace {

// A real of a file in the fewest digits that read back as it ("-5.12", "100").
std::string shortest(const json& value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value.get<double>()).ptr;
  return std::string(text, end);
}

// "sphere (n 5, instance 1)": a function as the reader's messages name it.
std::string problem_label(const std::string& name, int n, long long instance) {
  return name + " (n " + std::to_string(n) + ", instance " + std::to_string(instance) + ")";
}

}  // namespace

namespace {

ordered_json settings_json(const ExperimentSettings& s, const ComparisonFrame& frame) {
  ordered_json settings;
  settings["runs"] = s.runs;
  settings["np"] = s.np;
  if (!model_constants_are_default(s.constants)) {
    // The model's run constants, where any differs from its own (absent: the model's).
    ordered_json& constants = settings["model_constants"];
    for (const std::string_view name : kModelConstantNames) {
      constants[std::string(name)] = *model_constant(s.constants, name);
    }
  }
  settings["generator"] = std::string(generator_name(s.generator));
  settings["max_iter"] = s.iters;
  settings["seed"] = s.seed;
  if (s.year != 0) {
    // COCO's set of that year: the instances every bbob function ran (where the list has
    // functions of other groups, they ran their own, functions[].instance).
    settings["year"] = s.year;
    settings["instance_set"] = planned_instances(s);
  }
  if (frame.budget_per_n > 0) {
    settings["budget"] = nullptr;
    settings["budget_per_n"] = frame.budget_per_n;  // each function's budget: times its n
  } else {
    settings["budget"] = frame.budget;
  }
  // Without --budget every run is given NP x max_iter, and the model's runs end at their
  // iterations rather than at a budget.
  settings["budget_given"] = s.budget.has_value() || s.budget_per_n.has_value();
  if (s.target) {
    settings["target"] = *s.target;  // the model's runs stop there (functions[].target)
  } else {
    settings["target"] = nullptr;
  }
  settings["tol"] = s.tol;
  settings["ert_interval"] = std::string(compare::kErtIntervalMethod);
  settings["ert_dispersion"] = std::string(compare::kDispersionMethod);
  settings["stopping_tolerance"] = comparison_stopping_tolerance(s, frame.ladder);
  return settings;
}

ordered_json algorithms_json(const ComparisonFrame& frame, const ComparisonSketch& sketch) {
  ordered_json algorithms = ordered_json::array();
  for (std::size_t a = 0; a < frame.algorithms.size(); ++a) {
    const compare::RunGroup& first = *sketch.group(a, 0);
    ordered_json entry;
    entry["name"] = frame.algorithms[a].name;
    entry["description"] = first.description;
    ordered_json parameters = ordered_json::object();
    for (const auto& [key, value] : first.parameters) parameters[key] = value;
    entry["parameters"] = std::move(parameters);  // of its first run; each run has its own
    entry["pagmo_version"] = first.pagmo_version;
    algorithms.push_back(std::move(entry));
  }
  return algorithms;
}

ordered_json functions_json(const ComparisonFrame& frame) {
  ordered_json functions = ordered_json::array();
  for (const ObjectivePlan& plan : frame.plans) {
    ordered_json f;
    f["name"] = std::string(plan.problem->name());
    f["known_as"] = std::string(plan.problem->row().known_as);
    f["function_id"] = function_id(plan.problem->name());
    f["dim"] = plan.settings.Dim;
    f["instance"] = plan.problem->instance();
    f["lower"] = plan.settings.LB;
    f["upper"] = plan.settings.UB;
    f["known_minimum"] = plan.problem->minimum();
    f["target"] = *plan.settings.target;
    f["budget"] = frame.budget_of(plan);
    f["ydse_max_iter"] = plan.settings.Max_iter;
    f["ydse_budget"] = planned_evaluations(plan);
    functions.push_back(std::move(f));
  }
  return functions;
}

// The summary of `own`, the runs of one algorithm on one plan: ERT and success at --tol, the
// ERT at every target of the ladder, the errors after the fixed budgets.
ordered_json summary_json(const ExperimentSettings& s, const ComparisonFrame& frame, std::size_t a,
                          std::size_t o, std::span<const compare::RunEntry> own) {
  const ObjectivePlan& plan = frame.plans[o];
  ordered_json summary;
  summary["algorithm"] = frame.algorithms[a].name;
  summary["function"] = std::string(plan.problem->name());
  summary["n"] = plan.problem->n();
  summary["instance"] = plan.problem->instance();
  const compare::ErtEstimate at_tol = compare::ert_at(own, s.tol);
  summary["runs"] = at_tol.runs;
  summary["successes"] = at_tol.successes;
  const compare::Interval wilson = compare::wilson_interval(at_tol.successes, at_tol.runs);
  summary["success_lower"] = wilson.lower;
  summary["success_upper"] = wilson.upper;
  put_ert(summary, at_tol);
  put_dispersion(summary, compare::restart_dispersion(compare::runtimes(own, s.tol)));
  ordered_json ladder = ordered_json::array();
  const std::vector<compare::ErtEstimate> per_target = compare::ert_per_target(own, frame.ladder);
  for (std::size_t t = 0; t < per_target.size(); ++t) {
    ordered_json step;
    step["error"] = frame.ladder[t];
    step["successes"] = per_target[t].successes;
    put_ert(step, per_target[t]);
    ladder.push_back(std::move(step));
  }
  summary["ladder"] = std::move(ladder);
  ordered_json fixed = ordered_json::array();
  for (const long long b : compare::fixed_budgets(plan.settings.Dim, frame.budget_of(plan))) {
    std::vector<double> errors;
    for (const compare::RunEntry& run : own) errors.push_back(compare::error_at(run, b));
    const compare::Quartiles q = compare::quartiles_of(errors);
    ordered_json step;
    step["evaluations"] = b;
    put_real(step, "median_error", q.median);
    put_real(step, "q1_error", q.q1);
    put_real(step, "q3_error", q.q3);
    fixed.push_back(std::move(step));
  }
  summary["fixed_budget"] = std::move(fixed);
  // The final values as papers tabulate them; a best more than the function's tolerance
  // below its known minimum cannot be right, and is counted apart.
  std::vector<double> fitness, errors;
  int below = 0;
  for (const compare::RunEntry& run : own) {
    fitness.push_back(run.best_value);
    errors.push_back(run.best_value - plan.problem->minimum());
    if (below_known_minimum(run.best_value, plan.problem->minimum(), plan.below_tolerance)) {
      ++below;
    }
  }
  summary["fitness"] = spread_json(spread_of(fitness));
  summary["error"] = spread_json(spread_of(errors));
  summary["below_minimum"] = below;
  return summary;
}

// Everything the result file holds before its runs.
// `value` dumped as dump(2) lays it out `depth` levels deep: each line after its first
// indented by two spaces a level.
std::string nested_dump(const ordered_json& value, int depth) {
  const std::string text = value.dump(2);
  const std::string indent(2 * static_cast<std::size_t>(depth), ' ');
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
    out.append(text, from, at + 1 - from).append(indent);
    from = at + 1;
  }
  return out.append(text, from, std::string::npos);
}

// The document before its runs, laid out as dump(2) of the whole would lay it out but for
// its closing "\n}". The summaries, a group of runs' each, are kept as text while they are
// made (in the sketch's order, listed by algorithm then plan), not as one document: a study
// of many algorithms, functions and dimensions holds a few bytes a target for each.
std::string head_text(const ExperimentSettings& s, const ComparisonFrame& frame,
                      const ComparisonSketch& sketch) {
  ordered_json doc;
  doc["program"] = "fringe";
  doc["format_version"] = kResultFormatVersion;
  doc["version"] = std::string(program_version());
  doc["kind"] = "algorithm comparison";
  doc["command"] = s.command;
  doc["arguments"] = s.arguments;
  doc["seed_mix"] = std::string(kSeedMixDescription);
  doc["algorithm_seed_mix"] = std::string(kAlgorithmSeedMixDescription);
  doc["settings"] = settings_json(s, frame);
  doc["ladder"] = frame.ladder;
  doc["pagmo_version"] = pagmo_version();
  doc["algorithms"] = algorithms_json(frame, sketch);
  doc["functions"] = functions_json(frame);
  std::string head = doc.dump(2);
  head.resize(head.size() - 2);  // "\n}"
  const std::size_t plans = frame.plans.size();
  std::vector<std::optional<std::string>> made(frame.algorithms.size() * plans);
  sketch.for_each_plan([&](std::size_t a, std::size_t o, std::span<const compare::RunEntry> own) {
    made[a * plans + o] = nested_dump(summary_json(s, frame, a, o, own), 2);
  });
  head += ",\n  \"summary\": [";
  for (std::size_t k = 0; k < made.size(); ++k) {
    head += k == 0 ? "\n    " : ",\n    ";
    head += made[k] ? *made[k] : nested_dump(summary_json(s, frame, k / plans, k % plans, {}), 2);
    made[k].reset();
  }
  head += made.empty() ? "]" : "\n  ]";
  head += ",\n  \"comparison\": " + nested_dump(comparison_section(sketch.grouped(), s.tol), 1);
  return head;
}

// One run with its trace of improvements (the evaluations to each target of the ladder are
// the trace's: compare::first_hit).
ordered_json run_json(const ComparisonFrame& frame, const FinishedRun& finished) {
  const AlgorithmId& algorithm = frame.algorithms[finished.algorithm];
  const Problem& problem = *frame.plans[finished.plan].problem;
  const RunRecord& run = finished.run;
  const compare::RunEntry& entry = finished.entry;
  ordered_json j;
  j["algorithm"] = algorithm.name;
  j["function"] = std::string(problem.name());
  j["n"] = problem.n();
  j["instance"] = problem.instance();
  j["run"] = run.run;
  j[algorithm.is_model() ? "start_state" : "seed"] = run.seed;
  put_real(j, "best_fitness", entry.best_value);
  put_real(j, "error", compare::final_error(entry));
  put_reals(j, "best_position", run.best_position);
  j["evaluations"] = entry.evaluations;
  j["target_evaluations"] = optional_count(run.target_evaluations);
  if (algorithm.is_model()) {
    j["repaired"] = run.repaired;
    j["iterations"] = run.iterations;
  }
  j["stop"] = std::string(stop_name(run.stop));
  const ObjectivePlan& plan = frame.plans[finished.plan];
  if (below_known_minimum(entry.best_value, problem.minimum(), plan.below_tolerance)) {
    j["check"] = "below the known minimum";
  } else {
    j["check"] = nullptr;
  }
  ordered_json parameters = ordered_json::object();
  for (const auto& [key, value] :
       stated_parameters(algorithm, frame.plan_of(algorithm, plan), run)) {
    parameters[key] = value;
  }
  j["parameters"] = std::move(parameters);
  ordered_json at = ordered_json::array();
  std::vector<double> best;
  for (const Improvement& step : entry.trace) {
    at.push_back(step.evaluation);
    best.push_back(step.best);
  }
  j["trace_evaluations"] = std::move(at);
  put_reals(j, "trace_best", best);
  return j;
}

}  // namespace

ResultFileReporter::ResultFileReporter(std::ostream& out, const ExperimentSettings& settings,
                                       const ComparisonFrame& frame, const ComparisonSketch& sketch)
    : out_(out), frame_(frame) {
  // The layout of dump(2) over the whole document: the head's closing brace gives way to
  // the runs, each dumped alone and indented two levels.
  out_ << head_text(settings, frame, sketch) << ",\n  \"runs\": [";
}

void ResultFileReporter::run_finished(const FinishedRun& run) {
  const std::string text = run_json(frame_, run).dump(2);
  out_ << (runs_ == 0 ? "\n    " : ",\n    ");
  std::size_t from = 0;
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
    out_.write(text.data() + from, static_cast<std::streamsize>(at + 1 - from));
    out_ << "    ";
    from = at + 1;
  }
  out_.write(text.data() + from, static_cast<std::streamsize>(text.size() - from));
  ++runs_;
}

void ResultFileReporter::experiment_ended() { out_ << (runs_ == 0 ? "]\n}\n" : "\n  ]\n}\n"); }

void write_result_file(std::ostream& out, const ExperimentSettings& settings,
                       const ComparisonFrame& frame, const RunStore& store) {
  const ComparisonSketch sketch(settings, frame, store, false);
  ResultFileReporter reporter(out, settings, frame, sketch);
  ComparisonReporter* const reporters[] = {&reporter};
  report_runs(frame, sketch, store, reporters);
}

namespace {

// A run of a result file takes more than this many bytes of it, so a file the tool reads
// (kMaxInputBytes) holds fewer runs than kMaxInputBytes / kLeastRunBytes: a manifest that
// calls for more is refused before any run is read.
constexpr std::uint64_t kLeastRunBytes = 128;

// The most one run, or one field of the manifest, may take of the file, and the most values
// it may hold: the longest record line of a shard or journal (kMaxInputLine) holds a run of
// some 2.5 million improvements, two values each here, in fewer bytes than the result file's
// indented lines take. Past them the value is refused before it takes the machine's memory.
constexpr std::uint64_t kMaxValueBytes = 4 * std::uint64_t{kMaxInputLine};
constexpr std::size_t kMaxValueCount = std::size_t{1} << 23;

// What the reader keeps between the manifest and the runs: the listed functions, the runs
// seen of each (algorithm, function), and how the runs name the functions.
struct RunIndex {
  std::vector<std::string> names;  // the listed functions as the runs name them
  std::map<std::tuple<std::string, int, long long>, std::size_t> index;
  std::vector<int> function_ids;
  std::vector<double> known_minima;
  std::vector<long long> budgets, model_budgets;  // each function's, and the model's on it
  std::vector<bool> seen;                         // [algorithm][function][run], flat
  // What the runs of an algorithm on a function share, made at the first of them:
  // [algorithm][function].
  std::vector<std::vector<std::shared_ptr<const compare::RunGroup>>> groups;
  std::vector<AlgorithmId> algorithms;            // the listed ones, resolved
  int runs = 0;
  bool seen_at(std::size_t a, std::size_t o, int k) const {
    return seen[(a * names.size() + o) * static_cast<std::size_t>(runs) +
                static_cast<std::size_t>(k)];
  }
};

// The string at `key` of `doc`, or "" when there is none or it is no string.
std::string text_at(const json& doc, const char* key) {
  const auto at = doc.is_object() ? doc.find(key) : doc.end();
  return doc.is_object() && at != doc.end() && at->is_string() ? at->get<std::string>()
                                                               : std::string();
}

void check_kind(const json& doc) {
  if (doc.is_object() && text_at(doc, "program") == "fringe" && doc.contains("objectives") &&
      !doc.contains("kind")) {
    // The model's own document of the versions before the result file was the one shape.
    const std::string version = text_at(doc, "version");
    throw std::runtime_error(
        "is the JSON of fringe " + (version.empty() ? std::string("?") : version) +
        "'s run or campaign without --algorithm, whose runs hold no trace to measure them by; "
        "replay reads it, and the same command with this fringe writes a result file");
  }
  if (text_at(doc, "kind") != "algorithm comparison") {
    throw std::runtime_error(
        "is not a result file (make it with run or campaign --out FILE.json)");
  }
  try {
    check_format_version(doc);
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(e.what());
  }
}

// The manifest of `doc` into `file` and `ix`. Throws FieldError naming the field that is
// missing or of the wrong kind, std::runtime_error for a list that contradicts itself.
void read_manifest(const json& doc, ResultFile& file, RunIndex& ix) {
  const Field top(doc);
  const Field settings = top["settings"].object();
  ix.runs = settings["runs"].whole<int>(1, kMaxRuns);
  file.manifest["seed"] = settings["seed"].whole<std::uint64_t>();
  file.manifest["runs"] = ix.runs;
  file.manifest["tol"] = settings["tol"].number(0);
  file.manifest["np"] = settings["np"].whole<int>(1);
  if (settings.has("budget_per_n")) {
    file.manifest["budget_per_n"] = settings["budget_per_n"].whole<long long>(1);
  }
  // Each function's budget is its own; the settings' is null with a budget per n.
  const Field budget = settings["budget"];
  if (budget.json().is_null() && settings.has("budget_per_n")) {
    file.manifest["budget"] = nullptr;
  } else {
    file.manifest["budget"] = budget.whole<long long>(1);
  }
  if (settings.has("model_constants")) {
    file.manifest["model_constants"] = settings["model_constants"].object().json();
  }
  // Files from before the generator was recorded ran the model on its LCG.
  const std::string generator = settings.has("generator") ? settings["generator"].string() : "lcg";
  if (!parse_generator(generator)) settings["generator"].expected("\"lcg\" or \"mt64\"");
  file.manifest["generator"] = generator;
  const Field ladder = top["ladder"];
  if (ladder.size() == 0) ladder.expected("the errors of a target ladder");
  std::vector<double> errors;
  for (std::size_t i = 0; i < ladder.size(); ++i) errors.push_back(ladder[i].number(0));
  file.manifest["ladder"] = errors;
  if (settings.has("year")) {
    // The heading's words for it, as the experiment's own.
    ExperimentSettings own;
    own.year = settings["year"].whole<int>(0);
    const Field set = settings["instance_set"];
    for (std::size_t i = 0; i < set.size(); ++i)
      own.instance_set.push_back(set[i].whole<long long>(0));
    const Field listed = top["functions"];
    for (std::size_t i = 0; i < listed.size(); ++i)
      own.objectives.push_back(listed[i]["name"].name());
    file.manifest["year"] = year_text(own);
  }
  const Field algorithms = top["algorithms"];
  for (std::size_t i = 0; i < algorithms.size(); ++i) {
    const std::string name = algorithms[i]["name"].name();
    if (std::find(file.algorithms.begin(), file.algorithms.end(), name) != file.algorithms.end()) {
      throw std::runtime_error("algorithm " + name + " is listed twice");
    }
    file.algorithms.push_back(name);
    ix.algorithms.push_back(algorithm_id(name));
  }
  const bool model = std::any_of(ix.algorithms.begin(), ix.algorithms.end(),
                                 [](const AlgorithmId& a) { return a.is_model(); });
  const Field functions = top["functions"];
  json listed = json::array();
  for (std::size_t i = 0; i < functions.size(); ++i) {
    const Field f = functions[i].object();
    const std::string name = f["name"].name();
    const int dim = f["dim"].whole<int>(1);
    const auto instance = f["instance"].whole<long long>(0);
    const auto own_budget = f["budget"].whole<long long>(1);
    listed.push_back({{"name", name},
                      {"dim", dim},
                      {"instance", instance},
                      {"budget", own_budget},
                      {"lower", real_field(f, "lower")},
                      {"upper", real_field(f, "upper")},
                      {"known_minimum", real_field(f, "known_minimum")}});
    ix.function_ids.push_back(f["function_id"].whole<int>(0));
    ix.known_minima.push_back(real_field(f, "known_minimum"));
    ix.budgets.push_back(own_budget);
    ix.model_budgets.push_back(model ? f["ydse_budget"].whole<long long>(1) : 0);
    ix.names.push_back(problem_label(name, dim, instance));
    if (!ix.index.emplace(std::tuple{name, dim, instance}, ix.index.size()).second) {
      throw std::runtime_error(ix.names.back() + " is listed twice");
    }
  }
  file.manifest["functions"] = std::move(listed);
  if (ix.names.empty()) throw std::runtime_error("no functions");
  if (file.algorithms.empty()) throw std::runtime_error("no algorithms");
  const double called_for =
      static_cast<double>(file.algorithms.size()) * static_cast<double>(ix.names.size()) * ix.runs;
  if (called_for > static_cast<double>(kMaxInputBytes / kLeastRunBytes)) {
    throw std::runtime_error("its settings call for " + fixed_text(called_for, 0) + " runs (" +
                             std::to_string(file.algorithms.size()) + " algorithms x " +
                             std::to_string(ix.names.size()) + " functions x " +
                             std::to_string(ix.runs) + "), more than a file of " +
                             std::to_string(kMaxInputBytes >> 30) + " GiB can hold");
  }
  ix.seen.assign(static_cast<std::size_t>(called_for), false);
  ix.groups.assign(file.algorithms.size(),
                   std::vector<std::shared_ptr<const compare::RunGroup>>(ix.names.size()));
}

// One run of the file, `r` at runs[i], checked against the manifest and the runs seen
// before it. Every run goes to its (algorithm, function, n, instance) by those fields,
// never by the function's name alone: a file holds a function at several n and instances.
compare::RunEntry read_run(const Field& r, const ResultFile& file, RunIndex& ix, RunPlace& place) {
  r.object();
  const std::string which = " (" + r.path() + ")";
  compare::RunEntry e;
  const std::string name = r["algorithm"].string();
  const std::string function = r["function"].string();
  const auto algorithm = std::find(file.algorithms.begin(), file.algorithms.end(), name);
  if (algorithm == file.algorithms.end())
    throw std::runtime_error("a run of an unlisted algorithm " + name + which);
  const int n = r["n"].whole<int>(1);
  const auto instance = r["instance"].whole<long long>(0);
  const auto found = ix.index.find({function, n, instance});
  if (found == ix.index.end())
    throw std::runtime_error("a run of an unlisted function " +
                             problem_label(function, n, instance) + which);
  const auto a = static_cast<std::size_t>(algorithm - file.algorithms.begin());
  const std::size_t o = found->second;
  const int k = r["run"].whole<int>(0);
  if (k >= ix.runs) {
    throw std::runtime_error("run " + std::to_string(k) + " of " + name + " on " +
                             ix.names[o] + ", past the " + std::to_string(ix.runs) +
                             " runs of its settings" + which);
  }
  if (ix.seen_at(a, o, k)) {
    throw std::runtime_error("run " + std::to_string(k) + " of " + name + " on " +
                             ix.names[o] + " twice" + which);
  }
  std::shared_ptr<const compare::RunGroup>& group = ix.groups[a][o];
  if (!group) {
    auto g = std::make_shared<compare::RunGroup>();
    g->algorithm = name;
    g->function = function;
    g->function_id = ix.function_ids[o];
    g->dim = n;
    g->instance = static_cast<int>(instance);
    g->known_minimum = ix.known_minima[o];
    g->budget = ix.algorithms[a].is_model() ? ix.model_budgets[o] : ix.budgets[o];
    group = std::move(g);
  }
  e.group = group;
  e.evaluations = r["evaluations"].whole<long long>(0);
  e.best_value = real_field(r, "best_fitness");
  // Every strict improvement of the best, at evaluations that only grow, none past the run's.
  const Field at = r["trace_evaluations"];
  const std::vector<double> best = real_fields(r, "trace_best");
  if (best.size() != at.size()) {
    throw FieldError(r.path_of("trace_best") + ": " + std::to_string(best.size()) +
                     " values for the " + std::to_string(at.size()) + " of trace_evaluations");
  }
  e.trace.reserve(at.size());
  for (std::size_t i = 0; i < at.size(); ++i) {
    const long long after = e.trace.empty() ? 0 : e.trace.back().evaluation;
    const auto evaluation = at[i].whole<long long>(after + 1, e.evaluations);
    e.trace.push_back({evaluation, best[i]});
  }
  ix.seen[(a * ix.names.size() + o) * static_cast<std::size_t>(ix.runs) +
          static_cast<std::size_t>(k)] = true;
  place = {a, o, k};
  return e;
}

// The table pools what the heading counts: every algorithm's every run on every function.
void check_complete(const ResultFile& file, const RunIndex& ix) {
  for (std::size_t a = 0; a < file.algorithms.size(); ++a) {
    std::vector<int> counts(ix.names.size());
    for (std::size_t o = 0; o < ix.names.size(); ++o) {
      for (int k = 0; k < ix.runs; ++k) counts[o] += ix.seen_at(a, o, k) ? 1 : 0;
    }
    if (std::all_of(counts.begin(), counts.end(), [](int c) { return c == 0; }))
      throw std::runtime_error("holds no runs of algorithm " + file.algorithms[a]);
    for (std::size_t o = 0; o < ix.names.size(); ++o) {
      if (counts[o] < ix.runs) {
        throw std::runtime_error("holds " + std::to_string(counts[o]) + " runs of " +
                                 file.algorithms[a] + " on " + ix.names[o] + ", not the " +
                                 std::to_string(ix.runs) + " its settings say");
      }
    }
  }
}

// One JSON value built from parser events (what nlohmann's own parser would make of it).
class ValueBuilder {
 public:
  bool open() const { return !stack_.empty(); }
  void start(json value) {
    json* slot = place(std::move(value));
    stack_.push_back(slot);
  }
  void end() { stack_.pop_back(); }
  void key(std::string k) { key_ = std::move(k); }
  void value(json value) { place(std::move(value)); }
  json take() { return std::move(root_); }

 private:
  json* place(json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(value));
      return &top.back();
    }
    json& slot = top[key_];
    slot = std::move(value);
    return &slot;
  }
  json root_;
  std::vector<json*> stack_;
  std::string key_;
};

constexpr const char* kManifestKeys[] = {"kind", "settings", "ladder", "algorithms", "functions"};

// Kept as well, where present: who wrote the file and in which format.
constexpr const char* kOriginKeys[] = {"program", "version", "format_version"};

bool is_manifest_key(const std::string& key) {
  return std::find(std::begin(kManifestKeys), std::end(kManifestKeys), key) !=
         std::end(kManifestKeys);
}

bool is_origin_key(const std::string& key) {
  return std::find(std::begin(kOriginKeys), std::end(kOriginKeys), key) != std::end(kOriginKeys);
}

// The parser's events over a result file: the manifest's fields built as values, every
// element of "runs" built alone and handed on, everything else (summary, comparison)
// passed over. `on_runs` is called at the "runs" key; it returns false when the manifest
// is not complete yet, and the runs are then passed over.
class ResultSax : public nlohmann::json_sax<json> {
 public:
  ResultSax(const std::function<bool(const json&)>& on_runs,
            const std::function<void(const json&, std::size_t)>& on_run, const TextInput& input,
            const StopCheck& stop)
      : on_runs_(on_runs), on_run_(on_run), input_(input), stop_(stop) {}
  json doc = json::object();   // the manifest's fields, and "runs" when it is no array
  bool root_object = false;    // the document is an object
  bool runs_seen = false;      // a "runs" key at the top
  bool runs_streamed = false;  // its runs were handed on
  bool late_manifest = false;  // a manifest field came after the runs were handed on

  bool null() override { return value(json(nullptr)); }
  bool boolean(bool v) override { return value(json(v)); }
  bool number_integer(number_integer_t v) override { return value(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return value(json(v)); }
  bool number_float(number_float_t v, const string_t&) override {
    if (!std::isfinite(v)) return false;  // as the parser: a number out of range
    return value(json(v));
  }
  bool string(string_t& v) override { return value(json(std::move(v))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return start(json::object()); }
  bool end_object() override { return end(); }
  bool start_array(std::size_t) override { return start(json::array()); }
  bool end_array() override { return end(); }
  bool key(string_t& k) override {
    if (depth_ == 1) {
      mode_ = Mode::skip;
      if (is_manifest_key(k)) {
        if (runs_streamed) late_manifest = true;
        mode_ = Mode::build;
      } else if (is_origin_key(k)) {
        mode_ = Mode::build;
      } else if (k == "runs") {
        runs_seen = true;
        mode_ = Mode::runs;
      } else if (k == "objectives") {
        doc["objectives"] = nullptr;  // the earlier document of the model: its runs passed over
      }
      top_key_ = k;
      return true;
    }
    if (mode_ == Mode::build || (mode_ == Mode::runs && element_.open())) {
      watch();
      element_.key(k);
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Mode { skip, build, runs, runs_skipped };

  // The stop, looked at every 4096 values and containers.
  void tick() {
    if (++events_ % 4096 == 0) check_stop(stop_);
  }

  bool start(json container) {
    tick();
    ++depth_;
    if (depth_ == 1) {
      root_object = container.is_object();
      return true;
    }
    if (!root_object) return true;
    if (depth_ == 2 && mode_ == Mode::runs) {
      if (container.is_array()) {
        if (!late_manifest && on_runs_(doc)) {
          runs_streamed = true;
          array_ = true;
          return true;
        }
        mode_ = Mode::runs_skipped;
        return true;
      }
      mode_ = Mode::build;  // "runs" that is no array: kept whole, read as before
    }
    if (mode_ == Mode::build || (mode_ == Mode::runs && array_)) {
      watch();
      element_.start(std::move(container));
    }
    return true;
  }

  bool end() {
    --depth_;
    if (depth_ == 0 || !root_object) return true;
    if (depth_ == 1 && mode_ == Mode::runs && array_) {
      array_ = false;
      mode_ = Mode::skip;
      return true;
    }
    if (mode_ == Mode::build || (mode_ == Mode::runs && array_)) {
      element_.end();
      if (!element_.open()) finish();
    }
    return true;
  }

  bool value(json v) {
    tick();
    if (depth_ == 0 || !root_object) return true;
    if (depth_ == 1) {
      if (mode_ == Mode::runs) mode_ = Mode::build;  // "runs": a number, say
      if (mode_ != Mode::build) return true;
      element_.value(std::move(v));
      finish();
      return true;
    }
    if (mode_ == Mode::build || (mode_ == Mode::runs && array_)) {
      watch();
      element_.value(std::move(v));
      if (!element_.open()) finish();
    }
    return true;
  }

  // Before each part of a value the builder keeps: refuses one that has grown past
  // kMaxValueBytes of the file, before it takes the memory of the machine.
  void watch() {
    if (!element_.open()) {
      value_start_ = input_.offset();
      values_ = 0;
      return;
    }
    const bool long_text = input_.offset() - value_start_ > kMaxValueBytes;
    if (long_text || ++values_ > kMaxValueCount) {
      const std::string what =
          mode_ == Mode::runs ? "runs[" + std::to_string(run_index_) + "]" : top_key_;
      throw InputRefused(what + " goes on for more than " +
                         (long_text ? std::to_string(kMaxValueBytes >> 20) + " MiB"
                                    : std::to_string(kMaxValueCount) + " values") +
                         ", more than any run or list fringe writes");
    }
  }

  // A value complete: a field of the top (at depth 1) or one element of the runs.
  void finish() {
    if (mode_ == Mode::runs) {
      on_run_(element_.take(), run_index_++);
      return;
    }
    doc[top_key_] = element_.take();
  }

  const std::function<bool(const json&)>& on_runs_;
  const std::function<void(const json&, std::size_t)>& on_run_;
  const TextInput& input_;
  const StopCheck& stop_;
  unsigned events_ = 0;
  std::uint64_t value_start_ = 0;  // where the value being built began
  std::size_t values_ = 0;         // and the values it holds
  std::size_t run_index_ = 0;      // of the next element of "runs"
  int depth_ = 0;
  Mode mode_ = Mode::skip;
  bool array_ = false;  // inside the streamed "runs" array
  std::string top_key_;
  ValueBuilder element_;
};

}  // namespace

ResultFile stream_result_file(
    const std::string& path, const std::function<void(const ResultFile&)>& on_manifest,
    const std::function<void(compare::RunEntry&&, const RunPlace&)>& on_run,
    const StopCheck& stop) {
  ResultFile file;
  file.path = path;
  RunIndex ix;
  bool manifest_read = false;
  const auto manifest = [&](const json& doc) {
    read_manifest(doc, file, ix);
    manifest_read = true;
    on_manifest(file);
  };
  // Errors of the manifest and the runs of a file wait for its end: one that is not JSON is
  // refused as such, whatever its runs say. A pipe, which may never end, is refused at its
  // first run refused.
  std::exception_ptr failure;
  bool from_pipe = false;
  struct StopReading {};
  const std::function<void(const json&, std::size_t)> one_run = [&](const json& r, std::size_t i) {
    if (failure) return;
    RunPlace place;
    compare::RunEntry e;
    try {
      e = read_run(Field(r, "runs[" + std::to_string(i) + "]"), file, ix, place);
    } catch (const std::bad_alloc&) {
      throw;  // the machine's memory is spent: read no further
    } catch (const OutputStopped&) {
      throw;  // at once: what is read is dropped
    } catch (...) {
      failure = std::current_exception();
      if (from_pipe) throw StopReading{};
      return;
    }
    on_run(std::move(e), place);  // the caller's own refusal ends the reading at once
  };
  struct Parsed {
    json doc;
    bool root_object, runs_seen, runs_streamed, late_manifest, regular;
  };
  const auto parse = [&](const std::function<bool(const json&)>& on_runs) {
    std::optional<TextInput> opened;
    try {
      opened.emplace(path);  // a directory, a device, a socket: named as such
    } catch (const InputRefused& e) {
      throw std::runtime_error(e.what());
    }
    TextInput& input = *opened;
    from_pipe = !input.regular();
    std::istream in(&input);
    ResultSax sax(on_runs, one_run, input, stop);
    bool parsed = false;
    try {
      parsed = json::sax_parse(in, &sax);
    } catch (const json::exception&) {
    } catch (const InputRefused& e) {
      throw std::runtime_error(e.what());  // too long, a NUL byte: what the text is instead
    } catch (const StopReading&) {
      return Parsed{json(), true, true, true, false, false};  // `failure` says why
    }
    if (!parsed) {
      try {
        input.check_compressed_rest();  // a corrupt .gz is named as such
      } catch (const InputRefused& e) {
        throw std::runtime_error(e.what());
      }
      if (input.blank())
        throw std::runtime_error(input.offset() == 0 ? "is empty" : "holds only white space");
      throw std::runtime_error("is not JSON");
    }
    return Parsed{std::move(sax.doc), sax.root_object,   sax.runs_seen,
                  sax.runs_streamed,  sax.late_manifest, input.regular()};
  };
  // A field refused names itself; any other fault of the contents is "malformed".
  const auto rethrow = [](const std::exception_ptr& caught) {
    try {
      std::rethrow_exception(caught);
    } catch (const FieldError& e) {
      throw std::runtime_error(e.what());
    } catch (const json::exception& e) {
      throw std::runtime_error(std::string("malformed: ") + e.what());
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(std::string("malformed: ") + e.what());
    }
  };
  // The runs are handed on as they are read when the manifest precedes them.
  // Of a file, runs before the manifest are passed over, to be read again once it is known;
  // a pipe cannot be read again, and is refused at once.
  std::exception_ptr refused;  // the line of a pipe's refusal as it stands
  Parsed first = parse([&](const json& doc) {
    if (manifest_read) return true;  // a second "runs": its runs are seen twice
    for (const char* key : kManifestKeys) {
      if (doc.contains(key)) continue;
      if (!from_pipe) return false;
      refused = std::make_exception_ptr(std::runtime_error(
          "its runs come before its " + std::string(key) +
          " (keys sorted?), and a pipe cannot be read again for them: give the file itself"));
      throw StopReading{};
    }
    try {
      check_kind(doc);
    } catch (const std::runtime_error&) {
      if (!from_pipe) return false;  // refused below, before any run is read
      refused = std::current_exception();
      throw StopReading{};
    }
    try {
      manifest(doc);
    } catch (...) {
      failure = std::current_exception();
      if (from_pipe) throw StopReading{};
    }
    return !failure;
  });
  if (refused) std::rethrow_exception(refused);
  if (failure) rethrow(failure);
  json& doc = first.doc;
  check_kind(first.root_object ? doc : json());
  try {
    if (first.late_manifest) {
      throw std::runtime_error("a field of the manifest comes twice");
    }
    if (!first.runs_streamed) {
      if (!manifest_read) manifest(doc);
      if (first.runs_seen && !doc.contains("runs")) {
        // The runs came before the manifest (keys sorted, say): read again for them alone.
        if (!first.regular) {
          throw std::runtime_error(
              "its runs come before its settings and lists (keys sorted?), and a pipe cannot "
              "be read again for them: give the file itself");
        }
        parse([](const json&) { return true; });
      } else {
        // "runs" that is no array, or none: as the whole document would be read.
        const Field runs = Field(doc)["runs"];
        for (std::size_t i = 0; i < runs.size(); ++i) one_run(runs[i].json(), i);
      }
    }
  } catch (...) {
    rethrow(std::current_exception());
  }
  if (failure) rethrow(failure);
  check_complete(file, ix);
  return file;
}

namespace {

// Runs put in the order the tool itself makes them (algorithm, function as listed, run),
// whatever their order in the file (slots[i]: run i's algorithm and function * runs + run):
// the interval's resampling and the tests read runs by position.
std::vector<compare::RunEntry> in_tool_order(
    std::vector<compare::RunEntry> runs,
    const std::vector<std::pair<std::size_t, std::size_t>>& slots) {
  std::vector<std::size_t> order(runs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t x, std::size_t y) { return slots[x] < slots[y]; });
  std::vector<compare::RunEntry> sorted;
  sorted.reserve(order.size());
  for (const std::size_t i : order) sorted.push_back(std::move(runs[i]));
  return sorted;
}

}  // namespace

namespace {

// Bytes a run read keeps in memory: its entry, its trace and its place (its group, shared by
// the runs of its algorithm on its function, is counted as a share of one entry's worth).
std::uint64_t kept_bytes(const compare::RunEntry& e) {
  return sizeof(compare::RunEntry) + 2 * sizeof(std::size_t) +
         e.trace.capacity() * sizeof(Improvement);
}

// read_result_file, its runs refused once they would keep more than half the machine's
// memory, less `held` (what the runs of files read before keep), which grows by theirs.
ResultFile read_keeping(const std::string& path, std::uint64_t& held) {
  const InputBound bound = kept_input_bound(held);
  std::uint64_t kept = 0;
  std::vector<std::pair<std::size_t, std::size_t>> slots;  // per run: algorithm, function
  std::vector<compare::RunEntry> runs;
  int per_function = 0;
  ResultFile file = stream_result_file(
      path, [&](const ResultFile& f) { per_function = f.manifest["runs"].get<int>(); },
      [&](compare::RunEntry&& e, const RunPlace& place) {
        kept += kept_bytes(e);
        if (kept > bound.bytes) {
          throw std::runtime_error("keeping its runs for the comparison would take more than " +
                                   bound.named);
        }
        runs.push_back(std::move(e));
        slots.emplace_back(place.algorithm,
                           place.function * static_cast<std::size_t>(per_function) +
                               static_cast<std::size_t>(place.run));
      });
  file.runs = in_tool_order(std::move(runs), slots);
  held += kept;
  return file;
}

}  // namespace

ResultFile read_result_file(const std::string& path) {
  std::uint64_t held = 0;
  return read_keeping(path, held);
}

ResultFile result_file_of(const json& doc, const std::string& path) {
  check_kind(doc);
  ResultFile file;
  file.path = path;
  RunIndex ix;
  std::vector<std::pair<std::size_t, std::size_t>> slots;
  std::vector<compare::RunEntry> runs;
  try {
    read_manifest(doc, file, ix);
    const Field listed = Field(doc)["runs"];
    for (std::size_t i = 0; i < listed.size(); ++i) {
      RunPlace place;
      runs.push_back(read_run(listed[i], file, ix, place));
      slots.emplace_back(place.algorithm, place.function * static_cast<std::size_t>(ix.runs) +
                                              static_cast<std::size_t>(place.run));
    }
  } catch (const FieldError& e) {
    throw std::runtime_error(e.what());
  } catch (const json::exception& e) {
    throw std::runtime_error(std::string("malformed: ") + e.what());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string("malformed: ") + e.what());
  }
  check_complete(file, ix);
  file.runs = in_tool_order(std::move(runs), slots);
  return file;
}

std::string disagreement(const std::vector<ResultFile>& files) {
  if (files.empty()) return {};
  const ResultFile& first = files.front();
  const json& ours = first.manifest;
  for (std::size_t i = 1; i < files.size(); ++i) {
    const ResultFile& other = files[i];
    const json& theirs = other.manifest;
    const std::string against = other.path + " against " + first.path + ": ";
    const json& a = ours["functions"];
    const json& b = theirs["functions"];
    for (std::size_t f = 0; f < std::max(a.size(), b.size()); ++f) {
      if (f >= a.size() || f >= b.size()) {
        return against + std::to_string(b.size()) + " functions, not " + std::to_string(a.size());
      }
      const std::string which = " (function " + std::to_string(f + 1) + ")";
      for (const char* key : {"name", "dim", "instance", "budget"}) {
        if (a[f][key] != b[f][key]) {
          const std::string what = std::string(key) == "name" ? "function" : key;
          return against + what + " " + b[f][key].dump() + " where it has " + a[f][key].dump() +
                 which;
        }
      }
      // Another box (--lb, --ub) or another known minimum is another problem.
      const auto box = [](const json& g) {
        std::string text = "[";
        text.append(shortest(g["lower"])).append(", ").append(shortest(g["upper"])).append("]");
        return text;
      };
      if (box(a[f]) != box(b[f]))
        return against + "box " + box(b[f]) + " where it has " + box(a[f]) + which;
      if (a[f]["known_minimum"] != b[f]["known_minimum"]) {
        return against + "known minimum " + shortest(b[f]["known_minimum"]) + " where it has " +
               shortest(a[f]["known_minimum"]) + which;
      }
    }
    for (const char* key : {"seed", "runs", "tol", "ladder"}) {
      if (ours[key] != theirs[key]) {
        const auto shown = [&key](const json& manifest) {
          return std::string(key) == "ladder"
                     ? ladder_text(manifest[key].get<std::vector<double>>())
                     : manifest[key].dump();
        };
        return against + key + " " + shown(theirs) + " where it has " + shown(ours);
      }
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      for (const std::string& name : files[i].algorithms) {
        if (std::find(files[j].algorithms.begin(), files[j].algorithms.end(), name) !=
            files[j].algorithms.end()) {
          return "algorithm " + name + " is in both " + files[j].path + " and " + files[i].path;
        }
      }
    }
  }
  return {};
}

namespace {

// The files by `read`, refused as read_agreeing_files says.
std::vector<ResultFile> agreeing_files(const std::vector<std::string>& paths,
                                       const std::string& command,
                                       const std::function<ResultFile(const std::string&)>& read) {
  std::vector<ResultFile> files;
  for (const std::string& path : paths) {
    try {
      files.push_back(read(path));
    } catch (const std::bad_alloc&) {
      bad(command, path,
          "its runs need more memory than this machine has (" + gib(available_bytes()) + ")");
    } catch (const std::exception& e) {
      bad(command, path, e.what());
    }
  }
  const std::string differs = disagreement(files);
  if (!differs.empty()) throw UsageError(command + ": " + differs);
  return files;
}

}  // namespace

std::vector<ResultFile> read_agreeing_files(const std::vector<std::string>& paths,
                                            const std::string& command) {
  std::uint64_t held = 0;  // by the runs of the files read so far
  return agreeing_files(paths, command,
                        [&](const std::string& path) { return read_keeping(path, held); });
}

std::vector<ResultFile> read_agreeing_files(
    const std::vector<std::string>& paths, const std::string& command,
    const std::function<void(const ResultFile&)>& on_manifest,
    const std::function<void(compare::RunEntry&&, const RunPlace&)>& on_run,
    const StopCheck& stop) {
  return agreeing_files(paths, command, [&](const std::string& path) {
    return stream_result_file(path, on_manifest, on_run, stop);
  });
}

// A setting of the algorithms as the files hold it: "30" when they agree, else each file's
// value with its algorithms, "20 (ydse), 30 (de, pso)".
std::string setting_of(const std::vector<ResultFile>& files, const char* key) {
  const auto text = [&](const ResultFile& f) {
    const json& value = f.manifest[key];
    return value.is_string() ? value.get<std::string>() : value.dump();
  };
  const bool agree = std::all_of(files.begin(), files.end(),
                                 [&](const ResultFile& f) { return text(f) == text(files[0]); });
  if (agree) return text(files[0]);
  std::string shown;
  for (const ResultFile& f : files) {
    std::string own;
    for (const std::string& a : f.algorithms) own += (own.empty() ? "" : ", ") + a;
    shown += (shown.empty() ? "" : ", ") + text(f) + " (" + own + ")";
  }
  return shown;
}

// The generator is named once a file ran the model on another than its LCG.
bool generator_shown(const std::vector<ResultFile>& files) {
  return std::any_of(files.begin(), files.end(),
                     [](const ResultFile& f) { return f.manifest["generator"] != "lcg"; });
}

}  // namespace fringe::formats
