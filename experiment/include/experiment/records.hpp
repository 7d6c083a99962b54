// What a run of the model is given and what it gives back: the plan of every run on one
// objective, one finished run's record, and the digest the summaries keep of it.
#pragma once

#include <cstdint>
#include <fringe/problem.hpp>
#include <fringe/ydse.hpp>
#include <memory>
#include <vector>

#include "experiment/generator.hpp"

namespace fringe::experiment {

// What every run on one objective does. `settings` is handed to problem->run as is (with
// record_history set when `checkpoints` is not empty, and Dim the problem's n). `problem`
// is the function, n and instance, shared read-only by the runs (and by copies of the plan).
struct ObjectivePlan {
  std::shared_ptr<const Problem> problem;
  RunSettings settings;
  std::vector<long long> checkpoints;  // evaluation counts of the history; empty: none
  // A best more than this below the known minimum cannot be right (cancellation in a huge
  // box): such a run is flagged and never counted a success.
  double below_tolerance = 0;
  Generator generator = Generator::lcg;  // what the runs draw from
};

// One finished run. `result.history` is released (no capacity left) once mapped onto the
// checkpoints.
struct RunRecord {
  int run = 0;  // index k within its objective
  // Where the run's stream started: the LCG's state (32 bits), or the Mt64Stream's seed.
  std::uint64_t start_state = 0;
  std::uint32_t end_state = 0;  // the LCG's state after the run's last draw (0 for mt64)
  RunResult result;
  std::vector<double> at_checkpoints;  // best-so-far at each of the plan's checkpoints
};

// What the summaries need of one run (summarise, the pooled table, the generator's
// overlap warning): 40 bytes, kept in place of the whole record when no output lists runs.
struct RecordDigest {
  double best_fitness = 0;
  long long evaluations = 0;
  long long repaired = 0;
  long long target_evaluations = -1;  // -1: the target was never reached
  std::uint32_t start_state = 0;      // low 32 bits of RunRecord::start_state
  std::uint32_t end_state = 0;
};

// The digest of `record`.
RecordDigest digest_of(const RunRecord& record);

}  // namespace fringe::experiment
