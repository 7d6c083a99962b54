// What an experiment writes: the text table for a person, CSV and JSON with every per-run
// record, the manifest that lets any run be replayed, the convergence history.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/experiment.hpp"
#include "experiment/settings.hpp"
#include "experiment/statistics.hpp"
#include "formats/layer.hpp"
#include "formats/staging.hpp"

namespace fringe::formats {

// An experiment made: the plans, what the runs gave, their summaries (one per plan).
// `outcome` must hold complete records for every plan.
struct Report {
  experiment::ExperimentSettings settings;
  std::vector<experiment::ObjectivePlan> plans;
  experiment::ExperimentOutcome outcome;
  std::vector<experiment::Summary> summaries;
};

// The aligned table for a person: for a single plan of `run`, the statistics of its one
// objective; otherwise one row per objective, n and instance.
void write_text(std::ostream& out, const Report& report);

// Manifest and summaries as "# "-prefixed CSV lines, then a header line and one line per
// run: objective, n, instance, run, start_state, best_fitness, error, evaluations,
// target_evaluations (empty if not reached), repaired, iterations, stop, check (empty, or
// "below the known minimum" for a best that cannot be right), x0 ... x(D-1) (D the largest
// Dim; empty beyond an objective's own). Reals at 17 significant digits. `stop` is looked at
// before each 64 KiB handed to `out`: once it says so, OutputStopped is thrown.
void write_csv(std::ostream& out, const Report& report, const StopCheck& stop);
void write_csv(std::ostream& out, const Report& report);

// The convergence history: the manifest as in write_csv, then "objective, n, instance, run,
// evaluations, best_fitness, error" with one line per run and checkpoint up to the run's
// last evaluation, that evaluation's count ending a run that stopped early (best_fitness
// empty where no value exists yet). Needs plans with checkpoints. `stop` as for write_csv.
void write_history_csv(std::ostream& out, const Report& report, const StopCheck& stop);
void write_history_csv(std::ostream& out, const Report& report);

// A CSV field: quoted (with doubled quotes) when it holds a comma, a quote or a line break.
std::string csv_field(std::string_view text);

// The command line's words joined by single spaces, as manifests record it.
std::string joined_arguments(const std::vector<std::string>& arguments);

}  // namespace fringe::formats
