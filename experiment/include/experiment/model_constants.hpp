// The model's run constants as the tool, the records and the Python module spell them: a
// list of NAME=VALUE (--model-constants L=2,I=0.5), and all six in one field of a record
// ("Int_max0=1e-20;L=2;d=-49;I=0.01;Lambda=-56;Delta=0.38"), which is written only where one
// differs from the model's own value, so that a record of the model's constants reads as
// it always has.
#pragma once

#include <fringe/ydse.hpp>
#include <string>
#include <string_view>

namespace fringe::experiment {

// The constants `list` sets, the model's values for the others: NAME=VALUE items separated
// by `separator`, each name once. Throws std::invalid_argument with the reason in one line:
// an item that is not NAME=VALUE, a name that is none of the model's, one given twice, a value
// that is not a finite decimal number, or one outside the constant's range ("L must be a
// finite real of magnitude from 1e-100 to 1e100").
ModelConstants parse_model_constants_list(std::string_view list, char separator = ',');

// Whether `constants` are the model's own values, the default.
bool model_constants_are_default(const ModelConstants& constants);

// A record's field of all six is fringe::model_constants_text's (<fringe/ydse.hpp>), which
// parse_model_constants_list(text, ';') reads back bit for bit.

}  // namespace fringe::experiment
