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

// The objectives named by a comma-separated `list` of function names of either group and of
// groups, in the order given, each group as its functions in row order: "all" or "model"
// (the catalogue's nineteen), "scalable" (the suite), "bbob" (COCO's 24), alone or among
// other names ("bbob,MF_f7"); spaces around an item are ignored. Throws
// std::invalid_argument "unknown objective 'X' (did you mean A, B?)" for a name that is
// neither, "empty objective name" for an empty item, "objective 'X' listed twice" for a
// function named twice (with the groups that named it: "('bbob' names it too)") and "group
// 'G' listed twice".
std::vector<std::string> parse_objective_list(std::string_view list);

}  // namespace fringe::experiment
