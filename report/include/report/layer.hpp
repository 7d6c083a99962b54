// The report layer writes and reads back what the experiment layer makes: the experiment's
// names (settings, plans, records, outcomes) are its vocabulary.
#pragma once

namespace fringe::experiment {}

namespace fringe::report {
using namespace fringe::experiment;
}  // namespace fringe::report
