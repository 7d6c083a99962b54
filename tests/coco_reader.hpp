// A strict reader of COCO's bbob data folders, with the rules COCO's post-processing (cocopp)
// applies when it loads a data set, and those COCO's logger keeps that cocopp relies on:
//  - every *.info file below the folder (recursively) holds entries of three lines: a header
//    of comma-separated key = value pairs (funcId, DIM, algId required; suite 'bbob';
//    data_format 'bbob-new2'; Precision a number; coco_version a quoted string with no quote or
//    backslash in it, which cocopp reads as text), a line starting with '%', and a line of
//    ", "-separated items: the .dat path (relative to the .info file) first, then one
//    "instance:evaluations|final error" per run; entries separated by one line break, none at
//    the end of the file;
//  - the .dat and .tdat files named exist; each holds one block per run, in the .info's order,
//    each opened by a '%' header line giving f* as "Fopt (X)"; every data line of a file has
//    the same number of columns, at least five, all numbers;
//  - in a block evaluations increase strictly; column 2 (constraint evaluations) is 0; column
//    3 is column 5 less f* (to the printed digits), never negative, never increasing; a .dat
//    block starts at evaluation 1; the larger of the last .dat and .tdat evaluations is the
//    run's evaluations in the .info line, and the smaller last error its final error (to the
//    one digit printed there).
// Each broken rule throws std::runtime_error naming the file and the rule.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fringe::test {

struct CocoRow {
  long long evaluation = 0;
  double error = 0;  // column 3
  double best = 0;   // column 5
};

struct CocoRun {
  long long instance = 0;
  long long evaluations = 0;  // from the .info line
  double final_error = 0;     // from the .info line
  double fopt = 0;            // from the block's header
  std::vector<CocoRow> dat, tdat;
};

struct CocoEntry {
  std::string info;  // path of the .info file
  std::map<std::string, std::string> header;
  int function = 0;
  int dim = 0;
  std::string algorithm;
  std::string dat;  // path relative to the .info file, with ".dat"
  std::vector<CocoRun> runs;
};

namespace coco_detail {

[[noreturn]] inline void broken(const std::string& file, const std::string& rule) {
  throw std::runtime_error(file + ": " + rule);
}

inline std::string text_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) broken(path.string(), "missing");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? at : at - start));
    if (at == std::string::npos) return parts;
    start = at + separator.size();
  }
}

inline double number(const std::string& file, const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size()) broken(file, "not a number: " + text);
  return v;
}

// The blocks of a data file: f* and rows per run.
inline std::vector<std::pair<double, std::vector<CocoRow>>> blocks(
    const std::filesystem::path& path) {
  const std::string file = path.string();
  std::istringstream in(text_of(path));
  std::vector<std::pair<double, std::vector<CocoRow>>> out;
  std::string line;
  std::size_t columns = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '%') {
      const std::size_t at = line.find("Fopt (");
      const std::size_t close = line.find(')', at);
      if (at == std::string::npos || close == std::string::npos)
        broken(file, "header without Fopt");
      out.emplace_back(number(file, line.substr(at + 6, close - at - 6)), std::vector<CocoRow>{});
      continue;
    }
    if (out.empty()) broken(file, "data before the first header");
    std::istringstream words(line);
    std::vector<double> v;
    std::string w;
    while (words >> w) v.push_back(number(file, w));
    if (v.size() < 5) broken(file, "a line of fewer than five columns: " + line);
    if (columns == 0) columns = v.size();
    if (v.size() != columns) broken(file, "lines of different lengths");
    if (v[1] != 0) broken(file, "constraint evaluations on a bbob line");
    const double fopt = out.back().first;
    // Ten significant digits are printed of each.
    const double scale = std::max({1.0, std::fabs(v[2]), std::fabs(v[4]), std::fabs(fopt)});
    if (std::fabs(v[2] - (v[4] - fopt)) > 1e-8 * scale) {
      broken(file, "column 3 is not column 5 less Fopt: " + line);
    }
    if (v[2] < 0) broken(file, "a negative error");
    std::vector<CocoRow>& rows = out.back().second;
    if (!rows.empty()) {
      if (static_cast<long long>(v[0]) <= rows.back().evaluation) {
        broken(file, "evaluations not increasing");
      }
      if (v[2] > rows.back().error) broken(file, "the best error grew");
    }
    rows.push_back({static_cast<long long>(v[0]), v[2], v[4]});
  }
  return out;
}

}  // namespace coco_detail

