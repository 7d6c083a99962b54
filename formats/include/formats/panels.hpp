// The panels of a convergence plot, one per objective of a report.
#pragma once

#include <vector>

#include "formats/layer.hpp"
#include "formats/output.hpp"
#include "formats/plot.hpp"

namespace fringe::formats {

// Per objective: the title "NAME (usual name)" (with ": median and inter-quartile range of
// N runs" when there is one objective), the checkpoints and the error band over the runs.
// Needs a report whose plans have checkpoints. Owned by the caller.
std::vector<PlotPanel> plot_panels(const Report& report);

}  // namespace fringe::formats
