// `fringe report FILE... --out DIR`: the report folder (report/report.hpp) of result files
// of run/campaign --algorithm, which must agree as compare's do.
#pragma once

#include "cli/layer.hpp"
#include "cli/requests.hpp"

namespace fringe::cli {

// Refuses (UsageError, nothing written) a destination that is not new nor a previous
// report, files that cannot be read or compared; writes the folder whole, or returns
// kExitFailure with one line on standard error and leaves the destination as it was.
int report_command(const ReportRequest& request);

}  // namespace fringe::cli
