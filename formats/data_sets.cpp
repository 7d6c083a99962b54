/*
 * Reads benchmark results that COCO or IOHprofiler wrote and turns them into run entries for
 * comparison. A Tree gives access to the files by relative name, whether they lie in a folder, in
 * an archive or beside a single index file. A Reader takes the index files in sorted order, finds
 * the data files they name, splits those into blocks of rows and pairs the blocks with the index's
 * runs by position. Runs go into the DataSet, and what is rejected is noted there with its reason.
 * Reading fails as a whole when there is no index or no usable run.
 */
#include "formats/data_sets.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fringe/problem.hpp>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <tuple>

#include "experiment/function_ids.hpp"
#include "formats/archive.hpp"

namespace fringe::formats {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// One file of a data set is read whole; a bigger one is refused (COCO's largest, a .tdat of
// a long run at n = 40, is a few MB).
constexpr std::uintmax_t kFileLimit = std::uintmax_t{1} << 30;
// A folder walked for index files holds at most this many files (a data set of 200
// algorithms on the whole suite holds about 60,000).
constexpr std::size_t kMostFiles = 1'000'000;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// `text`'s lines, without their line breaks (\n or \r\n); a last line without one counts.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. Blank lines are kept, so a line's index
  // plus 1 is its number in messages: "a\r\n\nb" gives "a", "" and "b".
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

std::optional<double> number(std::string_view word) {
  word = trimmed(word);
  // std::from_chars does not accept a leading plus sign.
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  double v = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), v);
  // The whole word must be used up, so "12x" is refused, and so is a value too large for a double,
  // such as "1e999".
  if (error != std::errc() || end != word.data() + word.size()) {
    const std::string w = lower(std::string(word));
    if (w == "inf" || w == "infinity") return HUGE_VAL;
    if (w == "-inf" || w == "-infinity") return -HUGE_VAL;
    if (w == "nan") return std::nan("");
    return std::nullopt;
  }
  return v;
}

// A count written as a number ("1000", "1e3", "1.000e+03"); empty unless whole and >= 0.
std::optional<long long> count(std::string_view word) {
  const std::optional<double> v = number(word);
  // Written as a negation, the first test refuses NaN too. The limit of 9e18 also stops infinity
  // and keeps the cast below within long long, whose largest value is about 9.22e18.
  if (!v || !(*v >= 0) || *v > 9e18 || *v != std::floor(*v)) return std::nullopt;
  return static_cast<long long>(*v);
}

// The `key = value` pairs of an index's first line, values unquoted ('...' or "...", which
// may hold commas).
std::map<std::string, std::string> header_pairs(std::string_view line) {
  // For example "funcId = 3, DIM = 10, algId = 'a, b'" gives funcId "3", DIM "10" and algId "a,
  // b". A key that comes twice keeps its last value.
  std::map<std::string, std::string> pairs;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ',' || line[at] == ' ' || line[at] == '\t')) ++at;
    const std::size_t equals = line.find('=', at);
    // Text left over without an equals sign ends the reading; the pairs found so far are kept.
    if (equals == std::string_view::npos) break;
    const std::string key(trimmed(line.substr(at, equals - at)));
    at = equals + 1;
    while (at < line.size() && line[at] == ' ') ++at;
    std::string value;
    if (at < line.size() && (line[at] == '\'' || line[at] == '"')) {
      const char quote = line[at];
      const std::size_t close = line.find(quote, at + 1);
      // A quote that is not closed takes the rest of the line as its value, and the position then
      // lies past the end, which stops the loop.
      const std::size_t end = close == std::string_view::npos ? line.size() : close;
      value = std::string(line.substr(at + 1, end - at - 1));
      at = end + 1;
    } else {
      const std::size_t comma = std::min(line.find(',', at), line.size());
      value = std::string(trimmed(line.substr(at, comma - at)));
      at = comma;
    }
    pairs[key] = value;
  }
  return pairs;
}

