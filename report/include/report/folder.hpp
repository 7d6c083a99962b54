// A report's folder, written whole or not at all: every file goes into a staging folder
// beside the destination (".NAME.fringe-report-XXXXXX"), which commit() renames into place.
// A previous report there is swapped out in one step (renameat2 RENAME_EXCHANGE) and then
// removed, so the destination always holds one whole report. A report is known by the
// file kMarkerName at its top.
#pragma once

#include <stdexcept>
#include <string>

#include "report/layer.hpp"

namespace fringe::report {

inline constexpr const char* kMarkerName = ".fringe-report";

// The destination cannot take a report (bad usage: nothing was written).
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws Refused (one line) unless `destination` is a new name in a writable folder or a
// previous report's folder.
void check_destination(const std::string& destination);

class StagedFolder {
 public:
  // Checks the destination (above) and makes the staging folder. Throws Refused, or
  // std::runtime_error when the staging folder cannot be made.
  explicit StagedFolder(std::string destination);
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

  const std::string& staging() const { return staging_; }

 private:
  std::string destination_;
  std::string staging_;
  bool committed_ = false;
};

}  // namespace fringe::report
