// Fixed shares of a campaign's units for job arrays without MPI, and the check that the
// shards' files put together make the whole campaign.
//
// Shard numbers are 1-based, as Slurm's array task ids usually are: "--shard I/N" with
// 1 <= I <= N. Shard I of N holds the units u with u % N == I - 1 (round-robin, so the
// costly units of each function spread over all shards).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "distributed/journal.hpp"

namespace fringe::distributed {

struct Shard {
  std::size_t index = 1;  // 1..count
  std::size_t count = 1;
  friend bool operator==(const Shard&, const Shard&) = default;
};

// Parses "I/N": both plain decimal (digits only, no sign, spaces or leading zeros), with
// 1 <= I <= N. Throws std::invalid_argument with a one-line reason otherwise.
Shard parse_shard(std::string_view text);
// "I/N".
std::string to_string(const Shard& shard);

// The units of shard `shard` among units 0..unit_count-1, ascending.
std::vector<std::size_t> shard_units(std::size_t unit_count, const Shard& shard);

// What one shard's file says about itself.
struct ShardManifest {
  std::string file;  // names the file in messages
  Shard shard;
  // The settings as (field, value) pairs, the shard itself left out; every shard of one
  // campaign must list the same pairs in the same order.
  Settings settings;
  std::vector<std::size_t> units;  // the units the file holds, any order
};

// Checks that `shards` make one whole campaign of units 0..unit_count-1: the same settings
// and shard count in every file, each shard number once, and every unit in exactly one
// file. Returns the first problem as one line (a settings mismatch before a shard problem
// before the lowest unit that is missing, doubled or out of range), or nothing. `shown`
// writes the values of a setting that differs.
std::optional<std::string> check_merge(const std::vector<ShardManifest>& shards,
                                       std::size_t unit_count, const SettingText& shown = {});

}  // namespace fringe::distributed