// A relative path joined to the folder of `index` and tidied ("a/./b", "a/x/../b").
std::string beside(const std::string& index, std::string path) {
  // Indexes may write paths with backslashes. In an archive the result is looked up as an exact
  // name, so it must have the same form as the stored ones: index "exp/f1.info" and path
  // ".\data\f1.dat" give "exp/data/f1.dat".
  std::replace(path.begin(), path.end(), '\\', '/');
  const std::size_t slash = index.rfind('/');
  const std::string joined = (slash == std::string::npos ? "" : index.substr(0, slash + 1)) + path;
  return fs::path(joined).lexically_normal().generic_string();
}

// Where the data set's files are: a folder on disk, or an archive's files in memory.
class Tree {
 public:
  // Collects the file names once, relative to the root of the data set. Throws std::runtime_error
  // when the path does not exist, the walk fails or the folder holds too many files.
  explicit Tree(const std::string& path) : path_(path) {
    std::error_code error;
    if (!fs::exists(path, error)) throw std::runtime_error("cannot be read: no such file or folder");
    if (fs::is_directory(path, error)) {
      root_ = path;
      // Links to folders are not followed (no loops); what cannot be entered is passed by.
      for (auto it = fs::recursive_directory_iterator(
               path, fs::directory_options::skip_permission_denied, error);
           !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code entry;
        if (it->is_regular_file(entry)) {
          // Stored with forward slashes and relative to the root, the form that beside() builds
          // on.
          names_.push_back(it->path().lexically_relative(root_).generic_string());
          if (names_.size() > kMostFiles) {
            throw std::runtime_error("holds more than " + std::to_string(kMostFiles) +
                                     " files: give the folder of the data set itself");
          }
        }
      }
      // The loop also stops on an error, which would otherwise pass for the end of a complete
      // listing.
      if (error) throw std::runtime_error("cannot be read: " + error.message());
    } else if (is_archive_name(path)) {
      files_ = read_archive(path);
      for (const auto& [name, bytes] : files_) names_.push_back(name);
      in_archive_ = true;
    } else {
      // One index file: its folder holds the data files it names.
      const fs::path file(path);
      // A bare file name has an empty parent path, which here means the current folder.
      root_ = file.parent_path().empty() ? fs::path(".") : file.parent_path();
      names_.push_back(file.filename().generic_string());
      // The data files are not listed in names_ in this case; read() finds them because it looks
      // on disk and does not consult that list.
      only_index_ = true;
    }
    // A directory walk has no fixed order. Sorting makes the order of runs, algorithms and
    // messages the same from one reading to the next.
    std::sort(names_.begin(), names_.end());
  }

  // The index files: every .info and IOHprofiler_*.json (the one given, for an index).
  std::vector<std::string> indexes() const {
    // The leaf is lowered first, so "F1.INFO" is found as well. is_data_set_path() applies the
    // same test to a single file; a change to one must be made in the other.
    std::vector<std::string> found;
    for (const std::string& name : names_) {
      const std::string leaf = lower(fs::path(name).filename().string());
      if (ends_with(leaf, ".info") || (ends_with(leaf, ".json") && leaf.rfind("iohprofiler_", 0) == 0))
        found.push_back(name);
    }
    return found;
  }

  // The file's bytes, or empty when it is not there.
  std::optional<std::string> read(const std::string& name) const {
    if (in_archive_) {
      const auto it = files_.find(name);
      if (it == files_.end()) return std::nullopt;
      return it->second;
    }
    const fs::path file = root_ / name;
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error) return std::nullopt;
    // Checked before memory is set aside for the file. Unlike a missing file, which gives an empty
    // result, a file over the limit throws.
    if (size > kFileLimit) {
      // The shift by 20 bits turns bytes into MiB: 2^30 bytes are shown as 1024.
      throw std::runtime_error(where(name) + " is larger than " +
                               std::to_string(kFileLimit >> 20) + " MiB");
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // A read that falls short of the size found above counts as a file that is not there, so no
    // caller sees half a file.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    return bytes;
  }

  // The file as a message names it.
  std::string where(const std::string& name) const {
    // For a single index path_ is the index file itself, so a data file beside it is named through
    // the folder instead.
    if (only_index_) return (root_ / name).generic_string();
    // A file in an archive reads like "runs.zip:exp/f1.info", one in a folder like
    // "runs/exp/f1.info".
    return path_ + (in_archive_ ? ":" : "/") + name;
  }

