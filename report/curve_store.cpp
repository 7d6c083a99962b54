#include "report/curve_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace fringe::report {

namespace {

constexpr std::size_t kCurvesKept = 8;  // read back, held for the pages that ask again

std::string temporary_folder() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  return error ? std::string("/tmp") : folder.string();
}

}  // namespace

CurveStore::CurveStore(std::size_t chunk_bytes)
    : chunk_values_(std::max<std::size_t>(1, chunk_bytes / sizeof(double))) {}

CurveStore::~CurveStore() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t CurveStore::add_curve() {
  curves_.emplace_back();
  return curves_.size() - 1;
}

void CurveStore::write(Curve& curve) {
  if (fd_ < 0) {
    folder_ = temporary_folder();
    std::string pattern = (std::filesystem::path(folder_) / ".fringe-spill-XXXXXX").string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
      throw std::runtime_error("cannot make a spill file in " + folder_ + ": " +
                               std::strerror(errno));
    }
    ::unlink(pattern.c_str());
  }
  const char* bytes = reinterpret_cast<const char*>(curve.pending.data());
  const std::size_t length = curve.pending.size() * sizeof(double);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n =
        ::pwrite(fd_, bytes + done, length - done, static_cast<off_t>(end_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      throw std::runtime_error("the spill file in " + folder_ + ": " +
                               std::strerror(n < 0 ? errno : ENOSPC));
    }
    done += static_cast<std::size_t>(n);
  }
  curve.chunks.emplace_back(end_, length);
  end_ += length;
  curve.pending.clear();
}

void CurveStore::append(std::size_t index, double error) {
  Curve& curve = curves_.at(index);
  curve.pending.push_back(error);
  ++curve.size;
  if (curve.pending.size() >= chunk_values_) write(curve);
}

std::shared_ptr<const std::vector<double>> CurveStore::values(std::size_t index) const {
  for (std::size_t k = 0; k < read_.size(); ++k) {
    if (read_[k].first != index) continue;
    auto held = read_[k];
    read_.erase(read_.begin() + static_cast<std::ptrdiff_t>(k));
    read_.insert(read_.begin(), held);
    return held.second;
  }
  const Curve& curve = curves_.at(index);
  auto values = std::make_shared<std::vector<double>>();
  values->reserve(curve.size);
  for (const auto& [offset, length] : curve.chunks) {
    const std::size_t first = values->size();
    values->resize(first + length / sizeof(double));
    char* bytes = reinterpret_cast<char*>(values->data() + first);
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = ::pread(fd_, bytes + done, length - done,
                                static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        throw std::runtime_error("the spill file in " + folder_ + ": " +
                                 (n < 0 ? std::strerror(errno) : "cut short"));
      }
      done += static_cast<std::size_t>(n);
    }
  }
  values->insert(values->end(), curve.pending.begin(), curve.pending.end());
  read_.insert(read_.begin(), {index, values});
  if (read_.size() > kCurvesKept) read_.pop_back();
  return values;
}

}  // namespace fringe::report
