// An experiment's options as a user types them, read into its settings: every value is
// checked here, where it enters, once (the command line and the Python module both come
// through here).
#pragma once

#include <string>
#include <vector>

#include "experiment/settings.hpp"

namespace fringe::experiment {

// Every option of `run` or `campaign` as typed, before its value is read: what the command
// line's parser and the Python module fill in, field by field, as text.
struct TypedExperiment {
  std::string command = "run";  // "run" or "campaign"
  std::string objective, objectives = "all";
  std::string runs = "30", iters = "1000", np = "30", dim, lb, ub, seed = "1", jobs, budget, target,
              tol = "1e-8", format, out, history, plot;
  std::string coco, iohprofiler;  // folders beside --out
  std::string algorithm, targets;
  std::string instance, instances, year, dims, generator = "lcg";
  bool quiet = false;
  bool origin_check = false;      // campaign only
  std::string checkpoint, shard;  // campaign only
  bool resume = false;
  std::string model_constants;  // --model-constants NAME=VALUE,...
  std::string restarts;         // --restarts NAME=VALUE,...
  std::string sweep;            // campaign's --sweep NAME=V1,V2,...;NAME=...
  // --solver NAME=COMMAND, once per solver, and --solver-timeout SECONDS.
  std::vector<std::string> solvers;
  std::string solver_timeout = "10";
  std::vector<std::string> given;  // the options given, by their long names ("--runs")
  // The program's own algorithms, which --algorithm may name beside the built-in ones.
  std::shared_ptr<const AlgorithmRegistry> registry;
};

// Sets option `name` of `typed` (its long name, "--runs"; "--max-iter" for the iterations) to
// `value` as typed, and counts it given; a flag ("--quiet", "--origin-check", "--resume")
// takes "true"; "--solver" adds a solver to those given. Throws UsageError for a name that is no
// option of typed.command.
void set_option(TypedExperiment& typed, const std::string& name, const std::string& value);

// The settings of `typed`: every number read as its option's type and range, the format, the
// algorithms and the ladder, the objectives, COCO's instances of a year, the cluster options
// of a campaign. `arguments` is the command line recorded with the runs; `default_jobs` is
// --jobs when not given. Throws UsageError "OPTION VALUE: reason" for the first value refused.
ExperimentSettings read_experiment(const TypedExperiment& typed,
                                   const std::vector<std::string>& arguments, int default_jobs);

}  // namespace fringe::experiment
