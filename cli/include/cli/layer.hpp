// The program is written in the words of the layers it is built on: the experiment's
// settings, plans and records, and the report's writers and readers.
#pragma once

namespace fringe::experiment {}
namespace fringe::report {}

namespace fringe::cli {
using namespace fringe::experiment;
using namespace fringe::report;
}  // namespace fringe::cli
