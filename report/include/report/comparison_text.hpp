// The comparison for a person: its table and the gnuplot script of its figures, from the
// runs of result files or of a comparison just made.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "compare/statistics.hpp"
#include "report/layer.hpp"
#include "report/result_files.hpp"

namespace fringe::report {

// The table at the success error `tol` under `heading`, then the fixed-budget view and the
// solved fractions over `ladder`.
std::string comparison_text(const std::string& heading, std::span<const compare::RunEntry> runs,
                            double tol, std::span<const double> ladder);

// `names` joined by ", ".
std::string joined(const std::vector<std::string>& names);

// The gnuplot script of the runtime ECDF and every function's convergence, drawing into
// `output`, in the format `format_path`'s extension names.
std::string comparison_script(std::span<const compare::RunEntry> runs,
                              const std::vector<double>& ladder, const std::string& output,
                              const std::string& format_path);

// A setting of the algorithms as the files hold it: "30" when they agree, else each file's
// value with its algorithms, "20 (ydse), 30 (de, pso)".
std::string setting_of(const std::vector<ResultFile>& files, const char* key);

// Whether a file ran the model on another generator than its LCG (then the heading names it).
bool generator_shown(const std::vector<ResultFile>& files);

}  // namespace fringe::report
