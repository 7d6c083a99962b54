#include "cli/shard_file.hpp"

#include <algorithm>
#include <istream>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "cli/layer.hpp"
#include "distributed/journal.hpp"
#include "experiment/campaign_units.hpp"
#include "experiment/record_words.hpp"
#include "experiment/settings.hpp"
#include "experiment/text_input.hpp"
#include "experiment/usage.hpp"
#include "numbers/numbers.hpp"

namespace fringe::cli {

using namespace fringe::experiment;
using namespace fringe::formats;

namespace fd = fringe::distributed;

namespace {

// Format 1 had no checksums.
constexpr const char* kShardHeader = "fringe-shard 2";
constexpr const char* kUncheckedShardHeader = "fringe-shard 1";

// Which of the lines every shard file has were read, and where each unit's record was.
struct LinesSeen {
  bool shard = false;
  bool arguments = false;
  bool ended = false;
  // The line of each unit read. A shard writes its units in rising order, so a unit above
  // every one before it is new; only a file out of that order is looked up here.
  std::unordered_map<std::size_t, std::size_t> unit_lines;
  std::size_t highest = 0;
};

// The line on which `unit` was read before, or 0 the first time; notes it as on `line`.
std::size_t seen_before(ShardFile& f, LinesSeen& seen, std::size_t unit, std::size_t line) {
  const bool rising = seen.unit_lines.empty() && (f.manifest.units.empty() || unit > seen.highest);
  seen.highest = std::max(seen.highest, unit);
  if (rising) return 0;
  if (seen.unit_lines.empty()) {
    for (std::size_t i = 0; i < f.manifest.units.size(); ++i) {
      seen.unit_lines.emplace(f.manifest.units[i], f.lines[i]);
    }
  }
  const auto [at, added] = seen.unit_lines.emplace(unit, line);
  return added ? 0 : at->second;
}

// A record the store could not take (a full disk): a failure, not a refusal of the file.
struct StoreFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Takes the line `key rest` (its checksum checked and removed), line `line_number` of the
// file, into `f` and its record into `records`. Throws std::invalid_argument for a line that
// is not one of a shard file, StoreFailed when `records` cannot take the record.
void take_shard_line(ShardFile& f, fd::Records& records, std::string_view key,
                     std::string_view rest, std::size_t line_number, LinesSeen& seen) {
  if (key == "shard") {
    f.manifest.shard = fd::parse_shard(rest);
    seen.shard = true;
  } else if (key == "setting") {
    const std::size_t eq = rest.find('=');
    if (eq == std::string::npos) throw std::invalid_argument("a setting without '='");
    f.manifest.settings.emplace_back(std::string(rest.substr(0, eq)),
                                     std::string(rest.substr(eq + 1)));
  } else if (key == "arguments") {
    // Parsed without exceptions: what is not JSON is discarded, and refused below.
    const nlohmann::json list = nlohmann::json::parse(rest, nullptr, false);
    if (!list.is_array() || !std::all_of(list.begin(), list.end(),
                                         [](const nlohmann::json& a) { return a.is_string(); })) {
      throw std::invalid_argument("the arguments are not a JSON list of strings");
    }
    f.arguments = list.get<std::vector<std::string>>();
    seen.arguments = true;
  } else if (key == "jobs") {
    std::string_view words = rest;
    const std::optional<int> jobs = parse_whole<int>(next_word(words));
    const std::optional<int> used = parse_whole<int>(next_word(words));
    // The shard's --jobs is the merge's default (the options check a given one).
    if (!jobs || *jobs < 1 || *jobs > kMaxJobs || !used || !next_word(words).empty()) {
      throw std::invalid_argument("bad jobs line");
    }
    f.jobs = *jobs;
    f.jobs_used = *used;
  } else if (key == "wall") {
    Words words(rest);
    f.wall_seconds = words.real("wall time");
  } else if (key == "unit") {
    const std::size_t gap = rest.find(' ');
    Words words(rest.substr(0, gap));
    const auto unit = words.whole<std::size_t>("unit");
    if (gap == std::string::npos) throw std::invalid_argument("a unit without its record");
    if (const std::size_t before = seen_before(f, seen, unit, line_number); before != 0) {
      throw std::invalid_argument("unit " + std::to_string(unit) + " again (first on line " +
                                  std::to_string(before) + ")");
    }
    f.manifest.units.push_back(unit);
    if (unit >= records.size()) records.grow(unit + 1);
    try {
      records.put(unit, rest.substr(gap + 1));
    } catch (const std::runtime_error& e) {
      throw StoreFailed(e.what());
    }
    f.lines.push_back(line_number);
  } else if (key == "end") {
    Words words(rest);
    if (words.whole<std::size_t>("unit count") != f.manifest.units.size()) {
      throw std::invalid_argument("the end line counts other units than the file holds");
    }
    seen.ended = true;
  } else {
    throw std::invalid_argument("unknown line '" + std::string(key) + "'");
  }
}

}  // namespace

// Replaces the value of --out in both spellings: with out m.json, "--out a.json" becomes "--out
// m.json" and "--out=a.json" becomes "--out=m.json". Arguments after "--" are positional and stay
// as they are.
std::vector<std::string> with_out(std::vector<std::string> arguments, const std::string& out) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--") break;
    if (arguments[i] == "--out" && i + 1 < arguments.size()) {
      arguments[i + 1] = out;
      // Steps over the value just written, so it is not itself read as an option.
      ++i;
    } else if (arguments[i].rfind("--out=", 0) == 0) {
      arguments[i] = "--out=" + out;
    }
  }
  return arguments;
}

