// The report's pages are drawn from the comparison's runs, read by the formats layer.
#pragma once

namespace fringe::formats {}

namespace fringe::report {
using namespace fringe::formats;
}  // namespace fringe::report
