// The file of one shard of a campaign (campaign --shard I/N), which `fringe merge` reads
// back: a header, then lines each ending in " <checksum>", the FNV-1a-64 of the line before
// it in 16 hex digits (as the journal's lines).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/layer.hpp"
#include "distributed/records.hpp"
#include "distributed/shards.hpp"
#include "experiment/settings.hpp"
#include "experiment/text_input.hpp"

namespace fringe::cli {

// What a shard file tells the merge beyond check_merge's manifest.
struct ShardFile {
  distributed::ShardManifest manifest;
  std::vector<std::string> arguments;  // recorded, --out as the shard had it
  int jobs = 1;                        // the shard's --jobs setting
  int jobs_used = 1;
  double wall_seconds = 0;
  // The line each unit of manifest.units is on (its record goes to the reader's store).
  std::vector<std::size_t> lines;
  std::uint64_t bytes = 0;                   // read of the file
};

// `arguments` with the value of every --out (as "--out FILE" or "--out=FILE", before any
// "--") replaced by `out`.
std::vector<std::string> with_out(std::vector<std::string> arguments, const std::string& out);

// The settings every shard of one campaign has alike: those of the records, and the
// command line but for --out and --jobs (each shard may have its own machine).
std::vector<std::pair<std::string, std::string>> shard_settings(
    const experiment::ExperimentSettings& s);

// Writes the whole file of `shard` of the campaign `s` to `out`: the records of `units`
// (positions match), the threads used and the wall time in seconds.
void write_shard_text(std::ostream& out, const experiment::ExperimentSettings& s,
                      const distributed::Shard& shard, const std::vector<std::size_t>& units,
                      const distributed::Records& records, int jobs_used, double wall);

// Reads the shard file at `path`, a file or a pipe, a line at a time within `bound`. Throws
// UsageError "merge PATH: reason" at the first line that shows a file that cannot be read,
// is not a shard file, or has a damaged, unknown or repeated line (a unit twice), or past
// `bound` (experiment::TextInput's refusals), and at the end for a missing line. Each
// unit's record goes to `records` at the unit's position (grown to hold it), not into memory.
ShardFile read_shard_file(const std::string& path, const experiment::InputBound& bound,
                          distributed::Records& records);

}  // namespace fringe::cli
