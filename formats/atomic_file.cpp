#include "formats/atomic_file.hpp"

#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "experiment/interrupt.hpp"
#include "experiment/seed_mix.hpp"
#include "formats/layer.hpp"
#include "numbers/numbers.hpp"

namespace fringe::formats {

using namespace fringe::experiment;

namespace {

constexpr const char* kTag = ".fringe-";

std::runtime_error system_error(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

struct Split {
  std::string folder;  // "." for a bare name, "" for the root
  std::string name;
};

Split split_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

long name_limit(const std::string& folder) {
  const long limit = ::pathconf(folder.empty() ? "/" : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? limit : 255;
}

// ".<stem>": the name itself, or where ".<name>.fringe-<pid>-XXXXXX<suffix>" would pass the
// folder's limit, its head and "~" with 16 hex digits of a hash of the whole name.
std::string stem_of(const Split& s, std::size_t suffix_size) {
  const std::size_t tail = std::strlen(kTag) + 10 + 1 + 6 + suffix_size;  // pid at most 10
  const auto limit = static_cast<std::size_t>(name_limit(s.folder));
  if (1 + s.name.size() + tail <= limit) return "." + s.name;
  char hash[20];
  std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(fnv1a64(s.name)));
  const std::size_t room = limit > 1 + 17 + tail ? limit - (1 + 17 + tail) : 0;
  std::string stem(1, '.');
  stem.append(s.name, 0, room);
  stem.append(hash);
  return stem;
}

std::string joined(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

// mkstemps on `pattern` + `suffix`; returns the name made, throws on failure.
std::string make_temporary(const std::string& pattern, const std::string& suffix) {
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

std::string pattern_for(const std::string& target, std::size_t suffix_size) {
  const Split s = split_path(target);
  return joined(s.folder, stem_of(s, suffix_size) + kTag + std::to_string(::getpid()) + "-XXXXXX");
}

// What writing `path` means. Throws std::runtime_error for what must not be written.
struct Destination {
  std::string target;  // the file replaced (a link's target), or `path`
  bool in_place = false;
};

std::string link_target(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlink(current.c_str(), buffer.data(), PATH_MAX);
    if (n < 0) throw system_error("cannot read the link");
    const std::string to(buffer.data(), static_cast<std::size_t>(n));
    current = to.front() == '/' ? to : joined(split_path(current).folder, to);
  }
  throw std::runtime_error("too many levels of symbolic links");
}

Destination destination_of(const std::string& path) {
  if (path.empty()) throw std::runtime_error("empty file name");
  if (path.back() == '/') throw std::runtime_error("is a directory");
  Destination d;
  d.target = path;
  struct stat info {};
  // stat follows links the way the kernel does (/dev/stdout included).
  if (::stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) throw system_error("cannot inspect it");
    d.target = link_target(path);  // a new name, or a link to one
    return d;
  }
  if (S_ISREG(info.st_mode)) {
    struct stat own {};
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

void AtomicFile::check_writable(const std::string& path) {
  const Destination d = destination_of(path);
  if (d.in_place) {
    if (::access(path.c_str(), W_OK) != 0) throw system_error("cannot write to it");
    return;
  }
  const std::string made = make_temporary(pattern_for(d.target, 0), "");
  std::remove(made.c_str());
}

bool AtomicFile::same_file(const std::string& a, const std::string& b) {
  struct stat x {
  }, y{};
  if (::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0) {
    return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
  }
  // A new name: the same folder and the same last part.
  auto resolved = [](const std::string& p) {
    const Split s = split_path(link_target(p));
    std::unique_ptr<char, decltype(&std::free)> folder(
        ::realpath(s.folder.empty() ? "/" : s.folder.c_str(), nullptr), &std::free);
    return (folder ? std::string(folder.get()) : s.folder) + "/" + s.name;
  };
  try {
    return resolved(a) == resolved(b);
  } catch (const std::exception&) {
    return a == b;
  }
}

int remove_stale_temporaries(const std::string& path) {
  const Split s = split_path(path);
  const std::string head = stem_of(s, 0) + kTag;
  // A suffix shortens the stem only for names near the limit; those are matched by the
  // hash, which does not depend on it, but with a different head: check both forms.
  const std::string head_suffixed = stem_of(s, 4) + kTag;
  struct Closer {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  const std::unique_ptr<DIR, Closer> dir(::opendir(s.folder.empty() ? "/" : s.folder.c_str()));
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    for (const std::string* h : {&head, &head_suffixed}) {
      if (name.compare(0, h->size(), *h) != 0) continue;
      const std::string rest = name.substr(h->size());  // "<pid>-XXXXXX[suffix]"
      const std::size_t dash = rest.find('-');
      if (dash == std::string::npos || dash == 0 || dash > 10) break;
      const std::optional<std::uint64_t> pid = parse_unsigned_whole(rest.substr(0, dash));
      if (!pid || rest.size() < dash + 7) break;
      const bool alive = ::kill(static_cast<pid_t>(*pid), 0) == 0 || errno == EPERM;
      if (!alive && ::unlink(joined(s.folder, name).c_str()) == 0) ++removed;
      break;
    }
  }
  return removed;
}

AtomicFile::AtomicFile(std::string path, const std::string& suffix, bool open_stream)
    : path_(std::move(path)) {
  const Destination d = destination_of(path_);
  target_ = d.target;
  in_place_ = d.in_place;
  if (in_place_) {
    temporary_ = path_;
    if (open_stream) {
      out_.open(path_, std::ios::binary | std::ios::out);
      if (!out_) throw system_error("cannot open it");
    }
    return;
  }
  remove_stale_temporaries(target_);
  temporary_ = make_temporary(pattern_for(target_, suffix.size()), suffix);
  slot_ = register_temporary(temporary_);
  if (open_stream) {
    out_.open(temporary_, std::ios::binary | std::ios::trunc);
    if (!out_) {
      unregister_temporary(slot_);
      std::remove(temporary_.c_str());
      throw std::runtime_error("cannot open a temporary file next to it");
    }
  }
}

AtomicFile::~AtomicFile() {
  if (out_.is_open()) out_.close();
  if (!committed_ && !in_place_) std::remove(temporary_.c_str());
  unregister_temporary(slot_);
}

void AtomicFile::finish() {
  if (out_.is_open()) {
    out_.flush();
    const bool good = static_cast<bool>(out_);
    const int error = errno;
    out_.close();
    if (!good || out_.fail()) {
      errno = error;
      throw system_error("writing failed");
    }
  }
}

void AtomicFile::commit() {
  finish();
  if (in_place_) {
    committed_ = true;
    return;
  }
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) throw system_error("cannot rename");
  committed_ = true;
  unregister_temporary(slot_);
  slot_ = -1;
}

}  // namespace fringe::formats
