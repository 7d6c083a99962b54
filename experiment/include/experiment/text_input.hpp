// The one way the commands take in a file they read (replay's records, compare's and report's
// result files, merge's shards): a regular file or a pipe, read a buffer at a time and
// refused as soon as it shows it is not text (a NUL byte), not a record (a line longer than
// any the tool writes) or longer than the command may read, so that /dev/zero, `yes` or a
// stray binary costs a few bytes, not the memory of the machine. Nothing relies on the size
// the file claims: a pipe is read the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace fringe::experiment {

class GzipInflater;

// Longer than any line the tool writes: a result file is indented, one value a line; a
// shard's or a journal's unit line is one run's record (a record of 1024 coordinates is
// about 26 KB; a comparison's run takes some 27 bytes for each improvement of its trace, so
// about two and a half million improvements fit).
inline constexpr std::size_t kMaxInputLine = std::size_t{64} << 20;

// The most the tool reads of one file or pipe: far more than any study writes (a result
// file of a large campaign is some hundreds of MB), little enough that an endless pipe
// ends in a refusal.
inline constexpr std::uint64_t kMaxInputBytes = std::uint64_t{64} << 30;

// The bytes a reader may take of its input, and the words that name that bound when the
// input is longer: "64 GiB (the most fringe reads of one file)".
struct InputBound {
  std::uint64_t bytes = kMaxInputBytes;
  std::string named = "64 GiB (the most fringe reads of one file)";
};

// The bound of a command that keeps what it reads (merge's records, replay's runs, a
// journal's units) once it has read `already` bytes of its inputs: kMaxInputBytes, or half
// the memory of this machine (available_bytes: its physical memory, or the address space
// `ulimit -v` leaves) when that is less, less `already`.
InputBound kept_input_bound(std::uint64_t already = 0);

// An input refused: what() is one line saying what the input is instead ("is a directory",
// "holds a NUL byte at byte 0: binary data, not text", "has a line longer than 64 MiB (line
// 2): not a record", "is longer than 64 GiB (the most fringe reads of one file)"), without its
// path, which the caller names.
struct InputRefused : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// A file or pipe as a stream buffer, for std::istream and nlohmann's parsers alike: opened
// at construction (throws InputRefused for what is not a regular file or a pipe, or cannot
// be read), then read a buffer at a time; a read that shows a NUL byte, a line longer than
// kMaxInputLine or more bytes than `bound` throws InputRefused from the buffer itself. An
// std::istream over it passes that on when its exceptions() include badbit.
//
// An input that opens with gzip's magic bytes (whatever its name) is inflated as it is read
// (experiment/gzip.hpp): the reader sees the text, and the checks above, the bound among
// them, count the bytes unpacked. A corrupt stream ("is a corrupt gzip file (zlib: ...)")
// or one that ends early ("is cut short: its gzip stream ends early") is refused the same
// way, as is a compressed input in a build without zlib.
class TextInput : public std::streambuf {
 public:
  explicit TextInput(const std::string& path, InputBound bound = {});
  ~TextInput() override;
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;

  // Bytes handed to the reader so far (unpacked, of a compressed input).
  std::uint64_t offset() const;
  // Whether everything read so far was white space (true before the first byte).
  bool blank() const { return blank_; }
  // Whether the input is a regular file (one that can be opened again and read once more).
  bool regular() const { return regular_; }
  // Whether the input is gzip-compressed (known once its first bytes are read).
  bool compressed() const { return gzip_ != nullptr; }
  // For a reader that found the text malformed: a compressed input is read to its end, and
  // its own refusal (corrupt, cut short) thrown if it has one, as the truer reason. Does
  // nothing for a plain input.
  void check_compressed_rest();

 protected:
  int_type underflow() override;

 private:
  // Up to `size` bytes of the descriptor (0 at its end).
  std::size_t read_some(char* into, std::size_t size);
  // The next bytes of text into buffer_ (inflated, for a compressed input); 0 at the end.
  std::size_t fill();
  // Refuses the text for `reason`, or a compressed input for its fault where it has one.
  [[noreturn]] void refuse_text(const std::string& reason);

  int fd_ = -1;
  bool sniffed_ = false;                // the first bytes were looked at for gzip's magic
  std::unique_ptr<GzipInflater> gzip_;  // set for a compressed input
  std::vector<char> packed_;            // its compressed bytes being inflated
  bool regular_ = false;
  bool blank_ = true;
  bool past_bound_ = false;  // bytes past the bound were read: the next read is refused
  InputBound bound_;
  std::vector<char> buffer_;
  std::uint64_t read_ = 0;       // bytes read from the descriptor
  std::size_t line_length_ = 0;  // of the line being read
  std::size_t line_ = 1;         // its number, from 1
};

// The whole text of `path`, read by a TextInput within `bound`. Throws InputRefused as it
// does, and for nothing but white space: "is empty", "holds only white space".
std::string read_text_input(const std::string& path, InputBound bound = {});

}  // namespace fringe::experiment
