// A spill file: an unlinked file in a folder where bytes wait on disk instead of in memory,
// written and read back whole at offsets the owner keeps. It has no name from the moment it
// is made, so nothing is left behind however the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fringe::experiment {

class SpillFile {
 public:
  // Throws std::runtime_error "cannot make a spill file in <folder>: <reason>".
  explicit SpillFile(const std::string& folder);
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  // All `size` bytes at offset `at`; threads may write apart at once. Throws
  // std::runtime_error "the spill file in <folder>: <reason>" (a full disk is ENOSPC's).
  void write_at(const char* bytes, std::size_t size, std::uint64_t at) const;
  // All `size` bytes from offset `at`. Throws std::runtime_error "the spill file in
  // <folder>: <reason>", the reason "cut short" where the file ends first.
  void read_at(char* into, std::size_t size, std::uint64_t at) const;

  const std::string& folder() const noexcept { return folder_; }

 private:
  std::string folder_;
  int fd_ = -1;
};

}  // namespace fringe::experiment
