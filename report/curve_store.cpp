/*
 * Gathers many byte streams in memory and spills them, chunk by chunk, into one shared file.
 * append() fills a stream's pending buffer; once that reaches chunk_bytes_, write() puts it at the
 * file's end and notes its offset and length. read() copies those chunks back in order, then the
 * pending tail.
 */
#include "report/curve_store.hpp"

#include <algorithm>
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

std::size_t ChunkStore::add_stream() {
  streams_.emplace_back();
  return streams_.size() - 1;
}

void ChunkStore::write(Stream& stream) {
  if (!file_) file_.emplace(temporary_folder());
  const std::string& bytes = stream.pending;
  file_->write_at(bytes.data(), bytes.size(), end_);
  // Streams interleave in the file, so each keeps its own offsets; noted only after write_at
  // returns.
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
  // With 4096-byte chunks and 8-byte values, every 512th append writes.
  if (stream.pending.size() >= chunk_bytes_) write(stream);
}

void ChunkStore::read(std::size_t index, char* out) const {
  const Stream& stream = streams_.at(index);
  for (const auto& [offset, length] : stream.chunks) {
    file_->read_at(out, static_cast<std::size_t>(length), offset);
    out += length;
  }
  if (!stream.pending.empty()) std::memcpy(out, stream.pending.data(), stream.pending.size());
}

}  // namespace fringe::report
