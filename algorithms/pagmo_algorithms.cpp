// pagmo2's algorithms behind run_algorithm: the problem handed to pagmo2 evaluates through
// the run's recorder, which ends the evolution by throwing when the budget is spent.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <fringe/random.hpp>
#include <limits>
#include <pagmo/algorithm.hpp>
#include <pagmo/algorithms/bee_colony.hpp>
#include <pagmo/algorithms/cmaes.hpp>
#include <pagmo/algorithms/compass_search.hpp>
#include <pagmo/algorithms/de.hpp>
#include <pagmo/algorithms/de1220.hpp>
#include <pagmo/algorithms/gwo.hpp>
#include <pagmo/algorithms/pso.hpp>
#include <pagmo/algorithms/pso_gen.hpp>
#include <pagmo/algorithms/sade.hpp>
#include <pagmo/algorithms/sga.hpp>
#include <pagmo/algorithms/simulated_annealing.hpp>
#include <pagmo/algorithms/xnes.hpp>
#include <pagmo/config.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <pagmo/threading.hpp>
#include <pagmo/types.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "algorithms/recorder.hpp"

namespace fringe::detail {

namespace {

// The problem as pagmo2 sees it. pagmo2 copies it with every population, so it holds the
// recorder by address; the recorder outlives every copy.
struct RecordedProblem {
  Recorder* recorder = nullptr;
  const BoxProblem* problem = nullptr;

  [[nodiscard]] pagmo::vector_double fitness(const pagmo::vector_double& x) const {
    return {recorder->evaluate(x)};
  }
  [[nodiscard]] std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
    return {problem->lower, problem->upper};
  }
  // The recorder is shared state: pagmo2 must not evaluate from several threads.
  [[nodiscard]] pagmo::thread_safety get_thread_safety() const {
    return pagmo::thread_safety::none;
  }
  [[nodiscard]] std::string get_name() const { return "fringe problem"; }
};

// The generations `budget` buys after the first population of `size`: each makes `size`
// evaluations, bee_colony's 2 size (employed and onlooker bees). At least 1. Schedules
// that run over the generations (gwo's coefficient going from 2 to 0) then span the run.
unsigned generations_for(std::string_view name, long long budget, int size) {
  const long long per_generation = name == "bee_colony" ? 2LL * size : size;
  const long long left = std::max(budget - size, 1LL);
  return static_cast<unsigned>(
      std::min<long long>((left + per_generation - 1) / per_generation, INT_MAX));
}

// pagmo2's algorithm `name` with its default parameters, but for the generation count (what
// the budget buys), cmaes and xnes kept in the box, and the seed.
pagmo::algorithm make_algorithm(std::string_view name, long long budget, int size, unsigned seed) {
  const unsigned gen = generations_for(name, budget, size);
  if (name == "de") return pagmo::algorithm(pagmo::de(gen, 0.8, 0.9, 2u, 1e-6, 1e-6, seed));
  if (name == "sade") return pagmo::algorithm(pagmo::sade(gen, 2u, 1u, 1e-6, 1e-6, false, seed));
  if (name == "de1220") {
    return pagmo::algorithm(pagmo::de1220(gen, pagmo::de1220_statics<void>::allowed_variants, 1u,
                                          1e-6, 1e-6, false, seed));
  }
  if (name == "pso") {
    return pagmo::algorithm(pagmo::pso(gen, 0.7298, 2.05, 2.05, 0.5, 5u, 2u, 4u, false, seed));
  }
  if (name == "pso_gen") {
    return pagmo::algorithm(pagmo::pso_gen(gen, 0.7298, 2.05, 2.05, 0.5, 5u, 2u, 4u, false, seed));
  }
  if (name == "cmaes") {
    return pagmo::algorithm(pagmo::cmaes(gen, -1, -1, -1, -1, 0.5, 1e-6, 1e-6, false, true, seed));
  }
  if (name == "xnes") {
    return pagmo::algorithm(pagmo::xnes(gen, -1, -1, -1, -1, 1e-6, 1e-6, false, true, seed));
  }
  if (name == "gwo") return pagmo::algorithm(pagmo::gwo(gen, seed));
  if (name == "bee_colony") return pagmo::algorithm(pagmo::bee_colony(gen, 20u, seed));
  if (name == "sga") {
    return pagmo::algorithm(
        pagmo::sga(gen, .90, 1., .02, 1., 2u, "exponential", "polynomial", "tournament", seed));
  }
  if (name == "simulated_annealing") {
    return pagmo::algorithm(pagmo::simulated_annealing(10., .1, 10u, 1u, 20u, 1., seed));
  }
  if (name == "compass_search") {
    const auto fevals = static_cast<unsigned>(std::min<long long>(budget, UINT_MAX));
    return pagmo::algorithm(pagmo::compass_search(fevals, .1, .01, .5));
  }
  throw std::logic_error("run_pagmo: no pagmo2 algorithm '" + std::string(name) + "'");
}

// pagmo2's own statement of its parameters: the lines "\tKey: value" of get_extra_info().
std::vector<std::pair<std::string, std::string>> parameters_of(const pagmo::algorithm& algorithm) {
  std::vector<std::pair<std::string, std::string>> parameters;
  std::istringstream in(algorithm.get_extra_info());
  std::string line;
  while (std::getline(in, line)) {
    const auto start = line.find_first_not_of(" \t");
    const auto colon = line.find(": ");
    if (start == std::string::npos || colon == std::string::npos || colon < start) continue;
    parameters.emplace_back(line.substr(start, colon - start), line.substr(colon + 2));
  }
  return parameters;
}

}  // namespace

