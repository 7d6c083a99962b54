/*
 * Writes a file so that its name shows either the old contents or the finished new ones. The
 * constructor finds the real destination and makes a temporary file; commit closes it and renames
 * it over the target, and destruction without a commit removes it. A FIFO or character device
 * cannot be replaced that way and is written in place. For a gzip name, a compressing stream is
 * laid over the file stream and has to be ended before the file is closed.
 */
#include "formats/atomic_file.hpp"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "experiment/gzip.hpp"
#include "experiment/interrupt.hpp"
#include "formats/layer.hpp"
#include "formats/staging.hpp"

namespace fringe::formats {

using namespace fringe::experiment;

namespace {

// Reads errno, so it has to be called before anything else can change it.
std::runtime_error system_error(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // A file right under the root gives an empty folder here; same_file turns that into "/".
  return path.substr(0, slash);
}

// mkstemps on `pattern` + `suffix`; returns the name made, throws on failure.
std::string make_temporary(const std::string& pattern, const std::string& suffix) {
  std::vector<char> name(pattern.begin(), pattern.end());
  name.insert(name.end(), suffix.begin(), suffix.end());
  name.push_back('\0');
  // mkstemps writes the name it chose into this array, which is why it is a mutable copy, and
  // needs the suffix length to find the part to fill in.
  const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) throw system_error("cannot create a file in its folder");
  // mkstemps makes the file private; give it the mode a plain new file would get.
  ::fchmod(fd, static_cast<mode_t>(0666) & ~process_umask());
  ::close(fd);
  return std::string(name.data());
}

// What writing `path` means. Throws std::runtime_error for what must not be written.
struct Destination {
  std::string target;  // the file replaced (a link's target), or `path`
  bool in_place = false;
};

Destination destination_of(const std::string& path) {
  if (path.empty()) throw std::runtime_error("empty file name");
  if (path.back() == '/') throw std::runtime_error("is a directory");
  Destination d;
  d.target = path;
  struct stat info {};
  // stat follows links the way the kernel does (/dev/stdout included).
  if (::stat(path.c_str(), &info) != 0) {
    // ENOENT also covers a link whose target does not exist yet; any other error is refused.
    if (errno != ENOENT) throw system_error("cannot inspect it");
    d.target = followed_links(path);  // a new name, or a link to one
    return d;
  }
  if (S_ISREG(info.st_mode)) {
    struct stat own {};
    // stat has already followed the link, so only lstat can tell that path itself is one. Renaming
    // over it would replace the link by a plain file.
    if (::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
      // Replace what the link points to, not the link.
      std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                       &std::free);
      if (!real) throw system_error("cannot follow the link");
      d.target = real.get();
    }
    return d;
  }
  if (S_ISDIR(info.st_mode)) throw std::runtime_error("is a directory");
  if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
    d.in_place = true;
    return d;
  }
  throw std::runtime_error("is neither a regular file, a FIFO nor a character device");
}

}  // namespace

// Tries the write without touching the target: a temporary is really made and removed again. A
// FIFO or device is only asked for its permission, since opening a FIFO for writing would wait for
// a reader.
void AtomicFile::check_writable(const std::string& path) {
  if (is_gzip_name(path) && !gzip_available()) {
    throw std::runtime_error(
        "is named .gz, and this build writes no compressed files (built "
        "without zlib: install zlib1g-dev and rebuild)");
  }
  const Destination d = destination_of(path);
  if (d.in_place) {
    if (::access(path.c_str(), W_OK) != 0) throw system_error("cannot write to it");
    return;
  }
  const std::string made = make_temporary(staging_pattern(d.target), "");
  std::remove(made.c_str());
}

bool AtomicFile::same_file(const std::string& a, const std::string& b) {
  struct stat x {
  }, y{};
  // Equal device and inode numbers also find hard links and symbolic links to one file.
  if (::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0) {
    return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
  }
  // A new name: the same folder and the same last part.
  auto resolved = [](const std::string& p) {
    const std::string target = followed_links(p);
    const std::string folder = folder_of(target);
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is taken.
    const std::string name = target.substr(target.rfind('/') + 1);
    std::unique_ptr<char, decltype(&std::free)> real(
        ::realpath(folder.empty() ? "/" : folder.c_str(), nullptr), &std::free);
    return (real ? std::string(real.get()) : folder) + "/" + name;
  };
  try {
    return resolved(a) == resolved(b);
  } catch (const std::exception&) {
    return a == b;
  }
}

AtomicFile::AtomicFile(std::string path, const std::string& suffix, bool open_stream)
    : path_(std::move(path)) {
  const Destination d = destination_of(path_);
  target_ = d.target;
  in_place_ = d.in_place;
  if (in_place_) {
    // The destination itself stands in for the temporary here, so the destructor must test
    // in_place_ before it removes anything.
    temporary_ = path_;
    if (open_stream) {
      out_.open(path_, std::ios::binary | std::ios::out);
      if (!out_) throw system_error("cannot open it");
      pack();
    }
    return;
  }
  remove_stale_staging(target_);
  temporary_ = make_temporary(staging_pattern(target_, suffix.size()), suffix);
  slot_ = register_temporary(temporary_);
  if (open_stream) {
    out_.open(temporary_, std::ios::binary | std::ios::trunc);
    if (!out_) {
      // The destructor does not run when the constructor throws, so the registration and the file
      // are undone by hand, here and below.
      unregister_temporary(slot_);
      std::remove(temporary_.c_str());
      throw std::runtime_error("cannot open a temporary file next to it");
    }
    try {
      pack();
    } catch (...) {
      out_.close();
      unregister_temporary(slot_);
      std::remove(temporary_.c_str());
      throw;
    }
  }
}

void AtomicFile::pack() {
  // For other names both pointers stay null, which finish takes to mean that there is no
  // compressed stream to end.
  if (!is_gzip_name(path_)) return;
  packer_ = std::make_unique<GzipWriteBuffer>(*out_.rdbuf());
  packed_ = std::make_unique<std::ostream>(packer_.get());
}

AtomicFile::~AtomicFile() {
  // Taken down from the top: packed_ writes through packer_, and packer_ through the buffer of
  // out_.
  packed_.reset();
  packer_.reset();
  if (out_.is_open()) out_.close();
  if (!committed_ && !in_place_) std::remove(temporary_.c_str());
  unregister_temporary(slot_);
}

void AtomicFile::finish() {
  // Does nothing once the stream is closed, so commit may follow an earlier finish.
  if (out_.is_open()) {
    // The compressed stream's end written first: a write of it that fails fails here.
    const bool packed_good =
        !packer_ || (packed_->flush() && static_cast<bool>(*packed_) && packer_->finish());
    out_.flush();
    const bool good = packed_good && static_cast<bool>(out_);
    // Saved because close can change errno before system_error reads it.
    const int error = errno;
    out_.close();
    if (!good || out_.fail()) {
      errno = error;
      throw system_error("writing failed");
    }
  }
}

void AtomicFile::commit() {
  // The file must be complete and closed before it takes the target's name. If this throws, the
  // old target is untouched and the destructor removes the temporary.
  finish();
  if (in_place_) {
    committed_ = true;
    return;
  }
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) throw system_error("cannot rename");
  committed_ = true;
  unregister_temporary(slot_);
  // The destructor unregisters slot_ again, and must not name the slot just given back.
  slot_ = -1;
}

}  // namespace fringe::formats
