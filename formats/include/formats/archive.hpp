// The files of an archive as COCO's data archive serves them (.tgz, .tar.gz, .tar, .zip),
// read whole into memory, bounded.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "formats/layer.hpp"

namespace fringe::formats {

// What an archive may hold once unpacked: more is refused (a data set of one algorithm on
// the whole bbob suite is a few hundred MB at most).
inline constexpr std::size_t kArchiveLimit = std::size_t{4} << 30;

// True when `path`'s name ends as an archive does (.tgz, .tar.gz, .tar, .zip; any case).
bool is_archive_name(const std::string& path);

// The regular files of the archive at `path`, by their path inside it ('/'-separated, any
// leading "./" dropped), with their bytes. Throws std::runtime_error with one line: not
// readable, not an archive of its kind, cut short or corrupt, an entry stored by a method
// other than deflate or none, more than kArchiveLimit bytes unpacked, or (in a build
// without zlib) a compressed archive.
std::map<std::string, std::string> read_archive(const std::string& path);

}  // namespace fringe::formats
