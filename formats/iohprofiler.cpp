#include "formats/iohprofiler.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "formats/layer.hpp"
#include "formats/staging.hpp"
#include "numbers/numbers.hpp"

namespace fringe::formats {

using namespace fringe::experiment;

namespace fs = std::filesystem;

namespace {

// IOHexperimenter's names of bbob's 24 functions, as its BBOB suite's data carry them.
constexpr std::array<std::string_view, 24> kIohBbobNames{
    "Sphere",           "Ellipsoid",          "Rastrigin",       "BuecheRastrigin",
    "LinearSlope",      "AttractiveSector",   "StepEllipsoid",   "Rosenbrock",
    "RosenbrockRotated", "EllipsoidRotated",  "Discus",          "BentCigar",
    "SharpRidge",       "DifferentPowers",    "RastriginRotated", "Weierstrass",
    "Schaffers10",      "Schaffers1000",      "GriewankRosenBrock", "Schwefel",
    "Gallagher101",     "Gallagher21",        "Katsuura",        "LunacekBiRastrigin"};

// K of "bbob_fK" (1 to 24), or 0.
int bbob_function_number(std::string_view name) {
  constexpr std::string_view prefix = "bbob_f";
  if (name.substr(0, prefix.size()) != prefix) return 0;
  int k = 0;
  for (const char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9' || k > 24) return 0;
    k = 10 * k + (c - '0');
  }
  return k >= 1 && k <= 24 ? k : 0;
}

// The two-column header IOHanalyzer takes with an .info index (not "evaluations" "raw_y",
// which goes with the JSON index only).
constexpr const char* kHeader = "\"function evaluation\" \"best-so-far f(x)\"\n";

// Shortest text that reads back as the same double ("inf", "nan" for those).
std::string exact(double value) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string("nan");
}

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
    if (c == '"') c = '\'';
    if (c == ',') c = ';';
    if (c == '=') c = ':';
    if (c == '\n' || c == '\r') c = ' ';
    out += c;
  }
  return out + "\"";
}

