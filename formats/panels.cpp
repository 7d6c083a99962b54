/*
 * Builds one plot panel per plan of a report, pairing the plan's checkpoints with the quartiles
 * and median that convergence_band() computes from the records at the same index.
 */
#include "formats/panels.hpp"

#include "experiment/statistics.hpp"
#include "formats/layer.hpp"

namespace fringe::formats {

using namespace fringe::experiment;

std::vector<PlotPanel> plot_panels(const Report& report) {
  std::vector<PlotPanel> panels;
  for (std::size_t o = 0; o < report.plans.size(); ++o) {
    const ObjectivePlan& plan = report.plans[o];
    const Problem& p = *plan.problem;
    const ConvergenceBand band =
        convergence_band(report.outcome.records[o], plan.checkpoints, p.minimum());
    std::string title = std::string(p.name()) + " (" + std::string(p.row().known_as) + ")";
    // A function of fixed size at instance 0 has nothing to tell apart here, so its title leaves
    // both out.
    if (p.row().scalable || p.instance() != 0) {
      title += ", n " + std::to_string(p.n()) + ", instance " + std::to_string(p.instance());
    }
    // With several panels this explanation would be repeated in each title, so it is given for a
    // single one.
    if (report.plans.size() == 1) {
      title +=
          ": median and inter-quartile range of " + std::to_string(report.settings.runs) + " runs";
    }
    panels.push_back({title, plan.checkpoints, band.q1, band.median, band.q3});
  }
  return panels;
}

}  // namespace fringe::formats
