// Finding function names from what a person typed.
#pragma once

#include <fringe/problem.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace fringe::experiment {

// Levenshtein distance, letters compared case-insensitively: the library's, which ranks the
// names nearest_objectives offers.
using fringe::edit_distance;

// The function names (of either group) `typed` most likely meant, at most `limit` of them,
// in row order: fringe::nearest_problem_names. Owned by the caller.
std::vector<std::string> nearest_objectives(std::string_view typed, std::size_t limit = 3);

// The one of `known` that `typed` most likely meant: the same letters in another case, a
// slip or two away (one for a name of up to five letters, none past two), or the only name
// that `typed` (three letters or more) begins in any case; empty when none is.
std::string nearest_name(std::string_view typed, const std::vector<std::string>& known);

// The objectives named by a comma-separated `list` of names of either group, in the order
// given, or a group: "all" or "model" (the catalogue's nineteen), "scalable" (the suite),
// "bbob" (COCO's 24); spaces
// around an item are ignored. Throws std::invalid_argument "unknown objective 'X' (did you mean A,
// B?)" for a name not in the catalogue, "empty objective name" for an empty item and "objective 'X'
// listed twice" for a repeated one.
std::vector<std::string> parse_objective_list(std::string_view list);

}  // namespace fringe::experiment
