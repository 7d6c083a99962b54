/*
 * Turns benchmark runs into a tree of .info and .dat texts, puts such a tree on disk, and reads
 * one back with strict checks. iohprofiler_files only builds paths and contents in memory;
 * write_folder then writes them into a temporary folder and renames it into place, so the target
 * appears only once every file is complete. read_iohprofiler goes the other way, from each .info
 * block to the .dat file it names, and throws at the first rule that is broken. The two directions
 * share one contract: each run in a .dat file must end at the evaluation count and best value that
 * the .info line gives for it.
 */
#include "compare/iohprofiler.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fringe::compare {

namespace fs = std::filesystem;

namespace {

// Shortest text that reads back as the same double ("inf", "nan" for those).
std::string exact(double value) {
  // to_chars ignores the locale, so no decimal comma can appear and upset the splitting of the
  // .info line at ','.
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string("nan");
}

// Works byte by byte, so "a/b c" becomes "a_b_c" and a multi-byte UTF-8 character becomes several
// underscores. An empty name becomes "_", because an empty path component would change the folder
// layout.
std::string file_name_part(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-' || c == '.';
    if (!keep) c = '_';
  }
  return out.empty() ? std::string("_") : out;
}

// A value inside double quotes on an .info line, which IOHanalyzer splits at ',' and '='.
std::string info_value(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    // The replacements go one way and are not undone on reading: a="x",b is stored as a:'x';b
    // between the outer quotes. Line breaks become spaces because a block is counted in lines.
    if (c == '"') c = '\'';
    if (c == ',') c = ';';
    if (c == '=') c = ':';
    if (c == '\n' || c == '\r') c = ' ';
    out += c;
  }
  return out + "\"";
}

// What identifies the algorithm's setting, without what changes from run to run.
std::string algorithm_info(const AlgorithmRecord& record) {
  std::string info = record.description;
  if (!record.pagmo_version.empty()) info += "; pagmo2 " + record.pagmo_version;
  for (const auto& [key, value] : record.parameters) {
    std::string lower = key;
    // The lambda takes unsigned char because tolower is undefined for negative char values.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // "seed" is dropped wherever it occurs in a key, while the other three names must match the
    // whole key; case is ignored for all of them.
    if (lower.find("seed") != std::string::npos || lower == "restarts" ||
        lower == "early returns" || lower == "stream state")
      continue;
    info += "; " + key + ": " + value;
  }
  return info;
}

// Returns a view into the caller's text, so the text must outlive it. Text that is all blanks
// gives an empty view.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Keeps empty pieces and returns at least one: "a,,b" gives "a", "", "b", and "" gives one empty
// piece. Callers rely on this when they take the first piece unchecked. The pieces are views into
// the text passed in.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    const auto at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

[[noreturn]] void broken(const std::string& file, const std::string& rule) {
  throw std::runtime_error(file + ": " + rule);
}

// Accepts the text only if the number fills it after trimming, so "12x", an empty cell and a value
// out of range for T all throw. For doubles from_chars also reads "inf" and "nan", which exact can
// write.
template <class T>
T number_in(std::string_view text, const std::string& file, const std::string& what) {
  text = trimmed(text);
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    broken(file, what + " '" + std::string(text) + "' is not a number");
  }
  return value;
}

