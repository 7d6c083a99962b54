// How the tool ends: its exit statuses and the one error that means "bad input".
#pragma once

#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fringe::experiment {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailure = 1;  // a failed write, a replay that differs, gnuplot failed
inline constexpr int kExitUsage = 2;    // bad input: nothing was run or written

// Bad input. what() is one line "OPTION VALUE: reason" (the option may be a file's role,
// e.g. "replay"), printed after "fringe: " on standard error; the exit status is kExitUsage.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// `text` with every control character (bytes below 0x20, and 0x7f) written as an escape:
// \n, \r, \t, else \xNN. A message quoting any value then stays one line.
inline std::string one_line(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out.push_back(kDigits[byte >> 4]);
      out.push_back(kDigits[byte & 0xFu]);
    }
  }
  return out;
}

// Prints "fringe: MESSAGE" on standard error as one line (one_line), the way every error,
// warning and refusal of the tool is printed.
inline void print_error(std::string_view message) {
  std::cerr << "fringe: " << one_line(message) << '\n';
}

// Prints "fringe: OPTION PATH: reason" for an output that failed and returns kExitFailure.
inline int output_failure(std::string_view option, const std::string& path,
                          const std::exception& e) {
  print_error(std::string(option) + " " + path + ": " + e.what());
  return kExitFailure;
}

// Throws UsageError "option value: reason"; the value is quoted when it is empty, and its
// control characters escaped (one_line).
[[noreturn]] inline void bad(const std::string& option, const std::string& value,
                             const std::string& reason) {
  throw UsageError(option + " " + (value.empty() ? std::string("''") : one_line(value)) + ": " +
                   reason);
}

}  // namespace fringe::experiment
