// Experiments on catalogue functions for the Python module: the command-line tool's runs and
// records, made by its core library. Everything the module takes from that library passes
// through this one header.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fringe/ydse.hpp>
#include <nlohmann/json.hpp>

namespace fringe::python {

// Empty when a run of `settings` fits in this machine's memory; otherwise the tool's line
// saying how much it would need and how much there is ("a run of NP 32768 x Dim 1000000
// would need about 976.6 GiB of memory; this machine has 15.6 GiB").
std::string memory_refusal(const RunSettings& settings);

// The bytes a run of `settings` holds at its peak, as "976.6 GiB" (for a failed allocation).
std::string run_size(const RunSettings& settings);

// The settings of `fringe run` / `fringe campaign`, named as the tool's options; empty
// optionals take the function's own (dim, box) or are off (budget, target).
struct ExperimentRequest {
  std::string command;             // "run" or "campaign"
  std::vector<std::string> names;  // catalogue names, in order
  int runs = 30;
  int iters = 1000;
  int np = 30;
  std::optional<int> dim;
  std::optional<double> lb, ub;
  std::uint64_t seed = 1;
  int jobs = 0;  // threads; 0: one per core
  std::optional<long long> budget;
  std::optional<double> target;  // absolute; otherwise known minimum + tol
  double tol = 1e-8;
};

// The catalogue names a campaign's `list` names ("all" or comma-separated), as the tool
// reads its --objectives. Throws std::invalid_argument with the tool's message.
std::vector<std::string> campaign_objectives(const std::string& list);

// Checks `request` with the tool's own checks (std::invalid_argument with the tool's message,
// naming the option and the value, e.g. "--runs 0: must be at least 1"), makes the runs on `jobs` threads, and returns the tool's JSON report of
// them (what `fringe run/campaign --format json` writes, with no command line). `interrupted`
// is polled on the calling thread about five times a second; once it returns true, runs not
// yet begun are not made and the result is empty.
std::optional<nlohmann::ordered_json> run_catalogue_experiment(
    const ExperimentRequest& request, const std::function<bool()>& interrupted);

}  // namespace fringe::python
