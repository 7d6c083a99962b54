// `fringe list`: the catalogue, or with --algorithms the algorithms this build can run
// (list_algorithms_command, cli/compare_command.hpp).
#pragma once

#include <string>

#include "cli/layer.hpp"

namespace fringe::cli {

// Both groups of functions on standard output as a table, CSV or JSON. Returns the exit
// status (kExitFailure when standard output could not be written).
int list_command(const std::string& format);

}  // namespace fringe::cli
