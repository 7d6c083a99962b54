/*
 * Picks one objective and one run out of a loaded experiment, going through bad() when the request
 * matches nothing. The result points into `experiment`, which must outlive it.
 */
#include "cli/record_selection.hpp"

#include <limits>

#include "cli/numbers.hpp"
#include "cli/usage.hpp"

namespace fringe::cli {

SelectedRun select_recorded_run(const RecordedExperiment& experiment, const std::string& file,
                                const std::string& objective_name, const std::string& run_text) {
  // Capped at the largest int, the type the loaders read run indices as.
  const std::optional<long long> k = parse_whole(run_text, 0, std::numeric_limits<int>::max());
  if (!k) bad("--run", run_text, "expected a run index, a whole number from 0");
  SelectedRun selected;
  if (!objective_name.empty()) {
    for (const RecordedObjective& r : experiment.objectives) {
      if (r.name == objective_name) selected.objective = &r;
    }
    if (selected.objective == nullptr) {
      bad("--objective", objective_name, "not recorded in " + file);
    }
  } else if (experiment.objectives.size() == 1) {
    selected.objective = &experiment.objectives.front();
  } else {
    // Reached with no name given and zero or several objectives. Control must not come back from
    // bad(): the loop below dereferences `selected.objective`.
    bad("replay", file,
        "holds " + std::to_string(experiment.objectives.size()) +
            " objectives; name one with --objective");
  }
  for (const RecordedRun& r : selected.objective->runs) {
    if (r.run == *k) selected.run = &r;
  }
  if (selected.run == nullptr) {
    bad("--run", run_text,
        "no such run of " + selected.objective->name + " in " + file + " (it holds " +
            std::to_string(selected.objective->runs.size()) + ")");
  }
  return selected;
}

}  // namespace fringe::cli
