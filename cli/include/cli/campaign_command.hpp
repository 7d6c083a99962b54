// `fringe campaign`: the same runs on many objectives, through the plain pool or through
// work units (MPI ranks, a checkpoint journal, shards).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "cli/layer.hpp"
#include "distributed/records.hpp"
#include "experiment/algorithm_runs.hpp"
#include "experiment/campaign_units.hpp"
#include "experiment/settings.hpp"
#include "formats/output.hpp"

namespace fringe::cli {

// Whether `campaign` with these settings goes through the units (a journal, a shard, or
// an MPI launcher) rather than the plain pool of cli/run_command.hpp.
bool uses_units(const experiment::ExperimentSettings& s);

// `fringe campaign`: through the units when uses_units, else as `run` does.
int campaign_command(const experiment::ExperimentSettings& settings);

// `fringe campaign` through the units: on every rank of an MPI job, or alone. Returns the
// exit status: 0, 1 (a unit or a write failed, a rank died: one line), 2 (bad input, before
// any run and with nothing written), 128 + the signal when stopped.
int campaign_units_command(const experiment::ExperimentSettings& settings);

// Names where the record of a unit came from, for a refusal: "merge FILE: line N".
using RecordOrigin = std::function<std::string(std::size_t unit)>;

// Fills the outcome of `report` from the records of `units` of the model's units `all`
// (positions match), decoded on report.settings.jobs threads. Throws std::invalid_argument
// "ORIGIN: reason" for a record that cannot be one or whose start state is not the seed
// mix's.
void take_records(formats::Report& report, const std::vector<experiment::CampaignUnit>& all,
                  const std::vector<std::size_t>& units, const distributed::Records& records,
                  const RecordOrigin& origin);

// Checks the comparison's runs in the records of `units` (positions match): each must be the
// run of its unit, of its algorithm, from the seed mix's seed; throws as take_records.
void check_runs(const experiment::ComparisonFrame& frame, const experiment::ExperimentSettings& s,
                const std::vector<std::size_t>& units, const distributed::Records& records,
                const RecordOrigin& origin);

}  // namespace fringe::cli
