// What both replay targets do with their bytes: read them as a record file, then put every
// run read through the record selection and every objective's settings through the
// library's check. Any bytes may only end in std::invalid_argument; nothing is run. Each
// target takes the inputs of its own reader (JSON starts with '{', CSV does not) and leaves
// the other's alone. A gzip stream is inflated first, as replay reads a compressed file, and
// its text taken as the target's own or not by the same rule.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <fringe/ydse.hpp>
#include <sstream>
#include <stdexcept>
#include <string>

#include "experiment/gzip.hpp"
#include "experiment/usage.hpp"
#include "formats/record_selection.hpp"
#include "formats/replay.hpp"

namespace fringe::fuzz {

enum class ReplayFormat { csv, json };

// The text of a whole gzip stream of at most 16 MiB unpacked; false for anything else.
inline bool inflate_whole(std::string& text) {
  try {
    experiment::GzipInflater inflater;
    inflater.give(text.data(), text.size());
    std::string out;
    char buffer[1 << 16];
    for (std::size_t n; (n = inflater.take(buffer, sizeof buffer)) > 0;) {
      out.append(buffer, n);
      if (out.size() > (std::size_t{16} << 20)) return false;
    }
    if (!inflater.at_member_end()) return false;
    text = std::move(out);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

inline int read_replay_input(const std::uint8_t* data, std::size_t size, ReplayFormat format) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (experiment::has_gzip_magic(text.data(), text.size()) && !inflate_whole(text)) return 0;
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  const char first = start < text.size() ? text[start] : '\0';
  if ((first == '{') != (format == ReplayFormat::json)) return 0;  // the other reader's input
  std::istringstream in(text);
  try {
    const formats::RecordedExperiment recorded = formats::read_recorded(in);
    for (const formats::RecordedObjective& objective : recorded.objectives) {
      for (const formats::RecordedRun& run : objective.runs) {
        try {
          formats::select_recorded_run(recorded, "f", objective.name, std::to_string(run.run));
        } catch (const experiment::UsageError&) {
        }
      }
      try {
        validate_run_settings(objective.settings);
      } catch (const std::invalid_argument&) {
      }
    }
  } catch (const std::invalid_argument&) {
  }
  return 0;
}

}  // namespace fringe::fuzz
