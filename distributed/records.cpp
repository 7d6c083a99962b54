#include "distributed/records.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace fringe::distributed {

// Lines gather in `pending` and go to the file a chunk at a time, one write for many lines;
// a line still pending is written, with all before it, when it is read. Reads go through a
// few blocks of the file held (the outputs read the lines in order, several times over),
// one read for many lines.
struct Records::Spill {
  static constexpr std::size_t kChunk = std::size_t{1} << 16;
  static constexpr std::uint64_t kBlock = std::uint64_t{1} << 16;
  static constexpr std::size_t kBlocks = 8;

  struct Block {
    std::uint64_t at = 0;  // its offset in the file + 1 (0: none)
    std::uint64_t used = 0;
    std::string bytes;
  };

  int fd = -1;
  std::string folder;
  std::vector<std::uint64_t> places;  // offset of its length + 1 (0: none)
  std::mutex mutex;                   // guards pending, end and failure
  std::string pending;                // the bytes from `written` on
  std::uint64_t end = 0;              // bytes put, written or pending
  std::string failure;                // the first write that failed: every later use throws it
  std::atomic<std::uint64_t> written{0};
  std::mutex read_mutex;  // guards blocks and uses
  std::vector<Block> blocks = std::vector<Block>(kBlocks);
  std::uint64_t uses = 0;

  // Reads `size` bytes at `at`, all within the bytes written.
  void read_at(char* into, std::size_t size, std::uint64_t at) const {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(fd, into + done, size - done, static_cast<off_t>(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        throw std::runtime_error("the spill file in " + folder + ": " +
                                 (n < 0 ? std::strerror(errno) : "cut short"));
      }
      done += static_cast<std::size_t>(n);
    }
  }

  // Copies `size` bytes at `at` (within the bytes written) out of the blocks held, reading
  // the least recently used one again where none holds them.
  void copy(char* into, std::size_t size, std::uint64_t at) {
    const std::lock_guard lock(read_mutex);
    const std::uint64_t end_written = written.load();
    while (size > 0) {
      const std::uint64_t start = at / kBlock * kBlock;
      Block* block = nullptr;
      for (Block& b : blocks) {
        // A block read short (the file's end then) holds too little once more is written.
        const bool whole = b.bytes.size() == std::min(kBlock, end_written - start);
        if (b.at == start + 1 && whole) block = &b;
      }
      if (block == nullptr) {
        block = &*std::min_element(blocks.begin(), blocks.end(),
                                   [](const Block& a, const Block& b) { return a.used < b.used; });
        block->at = 0;
        block->bytes.resize(static_cast<std::size_t>(std::min(kBlock, end_written - start)));
        read_at(block->bytes.data(), block->bytes.size(), start);
        block->at = start + 1;
      }
      block->used = ++uses;
      const std::size_t offset = static_cast<std::size_t>(at - start);
      if (offset >= block->bytes.size()) {
        throw std::runtime_error("the spill file in " + folder + ": cut short");
      }
      const std::size_t n = std::min(size, block->bytes.size() - offset);
      std::memcpy(into, block->bytes.data() + offset, n);
      into += n;
      size -= n;
      at += n;
    }
  }

  ~Spill() {
    if (fd >= 0) ::close(fd);
  }

  // Writes what is pending, with `mutex` held. Throws std::runtime_error naming the folder.
  void write_pending() {
    if (!failure.empty()) throw std::runtime_error(failure);
    const std::uint64_t at = written.load();
    std::size_t done = 0;
    while (done < pending.size()) {
      const ssize_t n =
          ::pwrite(fd, pending.data() + done, pending.size() - done, static_cast<off_t>(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure = "the spill file in " + folder + ": " + std::strerror(n < 0 ? errno : ENOSPC);
        throw std::runtime_error(failure);
      }
      done += static_cast<std::size_t>(n);
    }
    written = at + pending.size();
    pending.clear();
  }
};

namespace {

std::string temporary_folder() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  return error ? std::string("/tmp") : folder.string();
}

}  // namespace

Records::Records(std::size_t count, const std::string& folder) : spill_(std::make_unique<Spill>()) {
  spill_->folder = folder.empty() ? temporary_folder() : folder;
  spill_->places.assign(count, 0);
  std::string pattern = (std::filesystem::path(spill_->folder) / ".fringe-records-XXXXXX").string();
  spill_->fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (spill_->fd < 0) {
    throw std::runtime_error("cannot make a spill file in " + spill_->folder + ": " +
                             std::strerror(errno));
  }
  ::unlink(pattern.c_str());
}

Records::Records(Records&&) noexcept = default;
Records& Records::operator=(Records&&) noexcept = default;
Records::~Records() = default;

std::size_t Records::size() const { return spill_->places.size(); }

void Records::grow(std::size_t count) {
  if (count > spill_->places.size()) spill_->places.resize(count, 0);
}

bool Records::has(std::size_t position) const { return spill_->places.at(position) != 0; }

void Records::put(std::size_t position, std::string_view line) {
  Spill& s = *spill_;
  std::uint64_t& place = s.places.at(position);
  // The line's length, then the line.
  const std::uint64_t length = line.size();
  char size[sizeof length];
  std::memcpy(size, &length, sizeof length);
  const std::lock_guard lock(s.mutex);
  if (!s.failure.empty()) throw std::runtime_error(s.failure);
  const std::uint64_t at = s.end;
  s.pending.append(size, sizeof size);
  s.pending.append(line);
  s.end += sizeof size + line.size();
  place = at + 1;
  if (s.pending.size() >= Spill::kChunk) s.write_pending();
}

std::string Records::operator[](std::size_t position) const {
  Spill& s = *spill_;
  const std::uint64_t place = s.places.at(position);
  if (place == 0) {
    throw std::runtime_error("the spill file holds no record " + std::to_string(position));
  }
  if (place - 1 >= s.written.load()) {
    const std::lock_guard lock(s.mutex);
    if (place - 1 >= s.written.load()) s.write_pending();
  }
  const std::uint64_t from = place - 1;
  const std::uint64_t size = s.written.load();
  std::uint64_t length = 0;
  if (size - from < sizeof length) {
    throw std::runtime_error("the spill file in " + s.folder + ": cut short");
  }
  s.copy(reinterpret_cast<char*>(&length), sizeof length, from);
  if (length > size - from - sizeof length) {
    throw std::runtime_error("the spill file in " + s.folder + ": cut short");
  }
  std::string line(static_cast<std::size_t>(length), '\0');
  // A line longer than the blocks held is read whole, past them.
  if (length > Spill::kBlock) {
    s.read_at(line.data(), line.size(), from + sizeof length);
  } else {
    s.copy(line.data(), line.size(), from + sizeof length);
  }
  return line;
}

}  // namespace fringe::distributed
