// Where the report's figures of its runs wait until a page reads them: streams of values
// (a group's curve, a group's runs), appended as the runs are read, kept on disk in a file
// made in the temporary folder (TMPDIR, else /tmp) and unlinked at once, so nothing of it is
// left however the program ends; a stream is read back whole when a page asks for it, the
// last few read kept in memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "experiment/spill_file.hpp"
#include "report/layer.hpp"

namespace fringe::report {

// Streams of bytes in one spill file.
class ChunkStore {
 public:
  // `chunk_bytes`: what a stream holds in memory before it is written out. Makes no file
  // until the first is.
  explicit ChunkStore(std::size_t chunk_bytes);
  ChunkStore(const ChunkStore&) = delete;
  ChunkStore& operator=(const ChunkStore&) = delete;
  ~ChunkStore() = default;

  std::size_t add_stream();  // a new stream, empty; its number
  // Throws std::runtime_error "the spill file in FOLDER: reason" when the file cannot be made
  // or take the bytes (a full disk).
  void append(std::size_t stream, const void* bytes, std::size_t size);
  std::uint64_t size(std::size_t stream) const { return streams_.at(stream).size; }
  // The stream's bytes in the order appended, into `out`. Throws std::runtime_error when the
  // file does not read back.
  void read(std::size_t stream, char* out) const;

 private:
  struct Stream {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> chunks;  // offset, bytes
    std::string pending;
    std::uint64_t size = 0;
  };
  void write(Stream& stream);

  std::size_t chunk_bytes_;
  std::optional<experiment::SpillFile> file_;  // made at the first write
  std::uint64_t end_ = 0;
  std::vector<Stream> streams_;
};

// Streams of values of T (trivially copyable, every bit kept).
template <class T>
class SpilledValues {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  // `prepare` is applied to a stream's values once read back (a sort, say), before they are
  // handed out.
  explicit SpilledValues(std::size_t chunk_bytes = 4 * 1024,
                         std::function<void(std::vector<T>&)> prepare = {})
      : store_(chunk_bytes), prepare_(std::move(prepare)) {}

  std::size_t add_curve() { return store_.add_stream(); }
  void append(std::size_t stream, const T& value) { store_.append(stream, &value, sizeof value); }
  std::size_t size(std::size_t stream) const {
    return static_cast<std::size_t>(store_.size(stream) / sizeof(T));
  }
  // Stream `stream`'s values; shared, so that they stay while their reader holds them.
  std::shared_ptr<const std::vector<T>> values(std::size_t stream) const {
    for (std::size_t k = 0; k < read_.size(); ++k) {
      if (read_[k].first != stream) continue;
      auto held = read_[k];
      read_.erase(read_.begin() + static_cast<std::ptrdiff_t>(k));
      read_.insert(read_.begin(), held);
      return held.second;
    }
    auto values = std::make_shared<std::vector<T>>(size(stream));
    store_.read(stream, reinterpret_cast<char*>(values->data()));
    if (prepare_) prepare_(*values);
    read_.insert(read_.begin(), {stream, values});
    if (read_.size() > kKept) read_.pop_back();
    return values;
  }

 private:
  static constexpr std::size_t kKept = 8;  // streams read back, held for the pages that ask again
  ChunkStore store_;
  std::function<void(std::vector<T>&)> prepare_;
  // The streams read last, most recent first.
  mutable std::vector<std::pair<std::size_t, std::shared_ptr<const std::vector<T>>>> read_;
};

// The report's curves: per group, its runs' errors on the curve's grid.
using CurveStore = SpilledValues<double>;

}  // namespace fringe::report
