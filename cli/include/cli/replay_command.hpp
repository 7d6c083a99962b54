// `fringe replay`: re-makes one recorded run and compares it with its record bit for bit.
#pragma once

#include "cli/layer.hpp"
#include "cli/requests.hpp"

namespace fringe::cli {

// Re-makes the selected run and compares it with its record. Returns 0 when they agree,
// kExitFailure (the differences on standard error) when not, 128 + the signal when stopped;
// throws UsageError for a file or a choice of run it cannot read.
int replay_command(const ReplayRequest& request);

}  // namespace fringe::cli