// What identifies the algorithm's setting, without what changes from run to run.
std::string algorithm_info(const compare::RunGroup& record) {
  std::string info = record.description;
  if (!record.pagmo_version.empty()) info += "; pagmo2 " + record.pagmo_version;
  for (const auto& [key, value] : record.parameters) {
    std::string lower = key;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (lower.find("seed") != std::string::npos || lower == "restarts" ||
        lower == "early returns" || lower == "restart list" || lower == "stream state")
      continue;
    info += "; " + key + ": " + value;
  }
  return info;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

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

template <class T>
T number_in(std::string_view text, const std::string& file, const std::string& what) {
  text = trimmed(text);
  std::optional<T> value;
  if constexpr (std::is_floating_point_v<T>) {
    // exact() writes a NaN whose sign bit is set as "-nan".
    value = text == "-nan" ? std::numeric_limits<double>::quiet_NaN() : parse_real_as_written(text);
  } else {
    value = parse_whole<T>(text);
  }
  if (!value) broken(file, what + " '" + std::string(text) + "' is not a number");
  return *value;
}

// The column names IOHanalyzer accepts with an .info index: the classic five (parameters
// may follow) or the two-column form. The best-so-far value is the third column of the first,
// the second of the other.
const std::vector<std::string> kClassicColumns{"\"function evaluation\"", "\"current f(x)\"",
                                               "\"best-so-far f(x)\"", "\"current af(x)+b\"",
                                               "\"best af(x)+b\""};
const std::vector<std::string> kTwoColumns{"\"function evaluation\"", "\"best-so-far f(x)\""};

// The runs of one .dat file (the blocks between header lines), as (evaluations,
// best-so-far) rows; `layout` is set to "classic" or "two-column" from its first line.
std::vector<std::vector<std::pair<long long, double>>> read_dat(const fs::path& path,
                                                                const std::string& name,
                                                                std::string& layout) {
  std::ifstream in(path);
  if (!in) broken(name, "the data file cannot be read");
  std::vector<std::vector<std::pair<long long, double>>> runs;
  std::size_t columns = 0;
  std::string first_header;
  std::size_t best_column = 0;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first && !line.starts_with("\"function")) {
      // What IOHanalyzer's format detection refuses, e.g. the "evaluations" "raw_y" header
      // of the JSON index.
      broken(name,
             "the first line does not start with \"function (the header an .info index "
             "needs): " +
                 line);
    }
    first = false;
    if (line.empty()) continue;
    // IOHanalyzer splits .dat lines at single spaces only.
    if (line.find('\t') != std::string::npos) broken(name, "a tab separates columns");
    if (line.front() == '"' || line.front() == '\'') {
      if (first_header.empty()) {
        first_header = line;
        std::vector<std::string> cells;
        // Split at spaces outside double quotes.
        std::string cell;
        bool quoted = false;
        for (char c : line) {
          if (c == '"') quoted = !quoted;
          if (c == ' ' && !quoted) {
            cells.push_back(cell);
            cell.clear();
          } else {
            cell += c;
          }
        }
        cells.push_back(cell);
        for (const std::string& c : cells) {
          if (c.size() < 2 || c.front() != '"' || c.back() != '"')
            broken(name, "a header column is not in double quotes: " + c);
        }
        const bool two = cells == kTwoColumns;
        const bool classic =
            cells.size() >= kClassicColumns.size() &&
            std::equal(kClassicColumns.begin(), kClassicColumns.end(), cells.begin());
        if (!two && !classic) {
          broken(name,
                 "the header is neither \"function evaluation\" \"best-so-far f(x)\" "
                 "nor the classic five columns: " +
                     line);
        }
        layout = two ? "two-column" : "classic";
        best_column = two ? 1 : 2;
        columns = cells.size();
      } else if (line != first_header) {
        broken(name, "a header differs from the first: " + line);
      }
      runs.emplace_back();
      continue;
    }
    const std::vector<std::string_view> cells = split(line, ' ');
    if (runs.empty()) broken(name, "a row comes before the first header");
    if (cells.size() != columns) broken(name, "an incomplete row: " + line);
    const auto evaluations = number_in<long long>(cells[0], name, "an evaluation count");
    const auto y = number_in<double>(cells[best_column], name, "a value");
    auto& rows = runs.back();
    if (!rows.empty() && evaluations <= rows.back().first)
      broken(name, "evaluations do not increase within a run");
    if (!rows.empty() && y > rows.back().second)
      broken(name, "the best-so-far value rises within a run");
    rows.emplace_back(evaluations, y);
  }
  if (first) broken(name, "the data file is empty");
  for (const auto& rows : runs) {
    if (rows.empty()) broken(name, "a run has no rows");
  }
  return runs;
}

}  // namespace

std::vector<DataFile> MemoryFolder::files() const {
  std::vector<DataFile> files;
  files.reserve(files_.size());
  for (const auto& [path, text] : files_) files.push_back({path, text});
  return files;
}

StagedDataFolder::StagedDataFolder(const std::string& dir) : dir_(dir) {
  try {
    target_ = followed_links(fs::path(dir).lexically_normal().string());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(dir + ": " + e.what());
  }
  std::error_code error;
  if (fs::exists(target_, error)) {
    if (!fs::is_directory(target_, error))
      throw std::runtime_error(dir + ": exists and is not a folder");
    if (!fs::is_empty(target_, error)) throw std::runtime_error(dir + ": exists and is not empty");
  }
  try {
    staging_.emplace(target_);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(dir + ": " + e.what());
  }
}

StagedDataFolder::~StagedDataFolder() { open_.clear(); }

namespace {

[[noreturn]] void unwritable(const std::string& dir, const std::string& path, int reason) {
  throw std::runtime_error(
      dir + ": " + path + ": cannot be written" +
      (reason != 0 ? ": " + std::error_code(reason, std::generic_category()).message() : ""));
}

}  // namespace

void StagedDataFolder::append(const std::string& path, std::string_view text) {
  auto found = open_.find(path);
  if (found == open_.end()) {
    // A few files at a time: a run writes to one to four of them, the next run mostly to
    // the same.
    if (open_.size() >= 8) close_all();
    const fs::path file = fs::path(staging_->path()) / path;
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error) throw std::runtime_error(dir_ + ": " + path + ": " + error.message());
    errno = 0;
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (!out) unwritable(dir_, path, errno);
    found = open_.emplace(path, std::move(out)).first;
  }
  errno = 0;
  found->second.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!found->second) unwritable(dir_, path, errno);  // what the failed write left, a full disk
}

