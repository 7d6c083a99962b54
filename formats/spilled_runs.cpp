/*
 * Collects runs in buckets keyed by function and dimension, keeping them in memory as packed bytes
 * until a size limit sends them to a spill file. put encodes a run and may flush; for_each later
 * decodes a bucket's chunks and its unflushed bytes, sorts the runs by the order given to put and
 * hands them to a visitor. Groups stay in memory, and the bytes hold only an index to them.
 */
#include "formats/spilled_runs.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace fringe::formats {

namespace {

// Copies the raw bytes of the value, so T must be trivially copyable and take must read the same
// type back.
template <class T>
void append(std::string& bytes, const T& value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Reads the values of a chunk in the order they were appended.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool done() const { return at_ == bytes_.size(); }
  template <class T>
  T take() {
    T value;
    // at_ never passes the size, so the subtraction cannot wrap.
    if (bytes_.size() - at_ < sizeof value) throw std::runtime_error("a chunk is cut short");
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }

 private:
  const std::string& bytes_;
  std::size_t at_ = 0;
};

}  // namespace

SpilledRuns::SpilledRuns(const std::string& folder, std::size_t chunk_bytes,
                         std::uint64_t pending_bytes)
    : file_(folder), chunk_bytes_(chunk_bytes), pending_bytes_(pending_bytes) {}

void SpilledRuns::flush(Bucket& bucket) {
  if (bucket.pending.empty()) return;
  file_.write_at(bucket.pending.data(), bucket.pending.size(), end_);
  // Chunks are whole pending buffers, so no record is split between two of them.
  bucket.chunks.emplace_back(end_, bucket.pending.size());
  end_ += bucket.pending.size();
  pending_ -= bucket.pending.size();
  bucket.pending.clear();
  // clear alone would keep the capacity, and the memory would stay in use.
  bucket.pending.shrink_to_fit();
}

void SpilledRuns::put(const compare::RunEntry& run, std::pair<std::uint64_t, std::uint64_t> order) {
  const auto [at, added] =
      group_index_.try_emplace(run.group.get(), static_cast<std::uint32_t>(groups_.size()));
  if (added) groups_.push_back(run.group);
  const auto [first, seen] = first_.try_emplace(run.algorithm(), order);
  // Runs may arrive out of order, so the smallest order seen for an algorithm is kept.
  if (!seen) first->second = std::min(first->second, order);
  Bucket& bucket = buckets_[{run.function_id(), run.dim()}];
  std::string& bytes = bucket.pending;
  const std::size_t before = bytes.size();
  // The sequence and types of these fields must match decode in for_each. A record takes 44 bytes
  // plus 16 for each trace step, so 92 with three steps.
  append(bytes, order.first);
  append(bytes, order.second);
  append(bytes, at->second);
  append(bytes, run.evaluations);
  append(bytes, run.best_value);
  append(bytes, static_cast<std::uint64_t>(run.trace.size()));
  for (const Improvement& step : run.trace) {
    append(bytes, step.evaluation);
    append(bytes, step.best);
  }
  // Counted before any flush, since flush subtracts the bucket's whole pending size.
  pending_ += bytes.size() - before;
  ++runs_;
  if (bytes.size() >= chunk_bytes_) flush(bucket);
  if (pending_ >= pending_bytes_) {
    for (auto& [key, b] : buckets_) flush(b);
  }
}

std::vector<std::string> SpilledRuns::algorithms() const {
  std::vector<std::pair<std::pair<std::uint64_t, std::uint64_t>, std::string>> ordered;
  for (const auto& [name, order] : first_) ordered.emplace_back(order, name);
  std::sort(ordered.begin(), ordered.end());
  std::vector<std::string> names;
  for (auto& [order, name] : ordered) names.push_back(std::move(name));
  return names;
}

void SpilledRuns::for_each(
    const std::function<void(std::span<const compare::RunEntry* const>)>& visit) const {
  for (const auto& [key, bucket] : buckets_) {
    std::vector<std::pair<std::pair<std::uint64_t, std::uint64_t>, compare::RunEntry>> runs;
    const auto decode = [&](const std::string& bytes) {
      Reader in(bytes);
      while (!in.done()) {
        std::pair<std::uint64_t, std::uint64_t> order;
        order.first = in.take<std::uint64_t>();
        order.second = in.take<std::uint64_t>();
        const auto group = in.take<std::uint32_t>();
        if (group >= groups_.size()) throw std::runtime_error("a run of no group");
        compare::RunEntry e;
        e.group = groups_[group];
        e.evaluations = in.take<long long>();
        e.best_value = in.take<double>();
        const auto steps = in.take<std::uint64_t>();
        // A step takes more than one byte, so a larger count is corrupt; stopping here avoids a
        // huge resize.
        if (steps > bytes.size()) throw std::runtime_error("a trace longer than its chunk");
        e.trace.resize(static_cast<std::size_t>(steps));
        for (Improvement& step : e.trace) {
          step.evaluation = in.take<long long>();
          step.best = in.take<double>();
        }
        runs.emplace_back(order, std::move(e));
      }
    };
    const auto decoded = [&](const std::string& bytes) {
      try {
        decode(bytes);
      } catch (const std::runtime_error& e) {
        throw std::runtime_error("the spill file in " + file_.folder() + ": " + e.what());
      }
    };
    for (const auto& [offset, length] : bucket.chunks) {
      std::string bytes(static_cast<std::size_t>(length), '\0');
      file_.read_at(bytes.data(), bytes.size(), offset);  // names its file where it fails
      decoded(bytes);
    }
    // Bytes not yet flushed come last, as they were put after the bucket's chunks.
    decoded(bucket.pending);
    // Being stable, the sort leaves runs of equal order as they were put.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<const compare::RunEntry*> members;
    members.reserve(runs.size());
    // Addresses are taken once runs has stopped growing and moving; they hold only until visit
    // returns.
    for (const auto& run : runs) members.push_back(&run.second);
    visit(members);
  }
}

}  // namespace fringe::formats
