#include "cli/progress.hpp"
#include "cli/number_format.hpp"

#include <cstdio>

namespace fringe::cli {

namespace {

std::string seconds(double s) {
  return fixed_text(s, 1) + " s";
}

}  // namespace

std::string progress_line(const ProgressState& state) {
  std::string line = "fringe: " + std::to_string(state.runs_done) + "/" +
                     std::to_string(state.runs_total) + " runs, " + seconds(state.elapsed) +
                     " elapsed";
  const auto done = static_cast<double>(state.evaluations_done);
  const auto planned = static_cast<double>(state.evaluations_planned);
  if (done > 0 && done < planned && state.runs_done < state.runs_total) {
    line += ", about " + seconds(state.elapsed / done * (planned - done)) + " left";
  }
  return line;
}

void ProgressDisplay::operator()(const ProgressState& state) {
  if (!shown_) return;
  out_ << "\r\033[2K" << progress_line(state) << std::flush;
  drawn_ = true;
}

void ProgressDisplay::finish() {
  if (drawn_) out_ << "\r\033[2K" << std::flush;
  drawn_ = false;
}

}  // namespace fringe::cli
