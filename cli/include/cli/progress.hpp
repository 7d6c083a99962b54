// The progress display: one line on standard error, rewritten in place, shown only on a
// terminal.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "cli/layer.hpp"
#include "experiment/experiment.hpp"
#include "experiment/work_meter.hpp"

namespace fringe::cli {

// "fringe: 12/30 runs, 1.5 s elapsed, about 2.1 s left", time left by seconds_left.
std::string progress_line(const experiment::ProgressState& state);

// Draws progress_line on `out` (a terminal) when `shown`; clears it when done or destroyed.
class ProgressDisplay {
 public:
  ProgressDisplay(std::ostream& out, bool shown) : out_(out), shown_(shown) {}
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;
  ~ProgressDisplay() { finish(); }

  void operator()(const experiment::ProgressState& state);
  // Clears the line, so what follows starts on a clean one.
  void finish();

 private:
  std::ostream& out_;
  bool shown_;
  bool drawn_ = false;
};

}  // namespace fringe::cli
