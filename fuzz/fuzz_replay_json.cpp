// The JSON reader of replay (replay_reader.hpp).
#include <cstddef>
#include <cstdint>

#include "fuzz/replay_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fringe::fuzz::read_replay_input(data, size, fringe::fuzz::ReplayFormat::json);
}