// The runs of one .dat file: the blocks between header lines.
std::vector<std::vector<std::pair<long long, double>>> read_dat(const fs::path& path,
                                                                const std::string& name) {
  std::ifstream in(path);
  if (!in) broken(name, "the data file cannot be read");
  std::vector<std::vector<std::pair<long long, double>>> runs;
  // Both are unset until seen: the column count comes from the latest header, the separator from
  // the first line that contains one.
  std::size_t columns = 0;
  char separator = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const bool has_space = line.find(' ') != std::string::npos;
    const bool has_tab = line.find('\t') != std::string::npos;
    if (has_space && has_tab) broken(name, "a line mixes spaces and tabs as separators");
    const char here = has_tab ? '\t' : ' ';
    if ((has_space || has_tab) && separator != 0 && here != separator) {
      broken(name, "the separator changes within the file");
    }
    if (has_space || has_tab) separator = here;
    const std::vector<std::string_view> cells = split(line, here);
    // A single quote also marks a header here, so that such a line is reported as a badly quoted
    // header and not as a bad number. Two separators in a row make an empty cell, which fails the
    // same check.
    if (line.front() == '"' || line.front() == '\'') {
      for (std::string_view cell : cells) {
        if (cell.size() < 2 || cell.front() != '"' || cell.back() != '"') {
          broken(name, "a header column is not in double quotes: " + std::string(cell));
        }
      }
      if (cells.size() < 2) broken(name, "a header has fewer than two columns");
      columns = cells.size();
      runs.emplace_back();
      continue;
    }
    if (runs.empty()) broken(name, "a row comes before the first header");
    if (cells.size() != columns) broken(name, "an incomplete row: " + line);
    // Only the first two columns are parsed; further ones are allowed as long as the row has as
    // many cells as its header.
    const auto evaluations = number_in<long long>(cells[0], name, "an evaluation count");
    const auto y = number_in<double>(cells[1], name, "a value");
    auto& rows = runs.back();
    // Both order checks look only at the previous row of the same run, so counts may start low
    // again after a new header. Evaluations must strictly increase, while the value may stay
    // equal.
    if (!rows.empty() && evaluations <= rows.back().first)
      broken(name, "evaluations do not increase within a run");
    if (!rows.empty() && y > rows.back().second)
      broken(name, "the best-so-far value rises within a run");
    rows.emplace_back(evaluations, y);
  }
  // A header followed directly by another header, or by the end of the file, leaves an empty run.
  // Refusing it here lets read_iohprofiler call back() on each run.
  for (const auto& rows : runs) {
    if (rows.empty()) broken(name, "a run has no rows");
  }
  return runs;
}

}  // namespace

// Groups the runs by algorithm, function and dimension, then makes one .dat per dimension and one
// .info per function. Algorithms keep the order of their first run, while functions and dimensions
// ascend by map order. The tree holds pointers into `runs`, which stay valid for the length of the
// call.
std::vector<DataFile> iohprofiler_files(std::span<const RunEntry> runs, const std::string& suite) {
  std::vector<std::string> algorithms;
  // algorithm -> function id -> dim -> runs
  std::map<std::string, std::map<int, std::map<int, std::vector<const RunEntry*>>>> tree;
  std::map<int, std::string> names;
  for (const RunEntry& run : runs) {
    if (std::find(algorithms.begin(), algorithms.end(), run.algorithm) == algorithms.end()) {
      algorithms.push_back(run.algorithm);
    }
    tree[run.algorithm][run.function_id][run.dim].push_back(&run);
    names.try_emplace(run.function_id, run.function);
  }
  std::vector<DataFile> files;
  for (const std::string& algorithm : algorithms) {
    const std::string folder = file_name_part(algorithm) + "/";
    for (const auto& [id, dims] : tree[algorithm]) {
      const std::string stem = "f" + std::to_string(id) + "_" + file_name_part(names[id]);
      std::ostringstream info;
      // A block exists only because a run was pushed into it, so front() is defined. The first
      // run's record supplies algInfo for the whole block.
      for (const auto& [dim, block] : dims) {
        const std::string dat = "data_" + stem + "/IOHprofiler_f" + std::to_string(id) + "_DIM" +
                                std::to_string(dim) + ".dat";
        // One block is three lines: the attributes, "%", and the data path with the runs, such as
        // "data_f1_Sphere/IOHprofiler_f1_DIM2.dat, 1:500|0.25". That path is relative to the .info
        // file, so the algorithm's folder is left out of it.
        info << "suite = " << info_value(suite) << ", funcId = " << id
             << ", funcName = " << info_value(names[id]) << ", DIM = " << dim
             << ", maximization = \"F\", algId = " << info_value(algorithm)
             << ", algInfo = " << info_value(algorithm_info(block.front()->record)) << "\n%\n"
             << dat;
        std::string rows;
        for (const RunEntry* run : block) {
          const AlgorithmRecord& record = run->record;
          info << ", " << run->instance << ":" << record.evaluations << "|"
               << exact(record.best_value);
          rows += "\"evaluations\" \"raw_y\"\n";
          for (const Improvement& step : record.trace) {
            rows += std::to_string(step.evaluation) + " " + exact(step.best) + "\n";
          }
          // A run may go on after its last improvement. With a trace ending at evaluation 120 and
          // 500 evaluations used, a row for 500 is added; an empty trace gets just this row.
          // Without it the reader's check of the last row would fail.
          if (record.trace.empty() || record.trace.back().evaluation != record.evaluations) {
            rows += std::to_string(record.evaluations) + " " + exact(record.best_value) + "\n";
          }
        }
        info << "\n";
        files.push_back({folder + dat, std::move(rows)});
      }
      files.push_back({folder + "IOHprofiler_" + stem + ".info", info.str()});
    }
  }
  return files;
}

