// The ladder of errors a comparison measures its runtimes at (`--targets`).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fringe::experiment {

// The default ladder: errors 10^2, 10^1.8, ..., 10^-8 (51 values, as COCO's), largest first.
std::vector<double> default_target_ladder();

// The ladder of a comparison given no --targets: the default's errors down to `finest` (its
// --tol, where every run stops: a finer target would count the runs that jumped past it in
// their last step), or `finest` alone when it is above them all.
std::vector<double> default_target_ladder(double finest);

// A ladder from text: finite non-negative numbers separated by commas (spaces allowed),
// returned largest first without repeats. Throws std::invalid_argument with one line
// ("--targets: 'abc' is not a finite number") otherwise, or when the list is empty.
std::vector<double> parse_target_ladder(std::string_view text);

// A ladder as a message names it: its errors in the fewest digits that read back, joined by
// commas as --targets takes them ("0.1,1e-8"); the default by name, "COCO's 51 (1e2 ...
// 1e-8)".
std::string ladder_text(const std::vector<double>& ladder);

}  // namespace fringe::experiment
