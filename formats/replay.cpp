#include "formats/replay.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fringe/objectives.hpp>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <tuple>
#include <stdexcept>
#include <type_traits>

#include "experiment/algorithm_runs.hpp"
#include "experiment/experiment.hpp"
#include "experiment/model_constants.hpp"
#include "experiment/number_format.hpp"
#include "experiment/problems.hpp"
#include "experiment/seed_mix.hpp"
#include "experiment/settings.hpp"
#include "experiment/text_input.hpp"
#include "numbers/numbers.hpp"
#include "formats/layer.hpp"
#include "formats/output.hpp"
#include "formats/result_format.hpp"

namespace fringe::formats {

using namespace fringe::experiment;

namespace {

using json = nlohmann::json;

std::invalid_argument malformed(const std::string& what) {
  return std::invalid_argument("malformed record: " + what);
}

double parse_real(const std::string& text, const std::string& what) {
  const std::optional<double> value = parse_real_as_written(text);
  if (!value) throw malformed(what + " '" + text + "'");
  return *value;
}

// A whole number of type T, in its range: nothing is narrowed.
template <class T>
T parse_integer(const std::string& text, const std::string& what) {
  const std::optional<T> value = parse_whole<T>(text);
  if (!value) throw malformed(what + " '" + text + "'");
  return *value;
}

const json& member(const json& object, const char* key) {
  if (!object.is_object() || !object.contains(key))
    throw malformed(std::string("no '") + key + "'");
  return object.at(key);
}

// A real as the JSON writer puts it: a number, or null with the reason in KEY_nonfinite
// (older outputs: the strings "inf", "-inf", "nan").
double json_real(const json& value, const json* note, const std::string& what) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    // Outputs of earlier versions wrote these three as strings; a number never is one.
    const std::string text = value.get<std::string>();
    if (text == "inf" || text == "-inf" || text == "nan") return parse_real(text, what);
    throw malformed(what + " '" + text + "' (a number written as a string)");
  }
  if (value.is_null() && note != nullptr && note->is_string()) {
    const std::string text = note->get<std::string>();
    if (text == "inf" || text == "-inf" || text == "nan") return parse_real(text, what);
  }
  throw malformed(what);
}

double real_member(const json& object, const char* key) {
  const json& value = member(object, key);
  const std::string note_key = std::string(key) + "_nonfinite";
  const json* note = object.contains(note_key) ? &object.at(note_key) : nullptr;
  return json_real(value, note, key);
}

// A whole number of type T in its range (a JSON number may be any size).
template <class T>
T json_integer(const json& value, const std::string& what) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) throw malformed(what);
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max()) {
        throw malformed(what);
      }
    } else {
      if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
        throw malformed(what);
      }
    }
    return static_cast<T>(v);
  }
  throw malformed(what);
}

std::string json_string(const json& value, const std::string& what) {
  if (!value.is_string()) throw malformed(what);
  return value.get<std::string>();
}

const json& json_array(const json& value, const std::string& what) {
  if (!value.is_array()) throw malformed(what);
  return value;
}

// One run of a JSON output's objective, whose runs draw from `generator`.
RecordedRun json_run(const json& x, Generator generator) {
  RecordedRun run;
  run.run = json_integer<int>(member(x, "run"), "run");
  run.start_state = json_integer<std::uint64_t>(member(x, "start_state"), "start_state");
  if (generator == Generator::lcg && run.start_state > 0xFFFFFFFFULL) {
    throw malformed("start_state " + std::to_string(run.start_state));
  }
  run.best_fitness = real_member(x, "best_fitness");
  const json& position = json_array(member(x, "best_position"), "best_position");
  const json* notes =
      x.contains("best_position_nonfinite") ? &x.at("best_position_nonfinite") : nullptr;
  for (std::size_t j = 0; j < position.size(); ++j) {
    const std::string index = std::to_string(j);
    const json* note = notes != nullptr && notes->is_object() && notes->contains(index)
                           ? &notes->at(index)
                           : nullptr;
    run.best_position.push_back(json_real(position[j], note, "best_position"));
  }
  run.evaluations = json_integer<long long>(member(x, "evaluations"), "evaluations");
  if (!member(x, "target_evaluations").is_null()) {
    run.target_evaluations =
        json_integer<long long>(x.at("target_evaluations"), "target_evaluations");
  }
  run.repaired = json_integer<long long>(member(x, "repaired"), "repaired");
  run.iterations = json_integer<int>(member(x, "iterations"), "iterations");
  run.stop = json_string(member(x, "stop"), "stop");
  return run;
}

