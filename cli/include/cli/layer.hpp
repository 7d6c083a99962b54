// The program is written in the words of the layers it is built on: the experiment's
// settings, plans and records, the formats' writers and readers, and the report's pages.
#pragma once

namespace fringe::experiment {}
namespace fringe::formats {}
namespace fringe::report {}

namespace fringe::cli {
using namespace fringe::experiment;
using namespace fringe::formats;
using namespace fringe::report;
}  // namespace fringe::cli
