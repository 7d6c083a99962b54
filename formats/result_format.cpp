/*
 * Checks that a JSON result document declares a format this program can read, and otherwise throws
 * std::invalid_argument with the supported range in the message.
 */
#include "formats/result_format.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "experiment/experiment.hpp"

namespace fringe::formats {

void check_format_version(const nlohmann::json& doc) {
  const auto at = doc.find("format_version");
  // find also returns end() when the document is not an object, so such input passes here too.
  if (at == doc.end()) return;  // format 1
  const std::string supported = "this fringe " + std::string(experiment::program_version()) +
                                " reads formats 1 to " + std::to_string(kResultFormatVersion);
  if (!at->is_number_unsigned() || at->get<unsigned long long>() < 1) {
    throw std::invalid_argument("format_version " + at->dump() + " is not a format; " +
                                supported);
  }
  // Compared at full width: narrowed to 32 bits, 4294967298 would pass as 2.
  if (at->get<unsigned long long>() > static_cast<unsigned long long>(kResultFormatVersion)) {
    // A missing or non-string version is left out, as get would throw its own error instead.
    const auto version = doc.find("version");
    const std::string by = version != doc.end() && version->is_string()
                               ? " (fringe " + version->get<std::string>() + ")"
                               : std::string();
    throw std::invalid_argument("is a result file of format " + at->dump() + by + "; " +
                                supported);
  }
}

}  // namespace fringe::formats
