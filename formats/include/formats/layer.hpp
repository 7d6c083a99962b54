// The formats layer writes and reads back what the experiment layer makes: the experiment's
// names (settings, plans, records, outcomes) are its vocabulary.
#pragma once

namespace fringe::experiment {}

namespace fringe::formats {
using namespace fringe::experiment;
}  // namespace fringe::formats
