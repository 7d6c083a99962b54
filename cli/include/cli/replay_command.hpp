// `fringe replay`: re-makes one recorded run and compares it with its record bit for bit.
#pragma once

#include <string>

#include "cli/layer.hpp"

namespace fringe::cli {

struct ReplayRequest {
  std::string file;       // a CSV or JSON output of run or campaign
  std::string run;        // the run index as typed; checked against the file
  std::string objective;  // empty: the file's only one
  std::string dim;        // n and instance as typed, to choose among several; empty: any
  std::string instance;
};

// Re-makes the selected run and compares it with its record. Returns 0 when they agree,
// kExitFailure (the differences on standard error) when not, 128 + the signal when stopped;
// throws UsageError for a file or a choice of run it cannot read.
int replay_command(const ReplayRequest& request);

}  // namespace fringe::cli