 private:
  std::string path_;
  // Stays empty for an archive, whose files are looked up in files_ instead.
  fs::path root_;
  bool in_archive_ = false;
  bool only_index_ = false;
  std::vector<std::string> names_;
  // Name to bytes, filled for an archive alone; the contents stay in memory as long as the Tree
  // does.
  std::map<std::string, std::string> files_;
};

// One run's rows as a data file holds them: evaluations and a value.
struct Row {
  long long evaluations = 0;
  double value = 0;
};
using Block = std::vector<Row>;

// The blocks of a data file, each begun by a header line (`is_header`): `value_column` of
// each row is its value (a best so far, or with `running_min` any value, the best so far
// taken here). Throws std::runtime_error naming the line of a row that is not numbers.
template <class IsHeader>
std::vector<Block> blocks_of(const std::string& text, const std::string& where,
                             IsHeader is_header, std::size_t evaluations_column,
                             std::size_t value_column, bool running_min) {
  std::vector<Block> blocks;
  const std::vector<std::string_view> lines = lines_of(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = trimmed(lines[i]);
    if (line.empty()) continue;
    // The test gets a trimmed line that is not empty, so it may look at the first character
    // without checking.
    if (is_header(line)) {
      // A header with no rows after it leaves an empty block. The block holds the run's place,
      // since callers match blocks with the index's runs by position.
      blocks.emplace_back();
      continue;
    }
    // Rows before the first header belong to no run, and there would be no block to add them to.
    if (blocks.empty()) {
      throw std::runtime_error(where + ": line " + std::to_string(i + 1) +
                               " comes before any header line");
    }
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < line.size();) {
      while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
      const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
      if (end > at) words.push_back(line.substr(at, end - at));
      at = end;
    }
    Row row;
    // count() gives no negative number, so -1 can mark both a missing column and an unreadable
    // count for the one check below.
    row.evaluations = -1;
    if (evaluations_column < words.size()) {
      row.evaluations = count(words[evaluations_column]).value_or(-1);
    }
    const std::optional<double> v =
        value_column < words.size() ? number(words[value_column]) : std::nullopt;
    if (row.evaluations < 0 || !v) {
      throw std::runtime_error(where + ": line " + std::to_string(i + 1) +
                               " is not a row of numbers");
    }
    Block& block = blocks.back();
    row.value = *v;
    // The previous row already holds the minimum so far, so comparing with it is enough: 5, 7, 3
    // become 5, 5, 3.
    if (running_min && !block.empty()) row.value = std::min(row.value, block.back().value);
    // Equal counts in successive rows are accepted; a smaller one is refused because a run's
    // evaluations can only grow.
    if (!block.empty() && row.evaluations < block.back().evaluations) {
      throw std::runtime_error(where + ": line " + std::to_string(i + 1) +
                               " goes back in evaluations");
    }
    block.push_back(row);
  }
  return blocks;
}

// What is known of a function of the data before its runs are read.
struct Function {
  std::string name;  // bbob_fK, or one of fringe's own functions
  int id = 0;        // fringe's function id
  int dim = 0;
  // 0 for bbob functions; for the others the problem's minimum less its offset.
  double known_minimum = 0;  // of the values' scale
};

// The run `block` (and `extra`, the .tdat's of the same run, which may be empty) of
// `group` as an entry; empty where it holds no evaluation.
std::optional<compare::RunEntry> entry_of(std::shared_ptr<const compare::RunGroup> group,
                                          const Block& block, const Block& extra) {
  // The two blocks are merged by evaluation count. The sort is stable, so at equal counts the rows
  // of `block` stay before those of `extra`.
  std::vector<Row> rows(block);
  rows.insert(rows.end(), extra.begin(), extra.end());
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.evaluations < b.evaluations; });
  if (rows.empty()) return std::nullopt;
  compare::RunEntry e;
  e.group = std::move(group);
  e.best_value = HUGE_VAL;
  for (const Row& row : rows) {
    // Only strict improvements enter the trace: rows (1, 9), (4, 5), (10, 5) leave (1, 9) and (4,
    // 5). NaN and infinity fail the test, so a run made of nothing else keeps an empty trace and
    // an infinite best value.
    if (row.value < e.best_value) {
      e.best_value = row.value;
      e.trace.push_back({row.evaluations, row.value});
    }
  }
  // Taken from the last row and not from the last improvement, so evaluations spent without
  // progress count too: 10 in the example above.
  e.evaluations = rows.back().evaluations;
  // A count of 0 passes as a number in the data, so a run that has nothing higher is turned away
  // here.
  if (e.evaluations < 1) return std::nullopt;
  return e;
}

