/*
 * Creates a uniquely named hidden file beside the destination, lets the stream or another program
 * fill it, and renames it into place on commit. The committed flag decides what the destructor
 * does: until the rename has succeeded, it deletes the temporary. The writability check goes
 * through the same naming and creation helpers, so it tries what a real write would need.
 */
#include "cli/atomic_file.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace fringe::cli {

namespace {

// "<folder>/.<name>.tmp-XXXXXX" for `path`, the folder being "." for a bare name.
std::string temporary_template(const std::string& path) {
  // "out/c.csv" gives "out/.c.csv.tmp-XXXXXX", "c.csv" gives "./.c.csv.tmp-XXXXXX", and "/c.csv",
  // whose folder is empty, gives "/.c.csv.tmp-XXXXXX".
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return (folder.empty() ? std::string() : folder) + "/." + name + ".tmp-XXXXXX";
}

// Call it straight after the failing call, before another one can overwrite errno.
std::runtime_error system_error(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// mkstemps on `pattern` + `suffix`; returns the name made, throws on failure.
std::string make_temporary(const std::string& pattern, const std::string& suffix) {
  // mkstemps replaces the X's in place, so it needs a writable, null-terminated buffer; the suffix
  // length tells it where they end.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.insert(name.end(), suffix.begin(), suffix.end());
  name.push_back('\0');
  const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) throw system_error("cannot create a file in its folder");
  // mkstemps makes the file private; give it the mode a plain new file would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, static_cast<mode_t>(0666) & ~mask);
  ::close(fd);
  return std::string(name.data());
}

}  // namespace

void AtomicFile::check_writable(const std::string& path) {
  if (path.empty()) throw std::runtime_error("empty file name");
  if (path.back() == '/') throw std::runtime_error("is a directory");
  struct stat info {};
  // A failing stat is no refusal, as the destination need not exist yet.
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw std::runtime_error("is a directory");
  }
  const std::string made = make_temporary(temporary_template(path), "");
  std::remove(made.c_str());
}

AtomicFile::AtomicFile(std::string path, const std::string& suffix, bool open_stream)
    : path_(std::move(path)) {
  temporary_ = make_temporary(temporary_template(path_), suffix);
  if (open_stream) {
    out_.open(temporary_, std::ios::binary | std::ios::trunc);
    if (!out_) {
      // The destructor does not run when a constructor throws, so the file is removed here.
      std::remove(temporary_.c_str());
      throw std::runtime_error("cannot open a temporary file next to it");
    }
  }
}

AtomicFile::~AtomicFile() {
  if (!committed_) {
    if (out_.is_open()) out_.close();
    std::remove(temporary_.c_str());
  }
}

void AtomicFile::commit() {
  if (out_.is_open()) {
    out_.flush();
    // The state is read before close and again after it, since either step can fail.
    const bool good = static_cast<bool>(out_);
    out_.close();
    if (!good || out_.fail()) throw std::runtime_error("writing failed");
  }
  // Both names share a folder, so the rename replaces an existing destination in one step.
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) throw system_error("cannot rename");
  committed_ = true;
}

}  // namespace fringe::cli