std::vector<std::pair<std::string, std::string>> shard_settings(const ExperimentSettings& s) {
  auto fields = record_settings(s);
  std::vector<std::string> arguments;
  // Shards may differ in output file and thread count, so --out gets one fixed value and --jobs is
  // dropped. In the two-word form, "--jobs" is pushed first and popped again when its value
  // arrives.
  for (const std::string& a : with_out(recorded_arguments(s.arguments), "")) {
    if (!arguments.empty() && arguments.back() == "--jobs") {
      arguments.pop_back();
    } else if (a.rfind("--jobs=", 0) != 0) {
      arguments.push_back(a);
    }
  }
  fields.emplace_back("arguments", nlohmann::json(arguments).dump());
  return fields;
}

void write_shard_text(std::ostream& out, const ExperimentSettings& s, const fd::Shard& shard,
                      const std::vector<std::size_t>& units, const fd::Records& records,
                      int jobs_used, double wall) {
  out << kShardHeader << "\n";
  auto line = [&out](const std::string& body) {
    out << body << " " << fd::hex16(fd::fnv1a64(body)) << "\n";
  };
  line("shard " + fd::to_string(shard));
  for (const auto& [field, value] : shard_settings(s)) line("setting " + field + "=" + value);
  line("arguments " + nlohmann::json(recorded_arguments(s.arguments)).dump());
  line("jobs " + std::to_string(s.jobs) + " " + std::to_string(jobs_used));
  line("wall " + bits(wall));
  for (std::size_t i = 0; i < units.size(); ++i) {
    line("unit " + std::to_string(units[i]) + " " + records[i]);
  }
  line("end " + std::to_string(units.size()));
}

ShardFile read_shard_file(const std::string& path, const InputBound& bound, fd::Records& records) {
  auto refuse = [&](const std::string& reason) -> void { bad("merge", path, reason); };
  ShardFile f;
  f.manifest.file = path;
  LinesSeen seen;
  try {
    // Each line is checked as it is read: what is not a shard file is refused at its first
    // line, whatever follows.
    TextInput input(path, bound);
    std::istream in(&input);
    in.exceptions(std::ios::badbit);  // the input's own refusal, passed on as it is
    // A damaged line of a compressed shard: its stream's fault, where it has one, first.
    auto refuse_read = [&](const std::string& reason) {
      input.check_compressed_rest();
      refuse(reason);
    };
    std::string line;
    if (!std::getline(in, line) || line != kShardHeader) {
      refuse_read(
          line == kUncheckedShardHeader
              ? "a shard file of format 1, whose lines carry no checksum, is not read: make "
                "the shard again"
          : input.blank() ? (input.offset() == 0 ? "is empty" : "holds only white space")
                          : "not a shard file of fringe campaign --shard");
    }
    std::size_t line_number = 1;
    while (std::getline(in, line)) {
      ++line_number;
      if (seen.ended) refuse_read("line " + std::to_string(line_number) + " after the end line");
      const std::string_view whole = line;
      const std::size_t sum = whole.rfind(' ');
      if (sum == std::string::npos ||
          !is_hex16_of(whole.substr(sum + 1), fd::fnv1a64(whole.substr(0, sum)))) {
        refuse_read("line " + std::to_string(line_number) + " is damaged (its checksum does not match)");
      }
      const std::string_view body = whole.substr(0, sum);
      const std::size_t space = body.find(' ');
      const std::string_view key = body.substr(0, space);
      const std::string_view rest =
          space == std::string::npos ? std::string_view() : body.substr(space + 1);
      try {
        take_shard_line(f, records, key, rest, line_number, seen);
      } catch (const UsageError&) {
        throw;
      } catch (const StoreFailed& e) {
        throw std::runtime_error(std::string(e.what()));
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception& e) {
        refuse_read("line " + std::to_string(line_number) + ": " + e.what());
      }
    }
    f.bytes = input.offset();
  } catch (const InputRefused& e) {
    refuse(e.what());
  } catch (const std::bad_alloc&) {
    refuse("its records need more memory than this machine has (" + gib(available_bytes()) + ")");
  }
  if (!seen.shard || !seen.arguments || !seen.ended)
    refuse("incomplete shard file (no shard, arguments or end line)");
  return f;
}

}  // namespace fringe::cli