std::string pagmo_version_text() { return PAGMO_VERSION; }

void run_pagmo(std::string_view name, const BoxProblem& problem, const AlgorithmSettings& settings,
               Recorder& recorder) {
  const std::uint64_t seeds = splitmix64(settings.seed);
  const auto population_seed = static_cast<unsigned>(seeds & 0xFFFFFFFFu);
  const auto algorithm_seed = static_cast<unsigned>(seeds >> 32);
  int size = settings.np;
  for (const auto& a : pagmo_algorithms()) {
    if (a.name == name && a.minimum_population == 0) size = 1;
  }
  pagmo::algorithm algorithm = make_algorithm(name, settings.budget, size, algorithm_seed);

  AlgorithmRecord& record = recorder.record();
  record.description = algorithm.get_name();
  record.parameters = parameters_of(algorithm);
  record.parameters.emplace_back("population", std::to_string(size));
  record.parameters.emplace_back("population seed", std::to_string(population_seed));
  record.pagmo_version = PAGMO_VERSION;

  const pagmo::problem handed(RecordedProblem{&recorder, &problem});
  unsigned restarts = 0;
  try {
    pagmo::population population(handed, static_cast<pagmo::population::size_type>(size),
                                 population_seed);
    // An algorithm that returns before the budget is spent evolves what it returned again;
    // one that then makes no evaluation has converged, and starts over from a new random
    // population. A restart that evaluates nothing either ends the run.
    for (;;) {
      long long before = recorder.evaluations();
      population = algorithm.evolve(population);
      if (recorder.evaluations() != before) continue;
      ++restarts;
      before = recorder.evaluations();
      population = pagmo::population(handed, static_cast<pagmo::population::size_type>(size),
                                     population_seed + restarts);
      population = algorithm.evolve(population);
      if (recorder.evaluations() == before) {
        record.stop = AlgorithmStop::algorithm;
        break;
      }
    }
  } catch (const Recorder::BudgetSpent&) {
    record.stop = AlgorithmStop::budget;
  } catch (const Recorder::TargetsReached&) {
    record.stop = AlgorithmStop::targets;
  }
  record.parameters.emplace_back("restarts", std::to_string(restarts));
}

}  // namespace fringe::detail
