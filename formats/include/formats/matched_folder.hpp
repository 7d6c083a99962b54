// A data folder compared with one already on disk instead of written: what a resumed
// campaign uses to tell whether its --out folder, put in place before the campaign was
// killed, holds exactly what it writes.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "formats/iohprofiler.hpp"
#include "formats/layer.hpp"

namespace fringe::formats {

// Compares every text a writer appends with the bytes at the same place of the same file
// under `dir`, reading each file once, front to back, as the writer goes; writes nothing.
// matches(), once the writer is done, says whether `dir` holds exactly the files written:
// the same paths with the same bytes, no other file, link or empty folder. A file that
// cannot be read counts as differing.
class MatchedFolder : public DataFolder {
 public:
  explicit MatchedFolder(std::string dir);
  void append(const std::string& path, std::string_view text) override;
  // Whether `dir` holds exactly the files appended so far (walks `dir` for others).
  bool matches() const;

 private:
  struct File {
    std::ifstream in;          // open while the writer appends to it (a few at a time)
    std::uintmax_t bytes = 0;  // compared so far
  };
  std::string dir_;
  std::map<std::string, File> files_;
  std::set<std::string> open_;  // the paths whose stream is open
  bool differs_ = false;
};

}  // namespace fringe::formats
