// Reading back a CSV or JSON output of `fringe run` / `fringe campaign` and re-making one of
// its runs from the recorded start state.
#pragma once

#include <atomic>
#include <cstdint>
#include <fringe/ydse.hpp>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "experiment/generator.hpp"
#include "experiment/text_input.hpp"
#include "formats/layer.hpp"

namespace fringe::formats {

// One per-run record as written.
struct RecordedRun {
  int run = 0;
  std::uint64_t start_state = 0;  // an LCG state (32 bits) or an Mt64Stream seed
  double best_fitness = 0;
  std::vector<double> best_position;
  long long evaluations = 0;
  std::optional<long long> target_evaluations;
  long long repaired = 0;
  int iterations = 0;
  std::string stop;
};

struct RecordedObjective {
  std::string name;
  long long instance = 0;                // 0 where the record names none (earlier versions)
  experiment::Generator generator = experiment::Generator::lcg;  // lcg where the record names none
  RunSettings settings;  // Max_iter, NP, Dim (the n), LB, UB, budget, target as recorded
  std::vector<RecordedRun> runs;
};

struct RecordedExperiment {
  std::string version;
  std::uint64_t seed = 0;
  std::vector<RecordedObjective> objectives;
};

// Reads a JSON (first character '{') or CSV output, a file or a pipe, within the bound of
// what a command keeps (experiment::kept_input_bound: of a JSON output only the settings,
// the functions and the model's runs are kept, without their traces). Throws
// std::invalid_argument naming what is missing or malformed (a field of a JSON output by
// its path: "runs[3].evaluations: expected a whole number from 0, found -1"), or what the
// input is instead (experiment::InputRefused).
RecordedExperiment load_recorded(const std::string& path);
// The same from a stream, a JSON document keeping no more values than `bound` holds.
RecordedExperiment read_recorded(std::istream& in, const experiment::InputBound& bound = {});

// Re-makes `run` of `objective` from its recorded start state and compares every recorded
// field bit for bit; also checks that the start state is the one the seed mix gives for
// (seed, the stream name of (name, n, instance), run). Returns one line per difference;
// empty when the run is reproduced. Throws std::invalid_argument for a function of neither
// group, an n or instance it does not take, or settings out of range. With `stop`, a long
// run checks it and throws RunStopped once it is raised.
std::vector<std::string> replay_differences(const RecordedObjective& objective,
                                            const RecordedRun& run, std::uint64_t seed,
                                            const std::atomic<bool>* stop = nullptr);

// Bytes re-making a run of `objective` holds at its peak (its population); an estimate on
// the high side, as for the experiments.
double replay_bytes(const RecordedObjective& objective);

}  // namespace fringe::formats
