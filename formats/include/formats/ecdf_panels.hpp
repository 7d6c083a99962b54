// The runtime ECDFs of a comparison's plot, drawn as COCO's post-processing draws them: one
// per dimension, over every function run at it (never pooled across dimensions), and where a
// dimension holds functions of more than one of the catalogue's groups (UF_, MF_, UV_, MV_),
// one per group as well.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compare/statistics.hpp"
#include "formats/layer.hpp"

namespace fringe::formats {

// The catalogue group of function `name` ("UF_", "MF_", "UV_" or "MV_"), or empty for a
// function of the scalable suite (which has no groups) or one this build does not know.
std::string function_group(std::string_view name);

struct EcdfPanel {
  std::string title;  // e.g. "runtime ECDF, n = 2, all 5 functions"
  int dim = 0;
  std::string group;  // "UF_" ... or "suite" (the scalable suite's); empty: every function at dim
  int functions = 0;  // functions in the panel (each with all its instances)
  // Per algorithm of `algorithms`, in its order: runtime_ecdf of its runs in the panel, x in
  // evaluations / dim.
  std::vector<std::vector<compare::EcdfStep>> steps;
};

// The panels of `runs` against `ladder`, dimensions increasing, each dimension's panel over
// all its functions first, then its groups in the order UF_, MF_, UV_, MV_. Owned by the
// caller.
std::vector<EcdfPanel> ecdf_panels(std::span<const compare::RunEntry> runs,
                                   std::span<const std::string> algorithms,
                                   std::span<const double> ladder);

}  // namespace fringe::formats
