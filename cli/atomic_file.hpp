// Output files that appear whole or not at all: written to a temporary file in the same
// folder, then renamed over the destination.
#pragma once

#include <fstream>
#include <string>

namespace fringe::cli {

class AtomicFile {
 public:
  // Throws std::runtime_error (the reason, e.g. "is a directory" or the system's message)
  // unless a file can be written at `path`: it is not a directory, and its folder accepts a
  // new file (one is made and removed at once). Leaves nothing behind.
  static void check_writable(const std::string& path);

  // Makes the temporary file "<folder>/.<name>.tmp-XXXXXX<suffix>" next to `path`;
  // `suffix` (e.g. ".svg") lets a program that goes by the extension write it. With
  // `open_stream`, stream() writes to it; otherwise only another program does (by
  // temporary_path()). Throws std::runtime_error when the file cannot be made.
  explicit AtomicFile(std::string path, const std::string& suffix = "", bool open_stream = true);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Removes the temporary file unless commit() succeeded.
  ~AtomicFile();

  std::ostream& stream() { return out_; }
  // Starts with the folder ("./" for the current one), never with a bare name.
  const std::string& temporary_path() const { return temporary_; }
  const std::string& path() const { return path_; }

  // Flushes and closes the stream, then renames the temporary file to the destination.
  // Throws std::runtime_error if writing or renaming failed (the temporary is removed).
  void commit();

 private:
  std::string path_;
  std::string temporary_;
  std::ofstream out_;
  bool committed_ = false;
};

}  // namespace fringe::cli