std::string label(const std::string& algorithm, const Function& p) {
  return algorithm + " on " + p.name + " n = " + std::to_string(p.dim);
}

// Turns index files into runs of one DataSet. Entries and runs it rejects are noted in left_out
// with a reason, and reading goes on after them. One Reader should take all indexes of a data set,
// because it shares groups between them. It keeps references to the tree and the set, so both must
// outlive it.
class Reader {
 public:
  Reader(const Tree& tree, DataSet& set) : tree_(tree), set_(set) {}

  void index(const std::string& name) {
    const std::optional<std::string> text = tree_.read(name);
    if (!text) {
      set_.left_out.push_back(tree_.where(name) + ": cannot be read");
      return;
    }
    // The name is lowered because the search for indexes ignores case as well.
    if (ends_with(lower(name), ".json")) {
      json_index(name, *text);
    } else {
      info_index(name, *text);
    }
  }

 private:
  // Keeps the order of first appearance. Callers add the name once they have a usable run, so an
  // algorithm whose runs are all rejected is not listed.
  void add_algorithm(const std::string& a) {
    if (std::find(set_.algorithms.begin(), set_.algorithms.end(), a) == set_.algorithms.end())
      set_.algorithms.push_back(a);
  }

  void note_format(const std::string& format) {
    if (set_.format.empty()) {
      set_.format = format;
    } else if (set_.format != format && set_.format.find(' ') == std::string::npos) {
      set_.format = "COCO and IOHprofiler";
    }
  }

  // The function of a COCO entry (suite and funcId), or empty with the reason.
  std::optional<Function> coco_problem(const std::map<std::string, std::string>& h, int dim,
                                      std::string& why) {
    const auto id = count(value(h, "funcId", "function"));
    const std::string suite = lower(value(h, "suite", ""));
    if (!id) {
      why = "no funcId";
      return std::nullopt;
    }
    // An entry that names no suite is taken as bbob.
    if ((suite.empty() || suite == "bbob") && *id >= 1 && *id <= 24) {
      const std::string name = "bbob_f" + std::to_string(*id);
      // The minimum is 0 because the column read from COCO files holds the distance to the optimal
      // value, not the function value itself.
      return Function{name, experiment::function_id(name), dim, 0.0};
    }
    why = "function " + std::to_string(*id) + " of suite '" + (suite.empty() ? "?" : suite) +
          "' is not one fringe has (it reads bbob's 1 to 24)";
    return std::nullopt;
  }

  // The function of an IOHprofiler entry: one of fringe's own by its name, or bbob's by the
  // suite and id.
  std::optional<Function> ioh_problem(const std::string& suite, long long id,
                                     const std::string& function_name, int dim, int instance,
                                     std::string& why) {
    // The function's name is tried first; an id of 0 means it is not known, and then the suite and
    // number decide.
    const int own = experiment::function_id(function_name);
    if (own != 0) {
      try {
        // The problem is built to learn its minimum. An exception from the constructor becomes the
        // reason for leaving the data out. A negative instance is raised to 0 first.
        const fringe::Problem made(function_name, dim, std::max(instance, 0));
        // The offset is taken off to match the scale of the values: a minimum of 103 with an
        // offset of 100 gives 3.
        return Function{function_name, own, dim, made.minimum() - made.offset()};
      } catch (const std::exception& e) {
        why = function_name + " n = " + std::to_string(dim) + ": " + e.what();
        return std::nullopt;
      }
    }
    if (lower(suite) == "bbob" && id >= 1 && id <= 24) {
      const std::string name = "bbob_f" + std::to_string(id);
      return Function{name, experiment::function_id(name), dim, 0.0};
    }
    why = "function " + std::to_string(id) + " (" + function_name + ") of suite '" + suite +
          "' is not one fringe has";
    return std::nullopt;
  }

