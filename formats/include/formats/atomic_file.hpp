// Output files that appear whole or not at all: written to a temporary file in the same
// folder, then renamed over the destination. A destination that is a FIFO or a character
// device (a pipe, a terminal, /dev/stdout, /dev/null) is written in place instead; a
// symbolic link is followed, its target replaced and the link kept.
//
// Temporaries have staging names (formats/staging.hpp: ".<name>.fringe-<pid>@<host>+XXXXXX
// [suffix]"), so one left by a killed process can be recognised; the next AtomicFile for the
// same destination removes those whose process is gone.
//
// A destination whose name ends in ".gz" is written gzip-compressed (experiment/gzip.hpp):
// stream() takes the text, the file holds it compressed, whole once committed.
#pragma once

#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "formats/layer.hpp"

namespace fringe::experiment {
class GzipWriteBuffer;
}

namespace fringe::formats {

class AtomicFile {
 public:
  // Throws std::runtime_error (the reason, e.g. "is a directory" or the system's message)
  // unless a file can be written at `path`: a regular file or a new name in a folder that
  // accepts a new file (one is made and removed at once), or a FIFO or character device;
  // a name ending in ".gz" only in a build that writes gzip. Leaves nothing behind.
  static void check_writable(const std::string& path);

  // True when `a` and `b` name the same file (after following links), existing or not.
  static bool same_file(const std::string& a, const std::string& b);

  // Prepares writing `path`: makes the temporary next to it (its name ending in `suffix`,
  // e.g. ".svg", so a program that goes by the extension can write it), or opens `path` in
  // place (see above). With `open_stream`, stream() writes to it (compressed for a ".gz"
  // name); otherwise only another program does (by temporary_path()), and nothing is
  // compressed. Throws std::runtime_error when it cannot.
  explicit AtomicFile(std::string path, const std::string& suffix = "", bool open_stream = true);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Removes the temporary file unless commit() succeeded.
  ~AtomicFile();

  std::ostream& stream() { return packed_ ? *packed_ : out_; }
  // Where the content goes before commit: the temporary (starting with its folder, "./" for
  // the current one), or the destination itself when written in place.
  const std::string& temporary_path() const { return temporary_; }
  const std::string& path() const { return path_; }
  bool in_place() const { return in_place_; }

  // Flushes and closes the stream, so that every error of writing (a full disk) shows here
  // and not in a later commit(); nothing is renamed yet. Several files that go together are
  // all finished before any is committed. Throws std::runtime_error if writing failed.
  void finish();

  // Finishes (above), then renames the temporary file to the destination. Throws
  // std::runtime_error if writing or renaming failed (the temporary is removed).
  void commit();

 private:
  // For a ".gz" name, puts the compressing stream over out_.
  void pack();

  std::string path_;    // as given
  std::string target_;  // what is replaced: path_, or the file a link points to
  std::string temporary_;
  std::ofstream out_;
  std::unique_ptr<experiment::GzipWriteBuffer> packer_;  // for a ".gz" name: into out_
  std::unique_ptr<std::ostream> packed_;                 // over packer_
  bool in_place_ = false;
  bool committed_ = false;
  int slot_ = -1;  // in the interrupt registry
};

}  // namespace fringe::formats