// Accepts a target that does not exist or is an empty folder, and throws for anything else. A
// failure while writing leaves the target as it was.
void write_folder(const std::string& dir, std::span<const DataFile> files) {
  fs::path target = fs::path(dir).lexically_normal();
  // A trailing slash, as in "out/", leaves an empty file name after normalising; the parent path
  // is then "out" itself.
  if (target.filename().empty()) target = target.parent_path();
  std::error_code error;
  if (fs::exists(target, error)) {
    if (!fs::is_directory(target, error))
      throw std::runtime_error(dir + ": exists and is not a folder");
    if (!fs::is_empty(target, error)) throw std::runtime_error(dir + ": exists and is not empty");
  }
  // The temporary folder sits beside the target because rename cannot move a folder across file
  // systems. For "out" the pattern is "./.out.tmp-XXXXXX", and mkdtemp overwrites the X's in
  // place, so the string must be writable.
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string leaf(1, '.');
  leaf.append(target.filename().string()).append(".tmp-XXXXXX");
  std::string pattern = (parent / leaf).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(dir + ": cannot make a folder next to it: " +
                             std::error_code(errno, std::generic_category()).message());
  }
  const fs::path temporary = pattern;
  // Deletes the temporary folder on every exit by exception. It passes an error_code so that a
  // failed removal is not thrown while another exception is under way.
  struct Remove {
    fs::path path;
    bool keep = false;
    ~Remove() {
      std::error_code ignored;
      if (!keep) fs::remove_all(path, ignored);
    }
  } guard{temporary};

  for (const DataFile& file : files) {
    const fs::path path = temporary / file.path;
    fs::create_directories(path.parent_path(), error);
    if (error) throw std::runtime_error(dir + ": " + file.path + ": " + error.message());
    // Cleared first so that an old errno is not reported as the reason for this file's failure.
    errno = 0;
    std::ofstream out(path, std::ios::binary);
    out << file.text;
    // Closing flushes the buffer, so the test below also catches data that could not be written
    // out at the end.
    out.close();
    if (!out) {
      const int reason = errno;  // what the failed open or write left, e.g. a full disk
      throw std::runtime_error(
          dir + ": " + file.path + ": cannot be written" +
          (reason != 0 ? ": " + std::error_code(reason, std::generic_category()).message() : ""));
    }
  }
  // mkdtemp creates the folder for its owner alone; this lets others read and enter it.
  fs::permissions(temporary,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  error);
  fs::rename(temporary, target, error);
  if (error) throw std::runtime_error(dir + ": " + error.message());
  guard.keep = true;
}

