/*
 * Formats a snapshot of running work as one status line and redraws it in place on a stream,
 * remembering whether a line is showing so that clearing is skipped when nothing was drawn.
 */
#include "cli/progress.hpp"

#include <algorithm>
#include <cstdio>

#include "cli/layer.hpp"
#include "experiment/number_format.hpp"

namespace fringe::cli {

using namespace fringe::experiment;
using namespace fringe::formats;

namespace {

std::string seconds(double s) {
  return fixed_text(s, 1) + " s";
}

}  // namespace

std::string progress_line(const ProgressState& state) {
  std::string line = "fringe: " + std::to_string(state.runs_done) + "/" +
                     std::to_string(state.runs_total) + " runs, " + seconds(state.elapsed) +
                     " elapsed";
  if (const std::optional<double> left = seconds_left(state)) {
    line += ", about " + seconds(*left) + " left";
  }
  return line;
}

void ProgressDisplay::operator()(const ProgressState& state) {
  if (!shown_) return;
  // No newline is written, so the flush makes the text appear; erasing first keeps a shorter line
  // from leaving the old one's tail.
  out_ << "\r\033[2K" << progress_line(state) << std::flush;
  drawn_ = true;
}

void ProgressDisplay::finish() {
  if (drawn_) out_ << "\r\033[2K" << std::flush;
  drawn_ = false;
}

}  // namespace fringe::cli
