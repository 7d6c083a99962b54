// `fringe campaign` through work units (MPI ranks, a checkpoint journal, shards) and
// `fringe merge`, which puts a campaign's shards back together.
#pragma once

#include "cli/layer.hpp"

#include "cli/options.hpp"
#include "experiment/settings.hpp"

namespace fringe::cli {

// Whether `campaign` with these settings goes through the units (a journal, a shard, or
// an MPI launcher) rather than the plain pool of cli/experiment.
bool uses_units(const ExperimentSettings& s);

// `fringe campaign` through the units: on every rank of an MPI job, or alone. Returns the
// exit status: 0, 1 (a unit or a write failed, a rank died: one line), 2 (bad input, before
// any run and with nothing written), 128 + the signal when stopped.
int campaign_units_command(const ExperimentSettings& settings);

// `fringe merge`: checks the shard files and writes the whole campaign's output.
int merge_command(const MergeRequest& request);

}  // namespace fringe::cli
