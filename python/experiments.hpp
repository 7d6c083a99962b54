// The command-line tool's experiments and comparisons for the Python module, made by its
// core library. Everything the module takes from that library passes through this one header.
#pragma once

#include <fringe/algorithms.hpp>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include <fringe/ydse.hpp>

namespace fringe::python {

// Empty when a run of `settings` fits in this machine's memory; otherwise the tool's line
// saying how much it would need and how much there is ("a run of NP 32768 x Dim 1000000
// would need about 976.6 GiB of memory; this machine has 15.6 GiB").
std::string memory_refusal(const RunSettings& settings);

// The model's run constants of `list` ("L=2,I=0.5", as --model-constants reads it); throws
// std::invalid_argument "model_constants: REASON" (pybind11 makes it a ValueError).
ModelConstants model_constants_of(const std::string& list);

// The bytes a run of `settings` holds at its peak, as "976.6 GiB" (for a failed allocation).
std::string run_size(const RunSettings& settings);

// `arguments` is a command line of the tool after the program name, "run NAME ..." or
// "campaign ...", read by the tool's own parser and checked by its own rules
// (std::invalid_argument with the tool's message, naming the option and the value, e.g.
// "--runs 0: must be at least 1"). Makes the runs and returns the JSON document the tool
// writes for that command line with --format json: the model's report, or with
// --algorithm/--targets the comparison's result file. Without --jobs the runs take one
// thread per usable core. `interrupted` is polled on the calling thread about five times a
// second; once it returns true, runs not yet begun are not made and the result is empty.
// `registry`: the caller's own algorithms, which the command line's --algorithm may name.
std::optional<nlohmann::ordered_json> tool_experiment(
    const std::vector<std::string>& arguments, const std::function<bool()>& interrupted,
    std::shared_ptr<const AlgorithmRegistry> registry = {});

// The comparison's statistics as the tool computes them (the "comparison" section of a
// result file: ERT pooled per algorithm, function and n with its interval and the success
// interval, the rank-sum tests with Holm's correction and their verdicts) over result
// files: those at `paths`, then the JSON texts `documents`. The files must agree as for
// `fringe compare`; std::invalid_argument with the tool's message otherwise.
nlohmann::ordered_json compare_results(const std::vector<std::string>& paths,
                                       const std::vector<std::string>& documents);

}  // namespace fringe::python