// The model's runs of a result file (the runs of every other algorithm are left out):
// one objective per listed function, its settings as the model ran them.
RecordedExperiment load_result_file(const json& doc) {
  RecordedExperiment experiment;
  experiment.version = json_string(member(doc, "version"), "version");
  const json& settings = member(doc, "settings");
  experiment.seed = json_integer<std::uint64_t>(member(settings, "seed"), "seed");
  Generator generator = Generator::lcg;  // files from before the generator was recorded
  if (settings.contains("generator")) {
    const std::optional<Generator> g =
        parse_generator(json_string(settings["generator"], "generator"));
    if (!g) throw malformed("generator");
    generator = *g;
  }
  const int np = json_integer<int>(member(settings, "np"), "np");
  ModelConstants constants;  // files without them ran the model's
  if (settings.contains("model_constants")) {
    const json& given = settings["model_constants"];
    if (!given.is_object()) throw malformed("model_constants");
    std::string list;
    for (const auto& [name, value] : given.items()) {
      if (!value.is_number()) throw malformed("model_constants." + name);
      list += (list.empty() ? "" : ";") + name + "=" + real17(value.get<double>());
    }
    try {
      constants = parse_model_constants_list(list, ';');
    } catch (const std::invalid_argument& e) {
      throw malformed(std::string("model_constants: ") + e.what());
    }
  }
  const int max_iter = json_integer<int>(member(settings, "max_iter"), "max_iter");
  // Files of format 1 do not say whether a budget was asked for: a budget of NP x Max_iter
  // is taken for none (the default the runs were then given).
  const bool budget_given =
      settings.contains("budget_given")
          ? settings["budget_given"].is_boolean() && settings["budget_given"].get<bool>()
          : !(member(settings, "budget").is_number_integer() &&
              settings["budget"].get<long long>() == static_cast<long long>(np) * max_iter);
  std::map<std::tuple<std::string, int, long long>, std::size_t> index;
  for (const json& f : json_array(member(doc, "functions"), "functions")) {
    RecordedObjective objective;
    objective.name = json_string(member(f, "name"), "name");
    objective.instance = json_integer<long long>(member(f, "instance"), "instance");
    objective.generator = generator;
    RunSettings& r = objective.settings;
    r.Dim = json_integer<int>(member(f, "dim"), "dim");
    r.LB = real_member(f, "lower");
    r.UB = real_member(f, "upper");
    r.Max_iter = json_integer<int>(member(f, "ydse_max_iter"), "ydse_max_iter");
    r.NP = np;
    r.constants = constants;
    if (budget_given) r.budget = json_integer<long long>(member(f, "budget"), "budget");
    r.target = real_member(f, "target");
    index[{objective.name, r.Dim, objective.instance}] = experiment.objectives.size();
    experiment.objectives.push_back(std::move(objective));
  }
  for (const json& x : json_array(member(doc, "runs"), "runs")) {
    if (json_string(member(x, "algorithm"), "algorithm") != kModelAlgorithm) continue;
    const auto at = index.find({json_string(member(x, "function"), "function"),
                                json_integer<int>(member(x, "n"), "n"),
                                json_integer<long long>(member(x, "instance"), "instance")});
    if (at == index.end()) throw malformed("a run of a function the file does not list");
    RecordedObjective& objective = experiment.objectives[at->second];
    objective.runs.push_back(json_run(x, objective.generator));
  }
  return experiment;
}

