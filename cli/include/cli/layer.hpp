// The program is written in the words of the layers it is built on: the experiment's
// settings, plans and records, the formats' writers and readers, and the report's pages.
// Its headers name them qualified (experiment::ExperimentSettings); a source file may bring
// them in within its own namespace.
#pragma once

namespace fringe::experiment {}
namespace fringe::formats {}
namespace fringe::report {}
