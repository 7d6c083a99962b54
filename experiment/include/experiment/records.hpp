// What a run of the model is given and what it gives back: the plan of every run on one
// objective, one finished run's record, and the digest the summaries keep of it.
#pragma once

#include <cstdint>
#include <fringe/problem.hpp>
#include <fringe/ydse.hpp>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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

// One finished run of any algorithm: the model's (run_one) or another's of a comparison
// (run_comparison_task). Laid out largest first, so that nothing is padded.
struct RunRecord {
  std::vector<double> best_position;  // where best_fitness was first evaluated (n reals)
  // Improvements of the best, evaluations increasing. A comparison's run: every strict one.
  // The model's run with a history (the plan's checkpoints): its best-so-far at each
  // checkpoint c as a step {min(c, evaluations), best} where the value changes (bit for bit;
  // none while it is the NaN before the first), so that best_at_checkpoints (history.hpp)
  // gives back the value at every checkpoint. Otherwise empty.
  std::vector<Improvement> trace;
  // As the algorithm states them for this run; empty for the model, whose parameters follow
  // from its plan and seed (model_parameters, algorithm_runs.hpp).
  std::vector<std::pair<std::string, std::string>> parameters;
  // The run's seed: the model's LCG start state (32 bits) or Mt64Stream seed; another
  // algorithm's seed of the comparison's seed mix.
  std::uint64_t seed = 0;
  // The model's best rule: the smallest value evaluated, NaN where every value was NaN.
  // Another algorithm's: its recorder's best_value (+inf if none).
  double best_fitness = 0;
  long long evaluations = 0;
  std::optional<long long> target_evaluations;  // when the best first reached the target
  long long repaired = 0;       // the model's coordinates re-drawn by its repair; 0 otherwise
  int run = 0;                  // index k within its objective
  int iterations = 0;           // the model's iterations begun; 0 otherwise
  std::uint32_t end_state = 0;  // the LCG's state after the model's last draw; 0 otherwise
  StopReason stop = StopReason::iterations;
};

// What the summaries need of one run (summarise, the pooled table, the generator's
// overlap warning): 40 bytes, kept in place of the whole record when no output lists runs.
struct RecordDigest {
  double best_fitness = 0;
  long long evaluations = 0;
  long long repaired = 0;
  long long target_evaluations = -1;  // -1: the target was never reached
  std::uint32_t start_state = 0;      // low 32 bits of RunRecord::seed
  std::uint32_t end_state = 0;
};

// The digest of `record`.
RecordDigest digest_of(const RunRecord& record);

}  // namespace fringe::experiment
