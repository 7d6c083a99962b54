/*
 * Reads a recorded experiment from JSON or CSV into one common structure, then makes a chosen run
 * again and lists the fields that came out different. load_recorded chooses the parser from the
 * first non-blank character, and both parsers use small checked converters that throw on bad text.
 * replay_differences then takes one objective, one of its runs and the experiment's seed. Reals
 * are compared by their bits, so the text in the file must convert back to the very double the run
 * produced.
 */
#include "cli/replay.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fringe/objectives.hpp>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "cli/experiment.hpp"
#include "cli/output.hpp"
#include "cli/problems.hpp"
#include "cli/seed_mix.hpp"

namespace fringe::cli {

namespace {

using json = nlohmann::json;

std::invalid_argument malformed(const std::string& what) {
  return std::invalid_argument("malformed record: " + what);
}

double parse_real(const std::string& text, const std::string& what) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it can't use, so "1.5x" leaves `end` short of the text's
  // end and is refused. Empty text needs its own test, as there start and end coincide. strtod
  // also reads "inf" and "nan", which records may hold.
  if (text.empty() || end != text.c_str() + text.size()) throw malformed(what + " '" + text + "'");
  return value;
}

long long parse_integer(const std::string& text, const std::string& what) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // On overflow strtoll returns the nearest limit and sets ERANGE; errno is cleared beforehand
  // because a successful call leaves an old value standing.
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE) {
    throw malformed(what + " '" + text + "'");
  }
  return value;
}

std::uint64_t parse_unsigned(const std::string& text, const std::string& what) {
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  // strtoull would accept "-1" and wrap it to 18446744073709551615, hence the test for a leading
  // minus.
  if (text.empty() || text[0] == '-' || end != text.c_str() + text.size() || errno == ERANGE) {
    throw malformed(what + " '" + text + "'");
  }
  return value;
}

// A real written by the JSON writer: a number, or "inf", "-inf", "nan".
double json_real(const json& value, const std::string& what) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return parse_real(value.get<std::string>(), what);
  throw malformed(what);
}

const json& member(const json& object, const char* key) {
  if (!object.is_object() || !object.contains(key))
    throw malformed(std::string("no '") + key + "'");
  return object.at(key);
}

template <class T>
T json_integer(const json& value, const std::string& what) {
  // 3.0 is a float to the JSON library and is refused, not truncated to 3.
  if (!value.is_number_integer()) throw malformed(what);
  return value.get<T>();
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
  experiment.version = member(doc, "version").get<std::string>();
  experiment.seed = json_integer<std::uint64_t>(member(member(doc, "settings"), "seed"), "seed");
  for (const json& item : member(doc, "objectives")) {
    RecordedObjective objective;
    objective.name = member(item, "name").get<std::string>();
    if (item.contains("instance"))
      objective.instance = json_integer<long long>(item["instance"], "instance");
    const json& s = member(item, "settings");
    RunSettings& r = objective.settings;
    r.Dim = json_integer<int>(member(s, "dim"), "dim");
    r.LB = json_real(member(s, "lb"), "lb");
    r.UB = json_real(member(s, "ub"), "ub");
    r.Max_iter = json_integer<int>(member(s, "iters"), "iters");
    r.NP = json_integer<int>(member(s, "np"), "np");
    // The key must be present, but null is allowed and leaves the field at its default. `target`
    // below works alike.
    if (!member(s, "budget").is_null())
      r.budget = json_integer<long long>(s.at("budget"), "budget");
    if (!member(s, "target").is_null()) r.target = json_real(s.at("target"), "target");
    for (const json& x : member(item, "runs")) {
      RecordedRun run;
      run.run = json_integer<int>(member(x, "run"), "run");
      run.start_state = json_integer<std::uint32_t>(member(x, "start_state"), "start_state");
      run.best_fitness = json_real(member(x, "best_fitness"), "best_fitness");
      for (const json& v : member(x, "best_position")) {
        run.best_position.push_back(json_real(v, "best_position"));
      }
      run.evaluations = json_integer<long long>(member(x, "evaluations"), "evaluations");
      if (!member(x, "target_evaluations").is_null()) {
        run.target_evaluations =
            json_integer<long long>(x.at("target_evaluations"), "target_evaluations");
      }
      run.repaired = json_integer<long long>(member(x, "repaired"), "repaired");
      run.iterations = json_integer<int>(member(x, "iterations"), "iterations");
      run.stop = member(x, "stop").get<std::string>();
      objective.runs.push_back(std::move(run));
    }
    experiment.objectives.push_back(std::move(objective));
  }
  return experiment;
}

