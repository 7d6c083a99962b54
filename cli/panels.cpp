/*
 * Turns each objective of a finished report into one plot panel, pairing plan and record by index,
 * so both lists must run in the same order.
 */
#include "cli/panels.hpp"

#include "cli/statistics.hpp"

namespace fringe::cli {

std::vector<PlotPanel> plot_panels(const Report& report) {
  std::vector<PlotPanel> panels;
  for (std::size_t o = 0; o < report.plans.size(); ++o) {
    const ObjectivePlan& plan = report.plans[o];
    const ConvergenceBand band = convergence_band(report.outcome.records[o], plan.entry->minimum);
    std::string title =
        std::string(plan.entry->name) + " (" + std::string(plan.entry->known_as) + ")";
    if (report.plans.size() == 1) {
      title +=
          ": median and inter-quartile range of " + std::to_string(report.settings.runs) + " runs";
    }
    // Aggregate order matters: q1, median and q3 share a type, so swapping them would still
    // compile.
    panels.push_back({title, plan.checkpoints, band.q1, band.median, band.q3});
  }
  return panels;
}

}  // namespace fringe::cli
