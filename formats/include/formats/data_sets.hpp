// Runs that other tools wrote, read for compare and report beside fringe's result files: a
// COCO data set (the folder COCO's bbob observer fills, with its .info index and .dat and
// .tdat files, as the field's data archive serves them) or IOHprofiler data (IOHexperimenter's
// .info or JSON index and .dat files), given as a folder, an index file or an archive.
#pragma once

#include <string>
#include <vector>

#include "compare/statistics.hpp"
#include "formats/layer.hpp"

namespace fringe::formats {

// Every run a data set holds that fringe can use, and what it left out.
struct DataSet {
  std::string path;                     // as given
  std::string format;                   // "COCO" or "IOHprofiler" (both: "COCO and IOHprofiler")
  std::vector<std::string> algorithms;  // their algId, in the order first read
  // Each run as the statistics see it: function bbob_fK (or a function of fringe's own, in
  // fringe's IOHprofiler data), its n and instance, errors on the scale the data hold
  // (known_minimum 0 for COCO's f - f_opt), its improvements, its evaluations; budget 0
  // (each run's own length).
  std::vector<compare::RunEntry> runs;
  // One line for each thing that could not be used and was left out, naming what it was
  // (algorithm, function, n, instance) and why.
  std::vector<std::string> left_out;
};

// True when `path` names data rather than a result file: a folder, an archive (.tgz,
// .tar.gz, .tar, .zip), a .info index, or an IOHprofiler JSON index (IOHprofiler_*.json).
bool is_data_set_path(const std::string& path);

// Reads the data set at `path`: every .info (and IOHprofiler .json) index below a folder or
// inside an archive, or the one index given. Throws std::runtime_error with one line when
// the path cannot be read or holds no index of either format, or no run fringe can use.
DataSet read_data_set(const std::string& path);

}  // namespace fringe::formats