  // Looks up `key`, and `other` if `key` is absent; an empty `other` means there is no second
  // name. A missing key and an empty value both give an empty string, so callers treat them alike.
  static std::string value(const std::map<std::string, std::string>& h, const char* key,
                           const char* other) {
    auto it = h.find(key);
    if (it == h.end() && *other != '\0') it = h.find(other);
    return it == h.end() ? std::string() : it->second;
  }

  void info_index(const std::string& name, const std::string& text) {
    const std::vector<std::string_view> lines = lines_of(text);
    std::size_t i = 0;
    while (i < lines.size()) {
      if (trimmed(lines[i]).empty()) {
        ++i;
        continue;
      }
      // An entry is three lines: the pairs, a '%' comment and the data. Lines beyond the end of
      // the file are read as empty, so a head cut off there fails the '%' test below.
      const std::string_view head = lines[i];
      const std::string_view comment = i + 1 < lines.size() ? lines[i + 1] : std::string_view();
      const std::string_view data = i + 2 < lines.size() ? lines[i + 2] : std::string_view();
      const std::size_t line = i + 1;
      i += 3;
      const std::string at = tree_.where(name) + " (line " + std::to_string(line) + ")";
      if (trimmed(comment).rfind('%', 0) != 0) {
        set_.left_out.push_back(at + ": an entry without its '%' line; left out");
        // With the head at index 0, i has become 3 and goes back to 1.
        i -= 2;  // the next entry may start on the line after this one's head
        continue;
      }
      info_entry(name, at, header_pairs(head), trimmed(trimmed(comment).substr(1)), data);
    }
  }

