// The report's pages are drawn from the comparison's runs, which the formats layer reads;
// what they take of it (the points of a convergence curve) they name qualified, formats::.
#pragma once

namespace fringe::formats {}
namespace fringe::report {}
