// Runs a comparison reads back a (function, dimension) group at a time: kept on disk as they
// are read, in a file made in a temporary folder and unlinked at once (nothing of it is left
// behind however the program ends), each group's runs in chunks of their own, so that the
// table's statistics hold one group's runs in memory at a time, never every run.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compare/table.hpp"
#include "experiment/spill_file.hpp"
#include "formats/layer.hpp"

namespace fringe::formats {

class SpilledRuns : public compare::RunGroups {
 public:
  // A group's runs are written as a chunk once they take `chunk_bytes`, and every group's
  // once those waiting take `pending_bytes` in all: what is held in memory while the runs come
  // in. Throws std::runtime_error "cannot make a spill file in FOLDER: reason".
  explicit SpilledRuns(const std::string& folder, std::size_t chunk_bytes = 64 * 1024,
                       std::uint64_t pending_bytes = 8 * 1024 * 1024);
  SpilledRuns(const SpilledRuns&) = delete;
  SpilledRuns& operator=(const SpilledRuns&) = delete;
  ~SpilledRuns() override = default;

  // Keeps `run` (every number exact); `order` places it among the runs: a group's runs are
  // handed out in increasing order, algorithms named in the order of their first run by it.
  // Throws std::runtime_error "the spill file in FOLDER: reason" when the file cannot take it
  // (a full disk).
  void put(const compare::RunEntry& run, std::pair<std::uint64_t, std::uint64_t> order);

  long long size() const { return runs_; }
  std::vector<std::string> algorithms() const override;
  // Reads each group back whole, one at a time. Throws std::runtime_error when the file
  // does not read back.
  void for_each(
      const std::function<void(std::span<const compare::RunEntry* const>)>& visit) const override;

 private:
  struct Bucket {
    std::string pending;                                          // not yet written
    std::vector<std::pair<std::uint64_t, std::uint64_t>> chunks;  // offset, bytes
  };
  void flush(Bucket& bucket);

  experiment::SpillFile file_;
  std::size_t chunk_bytes_;
  std::uint64_t pending_bytes_;
  std::uint64_t end_ = 0;      // bytes written
  std::uint64_t pending_ = 0;  // bytes waiting in the buckets
  long long runs_ = 0;
  std::map<std::pair<int, int>, Bucket> buckets_;  // by (function_id, dim)
  std::vector<std::shared_ptr<const compare::RunGroup>> groups_;
  std::unordered_map<const compare::RunGroup*, std::uint32_t> group_index_;
  // Each algorithm with the smallest order of its runs.
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> first_;
};

}  // namespace fringe::formats
