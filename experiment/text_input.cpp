#include "experiment/text_input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "experiment/settings.hpp"

namespace fringe::experiment {

namespace {

[[noreturn]] void refuse(const std::string& reason) { throw InputRefused(reason); }

// What a file of this kind is, for a refusal; empty for a kind that is read.
std::string kind_refused(mode_t mode) {
  if (S_ISREG(mode) || S_ISFIFO(mode)) return {};
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISCHR(mode)) return "is a character device, not a file";
  if (S_ISBLK(mode)) return "is a block device, not a file";
  if (S_ISSOCK(mode)) return "is a socket, not a file";
  return "is not a regular file";
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

InputBound kept_input_bound(std::uint64_t already) {
  const double have = available_bytes();
  if (have <= 0 || have / 2 >= static_cast<double>(kMaxInputBytes) + static_cast<double>(already))
    return {};
  const auto half = static_cast<std::uint64_t>(have / 2);
  InputBound bound;
  bound.bytes = half > already ? half - already : 0;
  bound.named = gib(static_cast<double>(bound.bytes)) + " (half this machine's memory, " +
                gib(have) + (already > 0 ? ", less the files before it)" : ")");
  return bound;
}

TextInput::TextInput(const std::string& path, InputBound bound) : bound_(std::move(bound)) {
  // A FIFO is opened as any reader opens one, waiting for its writer (opened without
  // blocking, one whose writer comes later would read as empty).
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    if (error == EISDIR) refuse("is a directory");
    refuse(std::string("cannot read: ") + std::strerror(error));
  }
  try {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) refuse(std::string("cannot read: ") + std::strerror(errno));
    if (const std::string refused = kind_refused(st.st_mode); !refused.empty()) refuse(refused);
    regular_ = S_ISREG(st.st_mode);
    // A regular file longer than the bound is refused before its first byte is read; a pipe
    // as soon as it has given that much.
    if (regular_ && static_cast<std::uint64_t>(st.st_size) > bound_.bytes) {
      refuse("is longer than " + bound_.named);
    }
  } catch (...) {
    ::close(fd_);
    throw;
  }
  buffer_.resize(std::size_t{1} << 16);
}

TextInput::~TextInput() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint64_t TextInput::offset() const {
  return read_ - static_cast<std::uint64_t>(egptr() - gptr());
}

TextInput::int_type TextInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (past_bound_) refuse("is longer than " + bound_.named);
  ssize_t n = 0;
  do {
    n = ::read(fd_, buffer_.data(), buffer_.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) refuse(std::string("cannot read: ") + std::strerror(errno));
  if (n == 0) return traits_type::eof();
  auto count = static_cast<std::size_t>(n);
  if (read_ + count > bound_.bytes) {
    // What is within the bound is handed on; the read after it is refused.
    count = static_cast<std::size_t>(bound_.bytes - read_);
    past_bound_ = true;
    if (count == 0) refuse("is longer than " + bound_.named);
  }
  const char* const data = buffer_.data();
  if (const void* nul = std::memchr(data, '\0', count); nul != nullptr) {
    refuse("holds a NUL byte at byte " +
           std::to_string(read_ + static_cast<std::size_t>(static_cast<const char*>(nul) - data)) +
           ": binary data, not text");
  }
  for (std::size_t i = 0; i < count;) {
    const void* found = std::memchr(data + i, '\n', count - i);
    const std::size_t end =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : count;
    line_length_ += end - i;
    if (line_length_ > kMaxInputLine) {
      refuse("has a line longer than " + std::to_string(kMaxInputLine >> 20) + " MiB (line " +
             std::to_string(line_) + "): not a record");
    }
    if (blank_) blank_ = std::all_of(data + i, data + end, is_space);
    if (found == nullptr) break;
    line_length_ = 0;
    ++line_;
    i = end + 1;
  }
  read_ += count;
  setg(buffer_.data(), buffer_.data(), buffer_.data() + count);
  return traits_type::to_int_type(*gptr());
}

std::string read_text_input(const std::string& path, InputBound bound) {
  TextInput input(path, std::move(bound));
  std::string text;
  char buffer[1 << 16];
  for (std::streamsize n; (n = input.sgetn(buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (input.blank()) refuse(text.empty() ? "is empty" : "holds only white space");
  return text;
}

}  // namespace fringe::experiment
