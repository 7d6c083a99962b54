// What a comparison writes: its table for a person, the result file or the CSV, the
// IOHprofiler or COCO folder and the plot, checked before the runs and put in place all or
// none, each made in one pass over the runs a store holds (comparison_reporters.hpp). Built
// with the comparison's statistics, which the tool always has.
#pragma once

#include <functional>
#include <string>

#include "experiment/algorithm_runs.hpp"
#include "experiment/run_spill.hpp"
#include "formats/layer.hpp"

namespace fringe::formats {

// What a data folder of the comparison (--out's IOHprofiler or COCO folder, --coco,
// --iohprofiler) that already holds files is to it: refused ("is a folder that is not
// empty"), or compared, for a resumed campaign whose every run is in its journal: what the
// comparison writes is compared with what the folder holds, and a folder that holds exactly
// that (the campaign put it in place, then was killed before it ended) is left as it is,
// anything else refused.
enum class HeldFolder { refused, compared };

// Whether any of the comparison's data folders exists and holds something.
bool out_folder_holds_files(const experiment::ExperimentSettings& settings);

// Checks that the comparison's --out (file or IOHprofiler folder) and --plot can be written;
// throws UsageError naming the first that cannot.
void check_comparison_outputs(const experiment::ComparisonRequest& request,
                              HeldFolder held = HeldFolder::refused);

// Writes what a finished comparison writes from the runs of `runs` (every task of `frame`):
// the table, the result file or the CSV (--out or standard output), the IOHprofiler or COCO
// folder and the plot, whole or not at all. `stopped` returns 0, or the exit status of a stop
// asked for meanwhile: it is looked at before each run read for the files and every 10 ms
// while gnuplot draws, and once it says so nothing is put in place, "interrupted; nothing
// written" is printed and its status returned. Standard output, written once the files are
// in place, is written whole. Returns the exit status.
int write_comparison_outputs(const experiment::ExperimentSettings& settings,
                             const experiment::ComparisonFrame& frame,
                             const experiment::RunStore& runs, const experiment::ComparisonEnd& end,
                             const std::string& plot_path, const std::function<int()>& stopped,
                             HeldFolder held = HeldFolder::refused);

}  // namespace fringe::formats
