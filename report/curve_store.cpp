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

std::string temporary_folder() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  return error ? std::string("/tmp") : folder.string();
}

}  // namespace

ChunkStore::ChunkStore(std::size_t chunk_bytes)
    : chunk_bytes_(std::max<std::size_t>(1, chunk_bytes)) {}

ChunkStore::~ChunkStore() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t ChunkStore::add_stream() {
  streams_.emplace_back();
  return streams_.size() - 1;
}

void ChunkStore::write(Stream& stream) {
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
  const std::string& bytes = stream.pending;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(end_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      throw std::runtime_error("the spill file in " + folder_ + ": " +
                               std::strerror(n < 0 ? errno : ENOSPC));
    }
    done += static_cast<std::size_t>(n);
  }
  stream.chunks.emplace_back(end_, bytes.size());
  end_ += bytes.size();
  stream.pending.clear();
}

void ChunkStore::append(std::size_t index, const void* bytes, std::size_t size) {
  Stream& stream = streams_.at(index);
  // Room for a chunk and the value that ends it, so a stream's memory is a chunk's.
  if (stream.pending.capacity() < chunk_bytes_ + size) stream.pending.reserve(chunk_bytes_ + size);
  stream.pending.append(static_cast<const char*>(bytes), size);
  stream.size += size;
  if (stream.pending.size() >= chunk_bytes_) write(stream);
}

void ChunkStore::read(std::size_t index, char* out) const {
  const Stream& stream = streams_.at(index);
  for (const auto& [offset, length] : stream.chunks) {
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        throw std::runtime_error("the spill file in " + folder_ + ": " +
                                 (n < 0 ? std::strerror(errno) : "cut short"));
      }
      done += static_cast<std::size_t>(n);
    }
    out += length;
  }
  if (!stream.pending.empty()) std::memcpy(out, stream.pending.data(), stream.pending.size());
}

}  // namespace fringe::report
