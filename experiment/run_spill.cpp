#include "experiment/run_spill.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "experiment/campaign_units.hpp"

namespace fringe::experiment {

namespace {

std::string reason(int error) { return std::strerror(error); }

}  // namespace

RunSpill::RunSpill(const std::string& folder, long long tasks)
    : folder_(folder), places_(static_cast<std::size_t>(tasks), 0) {
  std::string pattern = (std::filesystem::path(folder) / ".fringe-spill-XXXXXX").string();
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    throw std::runtime_error("cannot make a spill file in " + folder + ": " + reason(errno));
  }
  ::unlink(pattern.c_str());
}

RunSpill::~RunSpill() {
  if (fd_ >= 0) ::close(fd_);
}

void RunSpill::put(long long index, std::string_view algorithm, const RunRecord& run) {
  // The line's length, then the line: where it is is then all a run keeps in memory.
  std::string line(sizeof(std::uint64_t), '\0');
  line += encode_run(algorithm, run, 0);
  const std::uint64_t length = line.size() - sizeof(std::uint64_t);
  std::memcpy(line.data(), &length, sizeof length);
  std::uint64_t at = 0;
  {
    const std::lock_guard lock(mutex_);
    at = end_;
    end_ += line.size();
  }
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n =
        ::pwrite(fd_, line.data() + done, line.size() - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      throw std::runtime_error("the spill file in " + folder_ + ": " +
                               reason(n < 0 ? errno : ENOSPC));
    }
    done += static_cast<std::size_t>(n);
  }
  // Each task writes only its own place.
  places_.at(static_cast<std::size_t>(index)) = at + 1;
}

RunRecord RunSpill::run(long long index) const {
  const std::uint64_t place = places_.at(static_cast<std::size_t>(index));
  if (place == 0) {
    throw std::runtime_error("the spill file holds no run " + std::to_string(index));
  }
  const auto read_at = [&](char* into, std::size_t size, std::uint64_t at) {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(fd_, into + done, size - done, static_cast<off_t>(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        throw std::runtime_error("the spill file in " + folder_ + ": " +
                                 (n < 0 ? reason(errno) : std::string("cut short")));
      }
      done += static_cast<std::size_t>(n);
    }
  };
  std::uint64_t length = 0;
  read_at(reinterpret_cast<char*>(&length), sizeof length, place - 1);
  if (length > end_) throw std::runtime_error("the spill file in " + folder_ + ": cut short");
  std::string line(static_cast<std::size_t>(length), '\0');
  read_at(line.data(), line.size(), place - 1 + sizeof length);
  try {
    return decode_run(line, 0, {}).record;
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error("the spill file in " + folder_ + ": " + e.what());
  }
}

RunRecord RecordLines::run(long long index) const {
  try {
    if (index < 0 || static_cast<std::size_t>(index) >= count_) {
      throw std::out_of_range("no record " + std::to_string(index));
    }
    return decode_run(line_(static_cast<std::size_t>(index)), 0, {}).record;
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error("unit " + std::to_string(index) + ": " + e.what());
  }
}

std::string spill_folder(const std::string& out) {
  namespace fs = std::filesystem;
  std::error_code error;
  struct stat info {};
  const bool device = !out.empty() && ::stat(out.c_str(), &info) == 0 &&
                      (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode));
  if (!out.empty() && !device) {
    fs::path path = fs::path(out).lexically_normal();
    if (path.filename().empty()) path = path.parent_path();  // "dir/"
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (fs::is_directory(parent, error)) return parent.string();
  }
  const fs::path temporary = fs::temp_directory_path(error);
  return error ? std::string("/tmp") : temporary.string();
}

}  // namespace fringe::experiment
