#include "experiment/text_input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace fringe::experiment {

namespace {

[[noreturn]] void refuse(const std::string& reason) { throw std::invalid_argument(reason); }

// What a file of this kind is, for a refusal; empty for a kind that is read.
std::string kind_refused(mode_t mode) {
  if (S_ISREG(mode) || S_ISFIFO(mode)) return {};
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISCHR(mode)) return "is a character device, not a file";
  if (S_ISBLK(mode)) return "is a block device, not a file";
  if (S_ISSOCK(mode)) return "is a socket, not a file";
  return "is not a regular file";
}

// Closes the descriptor however the reading ends.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens `path` for reading, without blocking (a FIFO nobody writes to would wait here for
// ever), and refuses what is not a regular file or a pipe; `st` gets its status.
int open_input(const std::string& path, struct stat& st) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    if (error == EISDIR) refuse("is a directory");
    refuse(std::string("cannot read: ") + std::strerror(error));
  }
  const Descriptor owned{fd};
  if (::fstat(fd, &st) != 0) refuse(std::string("cannot read: ") + std::strerror(errno));
  if (const std::string refused = kind_refused(st.st_mode); !refused.empty()) refuse(refused);
  return ::dup(fd);
}

}  // namespace

void check_input_kind(const std::string& path) {
  struct stat st {};
  const Descriptor owned{open_input(path, st)};
}

std::string read_text_input(const std::string& path) {
  struct stat st {};
  const int fd = open_input(path, st);
  if (fd < 0) refuse(std::string("cannot read: ") + std::strerror(errno));
  const Descriptor owned{fd};
  // Back to blocking reads, now that a pipe has a writer or is known to have none.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  std::string text;
  if (S_ISREG(st.st_mode) && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
  std::size_t line_length = 0, line = 1;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      refuse(std::string("cannot read: ") + std::strerror(errno));
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c == '\0') {
        refuse("holds a NUL byte at byte " +
               std::to_string(text.size() + static_cast<std::size_t>(i)) +
               ": binary data, not text");
      }
      if (c == '\n') {
        line_length = 0;
        ++line;
      } else if (++line_length > kMaxInputLine) {
        refuse("has a line longer than " + std::to_string(kMaxInputLine >> 20) + " MiB (line " +
               std::to_string(line) + "): not a record");
      }
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    refuse(text.empty() ? "is empty" : "holds only white space");
  }
  return text;
}

}  // namespace fringe::experiment
