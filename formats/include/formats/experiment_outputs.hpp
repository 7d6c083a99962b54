// Everything `run` and `campaign` write for the model's runs (the report in text, CSV or
// JSON, the history, the plot), checked before the runs and put in place all or none.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "experiment/settings.hpp"
#include "formats/atomic_file.hpp"
#include "formats/layer.hpp"
#include "formats/output.hpp"
#include "formats/plot.hpp"

namespace fringe::formats {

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
void check_experiment_outputs(const experiment::ExperimentSettings& settings);

// Every output one command writes, put in place all or none: files are made in full as they
// are added, plots drawn, and commit() puts them in place. Each failure is printed as one
// line "OPTION PATH: reason".
class OutputSet {
 public:
  // Makes the file `path` of `option` by `write`, finished so that a full disk shows now;
  // none for an empty path. False, the failure printed, when it cannot be made.
  bool add_file(const char* option, const std::string& path,
                const std::function<void(std::ostream&)>& write);
  // Something made by its own writer (a staged folder): `commit` puts it in place, in the
  // order added among the files.
  void add_staged(const char* option, const std::string& path, std::function<void()> commit);
  // The plot `path` of --plot, drawn now by `make`. One that cannot be drawn (no gnuplot)
  // fails the command only once the other outputs are in place: the runs may have taken
  // hours.
  void add_plot(const std::string& path,
                const std::function<std::unique_ptr<PreparedPlot>()>& make);

  // Unless `stopped()` gives an exit status (then returned, after "interrupted; nothing
  // written"), commits the files and folders in the order added, then the plots. Returns 0,
  // or kExitFailure at the first failure.
  int commit(const std::function<int()>& stopped);

 private:
  struct Item {
    const char* option;
    std::string path;
    std::unique_ptr<AtomicFile> file;
    std::function<void()> commit;
  };
  struct Plot {
    std::string path;
    std::unique_ptr<PreparedPlot> plot;
    std::string failure;
  };
  std::vector<Item> items_;
  std::vector<Plot> plots_;
};

// Summarises the runs of `report` and writes every output its settings ask for (--out or
// standard output, --history, --plot), all whole or none. `stopped` returns 0, or the exit
// status of an interrupt that arrived: it is looked at between the files, every 10 ms while
// gnuplot draws and before they are put in place; once it says so none is, "interrupted;
// nothing written" is printed and its status returned. Returns the exit status.
int write_experiment_outputs(Report& report, const std::function<int()>& stopped);

// Flushes standard output; on failure prints one line and returns kExitFailure, else 0.
int finish_standard_output();

}  // namespace fringe::formats
