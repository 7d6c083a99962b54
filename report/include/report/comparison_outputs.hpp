// What a comparison writes: its table for a person, the result file, the IOHprofiler or
// COCO folder and the plot, checked before the runs and put in place all or none. (Built
// with the comparison's statistics; a build without them refuses --algorithm before.)
#pragma once

#include "report/layer.hpp"

#include <functional>
#include <string>

#include "experiment/algorithm_runs.hpp"

namespace fringe::report {

// Checks that the comparison's --out (file or IOHprofiler folder) and --plot can be written;
// throws UsageError naming the first that cannot.
void check_comparison_outputs(const ComparisonRequest& request);

// Writes what a finished comparison writes: the table or result file (--out or standard
// output), the IOHprofiler folder and the plot, whole or not at all. `stopped` returns 0, or
// the exit status of a stop asked for meanwhile (then nothing more is written). Returns the
// exit status.
int write_comparison_outputs(const ExperimentSettings& settings, const ComparisonOutcome& outcome,
                             const std::string& plot_path, const std::function<int()>& stopped);


}  // namespace fringe::report