std::vector<IohBlock> read_iohprofiler(const std::string& dir) {
  std::vector<fs::path> infos;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.starts_with("IOHprofiler_f") && name.ends_with(".info")) {
      infos.push_back(entry.path());
    }
  }
  // Directory iteration has no fixed order, so sorting makes the order of the blocks repeatable.
  std::sort(infos.begin(), infos.end());

  std::vector<IohBlock> blocks;
  for (const fs::path& path : infos) {
    const std::string name = fs::relative(path, dir).string();
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!trimmed(line).empty()) lines.push_back(line);
    }
    if (lines.size() % 3 != 0) broken(name, "the lines do not come in blocks of three");
    for (std::size_t b = 0; b < lines.size(); b += 3) {
      IohBlock block;
      block.info_path = name;
      // Duplicate keys keep the last value, and a trailing comma is an error because its empty
      // piece has no '='. Only the first '=' of a piece splits it.
      for (std::string_view pair : split(lines[b], ',')) {
        const auto equals = pair.find('=');
        if (equals == std::string_view::npos)
          broken(name, "'" + std::string(pair) + "' is not name = value");
        const std::string key(trimmed(pair.substr(0, equals)));
        std::string_view value = trimmed(pair.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
          value = value.substr(1, value.size() - 2);
        block.attributes[key] = std::string(value);
      }
      for (const char* key : {"funcId", "DIM", "algId"}) {
        if (!block.attributes.count(key))
          broken(name, std::string("the mandatory key ") + key + " is missing");
      }
      block.function_id = number_in<int>(block.attributes["funcId"], name, "funcId");
      block.dim = number_in<int>(block.attributes["DIM"], name, "DIM");
      block.algorithm = block.attributes["algId"];
      if (trimmed(lines[b + 1]).substr(0, 1) != "%")
        broken(name, "the second line of a block is not '%'");
      const std::vector<std::string_view> entries = split(lines[b + 2], ',');
      block.dat_path = std::string(trimmed(entries[0]));
      for (std::size_t e = 1; e < entries.size(); ++e) {
        const std::string_view entry = trimmed(entries[e]);
        const auto colon = entry.find(':');
        const auto bar = entry.find('|');
        if (colon == std::string_view::npos || bar == std::string_view::npos || bar < colon) {
          broken(name, "'" + std::string(entry) + "' is not INSTANCE:EVALS|BEST");
        }
        IohRun run;
        run.instance = number_in<int>(entry.substr(0, colon), name, "an instance");
        // In "3:1200|0.5" the colon is at 1 and the bar at 6, so four characters from position 2
        // give "1200".
        run.evaluations = number_in<long long>(entry.substr(colon + 1, bar - colon - 1), name,
                                               "an evaluation count");
        run.best = number_in<double>(entry.substr(bar + 1), name, "a best value");
        block.runs.push_back(std::move(run));
      }
      const std::string dat_name = (fs::path(name).parent_path() / block.dat_path).string();
      auto rows = read_dat(path.parent_path() / block.dat_path, dat_name);
      // Runs are matched by position, the r-th entry of the .info line with the r-th header block,
      // so the counts must agree before the loop below indexes both.
      if (rows.size() != block.runs.size()) {
        broken(dat_name, std::to_string(rows.size()) + " runs, the .info line lists " +
                             std::to_string(block.runs.size()));
      }
      for (std::size_t r = 0; r < rows.size(); ++r) {
        const IohRun& run = block.runs[r];
        // NaN differs from itself, so the second half of the test accepts a run whose best is NaN
        // in both places.
        if (rows[r].back().first != run.evaluations ||
            !(rows[r].back().second == run.best ||
              (rows[r].back().second != rows[r].back().second && run.best != run.best))) {
          broken(dat_name,
                 "run " + std::to_string(r + 1) + " does not end at its last evaluation and best");
        }
        block.runs[r].rows = std::move(rows[r]);
      }
      blocks.push_back(std::move(block));
    }
  }
  return blocks;
}

}  // namespace fringe::compare
