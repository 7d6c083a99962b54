// A report's folder, written whole or not at all: every file goes into a staging folder
// beside the destination (formats/staging.hpp: ".NAME.fringe-<pid>@<host>+XXXXXX"), which
// commit() renames into place. A previous report there is swapped out in one step
// (renameat2 RENAME_EXCHANGE) and then removed, so the destination always holds one whole
// report. A destination that is a symbolic link is followed: the folder it leads to is
// written or replaced, the link kept. A report is known by the file kMarkerName at its top.
// Folders and files get the modes the umask leaves of 0777 and 0666.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "formats/staging.hpp"
#include "report/layer.hpp"

namespace fringe::report {

inline constexpr const char* kMarkerName = ".fringe-report";

// The destination cannot take a report (bad usage: nothing was written).
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws Refused (one line) unless `destination`, or where its links lead, is a new name in
// a writable folder or a previous report's folder.
void check_destination(const std::string& destination);

class StagedFolder {
 public:
  // Checks the destination (above), removes what processes that are gone staged for it and
  // makes the staging folder. Throws Refused, or std::runtime_error when the staging folder
  // cannot be made. write() and commit() throw formats::OutputStopped once `stop` says so.
  explicit StagedFolder(std::string destination, formats::StopCheck stop = {});
  StagedFolder(const StagedFolder&) = delete;
  StagedFolder& operator=(const StagedFolder&) = delete;
  // Removes the staging folder unless commit() succeeded.
  ~StagedFolder();

  // Writes `content` to `relative` (e.g. "fig/ecdf-n10.svg", folders made as needed).
  // Throws std::runtime_error with the path and the system's reason (a full disk).
  void write(const std::string& relative, const std::string& content);

  // Writes the marker, then puts the staging folder in the destination's place. Throws
  // Refused if the destination became something other than a report meanwhile, or
  // std::runtime_error; either way the staging folder is removed and the destination is
  // as it was.
  void commit();

  const std::string& staging() const;

 private:
  std::string destination_;  // as given
  std::string target_;       // the folder written or replaced: where its links lead
  formats::StopCheck stop_;
  std::optional<formats::StagingFolder> staging_;
};

}  // namespace fringe::report