  // The runs of the data line `data` of one index entry.
  void info_entry(const std::string& index, const std::string& at,
                  const std::map<std::string, std::string>& h, std::string_view comment,
                  std::string_view data) {
    const std::string algorithm = value(h, "algId", "algorithm");
    const auto dim = count(value(h, "DIM", "dim"));
    // The upper limit also keeps the casts of the dimension to int in range.
    if (algorithm.empty() || !dim || *dim < 1 || *dim > 100000) {
      set_.left_out.push_back(at + ": an entry without its algId or DIM; left out");
      return;
    }
    // For example "data_f1/x.dat, 1:200|1.2e-9, 2" gives one file and two runs: instance 1,
    // finished, and instance 2, which has no colon and so counts as not finished.
    std::vector<std::string> files;
    std::vector<std::pair<std::optional<long long>, bool>> items;  // instance, finished
    // The position moves past the comma, so it ends at size + 1. Empty data still makes one pass,
    // whose empty item is skipped.
    for (std::size_t from = 0; from <= data.size();) {
      const std::size_t comma = std::min(data.find(',', from), data.size());
      const std::string item(trimmed(data.substr(from, comma - from)));
      from = comma + 1;
      if (item.empty() || item.find('=') != std::string::npos) continue;
      if (ends_with(item, "dat")) {
        files.push_back(beside(index, item));
        continue;
      }
      const std::size_t colon = item.find(':');
      // An instance that is not a number is kept as an empty one, because dropping it would shift
      // the later runs against their blocks.
      items.push_back({count(item.substr(0, colon)), colon != std::string::npos});
    }
    if (files.empty()) {
      set_.left_out.push_back(at + ": an entry naming no data file; left out");
      return;
    }
    // COCO's data files begin each run with '%', IOHprofiler's with a line of quoted names.
    const std::optional<std::string> first = tree_.read(files.front());
    if (!first) {
      set_.left_out.push_back(at + ": " + tree_.where(files.front()) +
                              " is missing; the entry is left out");
      return;
    }
    // The first character that is not blank in the first data file settles the format for the
    // whole entry.
    const bool ioh = trimmed(*first).rfind('"', 0) == 0;
    note_format(ioh ? "IOHprofiler" : "COCO");
    // What the data say of the algorithm: COCO's comment line, IOHprofiler's algInfo.
    const std::string description = ioh ? value(h, "algInfo", "") : std::string(comment);
    // Found once for a COCO entry. For IOHprofiler it stays empty and is worked out per run below,
    // because the instance takes part in it.
    std::optional<Function> problem;
    std::string why;
    if (ioh) {
      if (lower(value(h, "maximization", "")) == "t" || lower(value(h, "maximization", "")) == "true") {
        set_.left_out.push_back(at + ": " + algorithm + ": a maximisation; fringe minimises; left out");
        return;
      }
    } else {
      problem = coco_problem(h, static_cast<int>(*dim), why);
      if (!problem) {
        set_.left_out.push_back(at + ": " + algorithm + ": " + why + "; left out");
        return;
      }
    }
    // For COCO the two lists run in parallel: block k of `extra` belongs to the same run as block
    // k of `blocks`. Every path through the loop must therefore add as many to one as to the
    // other. For IOHprofiler `extra` stays empty.
    std::vector<Block> blocks, extra;
    try {
      for (const std::string& file : files) {
        const std::optional<std::string> text = tree_.read(file);
        if (!text) {
          set_.left_out.push_back(at + ": " + tree_.where(file) + " is missing; the entry is left out");
          return;
        }
        std::vector<Block> more = ioh ? ioh_blocks(*text, tree_.where(file))
                                       : blocks_of(*text, tree_.where(file),
                                                   [](std::string_view l) { return l.front() == '%'; },
                                                   0, 2, false);
        blocks.insert(blocks.end(), more.begin(), more.end());
        if (!ioh) {
          // The .tdat file is optional and found by name: "data/f1.dat" leads to "data/f1.tdat".
          const std::string tdat = file.substr(0, file.rfind('.')) + ".tdat";
          if (const std::optional<std::string> t = tree_.read(tdat)) {
            std::vector<Block> times = blocks_of(*t, tree_.where(tdat),
                                                 [](std::string_view l) { return l.front() == '%'; },
                                                 0, 2, false);
            if (times.size() == more.size()) {
              extra.insert(extra.end(), times.begin(), times.end());
            } else {
              // Empty blocks hold the places, so the next file's runs still line up. With 15 runs
              // in the .dat and 14 in the .tdat, 15 empty blocks are added.
              extra.insert(extra.end(), more.size(), Block{});
              set_.left_out.push_back(tree_.where(tdat) + ": " + std::to_string(times.size()) +
                                      " runs against " + std::to_string(more.size()) +
                                      " in its .dat; its lines are left out");
            }
          } else {
            extra.insert(extra.end(), more.size(), Block{});
          }
        }
      }
    } catch (const std::runtime_error& e) {
      // One bad file drops the entry, since without its blocks the later ones could not be matched
      // with the index's runs.
      set_.left_out.push_back(std::string(e.what()) + "; the entry of " + algorithm +
                              " is left out");
      return;
    }
    // Position is the one link between a run in the index and its rows, so with unequal counts no
    // pairing can be relied on.
    if (blocks.size() != items.size()) {
      set_.left_out.push_back(at + ": " + algorithm + " n = " + std::to_string(*dim) + ": " +
                              std::to_string(items.size()) + " runs in the index, " +
                              std::to_string(blocks.size()) +
                              " in its data files; the entry is left out");
      return;
    }
    for (std::size_t k = 0; k < items.size(); ++k) {
      // A run skipped below still uses up its number k, which keeps the blocks after it with their
      // own runs.
      const auto& [instance, finished] = items[k];
      std::optional<Function> own = problem;
      if (ioh) {
        const auto id = count(value(h, "funcId", "function")).value_or(0);
        own = ioh_problem(value(h, "suite", ""), id, value(h, "funcName", ""),
                          static_cast<int>(*dim), static_cast<int>(instance.value_or(0)), why);
        if (!own) {
          set_.left_out.push_back(at + ": " + algorithm + ": " + why + "; left out");
          // Leaves the rest of the entry too, while runs added before this one stay in the set.
          return;
        }
      }
      const std::string run = label(algorithm, *own) + " instance " +
                              (instance ? std::to_string(*instance) : std::string("?"));
      // The upper limit keeps the instance within int for the cast below.
      if (!instance || *instance > 1000000000) {
        set_.left_out.push_back(at + ": " + run + ": no instance number; left out");
        continue;
      }
      if (!finished) {
        set_.left_out.push_back(at + ": " + run +
                                ": the run was not finished (the index holds no evaluations); "
                                "left out");
        continue;
      }
      // The choice between an empty block and extra[k] is needed: `extra` has no elements for
      // IOHprofiler, so indexing it there would be out of bounds.
      std::optional<compare::RunEntry> e =
          entry_of(group_of(algorithm, *own, static_cast<int>(*instance), description),
                   blocks[k], ioh ? Block{} : extra[k]);
      if (!e) {
        set_.left_out.push_back(at + ": " + run + ": its data hold no evaluation; left out");
        continue;
      }
      add_algorithm(algorithm);
      set_.runs.push_back(std::move(*e));
    }
  }

