// `fringe merge`: the shard files of one campaign (campaign --shard) into its one output.
#pragma once

#include "cli/layer.hpp"
#include "cli/requests.hpp"

namespace fringe::cli {

// Checks the shard files and writes the whole campaign's output. Throws UsageError, with
// nothing written, for shards that are not one campaign's whole set or an output refused.
int merge_command(const MergeRequest& request);

}  // namespace fringe::cli
