// What a command makes beside an output before putting it in place (the temporary file of a
// file, the staging folder of a folder), and how a stop ends the making of an output.
//
// A staging name says whose it is:
//
//   .<name>.fringe-<pid>@<host>+XXXXXX[suffix]
//
// <name> is the output's last part (its head and "~" with 16 hex digits of a hash of it,
// where the whole would pass the folder's limit on a name), <pid> the process that made it,
// <host> this machine's name (letters, digits, '.', '-' and '_'; anything else written '_'),
// XXXXXX what mkstemps or mkdtemp chose. The next write of the same output removes the
// staging names of that output whose process no longer runs on this host. It leaves alone
// the names of a process still running, those of another host (a file system the nodes of a
// cluster share: a pid says nothing there), those of another output and names of any other
// form (an earlier version's, which told no host).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

#include "formats/layer.hpp"

namespace fringe::formats {

// Thrown out of the making of an output (reading its input, working it out, writing it) that
// saw a stop asked for (an interrupt): what was made is dropped, nothing is put in place. Not
// a std::exception, so that no handler of failures takes it for one.
struct OutputStopped {};

// Polled between pieces of an output's work: true once a stop is asked for.
using StopCheck = std::function<bool()>;

// Throws OutputStopped if `stop` is set and says so.
inline void check_stop(const StopCheck& stop) {
  if (stop && stop()) throw OutputStopped{};
}

// This process's part of a staging name: "<pid>@<host>".
std::string staging_owner();

// The staging name for the output `target` in its folder (".<name>.fringe-<pid>@<host>+"
// then "XXXXXX" for mkstemps or mkdtemp), `suffix_size` the length of what will follow.
std::string staging_pattern(const std::string& target, std::size_t suffix_size = 0);

// Removes every staging name of `target` (a file, or a folder with everything in it) that a
// process of this host left and that no longer runs. Returns how many were removed.
int remove_stale_staging(const std::string& target);

// Makes the staging folder of the folder `target` beside it, with the mode a new folder gets
// (0777 less the umask, where mkdtemp gives 0700). Returns its path; throws
// std::runtime_error with the system's reason.
std::string make_staging_folder(const std::string& target);

// The staging folder of the folder `target`, for a writer that renames it into place: the
// stale staging of `target` removed (above), the folder made beside it, and registered for a
// second interrupt to remove (experiment/interrupt.hpp). Removed with everything in it when
// destroyed, unless placed().
class StagingFolder {
 public:
  // Throws std::runtime_error with the system's reason when it cannot be made.
  explicit StagingFolder(const std::string& target);
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  ~StagingFolder();

  const std::string& path() const { return path_; }
  // It was renamed into place: nothing is left to remove.
  void placed();

 private:
  std::string path_;
  int slot_ = -1;
  bool placed_ = false;
};

// The process's umask, read without changing it where /proc tells it.
mode_t process_umask();

// What writing `path` replaces: `path` without trailing slashes, or where the symbolic links
// at its last part lead (followed one after another, as the kernel does: a relative link from
// the folder it is in). Throws std::runtime_error for a link that cannot be read or more than
// 40 of them.
std::string followed_links(const std::string& path);

}  // namespace fringe::formats