// The fields of one CSV line (quoted fields with doubled quotes inside).
std::vector<std::string> csv_fields(const std::string& line) {
  // Starting with one field keeps fields.back() valid, and each unquoted comma opens another:
  // "a,,b" gives three fields, the middle one empty, and "a," gives two.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // Inside quotes, two quotes stand for one: for "x""y" the first of the pair adds a quote,
      // ++i skips the second, and the field becomes x"y.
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

// Lines starting with "# " carry the manifest, the first other line is the header, and the rest
// are runs. A run is looked up as soon as it is read, so its objective line must come before it.
RecordedExperiment load_csv(std::istream& in) {
  RecordedExperiment experiment;
  bool is_fringe = false, has_seed = false;
  std::vector<std::string> header;
  std::size_t shift = 0;  // fields between the objective and the run index
  std::map<std::string, std::size_t> objective_index;  // "name:n:instance"
  std::string line;
  while (std::getline(in, line)) {
    // The file is opened in binary mode, so a CRLF ending leaves a '\r' that would otherwise stick
    // to the last field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.rfind("# ", 0) == 0) {
      const std::vector<std::string> f = csv_fields(line.substr(2));
      if (f.size() >= 2 && f[0] == "fringe") {
        is_fringe = true;
        experiment.version = f[1];
      } else if (f.size() >= 3 && f[0] == "setting" && f[1] == "seed") {
        experiment.seed = parse_unsigned(f[2], "seed");
        has_seed = true;
      } else if (f.size() >= 2 && f[0] == "objective") {
        RecordedObjective objective;
        objective.name = f[1];
        std::map<std::string, std::string> kv;
        // From the third field on, names and values alternate: dim,10,lb,-5 gives dim=10 and
        // lb=-5. A name without a value at the end is dropped, and a repeated one keeps its last
        // value.
        for (std::size_t i = 2; i + 1 < f.size(); i += 2) kv[f[i]] = f[i + 1];
        auto need = [&](const char* key) -> const std::string& {
          const auto it = kv.find(key);
          if (it == kv.end()) throw malformed(std::string("objective line without ") + key);
          return it->second;
        };
        RunSettings& r = objective.settings;
        r.Dim = static_cast<int>(parse_integer(need("dim"), "dim"));
        r.LB = parse_real(need("lb"), "lb");
        r.UB = parse_real(need("ub"), "ub");
        r.Max_iter = static_cast<int>(parse_integer(need("iters"), "iters"));
        r.NP = static_cast<int>(parse_integer(need("np"), "np"));
        if (kv.count("instance")) objective.instance = parse_integer(kv["instance"], "instance");
        // An empty budget or target means none was set; leaving the key out altogether is an
        // error.
        if (!need("budget").empty()) r.budget = parse_integer(need("budget"), "budget");
        if (!need("target").empty()) r.target = parse_real(need("target"), "target");
        // The index is the place the objective is about to take, so this must precede the
        // push_back, which also moves the name away. A first objective rastrigin with n 10 and
        // instance 3 is stored as "rastrigin:10:3" at 0.
        objective_index[objective.name + ':' + std::to_string(r.Dim) + ':' +
                        std::to_string(objective.instance)] = experiment.objectives.size();
        experiment.objectives.push_back(std::move(objective));
      }
      continue;
    }
    if (header.empty()) {
      header = csv_fields(line);
      // Since instances: objective, n, instance, run, ...; before them: objective, run, ...
      if (header.size() >= 12 && header[0] == "objective" && header[1] == "n" &&
          header[2] == "instance" && header[3] == "run") {
        shift = 2;
      } else if (header.size() < 10 || header[0] != "objective" || header[1] != "run") {
        throw std::invalid_argument("not a per-run CSV output of fringe");
      }
      continue;
    }
    std::vector<std::string> f = csv_fields(line);
    // The header has at least 10 fields, or 12 in the longer layout, so after this check the fixed
    // indices used below exist.
    if (f.size() != header.size())
      throw malformed("a line with " + std::to_string(f.size()) + " fields");
    std::string key = f[0] + ':' + (shift ? f[1] + ':' + f[2] : std::string());
    if (shift) {
      // Dropping n and instance gives both layouts the same positions: the run index moves from 3
      // to 1, start_state from 4 to 2.
      f.erase(f.begin() + 1, f.begin() + 3);
    } else {
      // An earlier version's line: the objective's own n, instance 0.
      for (const auto& [k, index] : objective_index) {
        // The colon is part of the comparison, so MF_f2 does not match "MF_f21:10:0". With no
        // match, key stays "name:" and the lookup below fails.
        if (k.compare(0, f[0].size() + 1, f[0] + ':') == 0) key = k;
      }
    }
    const auto found = objective_index.find(key);
    if (found == objective_index.end()) throw malformed("a run of an undeclared objective " + key);
    RecordedRun run;
    run.run = static_cast<int>(parse_integer(f[1], "run"));
    const std::uint64_t state = parse_unsigned(f[2], "start_state");
    // Without this limit the cast would wrap, 4294967296 becoming 0, and the replay would start
    // from a state the record never held.
    if (state > 0xFFFFFFFFULL) throw malformed("start_state '" + f[2] + "'");
    run.start_state = static_cast<std::uint32_t>(state);
    run.best_fitness = parse_real(f[3], "best_fitness");
    run.evaluations = parse_integer(f[5], "evaluations");
    if (!f[6].empty()) run.target_evaluations = parse_integer(f[6], "target_evaluations");
    run.repaired = parse_integer(f[7], "repaired");
    run.iterations = static_cast<int>(parse_integer(f[8], "iterations"));
    run.stop = f[9];
    for (std::size_t j = 10; j < f.size(); ++j) {
      // Rows are as wide as the header, so a shorter position has to be padded with empty fields;
      // the first of them ends it.
      if (f[j].empty()) break;
      run.best_position.push_back(parse_real(f[j], "best_position"));
    }
    experiment.objectives[found->second].runs.push_back(std::move(run));
  }
  if (!is_fringe || !has_seed || header.empty()) {
    throw std::invalid_argument("not a per-run CSV output of fringe (no manifest or records)");
  }
  return experiment;
}

