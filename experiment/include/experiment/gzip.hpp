// gzip streams through zlib: the inflater every reader of a text input goes through once the
// input opens with gzip's magic bytes, and the stream buffer that compresses an output whose
// name ends in ".gz". A build without zlib has both, refusing to work in one line.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace fringe::experiment {

// Whether this build reads and writes gzip streams (it was built with zlib).
bool gzip_available();

// True when `data` opens as a gzip stream does (the bytes 0x1f 0x8b).
bool has_gzip_magic(const char* data, std::size_t size);

// True when `path` names a compressed output: its name ends in ".gz" (any case).
bool is_gzip_name(const std::string& path);

// The refusal of a build without zlib, for `what` ("reads" or "writes").
std::string gzip_missing(const std::string& what);

// Inflates a gzip stream of one member or several one after another, handed in pieces.
// Throws std::runtime_error with one line for what is not a gzip stream or is corrupt
// ("is a corrupt gzip file (zlib: invalid distance too far back)"), and for a build without
// zlib.
class GzipInflater {
 public:
  GzipInflater();
  ~GzipInflater();
  GzipInflater(const GzipInflater&) = delete;
  GzipInflater& operator=(const GzipInflater&) = delete;

  // The next compressed bytes, once take() has returned 0 for the last; they must stay in
  // place until take() returns 0 again.
  void give(const char* data, std::size_t size);
  // Inflates into `out` (at most `size` bytes); returns how many were written, 0 once it
  // needs more input.
  std::size_t take(char* out, std::size_t size);
  // Whether the input given so far ends where a member ends: at the end of the input this
  // says the stream is whole, not cut short.
  bool at_member_end() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A stream buffer that writes what it is given to `sink` gzip-compressed (zlib's default
// level; the header holds no time or name, so the same text gives the same bytes). finish()
// writes the end of the stream; without it the output is cut short. A write of the sink that
// fails makes every later write fail, so the std::ostream over it goes bad.
class GzipWriteBuffer : public std::streambuf {
 public:
  explicit GzipWriteBuffer(std::streambuf& sink);
  ~GzipWriteBuffer() override;
  GzipWriteBuffer(const GzipWriteBuffer&) = delete;
  GzipWriteBuffer& operator=(const GzipWriteBuffer&) = delete;

  // Compresses what is held and ends the stream. False when a write to the sink failed (now
  // or before); called again it does nothing more.
  bool finish();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;

 private:
  bool deflate_held(bool last);

  struct State;
  std::unique_ptr<State> state_;
  std::streambuf& sink_;
  std::vector<char> held_;
  bool failed_ = false;
  bool finished_ = false;
};

}  // namespace fringe::experiment
