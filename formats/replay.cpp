#include "formats/replay.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fringe/objectives.hpp>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <istream>
#include <stdexcept>
#include <tuple>
#include <type_traits>

#include "experiment/algorithm_runs.hpp"
#include "experiment/experiment.hpp"
#include "experiment/model_constants.hpp"
#include "experiment/number_format.hpp"
#include "experiment/problems.hpp"
#include "experiment/seed_mix.hpp"
#include "experiment/settings.hpp"
#include "experiment/text_input.hpp"
#include "formats/json_fields.hpp"
#include "formats/layer.hpp"
#include "formats/output.hpp"
#include "formats/result_format.hpp"
#include "numbers/numbers.hpp"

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

constexpr const char* kStops = "\"budget\", \"target\" or \"iterations\"";

// One run of a JSON output's objective, `x` at its path, whose runs draw from `generator`.
RecordedRun json_run(const Field& x, Generator generator) {
  x.object();
  RecordedRun run;
  run.run = x["run"].whole<int>(0);
  // The model's LCG has 32 bits of state; an Mt64Stream is seeded with 64.
  run.start_state = x["start_state"].whole<std::uint64_t>(
      0, generator == Generator::lcg ? 0xFFFFFFFFULL : std::numeric_limits<std::uint64_t>::max());
  run.best_fitness = real_field(x, "best_fitness");
  run.best_position = real_fields(x, "best_position");
  run.evaluations = x["evaluations"].whole<long long>(0);
  if (!x["target_evaluations"].json().is_null()) {
    run.target_evaluations = x["target_evaluations"].whole<long long>(0);
  }
  run.repaired = x["repaired"].whole<long long>(0);
  run.iterations = x["iterations"].whole<int>(0);
  run.stop = x["stop"].string();
  if (run.stop != "budget" && run.stop != "target" && run.stop != "iterations") {
    x["stop"].expected(kStops);
  }
  return run;
}

// The generator a document names at `object`'s "generator", or `otherwise` where it names
// none.
Generator generator_at(const Field& object, Generator otherwise) {
  if (!object.has("generator")) return otherwise;
  const std::optional<Generator> g = parse_generator(object["generator"].string());
  if (!g) object["generator"].expected("\"lcg\" or \"mt64\"");
  return *g;
}

// The model's runs of a result file (the runs of every other algorithm are left out):
// one objective per listed function, its settings as the model ran them.
RecordedExperiment load_result_file(const json& doc) {
  const Field top(doc);
  RecordedExperiment experiment;
  experiment.version = top["version"].string();
  const Field settings = top["settings"].object();
  experiment.seed = settings["seed"].whole<std::uint64_t>();
  // Files from before the generator was recorded ran the model on its LCG.
  const Generator generator = generator_at(settings, Generator::lcg);
  const int np = settings["np"].whole<int>(1);
  const int max_iter = settings["max_iter"].whole<int>(1);
  ModelConstants constants;  // files without them ran the model's
  if (settings.has("model_constants")) {
    const Field given = settings["model_constants"].object();
    std::string list;
    for (const auto& [name, value] : given.json().items()) {
      list += (list.empty() ? "" : ";") + name + "=" + real17(given[name].number());
    }
    try {
      constants = parse_model_constants_list(list, ';');
    } catch (const std::invalid_argument& e) {
      given.expected(std::string("the model's constants (") + e.what() + ")");
    }
  }
  // Files of format 1 do not say whether a budget was asked for: a budget of NP x Max_iter
  // is taken for none (the default the runs were then given).
  const bool budget_given =
      settings.has("budget_given")
          ? settings["budget_given"].boolean()
          : !(settings["budget"].json().is_number_integer() &&
              settings["budget"].json().get<long long>() == static_cast<long long>(np) * max_iter);
  std::map<std::tuple<std::string, int, long long>, std::size_t> index;
  const Field functions = top["functions"];
  for (std::size_t i = 0; i < functions.size(); ++i) {
    const Field f = functions[i].object();
    RecordedObjective objective;
    objective.name = f["name"].name();
    objective.instance = f["instance"].whole<long long>(0);
    objective.generator = generator;
    RunSettings& r = objective.settings;
    r.Dim = f["dim"].whole<int>(1);
    r.LB = real_field(f, "lower");
    r.UB = real_field(f, "upper");
    r.Max_iter = f["ydse_max_iter"].whole<int>(1);
    r.NP = np;
    r.constants = constants;
    if (budget_given) r.budget = f["budget"].whole<long long>(1);
    r.target = real_field(f, "target");
    index[{objective.name, r.Dim, objective.instance}] = experiment.objectives.size();
    experiment.objectives.push_back(std::move(objective));
  }
  const Field runs = top["runs"];
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Field x = runs[i].object();
    if (x["algorithm"].string() != kModelAlgorithm) continue;
    const auto at = index.find(
        {x["function"].string(), x["n"].whole<int>(1), x["instance"].whole<long long>(0)});
    if (at == index.end()) {
      throw malformed("a run of a function the file does not list (" + x.path() + ")");
    }
    RecordedObjective& objective = experiment.objectives[at->second];
    objective.runs.push_back(json_run(x, objective.generator));
  }
  return experiment;
}

// A value replay keeps takes at most this many bytes of memory (a number in an array 16, a
// member of an object with its key some 100).
constexpr std::uint64_t kKeptValueBytes = 128;

