/*
 * Unpacks a tar, gzipped tar or zip archive in memory into a map from member path to contents. The
 * file is read whole, and the ending of its name picks the way: a zip is walked through its
 * central directory, a .tar block by block, and other names are inflated as gzip first and then
 * walked as a tar. Both walks store members through one function that tidies the names and adds up
 * the sizes against kArchiveLimit. A refusal is a std::runtime_error whose text reads on after a
 * file name.
 */
#include "formats/archive.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>

#if FRINGE_HAVE_ZLIB
#include <zlib.h>
#endif

namespace fringe::formats {

namespace {

std::string lower(std::string s) {
  // Taken as unsigned char because tolower is undefined for negative values other than EOF.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error(why); }

// The whole file, at most kArchiveLimit bytes.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) refuse("cannot be read");
  std::string bytes;
  char buffer[1 << 16];
  // The last read is usually short and fails, yet gcount still tells how many bytes came, so the
  // tail is kept too.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    if (bytes.size() + static_cast<std::size_t>(in.gcount()) > kArchiveLimit) {
      refuse("is larger than " + std::to_string(kArchiveLimit >> 20) + " MiB");
    }
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) refuse("cannot be read");
  return bytes;
}

// A path inside an archive as the readers look it up: '/'-separated, no leading "./".
std::string member_name(std::string name) {
  // Backslashes are turned first, so that .\a becomes ./a and then loses its prefix like any
  // other.
  std::replace(name.begin(), name.end(), '\\', '/');
  while (name.rfind("./", 0) == 0) name.erase(0, 2);
  return name;
}

void keep(std::map<std::string, std::string>& files, std::size_t& total, std::string name,
          std::string bytes) {
  // The running total of one archive, shared by its members. It grows before the name is looked
  // at, so bytes of entries that are not stored count as well.
  total += bytes.size();
  if (total > kArchiveLimit) {
    refuse("unpacks to more than " + std::to_string(kArchiveLimit >> 20) + " MiB");
  }
  name = member_name(std::move(name));
  // A name ending in '/' is a folder. When a name comes twice, the later contents replace the
  // earlier.
  if (!name.empty() && name.back() != '/') files[name] = std::move(bytes);
}

#if FRINGE_HAVE_ZLIB
// `packed` inflated: gzip (every member of a multi-member file) with `gzip`, else raw
// deflate; at most `limit` bytes out.
std::string inflated(std::string_view packed, bool gzip, std::size_t limit) {
  z_stream z{};
  // 15 is zlib's largest window; adding 32 makes it detect a gzip or zlib header, and the negative
  // value means raw deflate with no header, as zip members hold it.
  if (inflateInit2(&z, gzip ? 15 + 32 : -15) != Z_OK) refuse("cannot start zlib");
  std::string out;
  char buffer[1 << 16];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  int status = Z_OK;
  while (true) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
    // Tested after each chunk, so the output passes the limit by at most one 64 KiB buffer before
    // it is refused.
    if (out.size() > limit) {
      inflateEnd(&z);
      refuse("unpacks to more than " + std::to_string(limit >> 20) + " MiB");
    }
    if (status == Z_STREAM_END) {
      if (!gzip || z.avail_in == 0) break;
      // The reset leaves next_in and avail_in alone, so inflating goes on with the byte after the
      // finished member.
      inflateReset(&z);  // the next member of the gzip file
      continue;
    }
    // No input left while the output still has room means the stream wants bytes that do not
    // exist. A full output buffer is let through, since zlib may hold more to write.
    if (status != Z_OK || (z.avail_in == 0 && z.avail_out != 0)) {
      inflateEnd(&z);
      refuse("is cut short or corrupt (zlib: " + std::string(z.msg ? z.msg : "no end") + ")");
    }
  }
  inflateEnd(&z);
  return out;
}
#else
std::string inflated(std::string_view, bool, std::size_t) {
  refuse("is compressed, and this build reads no compressed archives (built without zlib: "
         "install zlib1g-dev and rebuild)");
}
#endif

