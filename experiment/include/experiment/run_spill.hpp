// Where a comparison's finished runs wait for its outputs: a store of runs by task index,
// read back in task order once every run is in, so that what the outputs hold of a run is
// never all in memory at once.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "experiment/algorithm_runs.hpp"
#include "experiment/spill_file.hpp"

namespace fringe::experiment {

// The runs of a comparison's tasks 0 .. size() - 1.
class RunStore {
 public:
  virtual ~RunStore() = default;
  virtual long long size() const = 0;
  // Task `index`'s run, whole. Throws std::runtime_error when it cannot be had.
  virtual RunRecord run(long long index) const = 0;
};

// Runs kept on disk as they finish, in any order, each as its encode_run line
// (every number exact) in a file made in `folder` and unlinked at once: nothing of it is
// left behind however the program ends, and the disk space goes with the last descriptor.
// In memory: where each run's line is, 8 bytes a run (the file holds each line's length
// before it).
class RunSpill : public RunStore {
 public:
  // Throws std::runtime_error "cannot make a spill file in FOLDER: reason".
  RunSpill(const std::string& folder, long long tasks);
  RunSpill(const RunSpill&) = delete;
  RunSpill& operator=(const RunSpill&) = delete;
  ~RunSpill() override = default;

  // Keeps `run`, of `algorithm`, as task `index`'s; from any number of threads at once.
  // Throws std::runtime_error when the file cannot take it (a full disk).
  void put(long long index, std::string_view algorithm, const RunRecord& run);

  long long size() const override { return static_cast<long long>(places_.size()); }
  // Throws std::runtime_error for a task not put or a line that does not read back.
  RunRecord run(long long index) const override;

 private:
  SpillFile file_;
  std::mutex mutex_;
  std::uint64_t end_ = 0;                                        // bytes written
  std::vector<std::uint64_t> places_;  // offset of its length + 1 (0: none)
};

// Runs as records made elsewhere hold them (a campaign's journal, its shard files): line(u)
// is task u's record line (decode_run), of `count`; called from one thread at a time or
// several, as its source allows.
class RecordLines : public RunStore {
 public:
  using Line = std::function<std::string(std::size_t)>;
  RecordLines(std::size_t count, Line line) : count_(count), line_(std::move(line)) {}
  long long size() const override { return static_cast<long long>(count_); }
  RunRecord run(long long index) const override;

 private:
  std::size_t count_;
  Line line_;
};

// The folder a comparison's spill goes in: the one its output `out` is written in (a file
// or a folder to be made), or the system's temporary folder (TMPDIR, else /tmp) when the
// output goes to standard output, a pipe or a device.
std::string spill_folder(const std::string& out);

}  // namespace fringe::experiment
