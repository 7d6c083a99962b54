// The tool's view of the two groups of functions (the catalogue's fixed-size rows and the
// suite's scalable rows): which n and instances a run may take, the name each run's stream
// is keyed by, and the list `fringe list` prints.
#pragma once

#include <fringe/problem.hpp>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fringe::experiment {

// n of a scalable row when neither --dim nor --dims is given.
inline constexpr int kDefaultScalableDimension = 10;
// Instances one --instances range may hold, and n values one --dims list may hold.
inline constexpr long long kMaxInstancesPerRange = 10'000;
inline constexpr std::size_t kMaxDimensions = 64;
// The largest instance number --instance takes.
inline constexpr long long kMaxInstance = std::numeric_limits<long long>::max();

// Refuses (UsageError, one line naming `option` and n) an n the row does not take: for a
// catalogue row any n other than the coordinates it reads, naming the scalable row to use
// instead; for a suite row an n outside [min_n, max_n].
void check_dimension(const ProblemRow& row, int n, const char* option);

// The n the row runs at when none is given: a catalogue row's coordinates, else
// kDefaultScalableDimension.
int default_dimension(const ProblemRow& row) noexcept;

// "K" or "A-B" (whole numbers, A <= B, at most kMaxInstancesPerRange of them) as the first
// and last instance. Throws UsageError naming `option` and the text.
std::pair<long long, long long> parse_instances(const char* option, const std::string& text);

// A comma-separated list of distinct n values, each 1 or more, in the order given. Throws
// UsageError naming `option` and the text.
std::vector<int> parse_dimensions(const char* option, const std::string& text);

// The name the seed mix keys a run's stream by: the row's name alone for instance 0 of a
// catalogue row (its records are those of earlier versions), else "NAME:n:k", so every
// (function, n, instance) has streams of its own.
std::string stream_name(const Problem& problem);

}  // namespace fringe::experiment
