// Helpers shared by the test programs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "compare/statistics.hpp"

namespace fringe::test {

// A run of `algorithm` on function `id` whose best improved as `trace` says (evaluation,
// best value) and which made `evaluations` evaluations in all.
inline compare::RunEntry make_run(std::string algorithm, std::string function, int id, int dim,
                             std::vector<Improvement> trace, long long evaluations,
                             double known_minimum = 0, int instance = 1) {
  compare::RunEntry run;
  run.algorithm = std::move(algorithm);
  run.function = std::move(function);
  run.function_id = id;
  run.dim = dim;
  run.instance = instance;
  run.known_minimum = known_minimum;
  run.record.algorithm = run.algorithm;
  run.record.evaluations = evaluations;
  run.record.best_value = trace.empty() ? 1.0 / 0.0 : trace.back().best;
  run.record.trace = std::move(trace);
  return run;
}

}  // namespace fringe::test
