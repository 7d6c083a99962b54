// How the tool ends: its exit statuses and the one error that means "bad input".
#pragma once

#include <stdexcept>
#include <string>

namespace fringe::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailure = 1;  // a failed write, a replay that differs, gnuplot failed
inline constexpr int kExitUsage = 2;    // bad input: nothing was run or written

// Bad input. what() is one line "OPTION VALUE: reason" (the option may be a file's role,
// e.g. "replay"), printed after "fringe: " on standard error; the exit status is kExitUsage.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws UsageError "option value: reason"; the value is quoted when it is empty.
[[noreturn]] inline void bad(const std::string& option, const std::string& value,
                             const std::string& reason) {
  throw UsageError(option + " " + (value.empty() ? std::string("''") : value) + ": " + reason);
}

}  // namespace fringe::cli
