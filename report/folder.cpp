/*
 * Builds a report in a staging folder and moves it to its destination in a single rename. The
 * constructor checks the destination and resolves its links once into target_; write() then adds
 * files under the staging path, and commit() adds the marker file and renames. The marker is what
 * lets a later run recognise the folder as replaceable, so a folder without it is refused.
 */
#include "report/folder.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "formats/staging.hpp"
#include "report/layer.hpp"

namespace fringe::report {

namespace {

namespace fs = std::filesystem;

std::string reason(int error) { return std::strerror(error); }

// The error code keeps both lookups from throwing; a path that cannot be examined counts as no
// report.
bool is_report(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error) && fs::is_regular_file(path / kMarkerName, error);
}

// Writes all of `content` to a new file (of the mode the umask leaves of 0666), or throws
// with the system's reason.
void write_file(const fs::path& path, const std::string& content) {
  // O_EXCL makes a second write to the same relative path fail instead of overwriting the first.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error(path.string() + ": " + reason(errno));
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is saved before close() can change it; a write of 0 bytes sets none, so it is
      // reported as a full disk.
      const int error = n < 0 ? errno : ENOSPC;
      ::close(fd);
      throw std::runtime_error(path.string() + ": " + reason(error));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) throw std::runtime_error(path.string() + ": " + reason(errno));
}

// What --out `destination` names: the folder itself, or where its links lead.
std::string target_of(const std::string& destination) {
  try {
    return formats::followed_links(destination);
  } catch (const std::runtime_error& e) {
    throw Refused("--out " + destination + ": " + e.what());
  }
}

}  // namespace

void check_destination(const std::string& destination) {
  const fs::path path(target_of(destination));
  std::error_code error;
  // symlink_status looks at the name itself, so a dangling link there counts as taken.
  if (fs::exists(fs::symlink_status(path, error))) {
    if (is_report(path)) return;
    throw Refused("--out " + destination + ": exists and is not a previous report (no " +
                  kMarkerName + " in it); give a new name");
  }
  // A bare name such as "out" has an empty parent path, which stands for the current folder.
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (!fs::is_directory(parent, error)) {
    throw Refused("--out " + destination + ": its folder does not exist");
  }
  if (::access(parent.c_str(), W_OK) != 0) {
    throw Refused("--out " + destination + ": its folder is not writable");
  }
}

StagedFolder::StagedFolder(std::string destination, formats::StopCheck stop)
    : destination_(std::move(destination)), stop_(std::move(stop)) {
  check_destination(destination_);
  target_ = target_of(destination_);
  try {
    staging_.emplace(target_);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("--out " + destination_ + ": " + e.what());
  }
}

StagedFolder::~StagedFolder() = default;

const std::string& StagedFolder::staging() const { return staging_->path(); }

void StagedFolder::write(const std::string& relative, const std::string& content) {
  formats::check_stop(stop_);
  const fs::path path = fs::path(staging()) / relative;
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) throw std::runtime_error(path.parent_path().string() + ": " + error.message());
  write_file(path, content);
}

void StagedFolder::commit() {
  write(kMarkerName, "a report of fringe report; the folder is replaced whole by the next one\n");
  formats::check_stop(stop_);
  std::error_code error;
  const fs::path target(target_);
  // Looked up again because the destination may have appeared or changed since the constructor's
  // check.
  if (!fs::exists(fs::symlink_status(target, error))) {
    if (::rename(staging().c_str(), target_.c_str()) != 0) {
      throw std::runtime_error("--out " + destination_ + ": " + reason(errno));
    }
    // The staging name is gone after a plain rename, so staging_ is told; the exchange below
    // leaves a folder there to remove and makes no such call.
    staging_->placed();
    return;
  }
  if (!is_report(target)) {
    throw Refused("--out " + destination_ + ": exists and is not a previous report");
  }
  // The exchange needs both names to exist and swaps them atomically, so target_ is never missing
  // in between.
  if (::renameat2(AT_FDCWD, staging().c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
    throw std::runtime_error("--out " + destination_ +
                             ": cannot replace the previous report: " + reason(errno));
  }
  // The staging name now holds the previous report; the staging folder's end removes it.
}

}  // namespace fringe::report
