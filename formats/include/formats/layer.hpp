// The formats layer writes and reads back what the experiment layer makes: the experiment's
// names (settings, plans, records, outcomes) are its vocabulary. Its headers name them
// qualified (experiment::ExperimentSettings); a source file may bring them in within its own
// namespace.
#pragma once

namespace fringe::experiment {}
namespace fringe::formats {}