// Every entry of every .info file under `dir`, in path order.
inline std::vector<CocoEntry> read_coco_folder(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  using coco_detail::broken;
  std::vector<fs::path> infos;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() == ".info") infos.push_back(e.path());
  }
  std::sort(infos.begin(), infos.end());
  std::vector<CocoEntry> entries;
  for (const fs::path& info : infos) {
    const std::string file = info.string();
    const std::string text = coco_detail::text_of(info);
    if (!text.empty() && text.back() == '\n') broken(file, "ends with a line break");
    const std::vector<std::string> lines = coco_detail::split(text, "\n");
    if (lines.size() % 3 != 0) broken(file, "entries are not three lines each");
    for (std::size_t l = 0; l < lines.size(); l += 3) {
      CocoEntry entry;
      entry.info = file;
      for (const std::string& pair : coco_detail::split(lines[l], ", ")) {
        const std::size_t eq = pair.find(" = ");
        if (eq == std::string::npos) broken(file, "not key = value: " + pair);
        std::string value = pair.substr(eq + 3);
        const bool quoted = value.size() >= 2 && value.front() == '\'' && value.back() == '\'';
        if (quoted) value = value.substr(1, value.size() - 2);
        // cocopp takes coco_version as a Python string literal and keeps it as text.
        if (pair.substr(0, eq) == "coco_version" &&
            (!quoted || value.find_first_of("'\\") != std::string::npos)) {
          broken(file, "coco_version is not a plain quoted string: " + pair);
        }
        entry.header[pair.substr(0, eq)] = value;
      }
      for (const char* key :
           {"funcId", "DIM", "algId", "Precision", "suite", "data_format", "coco_version"}) {
        if (!entry.header.count(key)) broken(file, std::string("no ") + key);
      }
      if (entry.header["suite"] != "bbob") broken(file, "suite is not 'bbob'");
      if (entry.header["data_format"] != "bbob-new2") broken(file, "data_format not bbob-new2");
      coco_detail::number(file, entry.header["Precision"]);
      entry.function = std::stoi(entry.header["funcId"]);
      entry.dim = std::stoi(entry.header["DIM"]);
      entry.algorithm = entry.header["algId"];
      if (lines[l + 1].empty() || lines[l + 1][0] != '%') broken(file, "line 2 is not a comment");
      const std::vector<std::string> items = coco_detail::split(lines[l + 2], ", ");
      entry.dat = items.front();
      if (entry.dat.size() < 4 || entry.dat.substr(entry.dat.size() - 4) != ".dat") {
        broken(file, "the data line does not start with a .dat path");
      }
      for (std::size_t i = 1; i < items.size(); ++i) {
        const std::size_t colon = items[i].find(':');
        const std::size_t bar = items[i].find('|');
        if (colon == std::string::npos || bar == std::string::npos || bar < colon) {
          broken(file, "an ill-finalized run: " + items[i]);
        }
        CocoRun run;
        run.instance = std::stoll(items[i].substr(0, colon));
        run.evaluations = std::stoll(items[i].substr(colon + 1, bar - colon - 1));
        run.final_error = coco_detail::number(file, items[i].substr(bar + 1));
        entry.runs.push_back(run);
      }
      const fs::path base = info.parent_path() / entry.dat.substr(0, entry.dat.size() - 4);
      const auto dat = coco_detail::blocks(base.string() + ".dat");
      const auto tdat = coco_detail::blocks(base.string() + ".tdat");
      if (dat.size() != entry.runs.size() || tdat.size() != entry.runs.size()) {
        broken(base.string(), "blocks do not match the runs of the .info line");
      }
      for (std::size_t r = 0; r < entry.runs.size(); ++r) {
        CocoRun& run = entry.runs[r];
        run.fopt = dat[r].first;
        run.dat = dat[r].second;
        run.tdat = tdat[r].second;
        if (tdat[r].first != run.fopt) broken(base.string(), "Fopt differs between .dat and .tdat");
        if (run.dat.empty() || run.dat.front().evaluation != 1) {
          broken(base.string() + ".dat", "a run not starting at evaluation 1");
        }
        const long long last =
            std::max(run.dat.back().evaluation, run.tdat.empty() ? 0 : run.tdat.back().evaluation);
        if (last != run.evaluations) broken(base.string(), "last evaluation is not the .info's");
        const double final_error = std::min(
            run.dat.back().error, run.tdat.empty() ? run.dat.back().error : run.tdat.back().error);
        if (std::fabs(final_error - run.final_error) > 0.051 * final_error + 1e-300) {
          broken(file, "final error differs from the data files'");
        }
      }
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

}  // namespace fringe::test
