// A campaign as a list of work units, for runs that outlive one process or one machine:
// spread over MPI ranks (mpirun, srun), kept in a checkpoint journal and resumed, cut into
// shards that `fringe merge` puts back together.
//
// A unit is one run of one plan; its record is one line of text holding every number of
// the run exactly (reals as the 16 hex digits of their bits), so a record read back from a
// journal or a shard file writes the same bytes as the run itself.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "experiment/algorithm_runs.hpp"
#include "experiment/records.hpp"
#include "experiment/settings.hpp"

namespace fringe::experiment {

// One work unit: which plan, which run of it. Unit u of a campaign of R runs per plan is
// plan u / R, run u % R: the order of the records in every output. With --algorithm the
// units are those of the comparison's pool: unit u of A algorithms, P plans and R runs is
// algorithm u / (P * R), plan u / R % P, run u % R (run_comparison_task).
struct CampaignUnit {
  std::size_t plan = 0;
  int run = 0;
};

// The units of a campaign of `plan_count` plans and `runs` runs each, in output order.
std::vector<CampaignUnit> campaign_units(std::size_t plan_count, int runs);

// A finished run of `algorithm` as one line (no '\n'), with the seconds it took: every real as
// the 16 hex digits of its bits and every text as the hex of its bytes, so a record read back
// writes the same bytes as the run itself. The model's runs and a comparison's, in journals,
// shard files and the comparison's spill alike.
std::string encode_run(std::string_view algorithm, const RunRecord& record, double seconds);

// A record line read back: the algorithm it names, the run, the seconds it took.
struct RunLine {
  std::string algorithm;
  RunRecord record;
  double seconds = 0;
};

// Reads a line of encode_run, or of the earlier formats into the same record: the model's
// lines (which name no run: `run` is theirs, and their best at each of the plan's
// `checkpoints` becomes the trace's steps, checkpoint_steps) and a comparison's (whose
// description, pagmo2 version and hits of the targets are dropped: the algorithm states
// them; the model's parameters too: its plan states them). Throws std::invalid_argument for a
// line that is none of these, naming what is wrong.
RunLine decode_run(std::string_view line, int run, std::span<const long long> checkpoints);

// The settings that decide a campaign's records, as (field, value) pairs: the journal's
// fingerprint and a shard file's manifest. Threads, outputs and the cluster options are
// left out: they change how the campaign runs, not what it computes.
std::vector<std::pair<std::string, std::string>> record_settings(const ExperimentSettings& s);

// A value of record_settings as a message shows it: the ladder's reals, recorded as the hex
// of their bits, in shortest decimal ("0.1,1e-8"; COCO's default ladder by that name), the
// other reals in shortest decimal, the budget as count_text writes it ("1e18n"), the
// instances of a list with bbob functions and others as "0-0 (bbob functions: 1-5;71-80)",
// "none" for a setting not given; the rest, and any value that is not of its field's form, as
// recorded.
std::string setting_text(const std::string& field, const std::string& value);

// The command line as the outputs record it: without --checkpoint, --resume and --shard,
// which say how the job was run; a resumed, sharded or MPI campaign records what the same
// campaign run in one go records.
std::vector<std::string> recorded_arguments(const std::vector<std::string>& arguments);

}  // namespace fringe::experiment