// An octal field of a tar header.
std::uint64_t octal(const char* field, std::size_t size) {
  std::uint64_t v = 0;
  // A NUL or a space ends the number before the field does: the digits 1750 give 512 + 448 + 40 =
  // 1000.
  for (std::size_t i = 0; i < size && field[i] != '\0' && field[i] != ' '; ++i) {
    if (field[i] < '0' || field[i] > '7') refuse("is not a tar archive (a bad size field)");
    v = v * 8 + static_cast<std::uint64_t>(field[i] - '0');
  }
  return v;
}

std::string text_field(const char* field, std::size_t size) {
  // A field that fills its whole width has no closing NUL, so the search is bounded by the size.
  return std::string(field, strnlen(field, size));
}

// The value of "path" in a pax extended header's records ("LEN path=VALUE\n").
std::string pax_path(std::string_view records) {
  std::size_t at = 0;
  while (at < records.size()) {
    const std::size_t space = records.find(' ', at);
    if (space == std::string_view::npos) break;
    const std::size_t length = std::strtoul(std::string(records.substr(at, space - at)).c_str(),
                                            nullptr, 10);
    if (length == 0 || at + length > records.size()) break;
    // LEN counts the whole record, its own digits, the space and the newline included. In "12
    // path=a/b\n" the space is at 2, so 12 - 2 - 2 = 8 characters are taken: path=a/b.
    const std::string_view record = records.substr(space + 1, at + length - space - 2);
    if (record.rfind("path=", 0) == 0) return std::string(record.substr(5));
    at += length;
  }
  // Without a path the caller falls back on the name in the member's own header.
  return {};
}

std::map<std::string, std::string> tar_files(std::string_view tar) {
  std::map<std::string, std::string> files;
  std::size_t total = 0;
  std::size_t at = 0;
  std::string long_name;
  while (at + 512 <= tar.size()) {
    const char* h = tar.data() + at;
    if (std::all_of(h, h + 512, [](char c) { return c == '\0'; })) break;  // the end blocks
    const std::uint64_t size = octal(h + 124, 12);
    const char type = h[156];
    at += 512;
    // The loop condition keeps at within the archive, so this subtraction cannot wrap, while at +
    // size could overflow for a huge size.
    if (size > tar.size() - at) refuse("is cut short (a tar member past its end)");
    const std::string_view data = tar.substr(at, static_cast<std::size_t>(size));
    // Data fills whole 512-byte blocks: a size of 1000 moves on by 1024, and so does 1024. If the
    // last padding is absent, at passes the end and the loop stops.
    at += static_cast<std::size_t>((size + 511) / 512 * 512);
    if (type == 'L') {  // GNU: the next member's long name
      long_name = text_field(data.data(), data.size());
      continue;
    }
    if (type == 'x') {  // pax: the next member's attributes
      long_name = pax_path(data);
      continue;
    }
    if (type == 'g') continue;
    std::string name = long_name;
    // A long name holds for one member only, and is used up even if that member is a link or
    // folder that is not stored.
    long_name.clear();
    if (name.empty()) {
      name = text_field(h, 100);
      // The ustar format splits a long path in two: prefix a/b and name c make a/b/c.
      if (std::memcmp(h + 257, "ustar", 5) == 0 && h[345] != '\0') {
        name = text_field(h + 345, 155) + "/" + name;
      }
    }
    // '0' and NUL mark regular files and '7' contiguous ones, which are read alike; links, folders
    // and devices are passed over.
    if (type == '0' || type == '\0' || type == '7') keep(files, total, name, std::string(data));
  }
  return files;
}

