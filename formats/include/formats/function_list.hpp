// What `fringe list` prints: the catalogue's rows and the suite's, in text, CSV or JSON.
#pragma once

#include <ostream>
#include <string_view>

#include "formats/layer.hpp"

namespace fringe::formats {

// Both groups, the catalogue's rows first: as an aligned table in two sections, as CSV (a
// header line, a row each) or as a JSON array of objects. Columns: group (model or
// scalable), name, known_as, min_n, max_n (equal for a model row), lower, upper, minimum (f*
// where it does not depend on n, else empty), minimum_per_coordinate (f* / n where f* grows
// with n, else empty), instances (shift, rotate or wrap), scalable_form, source.
void write_function_list(std::ostream& out, std::string_view format);

}  // namespace fringe::formats
