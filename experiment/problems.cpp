/*
 * Checks and parses what the user says about a problem's size and instances, and builds the text
 * that identifies a problem. Input that does not fit ends in bad(), which throws UsageError naming
 * the option it was given, so the code after such a call can rely on the value.
 */
#include "experiment/problems.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

#include "experiment/number_format.hpp"
#include "experiment/usage.hpp"
#include "numbers/numbers.hpp"

namespace fringe::experiment {

// A row that is not scalable has one legal n, its min_n; the message points to the scalable form
// when the row has one. A scalable row takes min_n to max_n, both included.
void check_dimension(const ProblemRow& row, int n, const char* option) {
  const std::string name(row.name);
  if (!row.scalable) {
    if (n == row.min_n) return;
    bad(option, std::to_string(n),
        name + " reads " + std::to_string(row.min_n) + " coordinates only" +
            (row.scalable_form.empty()
                 ? std::string("; the suite has no scalable form of it")
                 : "; for n = " + std::to_string(n) + " use the scalable row " +
                       std::string(row.scalable_form)));
  }
  if (n < row.min_n || n > row.max_n) {
    bad(option, std::to_string(n),
        name + " takes n from " + std::to_string(row.min_n) + " to " + std::to_string(row.max_n));
  }
}

// The clamp keeps the default within the row's own range, so check_dimension accepts the result.
int default_dimension(const ProblemRow& row) noexcept {
  return row.scalable ? std::clamp(kDefaultScalableDimension, row.min_n, row.max_n) : row.min_n;
}

// Returns both ends, included: "7" gives {7, 7} and "3-5" gives {3, 5}.
std::pair<long long, long long> parse_instances(const char* option, const std::string& text) {
  constexpr long long most = std::numeric_limits<long long>::max();
  const std::string expected =
      "expected an instance K or a range A-B of whole numbers from 0, A <= B";
  // A '-' after the first character splits a range; a leading one is a negative number.
  const std::size_t dash = text.find('-', 1);
  const std::optional<long long> first =
      parse_whole(std::string_view(text).substr(0, dash), 0, most);
  if (!first) bad(option, text, expected);
  if (dash == std::string::npos) return {*first, *first};
  const std::optional<long long> last =
      parse_whole(std::string_view(text).substr(dash + 1), 0, most);
  if (!last || *last < *first) bad(option, text, expected);
  // The range holds last - first + 1 instances. Comparing the difference with >= avoids that + 1,
  // which would overflow for a range from 0 to the largest long long.
  if (*last - *first >= kMaxInstancesPerRange) {
    bad(option, text, "holds more than " + std::to_string(kMaxInstancesPerRange) + " instances");
  }
  return {*first, *last};
}

std::vector<int> parse_dimensions(const char* option, const std::string& text) {
  std::vector<int> dims;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
    const std::optional<long long> n = parse_whole(item, 1, std::numeric_limits<int>::max());
    if (!n) bad(option, text, "expected a comma-separated list of whole numbers from 1");
    // Compares values, not text, so two spellings of one number would count as a repeat.
    if (std::find(dims.begin(), dims.end(), *n) != dims.end()) {
      bad(option, text, item + " listed twice");
    }
    dims.push_back(static_cast<int>(*n));
    if (dims.size() > kMaxDimensions) {
      bad(option, text, "lists more than " + std::to_string(kMaxDimensions) + " values");
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return dims;
}

// A fixed function at instance 0 is its bare name, as its n cannot vary; otherwise n and the
// instance follow, as in "name:10:3", so that problems differing in either get different text.
std::string stream_name(const Problem& problem) {
  if (!problem.row().scalable && problem.instance() == 0) return std::string(problem.name());
  return std::string(problem.name()) + ":" + std::to_string(problem.n()) + ":" +
         std::to_string(problem.instance());
}

}  // namespace fringe::experiment
