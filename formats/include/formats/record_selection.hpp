// Which recorded run `fringe replay` re-makes.
#pragma once

#include <string>

#include "formats/layer.hpp"
#include "formats/replay.hpp"

namespace fringe::formats {

// The run `run_text` (a decimal index) of the objective `objective_name` in `experiment`,
// read from `file`; with an empty name, the file's only objective. Where the file holds the
// name at several n or instances, `dim_text` and `instance_text` (decimal, empty: any)
// choose among them. Throws UsageError naming --run, --objective, --dim, --instance or the
// file: an index that is not a whole number or that the file does not hold, a name not
// recorded, or several objectives left and nothing to choose one. Points into `experiment`.
struct SelectedRun {
  const RecordedObjective* objective = nullptr;
  const RecordedRun* run = nullptr;
};
SelectedRun select_recorded_run(const RecordedExperiment& experiment, const std::string& file,
                                const std::string& objective_name, const std::string& run_text,
                                const std::string& dim_text = {},
                                const std::string& instance_text = {});

}  // namespace fringe::formats
