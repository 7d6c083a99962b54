// What the command line asks of replay, merge, compare and report: plain values the parser
// fills (cli/options.hpp) and each command's file acts on. Run and campaign are asked
// through ExperimentSettings (experiment/settings.hpp).
#pragma once

#include <fringe/algorithms.hpp>
#include <memory>
#include <string>
#include <vector>

#include "cli/layer.hpp"

namespace fringe::cli {

// What `fringe replay` was asked.
struct ReplayRequest {
  std::string file;       // a CSV or JSON output of run or campaign
  std::string run;        // the run index as typed; checked against the file
  std::string objective;  // empty: the file's only one
  std::string dim;        // n and instance as typed, to choose among several; empty: any
  std::string instance;
};

// What `fringe merge` was asked.
struct MergeRequest {
  std::vector<std::string> files;
  std::string out;
  std::string format;  // text, csv or json; empty: by the extension of `out`
  std::string coco, iohprofiler;  // folders beside `out` for a comparison's shards; empty: none
  // The program's own algorithms, which the shards' campaign may name.
  std::shared_ptr<const AlgorithmRegistry> registry;
};

// What `fringe compare` was asked.
struct CompareRequest {
  std::vector<std::string> files;  // result files of run/campaign --algorithm (JSON)
  std::string plot;                // FILE.svg or FILE.png; empty: none
  std::string ranksum = "fringe";  // fringe, or cocopp: the tests' p as cocopp's
  std::vector<std::string> reference;  // data sets whose best is the reference line; empty: none
};

// What `fringe report` was asked.
struct ReportRequest {
  std::vector<std::string> files;  // result files (JSON)
  std::string out;                 // the report's folder: new, or a previous report
  std::vector<std::string> reference;  // data sets whose best is the reference line; empty: none
};

}  // namespace fringe::cli
