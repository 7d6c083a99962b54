// The result file's format version: what every writer of the result file states and every
// reader checks before it reads a field.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace fringe::formats {

// The format the result file is written in. 1: the files of the versions before it, which
// state none; 2: `format_version` stated, `settings.budget_given` and `settings.target`
// added, every run of `fringe run` and `fringe campaign --format json` (the model alone as
// with --algorithm ydse) in this one shape; 3: COCO's dispersion beside each ERT of the
// summaries and the pooled rows (`ert_dispersion`, `ert_p10`, `ert_p50`, `ert_p90`) with its
// method (`settings.ert_dispersion`, `comparison.ert_dispersion`), and the ERT's interval as
// `ert_interval` now states it: never below 1 evaluation, and one-sided (its upper end
// infinite) where no run succeeded, where format 2 gave none; 4: a run holds no
// `ladder_evaluations`, which its trace gives (the first evaluation of the trace whose best
// less the function's known minimum is at most the ladder's error, or none).
inline constexpr int kResultFormatVersion = 4;

// Throws std::invalid_argument in one line unless `doc` (a result file's document) is of a
// format this build reads, 1 (none stated) to kResultFormatVersion: "is a result file of
// format 3 (fringe 0.4.0); this fringe 0.2.0 reads formats 1 to 2".
void check_format_version(const nlohmann::json& doc);

}  // namespace fringe::formats
