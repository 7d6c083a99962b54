/*
 * Publishes a report folder in one step. StagedFolder makes a hidden folder beside the
 * destination, write fills it, and commit adds the marker file and moves the folder into place.
 * The marker is how a later run recognises a report it may replace; any other existing destination
 * is refused. Whatever is left under the staging name is deleted by the destructor.
 */
#include "report/folder.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "report/layer.hpp"

namespace fringe::report {

namespace {

namespace fs = std::filesystem;

std::string reason(int error) { return std::strerror(error); }

// The error_code overloads make a path that cannot be examined count as no report instead of
// throwing.
bool is_report(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error) && fs::is_regular_file(path / kMarkerName, error);
}

// Writes all of `content` to a new file, or throws with the system's reason.
void write_file(const fs::path& path, const std::string& content) {
  // O_EXCL lets each path be written once: a second write to the same name fails instead of
  // replacing the content.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error(path.string() + ": " + reason(errno));
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so it is reported as a full disk. The code is saved
      // first because close may change errno.
      const int error = n < 0 ? errno : ENOSPC;
      ::close(fd);
      throw std::runtime_error(path.string() + ": " + reason(error));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) throw std::runtime_error(path.string() + ": " + reason(errno));
}

}  // namespace

void check_destination(const std::string& destination) {
  const fs::path path(destination);
  std::error_code error;
  // symlink_status does not follow links, so a dangling link counts as existing and is refused.
  if (fs::exists(fs::symlink_status(path, error))) {
    if (is_report(path)) return;
    throw Refused("--out " + destination + ": exists and is not a previous report (no " +
                  kMarkerName + " in it); give a new name");
  }
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (!fs::is_directory(parent, error)) {
    throw Refused("--out " + destination + ": its folder does not exist");
  }
  if (::access(parent.c_str(), W_OK) != 0) {
    throw Refused("--out " + destination + ": its folder is not writable");
  }
}

StagedFolder::StagedFolder(std::string destination) : destination_(std::move(destination)) {
  check_destination(destination_);
  fs::path path(destination_);
  while (!path.empty() && !path.has_filename()) path = path.parent_path();  // "dir/"
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string name = ".";
  name += path.filename().string();
  // mkdtemp needs the six X at the end and overwrites them in place, hence the writable,
  // terminated buffer below. For "out/r" the pattern is "out/.r.fringe-report-XXXXXX". Staying in
  // the same parent lets commit use a rename.
  name += ".fringe-report-XXXXXX";
  const std::string pattern = (parent / name).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    throw std::runtime_error("--out " + destination_ +
                             ": cannot make a folder beside it: " + reason(errno));
  }
  staging_ = buffer.data();
  destination_ = path.string();
}

// committed_ is set only when a plain rename has used up the staging name. After an exchange it
// stays false on purpose, so the previous report is removed here.
StagedFolder::~StagedFolder() {
  if (committed_ || staging_.empty()) return;
  std::error_code ignored;
  fs::remove_all(staging_, ignored);
}

// The path must be relative: joining an absolute one would discard staging_ and write outside it.
void StagedFolder::write(const std::string& relative, const std::string& content) {
  const fs::path path = fs::path(staging_) / relative;
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) throw std::runtime_error(path.parent_path().string() + ": " + error.message());
  write_file(path, content);
}

// The destination is examined again, since it may have appeared or changed after the constructor
// checked it.
void StagedFolder::commit() {
  write(kMarkerName, "a report of fringe report; the folder is replaced whole by the next one\n");
  std::error_code error;
  const fs::path destination(destination_);
  if (!fs::exists(fs::symlink_status(destination, error))) {
    if (::rename(staging_.c_str(), destination_.c_str()) != 0) {
      throw std::runtime_error("--out " + destination_ + ": " + reason(errno));
    }
    committed_ = true;
    return;
  }
  if (!is_report(destination)) {
    throw Refused("--out " + destination_ + ": exists and is not a previous report");
  }
  // The exchange swaps both names atomically, so the destination never goes missing. If it fails,
  // the previous report stays and the staged one is deleted by the destructor.
  if (::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, destination_.c_str(), RENAME_EXCHANGE) !=
      0) {
    throw std::runtime_error("--out " + destination_ +
                             ": cannot replace the previous report: " + reason(errno));
  }
  // The staging name now holds the previous report; the destructor removes it.
}

}  // namespace fringe::report
