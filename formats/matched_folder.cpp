/*
 * Compares text, handed over piece by piece under relative paths, with the files already in a
 * folder, and writes nothing itself. append() checks each piece against the next bytes of its file
 * and latches differs_ at the first mismatch; matches() then walks the folder for anything that
 * was not appended. Its answer covers the whole content once the last append is done.
 */
#include "formats/matched_folder.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace fringe::formats {

namespace fs = std::filesystem;

MatchedFolder::MatchedFolder(std::string dir) : dir_(std::move(dir)) {}

void MatchedFolder::append(const std::string& path, std::string_view text) {
  if (differs_) return;
  File& file = files_[path];
  if (!file.in.is_open()) {
    // A few files at a time, as the staged folder keeps them: a run appends to one to four.
    if (open_.size() >= 8) {
      // Closing loses no place: bytes records how far a file has matched, and the next append
      // reopens it and seeks there.
      for (const std::string& name : open_) files_[name].in.close();
      open_.clear();
    }
    file.in.open(fs::path(dir_) / path, std::ios::binary);
    if (!file.in || !file.in.seekg(static_cast<std::streamoff>(file.bytes))) {
      differs_ = true;
      return;
    }
    open_.insert(path);
  }
  std::string held(text.size(), '\0');
  file.in.read(held.data(), static_cast<std::streamsize>(held.size()));
  // A short read means the file ends before the text does, which is a difference too.
  if (static_cast<std::size_t>(file.in.gcount()) != text.size() || held != text) {
    differs_ = true;
    return;
  }
  file.bytes += text.size();
}

bool MatchedFolder::matches() const {
  if (differs_) return false;
  // The folders the files lie in: any other folder is something this campaign did not write.
  std::set<std::string> folders;
  for (const auto& [path, file] : files_) {
    // "a/b/c.csv" puts "a/b" and "a" into the set.
    for (fs::path up = fs::path(path).parent_path(); !up.empty(); up = up.parent_path()) {
      folders.insert(up.generic_string());
    }
  }
  std::error_code error;
  std::size_t found = 0;
  for (fs::recursive_directory_iterator it(dir_, error), end; !error && it != end;
       it.increment(error)) {
    const std::string path = it->path().lexically_relative(dir_).generic_string();
    // Links are not followed, so a link counts as neither folder nor regular file and fails the
    // match.
    const fs::file_status status = it->symlink_status(error);
    if (error) return false;
    if (fs::is_directory(status)) {
      if (folders.count(path) == 0) return false;
      continue;
    }
    const auto written = files_.find(path);
    // append() has compared just a prefix, so a file with extra bytes at its end is caught by its
    // size here.
    if (!fs::is_regular_file(status) || written == files_.end() ||
        it->file_size(error) != written->second.bytes || error) {
      return false;
    }
    ++found;
  }
  // Each file counted has its entry in files_, so equal counts mean that no expected file is
  // missing.
  return !error && found == files_.size();
}

}  // namespace fringe::formats
