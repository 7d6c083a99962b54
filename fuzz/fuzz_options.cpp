// The command line: the input is the argument vector, arguments separated by NUL bytes.
// Bad input may only end in UsageError; the settings accepted must pass make_plans or be
// refused by it with UsageError. Nothing is run.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "experiment/usage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      if (arguments.size() == 64) break;
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[i]);
    }
  }
  std::ostringstream out;
  try {
    const fringe::cli::ParsedCommand command = fringe::cli::parse_command_line(arguments, out, 2);
    if (!command.exit_status && (command.kind == fringe::cli::CommandKind::run ||
                                 command.kind == fringe::cli::CommandKind::campaign)) {
      fringe::experiment::make_plans(command.experiment);
    }
  } catch (const fringe::experiment::UsageError&) {
  }
  return 0;
}
