// Function ids for data that outlives a version (IOHprofiler folders): a fixed table, since
// the order of the catalogue and of the suite may change. A new function gets the next free
// id of its group; an id is never reused.
#pragma once

#include <string_view>

namespace fringe::experiment {

// The id of the catalogue, suite or bbob function `name` (catalogue 1 to 99, suite from 101,
// bbob_fK 200 + K; shifted_NAME 1000 and rotated_NAME 2000 more than NAME), or 0 for a name
// the table does not hold.
int function_id(std::string_view name) noexcept;

}  // namespace fringe::experiment
