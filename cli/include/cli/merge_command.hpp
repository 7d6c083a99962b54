// `fringe merge`: the shard files of one campaign (campaign --shard) into its one output.
#pragma once

#include <string>
#include <vector>

#include "cli/layer.hpp"

namespace fringe::cli {

struct MergeRequest {
  std::vector<std::string> files;
  std::string out;
  std::string format;  // text, csv or json; empty: by the extension of `out`
};

// Checks the shard files and writes the whole campaign's output. Throws UsageError, with
// nothing written, for shards that are not one campaign's whole set or an output refused.
int merge_command(const MergeRequest& request);

}  // namespace fringe::cli
