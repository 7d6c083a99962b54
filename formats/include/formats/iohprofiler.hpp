// IOHprofiler data, the folder IOHanalyzer reads: per algorithm a folder holding one .info
// file per function and one .dat file per (function, dimension), written whole or not at
// all; and a reader of that layout that checks its rules.
//
//   DIR/<algorithm>/IOHprofiler_f<ID>_<NAME>.info
//   DIR/<algorithm>/data_f<ID>_<NAME>/IOHprofiler_f<ID>_DIM<D>.dat
//
// A .dat block per run: the header "function evaluation" "best-so-far f(x)" (the form that
// goes with an .info index), a row at each improvement of the best-so-far value and a row at
// the run's last evaluation, values separated by one space. Values are minimised and written
// less the instance's offset (RunEntry::offset), so every instance of a function shares one
// scale. Instances are the runs' own instance numbers; function ids are the runs' ids.
#pragma once

#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compare/statistics.hpp"
#include "formats/layer.hpp"
#include "formats/staging.hpp"

namespace fringe::formats {

using compare::RunEntry;

// One file of the folder: its path relative to the folder, and its whole text.
struct DataFile {
  std::string path;
  std::string text;
};

// Where the files of a data folder go as they are made: text appended to a file named by
// its path relative to the folder (made, with its folders, by its first text).
class DataFolder {
 public:
  virtual ~DataFolder() = default;
  // Throws std::runtime_error naming the file and the reason when it cannot be written.
  virtual void append(const std::string& path, std::string_view text) = 0;
};

// The files in memory; files() gives them sorted by path.
class MemoryFolder : public DataFolder {
 public:
  void append(const std::string& path, std::string_view text) override {
    files_[path].append(text);
  }
  std::vector<DataFile> files() const;

 private:
  std::map<std::string, std::string> files_;
};

// The files in a staging folder next to `dir` (formats/staging.hpp:
// ".NAME.fringe-<pid>@<host>+XXXXXX", what processes that are gone staged for `dir` removed
// first), which commit() renames to `dir`; `dir` must not exist or be an empty folder, or be
// a symbolic link to one (followed: the folder it leads to is written, the link kept).
// Removed with everything in it unless committed. Folders and files get the modes the umask
// leaves of 0777 and 0666. Throws std::runtime_error naming `dir` and the reason; nothing is
// then left.
class StagedDataFolder : public DataFolder {
 public:
  explicit StagedDataFolder(const std::string& dir);
  StagedDataFolder(const StagedDataFolder&) = delete;
  StagedDataFolder& operator=(const StagedDataFolder&) = delete;
  ~StagedDataFolder() override;
  void append(const std::string& path, std::string_view text) override;
  // Closes every file (a write that failed shows here) and renames the folder into place.
  void commit();

 private:
  void close_all();
  std::string dir_;
  std::string target_;  // where the links of `dir` lead
  std::optional<StagingFolder> staging_;
  std::map<std::string, std::ofstream> open_;  // the files written last, kept open
};

// The IOHprofiler files of runs handed over one at a time, each run's rows written as it
// comes: algorithms in order of first appearance, function ids and dimensions sorted, runs in
// the order given. The .info lines name each function's suite: RunEntry::suite, or `suite`
// where that is empty. Names are reduced to letters, digits, '_' , '-' and '.'. What waits
// for finish(): the .info files' entries, a few dozen bytes a run.
class IohprofilerWriter {
 public:
  explicit IohprofilerWriter(DataFolder& folder, std::string suite = "fringe");
  void add(const RunEntry& run);
  // Writes the .info files.
  void finish();

 private:
  struct Block {
    std::string header;   // the .info's first line, from the block's first run
    std::string entries;  // ", INSTANCE:EVALUATIONS|BEST" per run
  };
  DataFolder& folder_;
  std::string suite_;
  std::vector<std::string> algorithms_;
  // A function as IOHprofiler numbers it: its suite and id in that suite.
  using FunctionKey = std::pair<std::string, int>;
  std::map<FunctionKey, std::string> names_;  // from the function's first run
  // algorithm -> function -> dim
  std::map<std::string, std::map<FunctionKey, std::map<int, Block>>> blocks_;
};

// The files for `runs` as IohprofilerWriter writes them, sorted by path.
std::vector<DataFile> iohprofiler_files(std::span<const RunEntry> runs,
                                        const std::string& suite = "fringe");

// Writes `files` under the folder `dir` through a StagedDataFolder: whole, or nothing left.
void write_folder(const std::string& dir, std::span<const DataFile> files);

// What the reader finds: one block per (.info file, block), its runs with their rows.
struct IohRun {
  int instance = 0;
  long long evaluations = 0;                       // from the .info line
  double best = 0;                                 // from the .info line
  std::vector<std::pair<long long, double>> rows;  // (evaluations, best-so-far) of the .dat block
};
struct IohBlock {
  std::string info_path;                          // relative to the folder read
  std::map<std::string, std::string> attributes;  // line 1, quotes removed
  int function_id = 0;
  int dim = 0;
  std::string algorithm;
  std::string dat_path;  // relative to the .info file's folder
  std::string layout;    // of the .dat file: "two-column" or "classic" (five columns)
  std::vector<IohRun> runs;
};

// Reads every .info file under `dir` (recursively, in path order) and the .dat files they
// name, refusing what IOHanalyzer refuses or misreads. Throws std::runtime_error naming the
// file and the rule broken: a JSON index or a .csv or .txt file in the folder, an empty line
// in an .info file, a mandatory key missing, a version key, a line 2 other than '%', a run of
// no evaluations, a .dat file missing, a first line other than the two-column or the classic
// five-column header, a header not in double quotes or unlike the file's first, a tab, an
// incomplete row, evaluations not increasing, a block not ending at the run's last evaluation,
// runs that do not match the .info line in number or length, or .dat files of both layouts.
std::vector<IohBlock> read_iohprofiler(const std::string& dir);

}  // namespace fringe::formats
