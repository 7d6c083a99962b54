// The readers of the field's data (formats/data_sets.hpp, formats/archive.hpp): the first
// byte picks what the rest becomes, written into a scratch folder made once: a zip, a
// gzip-compressed tar or a plain tar archive; or a COCO data set, its .info index, .dat and
// .tdat files the parts of the input split at "\n@@\n"; or an IOHprofiler JSON index and its
// .dat file. Every input must be read or refused with std::runtime_error, nothing else.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "formats/data_sets.hpp"

namespace {

const std::string& scratch() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-data-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder");
    return pattern;
  }();
  return folder;
}

void put(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                 static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string_view> parts(std::string_view input, std::size_t count) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < count) {
    const std::size_t at = input.find("\n@@\n");
    if (at == std::string_view::npos) break;
    out.push_back(input.substr(0, at));
    input.remove_prefix(at + 4);
  }
  out.push_back(input);
  out.resize(count);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string root = scratch();
  std::filesystem::remove_all(root + "/set");
  std::string path;
  switch (data[0] % 5) {
    case 0: path = root + "/set/a.zip"; put(path, input); break;
    case 1: path = root + "/set/a.tgz"; put(path, input); break;
    case 2: path = root + "/set/a.tar"; put(path, input); break;
    case 3: {
      const std::vector<std::string_view> p = parts(input, 3);
      put(root + "/set/bbobexp_f1.info", p[0]);
      put(root + "/set/data_f1/bbobexp_f1_DIM2.dat", p[1]);
      put(root + "/set/data_f1/bbobexp_f1_DIM2.tdat", p[2]);
      path = root + "/set";
      break;
    }
    default: {
      const std::vector<std::string_view> p = parts(input, 2);
      put(root + "/set/IOHprofiler_f1_Sphere.json", p[0]);
      put(root + "/set/data_f1_Sphere/IOHprofiler_f1_DIM2.dat", p[1]);
      path = root + "/set";
      break;
    }
  }
  try {
    const fringe::formats::DataSet set = fringe::formats::read_data_set(path);
    (void)set;
  } catch (const std::runtime_error&) {
  }
  return 0;
}
