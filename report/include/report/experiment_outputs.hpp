// Everything `run` and `campaign` write for the model's runs (the report in text, CSV or
// JSON, the history, the plot), checked before the runs and put in place all or none.
#pragma once

#include "report/layer.hpp"

#include <functional>
#include <initializer_list>
#include <span>
#include <string>

#include "experiment/settings.hpp"
#include "report/output.hpp"

namespace fringe::report {

// A file a command writes, named by its option ("--out"); an empty path is none.
struct OutputFile {
  enum class Check {
    file,   // a file to write: AtomicFile::check_writable
    plot,   // a plot: its name (check_plot_path), then as a file
    apart,  // checked by its own writer (a folder, a journal): only kept apart from the rest
  };
  const char* option;
  std::string path;
  Check check = Check::file;
};

// Refuses the outputs of one command before anything runs, throwing UsageError "OPTION
// PATH: reason" for the first of: a plot's name check_plot_path refuses; a file that cannot
// be written; an output naming the same file as one before it ("names the same file as
// OPTION": the second would replace the first); an output naming one of `inputs` ("is one
// of " + `inputs_are`).
void check_outputs(std::initializer_list<OutputFile> outputs,
                   std::span<const std::string> inputs = {}, const std::string& inputs_are = "");

// check_outputs of `run`'s --out, --history and --plot.
void check_experiment_outputs(const ExperimentSettings& settings);

// Summarises the runs of `report` and writes every output its settings ask for (--out or
// standard output, --history, --plot), all whole or none. `stopped` returns 0, or the exit
// status of an interrupt that arrived: then none is put in place. Returns the exit status.
int write_experiment_outputs(Report& report, const std::function<int()>& stopped);

// Flushes standard output; on failure prints one line and returns kExitFailure, else 0.
int finish_standard_output();

}  // namespace fringe::report
