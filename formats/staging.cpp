#include "formats/staging.hpp"

#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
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
constexpr std::size_t kRandom = 6;  // the XXXXXX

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

std::string joined(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

long name_limit(const std::string& folder) {
  const long limit = ::pathconf(folder.empty() ? "/" : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? limit : 255;
}

// This machine's name as a staging name holds it: never '+' or '/', at most 64 characters.
const std::string& host_part() {
  static const std::string host = [] {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
      return std::string("localhost");
    std::string text(name, ::strnlen(name, 64));
    for (char& c : text) {
      const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
      if (!kept) c = '_';
    }
    return text;
  }();
  return host;
}

// ".<stem>": the name itself, or where ".<name>.fringe-<pid>@<host>+XXXXXX<suffix>" would
// pass the folder's limit, its head and "~" with 16 hex digits of a hash of the whole name.
std::string stem_of(const Split& s, std::size_t suffix_size) {
  // A pid has at most 10 digits.
  const std::size_t tail =
      std::strlen(kTag) + 10 + 1 + host_part().size() + 1 + kRandom + suffix_size;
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

// Whether `rest`, what follows ".<stem>.fringe-" in a name, is "<pid>@<host>+XXXXXX..." of
// this host; the pid if so.
std::optional<pid_t> own_host_pid(const std::string& rest) {
  const std::size_t at = rest.find('@');
  if (at == std::string::npos || at == 0 || at > 10) return std::nullopt;
  const std::optional<std::uint64_t> pid = parse_unsigned_whole(rest.substr(0, at));
  if (!pid || *pid == 0 || *pid > static_cast<std::uint64_t>(INT_MAX)) return std::nullopt;
  const std::string& host = host_part();
  if (rest.compare(at + 1, host.size(), host) != 0) return std::nullopt;
  const std::size_t plus = at + 1 + host.size();
  if (plus >= rest.size() || rest[plus] != '+' || rest.size() < plus + 1 + kRandom) {
    return std::nullopt;
  }
  return static_cast<pid_t>(*pid);
}

bool running(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

mode_t fallback_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

std::string staging_owner() { return std::to_string(::getpid()) + "@" + host_part(); }

std::string staging_pattern(const std::string& target, std::size_t suffix_size) {
  const Split s = split_path(target);
  return joined(s.folder, stem_of(s, suffix_size) + kTag + staging_owner() + "+XXXXXX");
}

int remove_stale_staging(const std::string& target) {
  const Split s = split_path(target);
  const std::string head = stem_of(s, 0) + kTag;
  // A suffix shortens the stem only for names near the limit; those are matched by the
  // hash, which does not depend on it, but with a different head: check both forms.
  const std::string head_suffixed = stem_of(s, 4) + kTag;
  struct Closer {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::vector<std::string> stale;
  {
    const std::unique_ptr<DIR, Closer> dir(::opendir(s.folder.empty() ? "/" : s.folder.c_str()));
    if (!dir) return 0;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      for (const std::string* h : {&head, &head_suffixed}) {
        if (name.compare(0, h->size(), *h) != 0) continue;
        const std::optional<pid_t> pid = own_host_pid(name.substr(h->size()));
        if (pid && !running(*pid)) stale.push_back(joined(s.folder, name));
        break;
      }
    }
  }
  int removed = 0;
  for (const std::string& path : stale) {
    // remove_all takes a link itself, never what it points to.
    std::error_code error;
    if (std::filesystem::remove_all(path, error) > 0 && !error) ++removed;
  }
  return removed;
}

mode_t process_umask() {
  // umask() can only be read by setting it, which a file made meanwhile by another thread
  // would see; Linux tells it in /proc.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) != 0) continue;
    mode_t mask = 0;
    int digits = 0;
    for (const char c : line.substr(6)) {
      if (c == ' ' || c == '\t') continue;
      if (c < '0' || c > '7' || ++digits > 4) return fallback_umask();
      mask = static_cast<mode_t>(mask * 8 + static_cast<mode_t>(c - '0'));
    }
    return digits > 0 && mask <= 0777 ? mask : fallback_umask();
  }
  return fallback_umask();
}

std::string make_staging_folder(const std::string& target) {
  const std::string pattern = staging_pattern(target);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) throw system_error("cannot make a folder beside it");
  const std::string made(name.data());
  if (::chmod(made.c_str(), static_cast<mode_t>(0777) & ~process_umask()) != 0) {
    const int error = errno;
    ::rmdir(made.c_str());
    errno = error;
    throw system_error("cannot set the mode of a folder beside it");
  }
  return made;
}

StagingFolder::StagingFolder(const std::string& target) {
  remove_stale_staging(target);
  path_ = make_staging_folder(target);
  slot_ = register_temporary_folder(path_);
}

StagingFolder::~StagingFolder() {
  if (!placed_) {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  unregister_temporary(slot_);
}

void StagingFolder::placed() {
  placed_ = true;
  unregister_temporary(slot_);
  slot_ = -1;
}

std::string followed_links(const std::string& path) {
  std::string current = path;
  while (current.size() > 1 && current.back() == '/') current.pop_back();
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlink(current.c_str(), buffer.data(), PATH_MAX);
    if (n < 0) throw system_error("cannot read the link");
    std::string to(buffer.data(), static_cast<std::size_t>(n));
    while (to.size() > 1 && to.back() == '/') to.pop_back();
    current = to.front() == '/' ? to : joined(split_path(current).folder, to);
  }
  throw std::runtime_error("too many levels of symbolic links");
}

}  // namespace fringe::formats
