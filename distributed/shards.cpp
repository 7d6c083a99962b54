/*
 * Splits a campaign of numbered units over N shards and checks that a set of shard files makes up
 * the whole again. parse_shard reads a 1-based I/N, shard_units deals the units out by stride, and
 * check_merge inverts that rule (unit u belongs to shard u % N + 1) to name the shard a missing
 * unit belongs to, so the two must change together. Bad text throws std::invalid_argument, while a
 * bad set of shards comes back as a message, and nullopt means it can be merged.
 */
#include "distributed/shards.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "numbers/numbers.hpp"

namespace fringe::distributed {
namespace {

std::optional<std::size_t> parse_count(std::string_view s) {
  const std::optional<std::uint64_t> value = parse_canonical_whole(s);
  // Where size_t is narrower than 64 bits, a larger number is refused here; the cast alone would
  // cut it down to a wrong count.
  if (!value || *value > std::numeric_limits<std::size_t>::max()) return std::nullopt;
  return static_cast<std::size_t>(*value);
}

}  // namespace

Shard parse_shard(std::string_view text) {
  const auto slash = text.find('/');
  std::string quoted = "'";
  quoted.append(text).append("'");
  if (slash == std::string_view::npos) {
    throw std::invalid_argument("shard " + quoted + " is not I/N (e.g. 2/8)");
  }
  const auto index = parse_count(text.substr(0, slash));
  const auto count = parse_count(text.substr(slash + 1));
  if (!index || !count) {
    throw std::invalid_argument("shard " + quoted +
                                " is not I/N with I and N plain decimal numbers (e.g. 2/8)");
  }
  // shard_units relies on this range: index 0 would wrap in its subtraction, and count 0 would
  // keep its loop from advancing.
  if (*count < 1 || *index < 1 || *index > *count) {
    throw std::invalid_argument("shard " + quoted + " is out of range: I must be 1 to N");
  }
  return Shard{*index, *count};
}

std::string to_string(const Shard& shard) {
  return std::to_string(shard.index) + "/" + std::to_string(shard.count);
}

// With 10 units, shard 2/4 starts at 1 and steps by 4: units 1, 5 and 9. A shard numbered above
// the unit count gets an empty list.
std::vector<std::size_t> shard_units(std::size_t unit_count, const Shard& shard) {
  std::vector<std::size_t> units;
  for (std::size_t u = shard.index - 1; u < unit_count; u += shard.count) units.push_back(u);
  return units;
}

std::optional<std::string> check_merge(const std::vector<ShardManifest>& shards,
                                       std::size_t unit_count, const SettingText& shown) {
  if (shards.empty()) return "no shard files";
  const ShardManifest& first = shards.front();
  for (const ShardManifest& s : shards) {
    if (const auto d = first_difference(s.settings, first.settings)) {
      const auto text = [&](const std::string& value) {
        return shown ? shown(d->field, value) : value;
      };
      // A field that one side lacks has no value to quote.
      const std::string how = d->first && d->second
                                  ? " (" + text(*d->first) + " vs " + text(*d->second) + ")"
                                  : std::string(" (present in one only)");
      return "shard file " + s.file + "'s settings differ from " + first.file + "'s in field " +
             d->field + how;
    }
    if (s.shard.count != first.shard.count) {
      return "shard file " + s.file + " is shard " + to_string(s.shard) + " but " +
             first.file + " is shard " + to_string(first.shard);
    }
  }
  // All counts are equal by now. Slot 0 stays unused, so shard numbers index the table directly.
  const std::size_t n = first.shard.count;
  std::vector<const ShardManifest*> by_number(n + 1, nullptr);
  for (const ShardManifest& s : shards) {
    if (s.shard.index < 1 || s.shard.index > n) {
      return "shard file " + s.file + " has shard " + to_string(s.shard) + ", out of range";
    }
    if (by_number[s.shard.index]) {
      return "shard files " + by_number[s.shard.index]->file + " and " + s.file +
             " are both shard " + to_string(s.shard);
    }
    by_number[s.shard.index] = &s;
  }
  // The owner of each unit; the lowest unit with a problem is reported.
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::size_t> owner(unit_count, none);
  std::optional<std::pair<std::size_t, std::string>> problem;
  auto note = [&](std::size_t u, std::string text) {
    if (!problem || u < problem->first) problem.emplace(u, std::move(text));
  };
  for (std::size_t i = 0; i < shards.size(); ++i) {
    for (std::size_t u : shards[i].units) {
      // Tested before owner[u] is read, which has no such element.
      if (u >= unit_count) {
        note(u, "shard file " + shards[i].file + " holds unit " + std::to_string(u) +
                    ", beyond the campaign's " + std::to_string(unit_count) + " units");
      } else if (owner[u] != none) {
        note(u, "unit " + std::to_string(u) + " is in both " + shards[owner[u]].file + " and " +
                    shards[i].file);
      } else {
        owner[u] = i;
      }
    }
  }
  // Goes no further than the lowest problem noted, since a later gap could not replace it.
  for (std::size_t u = 0; u < unit_count && (!problem || u < problem->first); ++u) {
    if (owner[u] == none) {
      // Unit 9 of 4 shards belongs to shard 9 % 4 + 1 = 2; the table then tells an incomplete file
      // from an absent one.
      const std::size_t expected = u % n + 1;
      std::string where = by_number[expected]
                              ? "missing from " + by_number[expected]->file + " (shard " +
                                    std::to_string(expected) + "/" + std::to_string(n) + ")"
                              : "in no shard file (shard " + std::to_string(expected) + "/" +
                                    std::to_string(n) + " is missing)";
      note(u, "unit " + std::to_string(u) + " is " + where);
      break;
    }
  }
  if (problem) return problem->second;
  return std::nullopt;
}

}  // namespace fringe::distributed