RecordedExperiment load_json(std::istream& in) {
  json doc;
  try {
    doc = json::parse(in);
  } catch (const json::exception& e) {
    throw std::invalid_argument(std::string("not valid JSON: ") + e.what());
  }
  RecordedExperiment experiment;
  if (!doc.is_object() || doc.value("program", "") != "fringe") {
    throw std::invalid_argument("not an output of fringe");
  }
  if (doc.value("kind", "") == "algorithm comparison") {
    check_format_version(doc);
    return load_result_file(doc);
  }
  experiment.version = json_string(member(doc, "version"), "version");
  experiment.seed = json_integer<std::uint64_t>(member(member(doc, "settings"), "seed"), "seed");
  for (const json& item : json_array(member(doc, "objectives"), "objectives")) {
    RecordedObjective objective;
    objective.name = json_string(member(item, "name"), "name");
    if (item.contains("instance")) {
      objective.instance = json_integer<long long>(item["instance"], "instance");
    }
    if (item.contains("generator")) {
      const std::optional<Generator> g =
          parse_generator(json_string(item["generator"], "generator"));
      if (!g) throw malformed("generator");
      objective.generator = *g;
    }
    const json& s = member(item, "settings");
    RunSettings& r = objective.settings;
    r.Dim = json_integer<int>(member(s, "dim"), "dim");
    r.LB = real_member(s, "lb");
    r.UB = real_member(s, "ub");
    r.Max_iter = json_integer<int>(member(s, "iters"), "iters");
    r.NP = json_integer<int>(member(s, "np"), "np");
    if (!member(s, "budget").is_null())
      r.budget = json_integer<long long>(s.at("budget"), "budget");
    if (!member(s, "target").is_null() || s.contains("target_nonfinite")) {
      r.target = real_member(s, "target");
    }
    for (const json& x : json_array(member(item, "runs"), "runs")) {
      objective.runs.push_back(json_run(x, objective.generator));
    }
    experiment.objectives.push_back(std::move(objective));
  }
  return experiment;
}

// The fields of one CSV line (quoted fields with doubled quotes inside).
std::vector<std::string> csv_fields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// What load_csv has read so far: the manifest's objectives, keyed "name:n:instance", and
// the layout of the per-run lines.
struct CsvLayout {
  std::vector<std::string> header;
  std::size_t shift = 0;             // fields between the objective and the run index
  std::size_t first_coordinate = 0;  // the column of x0, once those fields are left out
  std::map<std::string, std::size_t> objective_index;
};

// A manifest line's objective ("# objective,NAME,key,value,...").
RecordedObjective csv_objective(const std::vector<std::string>& f) {
  RecordedObjective objective;
  objective.name = f[1];
  std::map<std::string, std::string> kv;
  for (std::size_t i = 2; i + 1 < f.size(); i += 2) kv[f[i]] = f[i + 1];
  auto need = [&](const char* key) -> const std::string& {
    const auto it = kv.find(key);
    if (it == kv.end()) throw malformed(std::string("objective line without ") + key);
    return it->second;
  };
  RunSettings& r = objective.settings;
  r.Dim = parse_integer<int>(need("dim"), "dim");
  r.LB = parse_real(need("lb"), "lb");
  r.UB = parse_real(need("ub"), "ub");
  r.Max_iter = parse_integer<int>(need("iters"), "iters");
  r.NP = parse_integer<int>(need("np"), "np");
  if (kv.count("instance")) {
    objective.instance = parse_integer<long long>(kv["instance"], "instance");
  }
  if (kv.count("generator")) {
    const std::optional<Generator> g = parse_generator(kv["generator"]);
    if (!g) throw malformed("generator '" + kv["generator"] + "'");
    objective.generator = *g;
  }
  if (!need("budget").empty()) r.budget = parse_integer<long long>(need("budget"), "budget");
  if (!need("target").empty()) r.target = parse_real(need("target"), "target");
  if (kv.count("model_constants")) {
    try {
      r.constants = parse_model_constants_list(kv["model_constants"], ';');
    } catch (const std::invalid_argument& e) {
      throw malformed(std::string("model_constants: ") + e.what());
    }
  }
  return objective;
}

