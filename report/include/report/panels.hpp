// The panels of a convergence plot, one per objective of a report.
#pragma once

#include <vector>

#include "report/layer.hpp"
#include "report/output.hpp"
#include "report/plot.hpp"

namespace fringe::report {

// Per objective: the title "NAME (usual name)" (with ": median and inter-quartile range of
// N runs" when there is one objective), the checkpoints and the error band over the runs.
// Needs a report whose plans have checkpoints. Owned by the caller.
std::vector<PlotPanel> plot_panels(const Report& report);

}  // namespace fringe::report
