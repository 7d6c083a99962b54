// The settings of `fringe run` and `fringe campaign`: one struct, filled from the options
// (which check each value as they read it, experiment/experiment_options.hpp), and turned
// into one plan per objective (checked against the functions, then by the library's
// validate_run_settings).
#pragma once

#include <cstdint>
#include <fringe/algorithms.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/records.hpp"

namespace fringe::experiment {

// Threads are capped here; more would only cost memory.
inline constexpr int kMaxJobs = 256;
// Runs per objective are capped here (each keeps a record in memory until the end).
inline constexpr int kMaxRuns = 10'000'000;

// Everything the command line said (empty optionals: the function's own value).
struct ExperimentSettings {
  std::string command;                  // "run" or "campaign"
  std::vector<std::string> arguments;   // the command line after the program name
  std::vector<std::string> objectives;  // function names of either group, in the order given
  int runs = 30;
  int iters = 1000;  // Max_iter of every run (Max_iter - 1 iterations after set-up)
  int np = 30;
  // --model-constant NAME=VALUE: the model's run constants (the model's own values by default).
  ModelConstants constants{};
  // --restarts: the stop rule and population growth of the ipop- algorithms.
  RestartSettings restarts{};
  std::optional<int> dim;
  std::vector<int> dims;  // campaign's --dims: every n to run (empty: dim, or the default)
  long long instance_first = 0, instance_last = 0;  // --instance K, --instances A-B
  // --year Y (bbob functions): COCO's instance set of that workshop year; 0 for none.
  // Without --instance(s) the bbob functions run the set (instance_set, in COCO's order)
  // instead of the range, which then spans it where every objective is bbob's; the others
  // of a list run the range (instance 0 unless asked). 2009's set, three passes over 1-5,
  // is each instance once with three times the runs.
  int year = 0;
  std::vector<long long> instance_set;
  // campaign's --origin-check: the instances run 0 to B, and beside every objective NAME that
  // rotates (and whose moved instances are its own landscape) shifted_NAME and rotated_NAME
  // run instances 1 to B, so that the shift and the rotation are measured apart.
  bool origin_check = false;
  Generator generator = Generator::lcg;  // --generator lcg|mt64
  std::optional<double> lb, ub;
  std::uint64_t seed = 1;
  int jobs = 1;  // threads asked for
  std::optional<long long> budget;
  std::optional<long long> budget_per_n;  // --budget Kn: K evaluations per coordinate
  std::string budget_typed;               // --budget as typed ("1e4n"), for messages
  std::optional<double> target;           // absolute target; otherwise known minimum + tol
  double tol = 1e-8;
  std::string format = "text";     // "text", "csv" or "json"
  std::string out, history, plot;  // files; empty: standard output / none
  // COCO's and IOHprofiler's folders written beside --out by the same runs; empty: none.
  std::string coco_out, iohprofiler_out;
  bool quiet = false;
  // campaign on a cluster (experiment/campaign_units.hpp): the journal, resuming it, the
  // shard "I/N"
  std::string checkpoint;
  bool resume = false;
  std::string shard;
  // The comparison (experiment/algorithm_runs.hpp): algorithms asked for (empty: the model's
  // records alone) and the target ladder of errors (empty: COCO's 51).
  std::vector<std::string> algorithms;
  std::optional<std::vector<double>> ladder;
  // The algorithms of the program's own (cli/tool.hpp) beside the built-in ones; null: none.
  std::shared_ptr<const AlgorithmRegistry> registry;
};

// COCO's instances for bbob functions: those of --year, or of kBbobDefaultYear when some
// objective is a bbob function and neither the year nor an instance was asked for; the other
// functions of a list keep their range. Throws UsageError (one line) for --year with no bbob
// function, for 2009's passes with functions of another group, for an --instance(s)
// outside the year's set, naming the set, and for the 2009 passes' runs past kMaxRuns.
void choose_bbob_instances(ExperimentSettings& settings, bool instances_given);

// Whether the objectives are bbob functions and functions of another group together.
bool mixed_with_bbob(const ExperimentSettings& settings);

// The instances `function` runs, in order: instance_set for a bbob function where the year
// picked them, else the range.
std::vector<long long> planned_instances(const ExperimentSettings& settings,
                                         std::string_view function);

// The instances the year picked, in order (instance_set), else the range: those of every
// objective where all are bbob's or no year picked a set, of the bbob functions where the
// list has others.
std::vector<long long> planned_instances(const ExperimentSettings& settings);

// Instances as ranges joined by ';', e.g. "1-5;71-80".
std::string instance_set_text(const std::vector<long long>& instances);

// For a heading, where a year picked COCO's instances: "instances 1-5, 71-80 of COCO's 2018
// set" ("bbob functions on instances ..." where the list has functions of other groups,
// ", 3 times each" for 2009's); empty without a year.
std::string year_text(const ExperimentSettings& settings);

// What an origin check runs for `row`: the row itself, then shifted_NAME and rotated_NAME
// where it rotates and its moved instances are its own landscape moved.
std::vector<const ProblemRow*> origin_check_rows(const ProblemRow& row);

// Builds one plan per objective, n and instance, in that order of nesting (with checkpoints
// when a history or a plot is asked for), from settings whose values are each in their
// option's range (as read_experiment reads them). What depends on the functions is checked
// here: every n against its function, the box against each function's, the memory, before
// any instance is built. With origin_check each objective is followed by the rows
// origin_check_rows adds, which run the instances from 1. Throws UsageError naming the first
// option out of range and its value.
std::vector<ObjectivePlan> make_plans(const ExperimentSettings& settings);

// Bytes one run holds at its peak: its fringes and their moves (a few NP x Dim matrices),
// fitness and ranks, and with a history one real per iteration. An estimate, on the high
// side; what the tool, replay and Python compare with available_bytes.
double run_bytes(const RunSettings& settings);

// Bytes the experiment will hold at its peak: the populations of the runs in flight, every
// run's record and its checkpoints. An estimate, on the high side.
double estimated_bytes(const ExperimentSettings& settings, const std::vector<ObjectivePlan>& plans);

// "12.3 GiB" for a count of bytes.
std::string gib(double bytes);

// Bytes of memory the machine has (physical memory, or the address-space limit if lower);
// 0 when unknown.
double available_bytes();

}  // namespace fringe::experiment