// The column header of the per-run lines: since instances objective, n, instance, run, ...;
// before them objective, run, ...
void read_csv_header(const std::string& line, CsvLayout& layout) {
  layout.header = csv_fields(line);
  const std::vector<std::string>& header = layout.header;
  if (header.size() >= 12 && header[0] == "objective" && header[1] == "n" &&
      header[2] == "instance" && header[3] == "run") {
    layout.shift = 2;
  } else if (header.size() < 10 || header[0] != "objective" || header[1] != "run") {
    throw std::invalid_argument("not a per-run CSV output of fringe");
  }
  layout.first_coordinate =
      static_cast<std::size_t>(std::find(header.begin(), header.end(), "x0") - header.begin()) -
      layout.shift;
}

// One per-run line, into its objective's runs.
void read_csv_run(const std::string& line, const CsvLayout& layout,
                  RecordedExperiment& experiment) {
  std::vector<std::string> f = csv_fields(line);
  if (f.size() != layout.header.size())
    throw malformed("a line with " + std::to_string(f.size()) + " fields");
  std::string key = f[0] + ':' + (layout.shift ? f[1] + ':' + f[2] : std::string());
  if (layout.shift) {
    f.erase(f.begin() + 1, f.begin() + 3);
  } else {
    // An earlier version's line: the objective's own n, instance 0.
    for (const auto& [k, index] : layout.objective_index) {
      if (k.compare(0, f[0].size() + 1, f[0] + ':') == 0) key = k;
    }
  }
  const auto found = layout.objective_index.find(key);
  if (found == layout.objective_index.end()) {
    throw malformed("a run of an undeclared objective " + key);
  }
  RecordedRun run;
  run.run = parse_integer<int>(f[1], "run");
  run.start_state = parse_integer<std::uint64_t>(f[2], "start_state");
  if (experiment.objectives[found->second].generator == Generator::lcg &&
      run.start_state > 0xFFFFFFFFULL) {
    throw malformed("start_state '" + f[2] + "'");
  }
  run.best_fitness = parse_real(f[3], "best_fitness");
  run.evaluations = parse_integer<long long>(f[5], "evaluations");
  if (!f[6].empty()) {
    run.target_evaluations = parse_integer<long long>(f[6], "target_evaluations");
  }
  run.repaired = parse_integer<long long>(f[7], "repaired");
  run.iterations = parse_integer<int>(f[8], "iterations");
  run.stop = f[9];
  for (std::size_t j = layout.first_coordinate; j < f.size(); ++j) {
    if (f[j].empty()) break;
    run.best_position.push_back(parse_real(f[j], "best_position"));
  }
  experiment.objectives[found->second].runs.push_back(std::move(run));
}

RecordedExperiment load_csv(std::istream& in) {
  RecordedExperiment experiment;
  bool is_fringe = false, has_seed = false;
  CsvLayout layout;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.rfind("# ", 0) == 0) {
      const std::vector<std::string> f = csv_fields(line.substr(2));
      if (f.size() >= 2 && f[0] == "fringe") {
        is_fringe = true;
        experiment.version = f[1];
      } else if (f.size() >= 3 && f[0] == "setting" && f[1] == "seed") {
        experiment.seed = parse_integer<std::uint64_t>(f[2], "seed");
        has_seed = true;
      } else if (f.size() >= 2 && f[0] == "objective") {
        RecordedObjective objective = csv_objective(f);
        layout.objective_index[objective.name + ':' + std::to_string(objective.settings.Dim) +
                               ':' + std::to_string(objective.instance)] =
            experiment.objectives.size();
        experiment.objectives.push_back(std::move(objective));
      }
    } else if (layout.header.empty()) {
      read_csv_header(line, layout);
    } else {
      read_csv_run(line, layout, experiment);
    }
  }
  if (!is_fringe || !has_seed || layout.header.empty()) {
    throw std::invalid_argument("not a per-run CSV output of fringe (no manifest or records)");
  }
  return experiment;
}