  // An IOHprofiler .dat file: the header names the columns; the value is "best-so-far f(x)"
  // or, in the files of the JSON index, "raw_y" (its best so far taken here).
  static std::vector<Block> ioh_blocks(const std::string& text, const std::string& where) {
    const std::vector<std::string_view> lines = lines_of(text);
    // Only the first line that is not blank is read for column names. They are taken between
    // quotes because a name may hold spaces: "function evaluation" "current f(x)" "best-so-far
    // f(x)" gives columns 0, 1 and 2, as the rows are split.
    std::vector<std::string> names;
    for (const std::string_view l : lines) {
      if (trimmed(l).empty()) continue;
      std::string_view rest = trimmed(l);
      while (!rest.empty()) {
        const std::size_t open = rest.find('"');
        if (open == std::string_view::npos) break;
        const std::size_t close = rest.find('"', open + 1);
        if (close == std::string_view::npos) break;
        names.emplace_back(rest.substr(open + 1, close - open - 1));
        rest.remove_prefix(close + 1);
      }
      break;
    }
    auto column = [&](std::string_view want) {
      // A name that is not found gives names.size(), which the checks below use as the sign for
      // "no such column".
      return static_cast<std::size_t>(std::find(names.begin(), names.end(), want) - names.begin());
    };
    std::size_t evaluations = column("function evaluation");
    if (evaluations == names.size()) evaluations = column("evaluations");
    std::size_t value = column("best-so-far f(x)");
    bool running = false;
    // Raw values can rise again from one row to the next, so blocks_of() has to take the running
    // minimum for this column.
    if (value == names.size()) value = column("raw_y"), running = true;
    if (evaluations == names.size() || value == names.size()) {
      throw std::runtime_error(where + ": a header without an evaluation count and a value");
    }
    return blocks_of(text, where, [](std::string_view l) { return l.front() == '"'; },
                     evaluations, value, running);
  }