void StagedDataFolder::close_all() {
  for (auto& [path, out] : open_) {
    errno = 0;
    out.close();
    if (!out) unwritable(dir_, path, errno);
  }
  open_.clear();
}

void StagedDataFolder::commit() {
  close_all();
  // Over an empty folder, or a new name; a link to either was followed.
  std::error_code error;
  fs::rename(staging_->path(), target_, error);
  if (error) throw std::runtime_error(dir_ + ": " + error.message());
  staging_->placed();
}

IohprofilerWriter::IohprofilerWriter(DataFolder& folder, std::string suite)
    : folder_(folder), suite_(std::move(suite)) {}

void IohprofilerWriter::add(const RunEntry& run) {
  if (std::find(algorithms_.begin(), algorithms_.end(), run.algorithm()) == algorithms_.end()) {
    algorithms_.push_back(run.algorithm());
  }
  // bbob's functions as IOHexperimenter numbers and names them, so that they meet the
  // field's own BBOB data on one plot; the others by fringe's ids under `suite`.
  const int bbob = run.suite() == "bbob" ? bbob_function_number(run.function()) : 0;
  const FunctionKey key{
      bbob != 0 ? std::string("BBOB") : (run.suite().empty() ? suite_ : run.suite()),
      bbob != 0 ? bbob : run.function_id()};
  const std::string& name =
      names_.try_emplace(key, bbob != 0 ? std::string(kIohBbobNames[bbob - 1]) : run.function())
          .first->second;
  const std::string id = std::to_string(key.second);
  const std::string dat = "data_f" + id + "_" + file_name_part(name) + "/IOHprofiler_f" + id +
                          "_DIM" + std::to_string(run.dim()) + ".dat";
  Block& block = blocks_[run.algorithm()][key][run.dim()];
  if (block.header.empty()) {
    block.header = "suite = " + info_value(key.first) + ", funcId = " + id +
                   ", funcName = " + info_value(name) + ", DIM = " + std::to_string(run.dim()) +
                   ", maximization = \"F\", algId = " + info_value(run.algorithm()) +
                   ", algInfo = " + info_value(algorithm_info(*run.group)) + "\n%\n" + dat;
  }
  const RunEntry& record = run;
  // Values less the instance's offset, so that a target means the same on every instance
  // IOHanalyzer pools.
  auto value = [&](double y) { return exact(y - run.offset()); };
  block.entries += ", " + std::to_string(run.instance()) + ":" +
                   std::to_string(record.evaluations) + "|" + value(record.best_value);
  std::string rows = kHeader;
  for (const Improvement& step : record.trace) {
    rows += std::to_string(step.evaluation) + " " + value(step.best) + "\n";
  }
  if (record.trace.empty() || record.trace.back().evaluation != record.evaluations) {
    rows += std::to_string(record.evaluations) + " " + value(record.best_value) + "\n";
  }
  folder_.append(file_name_part(run.algorithm()) + "/" + dat, rows);
}

void IohprofilerWriter::finish() {
  for (const std::string& algorithm : algorithms_) {
    for (const auto& [key, dims] : blocks_[algorithm]) {
      std::string info;
      for (const auto& [dim, block] : dims) info += block.header + block.entries + "\n";
      folder_.append(file_name_part(algorithm) + "/IOHprofiler_f" + std::to_string(key.second) +
                         "_" + file_name_part(names_[key]) + ".info",
                     info);
    }
  }
}

std::vector<DataFile> iohprofiler_files(std::span<const RunEntry> runs, const std::string& suite) {
  MemoryFolder folder;
  IohprofilerWriter writer(folder, suite);
  for (const RunEntry& run : runs) writer.add(run);
  writer.finish();
  return folder.files();
}

void write_folder(const std::string& dir, std::span<const DataFile> files) {
  StagedDataFolder folder(dir);
  for (const DataFile& file : files) folder.append(file.path, file.text);
  folder.commit();
}

