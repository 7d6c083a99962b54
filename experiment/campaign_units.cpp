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
#include "experiment/number_format.hpp"
#include "experiment/problems.hpp"
#include "experiment/record_words.hpp"
#include "experiment/seed_mix.hpp"
#include "experiment/targets.hpp"
#include "experiment/text_input.hpp"
#include "experiment/usage.hpp"

namespace fringe::experiment {

namespace {

std::string optional_field(const std::optional<double>& v) { return v ? real17(*v) : "-"; }

// A text as one word: 't' and the two hex digits of every byte.
std::string text_word(const std::string& text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string word = "t";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    word.push_back(kDigits[byte >> 4]);
    word.push_back(kDigits[byte & 0xFu]);
  }
  return word;
}

std::string text_of(const std::string& word, const char* what) {
  if (word.empty() || word[0] != 't' || word.size() % 2 == 0) {
    throw std::invalid_argument(std::string("record's ") + what + " is not a text");
  }
  std::string text;
  for (std::size_t i = 1; i < word.size(); i += 2) {
    const std::optional<std::uint64_t> byte = parse_hex(std::string_view(word).substr(i, 2));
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

std::string count_word(const std::optional<long long>& v) { return v ? std::to_string(*v) : "-"; }

std::optional<long long> count_of(const std::string& word, const char* what) {
  if (word == "-") return std::nullopt;
  Words w(word);
  return w.whole<long long>(what);
}

// The stop a record's word spells; journals and shards of earlier versions spelt a stop at
// the targets "targets" and the model's end at Max_iter "algorithm" in a comparison's lines.
StopReason stop_of(const std::string& word) {
  const std::optional<StopReason> stop = stop_from_name(word);
  if (!stop) throw std::invalid_argument("record's stop '" + word + "' is unknown");
  return *stop;
}

// --out's value blanked (shards differ in it) or replaced (merge writes the campaign's).

}  // namespace

std::vector<CampaignUnit> campaign_units(std::size_t plan_count, int runs) {
  std::vector<CampaignUnit> units;
  units.reserve(plan_count * static_cast<std::size_t>(runs));
  for (std::size_t p = 0; p < plan_count; ++p) {
    for (int k = 0; k < runs; ++k) units.push_back({p, k});
  }
  return units;
}

std::string encode_record(const RunRecord& record, double seconds) {
  const RunResult& x = record.result;
  std::string line;
  auto add = [&line](const std::string& word) { add_word(line, word); };
  add(std::to_string(record.start_state));
  add(std::to_string(record.end_state));
  add(bits(x.best_fitness));
  add(std::to_string(x.evaluations));
  add(count_word(x.target_evaluations));
  add(std::to_string(x.repaired));
  add(std::to_string(x.iterations));
  add(std::string(stop_name(x.stop)));
  add(bits(seconds));
  add(std::to_string(x.best_position.size()));
  for (const double v : x.best_position) add(bits(v));
  add(std::to_string(record.at_checkpoints.size()));
  for (const double v : record.at_checkpoints) add(bits(v));
  return line;
}

RunRecord decode_record(const std::string& line, int run, double& seconds) {
  Words w(line);
  RunRecord record;
  record.run = run;
  record.start_state = w.whole<std::uint64_t>("start state");
  record.end_state = w.whole<std::uint32_t>("end state");
  RunResult& x = record.result;
  x.best_fitness = w.real("best fitness");
  x.evaluations = w.whole<long long>("evaluations");
  x.target_evaluations = count_of(w.word("target evaluations"), "target evaluations");
  x.repaired = w.whole<long long>("repaired");
  x.iterations = w.whole<int>("iterations");
  x.stop = stop_of(w.word("stop"));
  seconds = w.real("seconds");
  x.best_position = w.reals("best position");
  record.at_checkpoints = w.reals("checkpoints");
  w.end();
  return record;
}

std::string encode_algorithm_run(const AlgorithmRun& run) {
  const AlgorithmRecord& r = run.record;
  std::string line;
  auto add = [&line](const std::string& word) { add_word(line, word); };
  add(std::to_string(run.run));
  add(std::to_string(run.seed));
  add(std::to_string(run.repaired));
  add(std::to_string(run.iterations));
  add(count_word(run.target_evaluations));
  add(text_word(r.algorithm));
  add(text_word(r.description));
  add(std::to_string(r.parameters.size()));
  for (const auto& [key, value] : r.parameters) add(text_word(key)), add(text_word(value));
  add(text_word(r.pagmo_version));
  add(std::to_string(r.evaluations));
  add(bits(r.best_value));
  add(std::to_string(r.best_position.size()));
  for (const double v : r.best_position) add(bits(v));
  add(std::to_string(r.trace.size()));
  for (const Improvement& i : r.trace) add(std::to_string(i.evaluation)), add(bits(i.best));
  add(std::to_string(r.target_hits.size()));
  for (const auto& hit : r.target_hits) add(count_word(hit));
  add(std::string(stop_name(r.stop)));
  return line;
}

AlgorithmRun decode_algorithm_run(const std::string& line) {
  constexpr std::size_t kLongest = 100'000'000;  // entries of one list
  Words w(line);
  AlgorithmRun run;
  AlgorithmRecord& r = run.record;
  run.run = w.whole<int>("run");
  run.seed = w.whole<std::uint64_t>("seed");
  run.repaired = w.whole<long long>("repaired");
  run.iterations = w.whole<int>("iterations");
  run.target_evaluations = count_of(w.word("target evaluations"), "target evaluations");
  r.algorithm = text_of(w.word("algorithm"), "algorithm");
  r.description = text_of(w.word("description"), "description");
  const auto parameters = w.whole<std::size_t>("parameters");
  if (parameters > kLongest) throw std::invalid_argument("record's parameters too long");
  for (std::size_t i = 0; i < parameters; ++i) {
    std::string key = text_of(w.word("parameter"), "parameter");
    r.parameters.emplace_back(std::move(key), text_of(w.word("parameter"), "parameter"));
  }
  r.pagmo_version = text_of(w.word("pagmo version"), "pagmo version");
  r.evaluations = w.whole<long long>("evaluations");
  r.best_value = w.real("best value");
  r.best_position = w.reals("best position");
  const auto trace = w.whole<std::size_t>("trace");
  if (trace > kLongest) throw std::invalid_argument("record's trace too long");
  r.trace.resize(trace);
  for (Improvement& i : r.trace) {
    i.evaluation = w.whole<long long>("trace");
    i.best = w.real("trace");
  }
  const auto hits = w.whole<std::size_t>("target hits");
  if (hits > kLongest) throw std::invalid_argument("record's target hits too long");
  for (std::size_t i = 0; i < hits; ++i) {
    r.target_hits.push_back(count_of(w.word("target hit"), "target hit"));
  }
  r.stop = stop_of(w.word("stop"));
  w.end();
  return run;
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
  std::vector<std::pair<std::string, std::string>> fields{
      {"command", s.command},
      {"objectives", objectives},
      {"runs", std::to_string(s.runs)},
      {"iters", std::to_string(s.iters)},
      {"np", std::to_string(s.np)},
      {"dim", s.dim ? std::to_string(*s.dim) : "-"},
      {"dims", dims},
      {"instances", s.instance_set.empty()
                        ? std::to_string(s.instance_first) + "-" + std::to_string(s.instance_last)
                        : instance_set_text(s.instance_set)},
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
    for (const double e : s.ladder.value_or(default_target_ladder())) {
      if (!ladder.empty()) ladder += ',';
      ladder += bits(e);
    }
    fields.emplace_back("algorithms", algorithms);
    fields.emplace_back("ladder", ladder);
  }
  return fields;
}

std::vector<std::string> recorded_arguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--resume") continue;
    if (a == "--checkpoint" || a == "--shard") {
      ++i;
      continue;
    }
    if (a.rfind("--checkpoint=", 0) == 0 || a.rfind("--shard=", 0) == 0) continue;
    kept.push_back(a);
  }
  return kept;
}

}  // namespace fringe::experiment
