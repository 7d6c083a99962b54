/*
 * Recognises gzip data and streams it through zlib in both directions. For reading, the caller
 * hands over input with give() and calls take() until it returns less than was asked, then gives
 * more. For writing, characters gather in held_, are compressed into the sink whenever it fills,
 * and finish() must come last to write the remainder and the trailer. Without zlib the same
 * members exist, but both constructors throw.
 */
#include "experiment/gzip.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#if FRINGE_HAVE_ZLIB
#include <zlib.h>
#endif

namespace fringe::experiment {

bool has_gzip_magic(const char* data, std::size_t size) {
  // The casts matter where char is signed: there the byte 0x8b reads as -117 and would not equal
  // 0x8b.
  return size >= 2 && static_cast<unsigned char>(data[0]) == 0x1f &&
         static_cast<unsigned char>(data[1]) == 0x8b;
}

bool is_gzip_name(const std::string& path) {
  // On a shorter name size() - 3 would wrap around and substr would throw.
  if (path.size() < 3) return false;
  std::string tail = path.substr(path.size() - 3);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".gz";
}

std::string gzip_missing(const std::string& what) {
  return "is gzip-compressed, and this build " + what +
         " no compressed files (built without zlib: install zlib1g-dev and rebuild)";
}

#if FRINGE_HAVE_ZLIB

bool gzip_available() { return true; }

namespace {

std::string zlib_reason(const z_stream& z, int status) {
  if (z.msg != nullptr) return z.msg;
  if (status == Z_MEM_ERROR) return "out of memory";
  return "status " + std::to_string(status);
}

}  // namespace

// Held by pointer because zlib's internal state points back to its z_stream, which therefore must
// stay at one address.
struct GzipInflater::State {
  z_stream z{};
  bool member_end = false;  // the last inflate ended a member
};

GzipInflater::GzipInflater() : state_(std::make_unique<State>()) {
  // 15 + 16: a window of 32 KiB, a gzip header and trailer (not zlib's, not raw deflate).
  if (inflateInit2(&state_->z, 15 + 16) != Z_OK) throw std::runtime_error("cannot start zlib");
}

GzipInflater::~GzipInflater() { inflateEnd(&state_->z); }

// The bytes are not copied: they must stay valid until take() has used them, and a new call
// replaces whatever input is left.
void GzipInflater::give(const char* data, std::size_t size) {
  z_stream& z = state_->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z.avail_in = static_cast<uInt>(size);
}

bool GzipInflater::at_member_end() const { return state_->member_end; }

// A result below size means that more input is needed. If there is none, at_member_end() tells a
// complete file from a truncated one; ask it after a short result, since a full buffer may leave
// the trailer unread.
std::size_t GzipInflater::take(char* out, std::size_t size) {
  z_stream& z = state_->z;
  std::size_t written = 0;
  while (written < size) {
    if (state_->member_end) {
      // Leaves member_end set, so that input ending on a member boundary is still seen as
      // complete.
      if (z.avail_in == 0) break;
      // Bytes after a member: the next member, which opens as any gzip stream does.
      if (inflateReset(&z) != Z_OK) throw std::runtime_error("cannot start zlib");
      state_->member_end = false;
    }
    z.next_out = reinterpret_cast<Bytef*>(out + written);
    // avail_out is narrower than size_t, so larger requests are filled in rounds of at most 1 GiB.
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(size - written, 1u << 30));
    const uInt room = z.avail_out;
    const int status = inflate(&z, Z_NO_FLUSH);
    written += room - z.avail_out;
    if (status == Z_STREAM_END) {
      state_->member_end = true;
      continue;
    }
    // All input taken and room left, or nothing to be done without more input.
    if (status == Z_OK && (z.avail_in > 0 || z.avail_out == 0)) continue;
    if (status == Z_OK || status == Z_BUF_ERROR) break;
    throw std::runtime_error("is a corrupt gzip file (zlib: " + zlib_reason(z, status) + ")");
  }
  return written;
}