  void json_index(const std::string& name, const std::string& text) {
    const std::string at = tree_.where(name);
    note_format("IOHprofiler");
    // The outer try covers broken JSON, missing keys and values of the wrong type. Runs added
    // before such an error stay in the set, and the rest of the index is dropped.
    json doc;
    try {
      doc = json::parse(text);
      const std::string algorithm = doc.at("algorithm").at("name").get<std::string>();
      if (doc.value("maximization", false)) {
        set_.left_out.push_back(at + ": " + algorithm + ": a maximisation; fringe minimises; left out");
        return;
      }
      const std::string suite = doc.value("suite", std::string());
      const long long id = doc.at("function_id").get<long long>();
      const std::string function_name = doc.value("function_name", std::string());
      std::string info;
      // The description is optional; a missing or non-string one leaves it empty and does not
      // reject the index.
      if (const auto it = doc.at("algorithm").find("info");
          it != doc.at("algorithm").end() && it->is_string())
        info = it->get<std::string>();
      for (const json& scenario : doc.at("scenarios")) {
        const int dim = scenario.at("dimension").get<int>();
        const std::string file = beside(name, scenario.at("path").get<std::string>());
        const std::optional<std::string> dat = tree_.read(file);
        if (!dat) {
          set_.left_out.push_back(at + ": " + tree_.where(file) + " is missing; left out");
          continue;
        }
        std::vector<Block> blocks;
        // Caught here so that a bad data file costs its own scenario and not the ones after it.
        try {
          blocks = ioh_blocks(*dat, tree_.where(file));
        } catch (const std::runtime_error& e) {
          set_.left_out.push_back(std::string(e.what()) + "; left out");
          continue;
        }
        const json& runs = scenario.at("runs");
        // As in the .info index, runs and blocks are matched by position, so their numbers must
        // agree.
        if (blocks.size() != runs.size()) {
          set_.left_out.push_back(at + ": " + algorithm + " n = " + std::to_string(dim) + ": " +
                                  std::to_string(runs.size()) + " runs in the index, " +
                                  std::to_string(blocks.size()) + " in " + tree_.where(file) +
                                  "; left out");
          continue;
        }
        for (std::size_t k = 0; k < runs.size(); ++k) {
          const int instance = runs[k].at("instance").get<int>();
          std::string why;
          const std::optional<Function> p =
              ioh_problem(suite, id, function_name, dim, instance, why);
          if (!p) {
            set_.left_out.push_back(at + ": " + algorithm + ": " + why + "; left out");
            // Ends this scenario alone; the next may have a dimension for which the function can
            // be made.
            break;
          }
          std::optional<compare::RunEntry> e =
              entry_of(group_of(algorithm, *p, instance, info), blocks[k], {});
          if (!e) {
            set_.left_out.push_back(at + ": " + label(algorithm, *p) + " instance " +
                                    std::to_string(instance) + ": its data hold no evaluation; "
                                    "left out");
            continue;
          }
          add_algorithm(algorithm);
          set_.runs.push_back(std::move(*e));
        }
      }
    } catch (const json::exception& e) {
      set_.left_out.push_back(at + ": not an IOHprofiler JSON index (" + e.what() + "); left out");
    }
  }

  // The group of every run of `algorithm` on `p`'s instance `instance`, made once.
  std::shared_ptr<const compare::RunGroup> group_of(const std::string& algorithm,
                                                    const Function& p, int instance,
                                                    const std::string& description) {
    // The description is not part of the key, so a group keeps the one it was first made with,
    // even if a later index states another.
    auto& group = groups_[{algorithm, p.name, p.dim, instance}];
    if (!group) {
      auto made = std::make_shared<compare::RunGroup>();
      made->algorithm = algorithm;
      made->function = p.name;
      made->function_id = p.id;
      made->dim = p.dim;
      made->instance = instance;
      made->known_minimum = p.known_minimum;
      made->suite = p.name.rfind("bbob_f", 0) == 0 ? "bbob" : "";
      made->description = description;
      group = std::move(made);
    }
    return group;
  }

  const Tree& tree_;
  DataSet& set_;
  // Keyed by algorithm, function name, dimension and instance. It lasts as long as the Reader, so
  // runs from different index files can share a group.
  std::map<std::tuple<std::string, std::string, int, int>,
           std::shared_ptr<const compare::RunGroup>>
      groups_;
};

}  // namespace

// Judges by the name or by being a folder, without opening a file. A folder passes whatever it
// holds; read_data_set() is what throws if there is no index in it.
bool is_data_set_path(const std::string& path) {
  std::error_code error;
  if (fs::is_directory(path, error)) return true;
  if (is_archive_name(path)) return true;
  const std::string leaf = lower(fs::path(path).filename().string());
  return ends_with(leaf, ".info") || (ends_with(leaf, ".json") && leaf.rfind("iohprofiler_", 0) == 0);
}

DataSet read_data_set(const std::string& path) {
  DataSet set;
  set.path = path;
  // The tree is built first and lives to the end of the function, as the reader refers to it.
  const Tree tree(path);
  const std::vector<std::string> indexes = tree.indexes();
  if (indexes.empty()) {
    throw std::runtime_error(
        "is not COCO or IOHprofiler data: it holds no .info or IOHprofiler_*.json index");
  }
  Reader reader(tree, set);
  for (const std::string& index : indexes) reader.index(index);
  // Rejected entries alone do not make the reading fail; having no run left does. The first reason
  // noted goes into the message, to show why nothing could be used.
  if (set.runs.empty()) {
    throw std::runtime_error("holds no run fringe can use" +
                             (set.left_out.empty() ? std::string()
                                                   : ": " + set.left_out.front()));
  }
  return set;
}

}  // namespace fringe::formats