// Equal bit for bit (so 0 differs from -0); any NaN matches any NaN, since the outputs write
// every NaN as "nan" (or null) and keep neither its sign nor its payload.
bool same_bits(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

RecordedExperiment load_recorded(const std::string& path) {
  std::istringstream in(read_text_input(path));
  return read_recorded(in);
}

RecordedExperiment read_recorded(std::istream& in) {
  char first = 0;
  while (in.get(first) && std::isspace(static_cast<unsigned char>(first))) {
  }
  if (!in) throw std::invalid_argument("empty file");
  in.unget();
  try {
    return first == '{' ? load_json(in) : load_csv(in);
  } catch (const json::exception& e) {
    // A field of the wrong kind that a check above missed: still bad input, not a crash.
    throw std::invalid_argument(std::string("malformed record: ") + e.what());
  }
}

double replay_bytes(const RecordedObjective& objective) { return run_bytes(objective.settings); }

std::vector<std::string> replay_differences(const RecordedObjective& objective,
                                            const RecordedRun& run, std::uint64_t seed,
                                            const std::atomic<bool>* stop) {
  validate_run_settings(objective.settings);
  ObjectivePlan plan;
  plan.problem =
      std::make_shared<const Problem>(objective.name, objective.settings.Dim, objective.instance);
  plan.settings = objective.settings;
  plan.generator = objective.generator;
  // A replay goes one evaluation past the record's own and no further: that one is enough
  // to show a run that would have gone on (settings changed after the run, such as an
  // iteration count raised to 2^31 - 1, which would otherwise run practically for ever).
  const long long cap = run.evaluations < std::numeric_limits<long long>::max()
                            ? std::max(run.evaluations, 0LL) + 1
                            : run.evaluations;
  const bool capped = !plan.settings.budget || *plan.settings.budget > cap;
  if (capped) plan.settings.budget = cap;
  if (plan.generator == Generator::lcg && run.start_state > 0xFFFFFFFFULL) {
    throw std::invalid_argument("start_state " + std::to_string(run.start_state) +
                                " is not a state of the model's generator");
  }
  if (plan.generator == Generator::mt64 && plan.problem->noisy()) {
    throw std::invalid_argument(objective.name + " draws its noise from the model's generator");
  }
  const RunRecord again = run_one(plan, run.run, run.start_state, stop);
  const RunResult& x = again.result;

  std::vector<std::string> differences;
  auto differ = [&](const std::string& field, const std::string& recorded,
                    const std::string& replayed) {
    differences.push_back(field + ": recorded " + recorded + ", replayed " + replayed);
  };
  const std::string name = stream_name(*plan.problem);
  const auto key = static_cast<std::uint64_t>(run.run);
  const std::uint64_t derived = plan.generator == Generator::mt64
                                    ? run_seed(seed, name, key)
                                    : std::uint64_t{run_start_state(seed, name, key)};
  if (derived != run.start_state) {
    differ("start_state (seed " + std::to_string(seed) + ")", std::to_string(run.start_state),
           "derived " + std::to_string(derived));
  }
  if (!same_bits(run.best_fitness, x.best_fitness)) {
    differ("best_fitness", real17(run.best_fitness), real17(x.best_fitness));
  }
  if (run.best_position.size() != x.best_position.size()) {
    differ("best_position size", std::to_string(run.best_position.size()),
           std::to_string(x.best_position.size()));
  } else {
    for (std::size_t j = 0; j < x.best_position.size(); ++j) {
      if (!same_bits(run.best_position[j], x.best_position[j])) {
        differ("best_position[" + std::to_string(j) + "]", real17(run.best_position[j]),
               real17(x.best_position[j]));
      }
    }
  }
  if (run.evaluations != x.evaluations) {
    differ("evaluations", std::to_string(run.evaluations),
           std::to_string(x.evaluations) +
               (capped && x.stop == StopReason::budget && x.evaluations == cap
                    ? " (the replay stops one past the record: the run would have gone on)"
                    : ""));
  }
  auto optional_text = [](const std::optional<long long>& v) {
    return v ? std::to_string(*v) : std::string("none");
  };
  if (run.target_evaluations != x.target_evaluations) {
    differ("target_evaluations", optional_text(run.target_evaluations),
           optional_text(x.target_evaluations));
  }
  if (run.repaired != x.repaired) {
    differ("repaired", std::to_string(run.repaired), std::to_string(x.repaired));
  }
  if (run.iterations != x.iterations) {
    differ("iterations", std::to_string(run.iterations), std::to_string(x.iterations));
  }
  if (run.stop != stop_name(x.stop)) differ("stop", run.stop, std::string(stop_name(x.stop)));
  return differences;
}

}  // namespace fringe::formats
