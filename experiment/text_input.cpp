/*
 * Reads an input as a stream buffer of text, inflating gzip on the way and throwing for what it
 * refuses. The constructor opens the descriptor and checks the kind and size of the file. From
 * then on underflow asks fill for a buffer of unpacked bytes, and shows them to the reader only
 * after checking the size bound, NUL bytes and line lengths. The position, line number and line
 * length are carried from one buffer to the next.
 */
#include "experiment/text_input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "experiment/gzip.hpp"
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

// Gives the default bound when the memory is unknown (0 or less) or half of it covers
// kMaxInputBytes on top of what was read before. Otherwise the bound is what is left of that half:
// with 8 GiB available and 1 GiB already read, 3 GiB. The text in named completes the "is longer
// than" refusals.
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
    // Copied at once, before a later call can change errno.
    const int error = errno;
    if (error == EISDIR) refuse("is a directory");
    refuse(std::string("cannot read: ") + std::strerror(error));
  }
  // The destructor does not run when a constructor throws, so a refusal in here has to close the
  // descriptor itself.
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
  // read_ counts all text put in the buffer, so the part not yet consumed is taken off: 65536 read
  // with 100 still waiting gives 65436.
  return read_ - static_cast<std::uint64_t>(egptr() - gptr());
}

std::size_t TextInput::read_some(char* into, std::size_t size) {
  ssize_t n = 0;
  // A signal can interrupt the read before any byte has come; that is no failure, so the read is
  // repeated.
  do {
    n = ::read(fd_, into, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) refuse(std::string("cannot read: ") + std::strerror(errno));
  return static_cast<std::size_t>(n);
}

std::size_t TextInput::fill() {
  if (!sniffed_) {
    // The first two bytes tell a gzip stream, whatever the name.
    sniffed_ = true;
    std::size_t have = 0;
    // A pipe may give a single byte at a time, so this goes on until two are there or the input
    // ends.
    while (have < 2) {
      const std::size_t n = read_some(buffer_.data() + have, buffer_.size() - have);
      if (n == 0) break;
      have += n;
    }
    // For plain text the sniffed bytes are already the first of the contents and are handed on as
    // this fill; an empty input gives 0.
    if (!has_gzip_magic(buffer_.data(), have)) return have;
    try {
      gzip_ = std::make_unique<GzipInflater>();
    } catch (const std::runtime_error& e) {
      refuse(e.what());
    }
    // From here on buffer_ receives unpacked text, so the packed bytes move to a buffer of their
    // own. Copying all of buffer_, not just the bytes read, also gives packed_ its full size for
    // the later reads.
    packed_.assign(buffer_.begin(), buffer_.end());
    gzip_->give(packed_.data(), have);
  }
  if (!gzip_) return read_some(buffer_.data(), buffer_.size());
  // The inflater is drained first, and packed_ is refilled only when it has nothing more to give.
  while (true) {
    std::size_t n = 0;
    try {
      n = gzip_->take(buffer_.data(), buffer_.size());
    } catch (const std::runtime_error& e) {
      refuse(e.what());
    }
    if (n > 0) return n;
    const std::size_t packed = read_some(packed_.data(), packed_.size());
    if (packed == 0) {
      // Running out of packed bytes is a proper end only between gzip members.
      if (gzip_->at_member_end()) return 0;
      refuse("is cut short: its gzip stream ends early");
    }
    gzip_->give(packed_.data(), packed);
  }
}

TextInput::int_type TextInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (past_bound_) refuse("is longer than " + bound_.named);
  const std::size_t n = fill();
  if (n == 0) return traits_type::eof();
  std::size_t count = n;
  // With a bound of 100000 and 65536 bytes read, another 65536 are cut to 34464; the next call
  // then refuses. read_ therefore never passes the bound, and the subtraction below cannot wrap.
  if (read_ + count > bound_.bytes) {
    // What is within the bound is handed on; the read after it is refused.
    count = static_cast<std::size_t>(bound_.bytes - read_);
    past_bound_ = true;
    if (count == 0) refuse("is longer than " + bound_.named);
  }
  const char* const data = buffer_.data();
  if (const void* nul = std::memchr(data, '\0', count); nul != nullptr) {
    refuse_text(
        "holds a NUL byte at byte " +
        std::to_string(read_ + static_cast<std::size_t>(static_cast<const char*>(nul) - data)) +
        ": binary data, not text");
  }
  // line_length_ is kept between calls, so a line spread over several buffers is measured whole.
  // The newline itself is not counted.
  for (std::size_t i = 0; i < count;) {
    const void* found = std::memchr(data + i, '\n', count - i);
    const std::size_t end =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : count;
    line_length_ += end - i;
    if (line_length_ > kMaxInputLine) {
      refuse_text("has a line longer than " + std::to_string(kMaxInputLine >> 20) + " MiB (line " +
                  std::to_string(line_) + "): not a record");
    }
    // Once one other character has been seen blank_ stays false, and later text is not scanned for
    // it.
    if (blank_) blank_ = std::all_of(data + i, data + end, is_space);
    if (found == nullptr) break;
    line_length_ = 0;
    ++line_;
    i = end + 1;
  }
  // Advanced only after the checks, because the NUL position reported above is counted from the
  // start of this buffer.
  read_ += count;
  setg(buffer_.data(), buffer_.data(), buffer_.data() + count);
  return traits_type::to_int_type(*gptr());
}

// Runs a gzip stream to its end before refuse_text gives its own reason, so that a damaged or
// shortened stream is reported as that and not as odd text.
void TextInput::check_compressed_rest() {
  if (!gzip_) return;
  // The rest inflated and dropped, without the checks of the text, within the bound.
  std::uint64_t unpacked = read_;
  while (unpacked <= bound_.bytes) {
    std::size_t n = 0;
    try {
      n = gzip_->take(buffer_.data(), buffer_.size());
    } catch (const std::runtime_error& e) {
      refuse(e.what());
    }
    unpacked += n;
    if (n > 0) continue;
    const std::size_t packed = read_some(packed_.data(), packed_.size());
    if (packed == 0) {
      if (gzip_->at_member_end()) break;
      refuse("is cut short: its gzip stream ends early");
    }
    gzip_->give(packed_.data(), packed);
  }
  // The loop has overwritten buffer_, so no old characters may stay readable in it.
  setg(buffer_.data(), buffer_.data(), buffer_.data());
}

void TextInput::refuse_text(const std::string& reason) {
  check_compressed_rest();
  refuse(reason);
}

std::string read_text_input(const std::string& path, InputBound bound) {
  TextInput input(path, std::move(bound));
  std::string text;
  char buffer[1 << 16];
  // Takes from the buffer directly: an istream would by default catch what underflow throws and
  // only set its badbit.
  for (std::streamsize n; (n = input.sgetn(buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (input.blank()) refuse(text.empty() ? "is empty" : "holds only white space");
  return text;
}

}  // namespace fringe::experiment