struct GzipWriteBuffer::State {
  z_stream z{};
};

GzipWriteBuffer::GzipWriteBuffer(std::streambuf& sink)
    : state_(std::make_unique<State>()), sink_(sink), held_(std::size_t{1} << 16) {
  // 15 + 16: a gzip header (no name, time 0) and trailer; memory level 8, zlib's default.
  if (deflateInit2(&state_->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("cannot start zlib");
  }
  setp(held_.data(), held_.data() + held_.size());
}

// Only frees zlib's memory; data still in held_ is not written here.
GzipWriteBuffer::~GzipWriteBuffer() { deflateEnd(&state_->z); }

// Compresses what held_ contains and empties it. A failure is remembered in failed_ and stops
// later writes.
bool GzipWriteBuffer::deflate_held(bool last) {
  z_stream& z = state_->z;
  z.next_in = reinterpret_cast<Bytef*>(pbase());
  z.avail_in = static_cast<uInt>(pptr() - pbase());
  char packed[1 << 16];
  int status = Z_OK;
  do {
    z.next_out = reinterpret_cast<Bytef*>(packed);
    z.avail_out = sizeof packed;
    status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
    if (status == Z_STREAM_ERROR) failed_ = true;
    const auto made = static_cast<std::streamsize>(sizeof packed - z.avail_out);
    // A short write by the sink counts as failure, since a gap would corrupt the stream.
    if (!failed_ && made > 0 && sink_.sputn(packed, made) != made) failed_ = true;
  } while (!failed_ && (z.avail_in > 0 || z.avail_out == 0 || (last && status != Z_STREAM_END)));
  setp(held_.data(), held_.data() + held_.size());
  return !failed_;
}

GzipWriteBuffer::int_type GzipWriteBuffer::overflow(int_type c) {
  if (failed_ || finished_ || !deflate_held(false)) return traits_type::eof();
  // With no character to store, the call is just a flush of held_ into zlib, and a value other
  // than eof reports success.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

// Returns the number of characters accepted, which may still sit in held_. A full buffer is
// compressed only when another character arrives.
std::streamsize GzipWriteBuffer::xsputn(const char* data, std::streamsize size) {
  std::streamsize done = 0;
  while (done < size) {
    if (failed_ || finished_) return done;
    const std::streamsize room = epptr() - pptr();
    if (room == 0) {
      if (!deflate_held(false)) return done;
      continue;
    }
    const std::streamsize n = std::min(room, size - done);
    std::memcpy(pptr(), data + done, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    done += n;
  }
  return done;
}

// Calling it again writes nothing and repeats the first result. With no data written, it still
// produces a valid empty gzip member.
bool GzipWriteBuffer::finish() {
  if (!finished_ && !failed_) deflate_held(true);
  finished_ = true;
  return !failed_;
}

#else

bool gzip_available() { return false; }

struct GzipInflater::State {};

// Throwing here means no object ever exists, so the stubs below only satisfy the linker.
GzipInflater::GzipInflater() { throw std::runtime_error(gzip_missing("reads")); }
GzipInflater::~GzipInflater() = default;
void GzipInflater::give(const char*, std::size_t) {}
bool GzipInflater::at_member_end() const { return false; }
std::size_t GzipInflater::take(char*, std::size_t) { return 0; }

struct GzipWriteBuffer::State {};

GzipWriteBuffer::GzipWriteBuffer(std::streambuf& sink) : sink_(sink) {
  throw std::runtime_error(gzip_missing("writes"));
}
GzipWriteBuffer::~GzipWriteBuffer() = default;
bool GzipWriteBuffer::deflate_held(bool) { return false; }
GzipWriteBuffer::int_type GzipWriteBuffer::overflow(int_type) { return traits_type::eof(); }
std::streamsize GzipWriteBuffer::xsputn(const char*, std::streamsize) { return 0; }
bool GzipWriteBuffer::finish() { return false; }

#endif

}  // namespace fringe::experiment
