// The JSON reader of replay: any bytes may only end in std::invalid_argument; what is read
// goes through the record selection and the library's check of the settings. Nothing is run.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "experiment/usage.hpp"
#include "formats/record_selection.hpp"
#include "formats/replay.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  const char first = start < text.size() ? text[start] : '\0';
  if (first != '{') return 0;  // the other reader's input
  std::istringstream in(text);
  try {
    const fringe::formats::RecordedExperiment experiment = fringe::formats::read_recorded(in);
    for (const fringe::formats::RecordedObjective& objective : experiment.objectives) {
      for (const fringe::formats::RecordedRun& run : objective.runs) {
        try {
          fringe::formats::select_recorded_run(experiment, "f", objective.name, std::to_string(run.run));
        } catch (const fringe::experiment::UsageError&) {
        }
      }
      try {
        fringe::validate_run_settings(objective.settings);
      } catch (const std::invalid_argument&) {
      }
    }
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