std::uint32_t le32(std::string_view b, std::size_t at) {
  if (at + 4 > b.size()) refuse("is not a zip archive (cut short)");
  // Zip numbers have their lowest byte first: the bytes 50 4b 01 02 read as 0x02014b50.
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t le16(std::string_view b, std::size_t at) {
  if (at + 2 > b.size()) refuse("is not a zip archive (cut short)");
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::map<std::string, std::string> zip_files(std::string_view zip) {
  // The end of the central directory: the last signature within its comment's reach.
  constexpr std::uint32_t kEnd = 0x06054b50, kEntry = 0x02014b50, kLocal = 0x04034b50;
  if (zip.size() < 22) refuse("is not a zip archive (too short)");
  // The end record is 22 bytes plus a comment of at most 65535, so the search starts where a
  // record without comment would be and steps back no further than that.
  std::size_t end = zip.size() - 22;
  const std::size_t lowest = zip.size() > 22 + 65535 ? zip.size() - 22 - 65535 : 0;
  while (le32(zip, end) != kEnd) {
    if (end == lowest) refuse("is not a zip archive (no central directory)");
    --end;
  }
  const std::size_t entries = le16(zip, end + 10);
  std::size_t at = le32(zip, end + 16);
  std::map<std::string, std::string> files;
  std::size_t total = 0;
  for (std::size_t i = 0; i < entries; ++i) {
    if (le32(zip, at) != kEntry) refuse("is corrupt (a bad central directory entry)");
    const std::uint16_t method = le16(zip, at + 10);
    const std::uint32_t packed = le32(zip, at + 20);
    const std::uint32_t size = le32(zip, at + 24);
    const std::uint16_t name_length = le16(zip, at + 28);
    const std::size_t skip = std::size_t{le16(zip, at + 30)} + le16(zip, at + 32);
    const std::uint32_t local = le32(zip, at + 42);
    if (at + 46 + name_length > zip.size()) refuse("is cut short");
    const std::string name(zip.substr(at + 46, name_length));
    // Moved past the name, extra field and comment before any continue below, so that at is
    // already at the next entry.
    at += 46 + name_length + skip;
    // A field of all ones says that the real value is in a zip64 extra field.
    if (packed == 0xffffffffu || size == 0xffffffffu || local == 0xffffffffu) {
      refuse("is a zip64 archive, which fringe does not read: unpack it and give the folder");
    }
    if (le32(zip, local) != kLocal) refuse("is corrupt (a bad local header for " + name + ")");
    // The local header has its own name and extra lengths, and its extra field may differ from the
    // central one, so the start of the data is worked out from these.
    const std::size_t data = local + 30 + le16(zip, local + 26) + le16(zip, local + 28);
    if (data > zip.size() || packed > zip.size() - data) refuse("is cut short (" + name + ")");
    const std::string_view bytes = zip.substr(data, packed);
    if (!name.empty() && name.back() == '/') continue;  // a folder
    if (method == 0) {
      keep(files, total, name, std::string(bytes));
    } else if (method == 8) {
      // keep has held total to the limit, so what is left cannot wrap; members share one
      // allowance.
      std::string out = inflated(bytes, false, kArchiveLimit - total);
      if (out.size() != size) refuse("is corrupt (" + name + " unpacks to another size)");
      keep(files, total, name, std::move(out));
    } else {
      refuse("stores " + name + " by compression method " + std::to_string(method) +
             "; fringe reads stored and deflated members");
    }
  }
  return files;
}

}  // namespace

bool is_archive_name(const std::string& path) {
  const std::string name = lower(path);
  return ends_with(name, ".tgz") || ends_with(name, ".tar.gz") || ends_with(name, ".tar") ||
         ends_with(name, ".zip");
}

std::map<std::string, std::string> read_archive(const std::string& path) {
  const std::string name = lower(path);
  const std::string bytes = file_bytes(path);
  if (ends_with(name, ".zip")) return zip_files(bytes);
  if (ends_with(name, ".tar")) return tar_files(bytes);
  return tar_files(inflated(bytes, true, kArchiveLimit));
}

}  // namespace fringe::formats