// Equal bit for bit (so NaN equals the same NaN and 0 differs from -0).
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

RecordedExperiment load_recorded(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::invalid_argument(std::string("cannot read: ") + std::strerror(errno));
  char first = 0;
  while (in.get(first) && std::isspace(static_cast<unsigned char>(first))) {
  }
  // The stream fails here when the file ran out before a non-blank character turned up. Otherwise
  // that character is put back below, since the parser needs it.
  if (!in) throw std::invalid_argument("empty file");
  in.unget();
  return first == '{' ? load_json(in) : load_csv(in);
}

// An empty result means the run was reproduced. The comparison doesn't stop at the first mismatch,
// so one call shows how far the runs differ.
std::vector<std::string> replay_differences(const RecordedObjective& objective,
                                            const RecordedRun& run, std::uint64_t seed) {
  validate_run_settings(objective.settings);
  ObjectivePlan plan;
  plan.problem =
      std::make_shared<const Problem>(objective.name, objective.settings.Dim, objective.instance);
  plan.settings = objective.settings;
  // The run starts from the recorded state, not from one derived from the seed. A wrong seed thus
  // shows up only as a start_state difference and leaves the other fields comparable.
  const RunRecord again = run_one(plan, run.run, run.start_state);
  const RunResult& x = again.result;

  std::vector<std::string> differences;
  auto differ = [&](const std::string& field, const std::string& recorded,
                    const std::string& replayed) {
    differences.push_back(field + ": recorded " + recorded + ", replayed " + replayed);
  };
  const std::uint32_t derived =
      run_start_state(seed, stream_name(*plan.problem), static_cast<std::uint64_t>(run.run));
  if (derived != run.start_state) {
    differ("start_state (seed " + std::to_string(seed) + ")", std::to_string(run.start_state),
           "derived " + std::to_string(derived));
  }
  if (!same_bits(run.best_fitness, x.best_fitness)) {
    differ("best_fitness", real17(run.best_fitness), real17(x.best_fitness));
  }
  // Sizes are compared first because the loop indexes both vectors by the replayed size.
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
    differ("evaluations", std::to_string(run.evaluations), std::to_string(x.evaluations));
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

}  // namespace fringe::cli
