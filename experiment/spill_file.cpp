/*
 * Wraps a temporary file that has no name once it is open, with reads and writes at explicit
 * offsets. pwrite and pread leave the descriptor's file position alone, so calls on separate
 * ranges can run at the same time. Both loop until the whole size is transferred, or throw.
 */
#include "experiment/spill_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace fringe::experiment {

SpillFile::SpillFile(const std::string& folder) : folder_(folder) {
  std::string pattern = (std::filesystem::path(folder) / ".fringe-spill-XXXXXX").string();
  // mkostemp writes the chosen name over the X's in `pattern`, which unlink then removes. The data
  // lives on until the descriptor closes, so even a killed process leaves no file behind.
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    throw std::runtime_error("cannot make a spill file in " + folder + ": " + std::strerror(errno));
  }
  ::unlink(pattern.c_str());
}

SpillFile::~SpillFile() {
  if (fd_ >= 0) ::close(fd_);
}

void SpillFile::write_at(const char* bytes, std::size_t size, std::uint64_t at) const {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so it is reported as a full disk.
    if (n <= 0) {
      throw std::runtime_error("the spill file in " + folder_ + ": " +
                               std::strerror(n < 0 ? errno : ENOSPC));
    }
    done += static_cast<std::size_t>(n);
  }
}

void SpillFile::read_at(char* into, std::size_t size, std::uint64_t at) const {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, into + done, size - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    // 0 bytes means the end of the file came before `size` bytes were read.
    if (n <= 0) {
      throw std::runtime_error("the spill file in " + folder_ + ": " +
                               (n < 0 ? std::strerror(errno) : "cut short"));
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace fringe::experiment
