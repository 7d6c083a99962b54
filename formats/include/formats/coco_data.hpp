// COCO's bbob data, the folder COCO's "bbob" observer writes and its post-processing (cocopp)
// and IOHanalyzer read, made from the runs' records:
//
//   DIR/<algorithm>/bbobexp_f<F>.info                    an entry per dimension
//   DIR/<algorithm>/data_f<F>/bbobexp_f<F>_DIM<D>.dat    lines when a target is reached
//   DIR/<algorithm>/data_f<F>/bbobexp_f<F>_DIM<D>.tdat   lines at fixed evaluation counts
//   DIR/<algorithm>/data_f<F>/bbobexp_f<F>_DIM<D>.rdat   (restarts: headers only)
//   DIR/<algorithm>/data_f<F>/bbobexp_f<F>_DIM<D>.mdat   (recommendations: headers only)
//
// F is the bbob function number (1..24), instances are COCO's, and every value is relative to
// the problem's known minimum (COCO's best value). See coco_data.cpp for the rules followed.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "compare/statistics.hpp"
#include "formats/iohprofiler.hpp"
#include "formats/layer.hpp"

namespace fringe::formats {

using compare::RunEntry;

// What the .info headers give as `coco_version`: the program that wrote the files, fringe
// and its version ("fringe-0.1.0"), for COCO did not write them. cocopp reads the value as a
// quoted string and keeps it as text; the files follow the data format of COCO 2.8's bbob
// logger, which `data_format = 'bbob-new2'` names.
std::string coco_version_label();

// The COCO files of runs handed over one at a time (their instance fields COCO's instance
// numbers, their functions named bbob_f1 .. bbob_f24), each run's lines written as it comes:
// algorithms, functions and dimensions in order of first appearance, runs in the order
// given. What waits for finish(): the .info files' entries, a few dozen bytes a run.
class CocoWriter {
 public:
  explicit CocoWriter(DataFolder& folder) : folder_(folder) {}
  // Throws std::invalid_argument naming a run whose function is not a bbob function.
  void add(const RunEntry& run);
  // Writes the .info files.
  void finish();

 private:
  struct Entry {
    int function;
    int dim;
    std::string algorithm;
    std::string info;  // its three lines, without the line break that separates entries
  };
  DataFolder& folder_;
  std::vector<std::string> algorithms_;
  std::vector<Entry> entries_;
};

// The files for `runs` as CocoWriter writes them, sorted by path. Throws as CocoWriter::add.
std::vector<DataFile> coco_files(std::span<const RunEntry> runs);

}  // namespace fringe::formats
