// What `fringe --version` prints: the program, its version and the optional parts this
// build has.
#pragma once

#include <string>

#include "cli/layer.hpp"

namespace fringe::cli {

// Several lines, the last without its '\n': "fringe VERSION", then one line per optional part
// (pagmo2's algorithms, the comparison statistics with Boost.Math, MPI ranks), each saying
// whether this build has it and, where not, which Debian package brings it.
std::string version_text();

}  // namespace fringe::cli