// What replay keeps of a JSON document as it is parsed: its settings, functions and the
// model's runs, without the traces, summaries and statistics it does not read, nor anything
// of the other algorithms' runs but their name (each keeps its place, so a refusal names
// runs[K] as the file has it). Refuses (InputRefused) a document whose kept values would
// take more than `bound`, before they take it.
class ReplayKeeps {
 public:
  explicit ReplayKeeps(const InputBound& bound)
      : bound_(bound), most_(bound.bytes / kKeptValueBytes) {}

  bool operator()(int depth, json::parse_event_t event, const json& parsed) {
    using event_t = json::parse_event_t;
    // The parser still tells of the containers and keys within a value passed over: they
    // are passed over too, up to the next event beside or above it.
    if (inside_dropped_) {
      if (depth > dropped_depth_) return false;
      inside_dropped_ = false;
    }
    if (drop_next_) {
      drop_next_ = false;
      inside_dropped_ = event == event_t::object_start || event == event_t::array_start;
      return false;
    }
    if (event == event_t::key && !keep_key(depth, parsed.get_ref<const std::string&>())) {
      drop_next_ = true;
      dropped_depth_ = depth;
      return false;
    }
    if (in_runs_ && event == event_t::value && depth == 3 && algorithm_next_) {
      algorithm_next_ = false;
      other_ = parsed.is_string() && parsed != kModelAlgorithm;
    }
    if (in_runs_ && event == event_t::object_end && depth == 2) other_ = algorithm_next_ = false;
    if ((event == event_t::value || event == event_t::object_start ||
         event == event_t::array_start) &&
        ++kept_ > most_) {
      throw InputRefused("holds more than the " + std::to_string(most_) +
                         " values replay keeps in " + bound_.named);
    }
    return true;
  }

 private:
  bool keep_key(int depth, const std::string& k) {
    if (depth == 1) {
      in_runs_ = k == "runs";
      return k == "program" || k == "format_version" || k == "version" || k == "kind" ||
             k == "settings" || k == "functions" || k == "runs" || k == "objectives";
    }
    if (!in_runs_ || depth != 3) return true;
    if (other_) return false;
    algorithm_next_ = k == "algorithm";
    return k != "trace_evaluations" && k != "trace_best" && k != "trace_best_nonfinite" &&
           k != "ladder_evaluations" && k != "parameters";
  }

  const InputBound& bound_;
  std::uint64_t most_ = 0;       // values it may keep
  std::uint64_t kept_ = 0;       // values kept so far
  bool in_runs_ = false;         // within the result file's "runs"
  bool algorithm_next_ = false;  // the next value is a run's algorithm
  bool other_ = false;           // the run is another algorithm's: its fields are passed over
  bool drop_next_ = false;       // the value of the key just passed over comes next
  bool inside_dropped_ = false;  // within a container passed over
  int dropped_depth_ = 0;        // the depth of its key
};

RecordedExperiment load_json(std::istream& in, const InputBound& bound) {
  json doc;
  try {
    doc = json::parse(in, ReplayKeeps(bound));
  } catch (const json::exception& e) {
    throw std::invalid_argument(std::string("not valid JSON: ") + e.what());
  }
  const Field top(doc);
  if (!doc.is_object() || !top.has("program") || !top["program"].json().is_string() ||
      top["program"].string() != "fringe") {
    throw std::invalid_argument("not an output of fringe");
  }
  if (top.has("kind") && top["kind"].json() == "algorithm comparison") {
    check_format_version(doc);
    return load_result_file(doc);
  }
  RecordedExperiment experiment;
  experiment.version = top["version"].string();
  experiment.seed = top["settings"]["seed"].whole<std::uint64_t>();
  const Field objectives = top["objectives"];
  for (std::size_t i = 0; i < objectives.size(); ++i) {
    const Field item = objectives[i].object();
    RecordedObjective objective;
    objective.name = item["name"].name();
    if (item.has("instance")) objective.instance = item["instance"].whole<long long>(0);
    objective.generator = generator_at(item, Generator::lcg);
    const Field s = item["settings"].object();
    RunSettings& r = objective.settings;
    r.Dim = s["dim"].whole<int>(1);
    r.LB = real_field(s, "lb");
    r.UB = real_field(s, "ub");
    r.Max_iter = s["iters"].whole<int>(1);
    r.NP = s["np"].whole<int>(1);
    if (!s["budget"].json().is_null()) r.budget = s["budget"].whole<long long>(1);
    if (!s["target"].json().is_null() || s.has("target_nonfinite")) {
      r.target = real_field(s, "target");
    }
    const Field runs = item["runs"];
    for (std::size_t k = 0; k < runs.size(); ++k) {
      objective.runs.push_back(json_run(runs[k], objective.generator));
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
  // Replay keeps every objective and model run it reads: no more than the machine can hold.
  const InputBound bound = kept_input_bound();
  TextInput input(path, bound);
  std::istream in(&input);
  in.exceptions(std::ios::badbit);  // the input's own refusal, passed on as it is
  try {
    return read_recorded(in, bound);
  } catch (const InputRefused&) {
    throw;
  } catch (const std::invalid_argument&) {
    input.check_compressed_rest();  // a corrupt .gz is named as such
    if (input.blank())
      throw InputRefused(input.offset() == 0 ? "is empty" : "holds only white space");
    throw;
  }
}

RecordedExperiment read_recorded(std::istream& in, const InputBound& bound) {
  char first = 0;
  while (in.get(first) && std::isspace(static_cast<unsigned char>(first))) {
  }
  if (!in) throw std::invalid_argument("empty file");
  in.unget();
  try {
    return first == '{' ? load_json(in, bound) : load_csv(in);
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
  const RunRecord x = run_one(plan, run.run, run.start_state, stop);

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
