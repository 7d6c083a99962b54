#include "experiment/campaign_units.hpp"
#include "experiment/model_constants.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "experiment/algorithm_runs.hpp"
#include "experiment/generator.hpp"
#include "experiment/history.hpp"
#include "experiment/number_format.hpp"
#include "experiment/problems.hpp"
#include "experiment/record_words.hpp"
#include "experiment/seed_mix.hpp"
#include "experiment/targets.hpp"
#include "experiment/text_input.hpp"
#include "experiment/usage.hpp"

namespace fringe::experiment {

namespace {

// "-" stands for a value that was not given; no number is written that way, so the two cannot be
// confused.
std::string optional_field(const std::optional<double>& v) { return v ? real17(*v) : "-"; }

// A text as one word: 't' and the two hex digits of every byte.
std::string text_word(const std::string& text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // The leading letter keeps an empty text visible as the word "t"; without it nothing would stand
  // between the spaces. "NP" becomes "t4e50".
  std::string word = "t";
  for (const char c : text) {
    // Where char is signed, a byte above 127 would be negative, and its shifted value would index
    // before the digits.
    const auto byte = static_cast<unsigned char>(c);
    word.push_back(kDigits[byte >> 4]);
    word.push_back(kDigits[byte & 0xFu]);
  }
  return word;
}

std::string text_of(std::string_view word, const char* what) {
  if (word.empty() || word[0] != 't' || word.size() % 2 == 0) {
    throw std::invalid_argument(std::string("record's ") + what + " is not a text");
  }
  std::string text;
  text.reserve(word.size() / 2);
  for (std::size_t i = 1; i < word.size(); i += 2) {
    const std::optional<std::uint64_t> byte = parse_hex(word.substr(i, 2));
    if (!byte) throw std::invalid_argument(std::string("record's ") + what + " is not a text");
    text.push_back(static_cast<char>(*byte));
  }
  return text;
}

// Appends `word` to a record's `line`, after a space unless it is the first.
void add_word(std::string& line, const std::string& word) {
  if (!line.empty()) line.push_back(' ');
  line.append(word);
}

// An absent count is written as "-", which count_of reads back as empty; this keeps "not reached"
// apart from a count of 0.
std::string count_word(const std::optional<long long>& v) { return v ? std::to_string(*v) : "-"; }

std::optional<long long> count_of(std::string_view word, const char* what) {
  if (word == "-") return std::nullopt;
  Words w(word);
  return w.whole<long long>(what);
}

// The stop a record's word spells; journals and shards of earlier versions spelt a stop at
// the targets "targets" and the model's end at Max_iter "algorithm" in a comparison's lines.
StopReason stop_of(std::string_view word) {
  const std::optional<StopReason> stop = stop_from_name(word);
  if (!stop) throw std::invalid_argument("record's stop '" + std::string(word) + "' is unknown");
  return *stop;
}

// --out's value blanked (shards differ in it) or replaced (merge writes the campaign's).

}  // namespace

// Runs of one plan stand together: 2 plans of 3 runs give (0,0), (0,1), (0,2), (1,0), (1,1),
// (1,2). This is the numbering run_experiment uses for its tasks, where the plan is index / runs
// and the run index % runs.
std::vector<CampaignUnit> campaign_units(std::size_t plan_count, int runs) {
  std::vector<CampaignUnit> units;
  units.reserve(plan_count * static_cast<std::size_t>(runs));
  for (std::size_t p = 0; p < plan_count; ++p) {
    for (int k = 0; k < runs; ++k) units.push_back({p, k});
  }
  return units;
}

namespace {

// The first word of a record line of this format: no line of the earlier ones begins with it
// (a model's line with its start state, a comparison's with its run, both in decimal).
constexpr std::string_view kRunTag = "r3";
constexpr std::size_t kLongest = 100'000'000;  // entries of one list

std::size_t list_length(Words& w, const char* what) {
  const auto n = w.whole<std::size_t>(what);
  if (n > kLongest) throw std::invalid_argument(std::string("record's ") + what + " too long");
  return n;
}

std::vector<Improvement> improvements(Words& w) {
  std::vector<Improvement> trace(list_length(w, "trace"));
  for (Improvement& i : trace) {
    i.evaluation = w.whole<long long>("trace");
    i.best = w.real("trace");
  }
  return trace;
}

// A model's line of the earlier format: its start state, end state, best, evaluations, target
// evaluations, repairs, iterations, stop, seconds, position and its best at each checkpoint.
RunLine decode_model_line(std::string_view line, int run, std::span<const long long> checkpoints) {
  Words w(line);
  RunLine out;
  out.algorithm = std::string(kModelAlgorithm);
  RunRecord& record = out.record;
  record.run = run;
  record.seed = w.whole<std::uint64_t>("start state");
  record.end_state = w.whole<std::uint32_t>("end state");
  record.best_fitness = w.real("best fitness");
  record.evaluations = w.whole<long long>("evaluations");
  record.target_evaluations = count_of(w.word("target evaluations"), "target evaluations");
  record.repaired = w.whole<long long>("repaired");
  record.iterations = w.whole<int>("iterations");
  record.stop = stop_of(w.word("stop"));
  out.seconds = w.real("seconds");
  record.best_position = w.reals("best position");
  const std::vector<double> at_checkpoints = w.reals("checkpoints");
  w.end();
  if (!at_checkpoints.empty() && at_checkpoints.size() != checkpoints.size()) {
    throw std::invalid_argument("record holds " + std::to_string(at_checkpoints.size()) +
                                " checkpoints, not the campaign's " +
                                std::to_string(checkpoints.size()));
  }
  record.trace = checkpoint_steps(at_checkpoints, record.evaluations, checkpoints);
  return out;
}

// A comparison's line of the earlier format: its run, seed, the model's repairs and
// iterations, target evaluations, the algorithm with its description, parameters and pagmo2
// version (the last two the same for every run: the algorithm states them), evaluations,
// best, position, trace, hits of the targets and stop.
RunLine decode_comparison_line(std::string_view line) {
  Words w(line);
  RunLine out;
  RunRecord& r = out.record;
  r.run = w.whole<int>("run");
  r.seed = w.whole<std::uint64_t>("seed");
  r.repaired = w.whole<long long>("repaired");
  r.iterations = w.whole<int>("iterations");
  r.target_evaluations = count_of(w.word("target evaluations"), "target evaluations");
  out.algorithm = text_of(w.word("algorithm"), "algorithm");
  text_of(w.word("description"), "description");
  const std::size_t parameters = list_length(w, "parameters");
  for (std::size_t i = 0; i < parameters; ++i) {
    std::string key = text_of(w.word("parameter"), "parameter");
    r.parameters.emplace_back(std::move(key), text_of(w.word("parameter"), "parameter"));
  }
  // The model's follow from its plan and seed.
  if (out.algorithm == kModelAlgorithm) r.parameters.clear();
  text_of(w.word("pagmo version"), "pagmo version");
  r.evaluations = w.whole<long long>("evaluations");
  r.best_fitness = w.real("best value");
  r.best_position = w.reals("best position");
  r.trace = improvements(w);
  const std::size_t hits = list_length(w, "target hits");
  for (std::size_t i = 0; i < hits; ++i) count_of(w.word("target hit"), "target hit");
  r.stop = stop_of(w.word("stop"));
  w.end();
  return out;
}

}  // namespace

std::string encode_run(std::string_view algorithm, const RunRecord& r, double seconds) {
  std::string line(kRunTag);
  auto add = [&line](const std::string& word) { add_word(line, word); };
  add(text_word(std::string(algorithm)));
  add(std::to_string(r.run));
  add(std::to_string(r.seed));
  add(std::to_string(r.end_state));
  add(std::to_string(r.evaluations));
  add(bits(r.best_fitness));
  add(count_word(r.target_evaluations));
  add(std::to_string(r.repaired));
  add(std::to_string(r.iterations));
  add(std::string(stop_name(r.stop)));
  add(bits(seconds));
  add(std::to_string(r.best_position.size()));
  for (const double v : r.best_position) add(bits(v));
  add(std::to_string(r.trace.size()));
  for (const Improvement& i : r.trace) add(std::to_string(i.evaluation)), add(bits(i.best));
  add(std::to_string(r.parameters.size()));
  for (const auto& [key, value] : r.parameters) add(text_word(key)), add(text_word(value));
  return line;
}

RunLine decode_run(std::string_view line, int run, std::span<const long long> checkpoints) {
  Words w(line);
  const std::string_view first = w.view("first field");
  if (first != kRunTag && !first.empty() && first[0] == 'r') {
    throw std::invalid_argument("record of format '" + std::string(first) +
                                "', which this fringe does not read (it reads " +
                                std::string(kRunTag) + " and the earlier lines)");
  }
  if (first != kRunTag) {
    // An earlier format: a comparison's line has the algorithm's text as its sixth word,
    // a model's a count of repairs.
    Words ahead(line);
    for (int i = 0; i < 5; ++i) ahead.word("fields");
    const std::string_view sixth = ahead.view("fields");
    if (sixth[0] == 't') return decode_comparison_line(line);
    return decode_model_line(line, run, checkpoints);
  }
  RunLine out;
  RunRecord& r = out.record;
  out.algorithm = text_of(w.view("algorithm"), "algorithm");
  r.run = w.whole<int>("run");
  r.seed = w.whole<std::uint64_t>("seed");
  r.end_state = w.whole<std::uint32_t>("end state");
  r.evaluations = w.whole<long long>("evaluations");
  r.best_fitness = w.real("best fitness");
  r.target_evaluations = count_of(w.view("target evaluations"), "target evaluations");
  r.repaired = w.whole<long long>("repaired");
  r.iterations = w.whole<int>("iterations");
  r.stop = stop_of(w.view("stop"));
  out.seconds = w.real("seconds");
  r.best_position = w.reals("best position");
  r.trace = improvements(w);
  const std::size_t parameters = list_length(w, "parameters");
  r.parameters.reserve(parameters);
  for (std::size_t i = 0; i < parameters; ++i) {
    std::string key = text_of(w.view("parameter"), "parameter");
    r.parameters.emplace_back(std::move(key), text_of(w.view("parameter"), "parameter"));
  }
  w.end();
  return out;
}

std::vector<std::pair<std::string, std::string>> record_settings(const ExperimentSettings& s) {
  std::string objectives;
  for (const std::string& name : s.objectives) objectives += (objectives.empty() ? "" : ",") + name;
  std::string dims;
  for (const int n : s.dims) {
    if (!dims.empty()) dims += ',';
    dims += std::to_string(n);
  }
  const bool history = !s.history.empty() || !s.plot.empty();
  // The range, or the year's set; where a list has bbob functions and others, both.
  const std::string range =
      std::to_string(s.instance_first) + "-" + std::to_string(s.instance_last);
  const std::string instances = s.instance_set.empty() ? range
                                : mixed_with_bbob(s)
                                    ? range + ",bbob:" + instance_set_text(s.instance_set)
                                    : instance_set_text(s.instance_set);
  std::vector<std::pair<std::string, std::string>> fields{
      {"command", s.command},
      {"objectives", objectives},
      {"runs", std::to_string(s.runs)},
      {"iters", std::to_string(s.iters)},
      {"np", std::to_string(s.np)},
      {"dim", s.dim ? std::to_string(*s.dim) : "-"},
      {"dims", dims},
      {"instances", instances},
      {"generator", std::string(generator_name(s.generator))},
      {"lb", optional_field(s.lb)},
      {"ub", optional_field(s.ub)},
      {"seed", std::to_string(s.seed)},
      {"budget", s.budget         ? std::to_string(*s.budget)
                 : s.budget_per_n ? std::to_string(*s.budget_per_n) + "n"
                                  : "-"},
      {"target", optional_field(s.target)},
      {"tol", real17(s.tol)},
      {"history", history ? "yes" : "no"}};
  // Other run constants are other runs, named beside NP; the model's own leave the fields as
  // they were.
  if (!model_constants_are_default(s.constants)) {
    fields.insert(fields.begin() + 5, {"model_constants", model_constants_text(s.constants)});
  }
  // Other restart settings are other runs of the ipop- algorithms.
  if (!(s.restarts == RestartSettings{})) {
    fields.emplace_back("restarts", restart_settings_text(s.restarts));
  }
  // An origin check runs more objectives than it names: other units.
  if (s.origin_check) fields.emplace_back("origin_check", "plain, shifted, rotated, both");
  if (!wants_algorithms(s) && (s.budget || s.budget_per_n)) {
    // Earlier versions ended the model's runs at --iters below their budget (the
    // comparison's have always been raised): their journals and shards are other runs.
    fields.emplace_back("max_iter_for_budget", "raised to ceil(budget / np)");
  }
  if (wants_algorithms(s)) {
    // The comparison's runs: other records, other units.
    std::string algorithms(kModelAlgorithm);
    if (!s.algorithms.empty()) {
      algorithms.clear();
      for (const std::string& a : s.algorithms) algorithms += (algorithms.empty() ? "" : ",") + a;
    }
    std::string ladder;
    for (const double e : s.ladder.value_or(default_target_ladder(s.tol))) {
      if (!ladder.empty()) ladder += ',';
      ladder += bits(e);
    }
    fields.emplace_back("algorithms", algorithms);
    fields.emplace_back("ladder", ladder);
  }
  return fields;
}

std::string setting_text(const std::string& field, const std::string& value) {
  if (value == "-") return "none";
  if (field == "ladder") {
    std::vector<double> ladder;
    for (std::size_t start = 0;;) {
      const std::size_t comma = value.find(',', start);
      const std::string word = value.substr(start, comma - start);
      const std::optional<std::uint64_t> u = word.size() == 16 ? parse_hex(word) : std::nullopt;
      if (!u) return value;
      double e = 0;
      std::memcpy(&e, &*u, sizeof e);
      ladder.push_back(e);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return ladder_text(ladder);
  }
  if (field == "budget") {
    const bool per_n = !value.empty() && value.back() == 'n';
    const std::optional<long long> count =
        parse_whole<long long>(std::string_view(value).substr(0, value.size() - (per_n ? 1 : 0)));
    return count ? count_text(*count) + (per_n ? "n" : "") : value;
  }
  if (field == "instances") {
    const std::size_t bbob = value.find(",bbob:");
    if (bbob == std::string::npos) return value;
    return value.substr(0, bbob) + " (bbob functions: " + value.substr(bbob + 6) + ")";
  }
  if (field == "lb" || field == "ub" || field == "target" || field == "tol") {
    const std::optional<double> real = parse_finite_real(value);
    return real ? shortest_text(*real) : value;
  }
  return value;
}

// Drops what concerns one process and not the experiment: "campaign --shard 1/4 --runs 30" becomes
// "campaign --runs 30". Both spellings of an option are handled, the value as the next argument
// and the value after "=".
std::vector<std::string> recorded_arguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--resume") continue;
    if (a == "--checkpoint" || a == "--shard") {
      // Steps over the option's value as well; if the option is the last argument, the loop simply
      // ends.
      ++i;
      continue;
    }
    // rfind with position 0 tests only the start of the text, so it is a prefix test.
    if (a.rfind("--checkpoint=", 0) == 0 || a.rfind("--shard=", 0) == 0) continue;
    kept.push_back(a);
  }
  return kept;
}

}  // namespace fringe::experiment