namespace {

// The .info indexes of `dir`, in order. IOHanalyzer takes every file ending in .info or .json
// as an index, and a .csv or .txt file anywhere in the folder as data of another format.
std::vector<fs::path> info_indexes(const std::string& dir) {
  std::vector<fs::path> infos;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    const std::string relative = fs::relative(entry.path(), dir).string();
    if (name.ends_with(".json")) broken(relative, "a JSON index beside the .info indexes");
    if (name.ends_with(".csv") || name.ends_with(".txt"))
      broken(relative, "a file of another data format in the folder");
    if (name.ends_with(".info") && entry.file_size() > 0) infos.push_back(entry.path());
  }
  std::sort(infos.begin(), infos.end());
  return infos;
}

// The lines of the index at `path`, which come in blocks of three.
std::vector<std::string> info_lines(const fs::path& path, const std::string& name) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // IOHanalyzer reads three lines at a time, so an empty line shifts every block after it.
    if (trimmed(line).empty()) broken(name, "an empty line");
    lines.push_back(line);
  }
  if (lines.size() % 3 != 0) broken(name, "the lines do not come in blocks of three");
  return lines;
}

// A block's first line: its attributes, "name = value" separated by commas.
void read_attributes(std::string_view line, const std::string& name, IohBlock& block) {
  for (std::string_view pair : split(line, ',')) {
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
  if (block.attributes.count("version")) {
    // With a version IOHanalyzer takes the newer layout and reads the evaluation counts
    // as row numbers.
    broken(name, "a version key in an .info index");
  }
  block.function_id = number_in<int>(block.attributes["funcId"], name, "funcId");
  block.dim = number_in<int>(block.attributes["DIM"], name, "DIM");
  block.algorithm = block.attributes["algId"];
}

// A block's third line: its data file, then INSTANCE:EVALS|BEST for every run.
void read_run_list(std::string_view line, const std::string& name, IohBlock& block) {
  const std::vector<std::string_view> entries = split(line, ',');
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
    if (run.instance < 0) broken(name, "a negative instance");
    run.evaluations = number_in<long long>(entry.substr(colon + 1, bar - colon - 1), name,
                                           "an evaluation count");
    // IOHanalyzer drops a run of no evaluations from the index, not from the data.
    if (run.evaluations <= 0) broken(name, "a run of no evaluations");
    run.best = number_in<double>(entry.substr(bar + 1), name, "a best value");
    block.runs.push_back(std::move(run));
  }
}

// The rows of the block's data file, each run's ending where its index entry says; every
// data file of a folder must have one layout (`folder_layout`, set by the first).
void read_block_data(const fs::path& info, const std::string& name, std::string& folder_layout,
                     IohBlock& block) {
  const std::string dat_name = (fs::path(name).parent_path() / block.dat_path).string();
  std::string layout;
  auto rows = read_dat(info.parent_path() / block.dat_path, dat_name, layout);
  if (folder_layout.empty()) folder_layout = layout;
  if (layout != folder_layout) {
    broken(dat_name, "a " + layout + " file in a folder of " + folder_layout +
                         " ones (IOHanalyzer takes one format per folder)");
  }
  block.layout = layout;
  if (rows.size() != block.runs.size()) {
    broken(dat_name, std::to_string(rows.size()) + " runs, the .info line lists " +
                         std::to_string(block.runs.size()));
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const IohRun& run = block.runs[r];
    if (rows[r].back().first != run.evaluations ||
        !(rows[r].back().second == run.best ||
          (rows[r].back().second != rows[r].back().second && run.best != run.best))) {
      broken(dat_name,
             "run " + std::to_string(r + 1) + " does not end at its last evaluation and best");
    }
    block.runs[r].rows = std::move(rows[r]);
  }
}

}  // namespace

std::vector<IohBlock> read_iohprofiler(const std::string& dir) {
  std::vector<IohBlock> blocks;
  std::string folder_layout;
  for (const fs::path& path : info_indexes(dir)) {
    const std::string name = fs::relative(path, dir).string();
    const std::vector<std::string> lines = info_lines(path, name);
    for (std::size_t b = 0; b < lines.size(); b += 3) {
      IohBlock block;
      block.info_path = name;
      read_attributes(lines[b], name, block);
      if (trimmed(lines[b + 1]).substr(0, 1) != "%")
        broken(name, "the second line of a block is not '%'");
      read_run_list(lines[b + 2], name, block);
      read_block_data(path, name, folder_layout, block);
      blocks.push_back(std::move(block));
    }
  }
  return blocks;
}

}  // namespace fringe::formats
