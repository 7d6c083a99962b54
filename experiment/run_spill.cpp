/*
 * Keeps encoded runs on disk and decodes them one at a time. RunSpill::put appends a
 * length-prefixed line to the spill file and notes its offset under the task's index;
 * RunSpill::run follows that offset to read the length, then the line. RecordLines offers the same
 * lookup by index over a source of lines, and spill_folder chooses a directory from the output
 * path.
 */
#include "experiment/run_spill.hpp"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "experiment/campaign_units.hpp"

namespace fringe::experiment {

RunSpill::RunSpill(const std::string& folder, long long tasks)
    : file_(folder), places_(static_cast<std::size_t>(tasks), 0) {}

void RunSpill::put(long long index, std::string_view algorithm, const RunRecord& run) {
  // The line's length, then the line: where it is is then all a run keeps in memory.
  std::string line(sizeof(std::uint64_t), '\0');
  line += encode_run(algorithm, run, 0);
  const std::uint64_t length = line.size() - sizeof(std::uint64_t);
  std::memcpy(line.data(), &length, sizeof length);
  std::uint64_t at = 0;
  {
    // The lock covers only the reservation of a byte range. The ranges do not overlap, so the
    // slower write can go on outside it.
    const std::lock_guard lock(mutex_);
    at = end_;
    end_ += line.size();
  }
  // The place is set after the write: if this throws, it stays 0 and run reports the run as
  // absent.
  file_.write_at(line.data(), line.size(), at);
  // Each task writes only its own place.
  places_.at(static_cast<std::size_t>(index)) = at + 1;
}

RunRecord RunSpill::run(long long index) const {
  const std::uint64_t place = places_.at(static_cast<std::size_t>(index));
  // Places hold the offset plus one, so that 0 can mean no run; the first line, at offset 0, has
  // place 1.
  if (place == 0) {
    throw std::runtime_error("the spill file holds no run " + std::to_string(index));
  }
  std::uint64_t length = 0;
  file_.read_at(reinterpret_cast<char*>(&length), sizeof length, place - 1);
  // Checked before the string is made, since a damaged length could ask for a huge allocation.
  if (length > end_) {
    throw std::runtime_error("the spill file in " + file_.folder() + ": cut short");
  }
  std::string line(static_cast<std::size_t>(length), '\0');
  file_.read_at(line.data(), line.size(), place - 1 + sizeof length);
  try {
    return decode_run(line, 0, {}).record;
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error("the spill file in " + file_.folder() + ": " + e.what());
  }
}

RunRecord RecordLines::run(long long index) const {
  try {
    // std::out_of_range is not a std::invalid_argument, so it passes the catch below without the
    // unit prefix.
    if (index < 0 || static_cast<std::size_t>(index) >= count_) {
      throw std::out_of_range("no record " + std::to_string(index));
    }
    return decode_run(line_(static_cast<std::size_t>(index)), 0, {}).record;
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error("unit " + std::to_string(index) + ": " + e.what());
  }
}

std::string spill_folder(const std::string& out) {
  namespace fs = std::filesystem;
  std::error_code error;
  struct stat info {};
  // A pipe or a character device such as /dev/null says nothing about where there is disk space,
  // so its folder is not used.
  const bool device = !out.empty() && ::stat(out.c_str(), &info) == 0 &&
                      (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode));
  if (!out.empty() && !device) {
    fs::path path = fs::path(out).lexically_normal();
    if (path.filename().empty()) path = path.parent_path();  // "dir/"
    // results/a.csv gives results, and a bare a.csv gives the current directory.
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (fs::is_directory(parent, error)) return parent.string();
  }
  const fs::path temporary = fs::temp_directory_path(error);
  return error ? std::string("/tmp") : temporary.string();
}

}  // namespace fringe::experiment
