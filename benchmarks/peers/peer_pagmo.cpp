// fringe_peer_pagmo: fringe_bench's workload run by one of pagmo2's optimizers, for a side by
// side comparison. Thirty runs in a row on Goldstein-Price (fringe::MF_f7, the very function
// fringe_bench minimises) over [-2, 2]^2, population 30 and 999 generations, so that every
// run makes 30 + 999*30 = 30000 evaluations, as a run of fringe_bench does. Each run has a
// fixed seed (its number), so the output repeats. Prints each run's best position and
// fitness, then the elapsed processor time and the summary in fringe_bench's format.
//
// Usage: fringe_peer_pagmo de|pso|sade
#include <algorithm>
#include <ctime>
#include <iostream>
#include <optional>
#include <pagmo/algorithm.hpp>
#include <pagmo/algorithms/de.hpp>
#include <pagmo/algorithms/pso.hpp>
#include <pagmo/algorithms/sade.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <pagmo/types.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include <fringe/objectives.hpp>

namespace {

constexpr unsigned kPopulation = 30;
constexpr unsigned kGenerations = 999;
constexpr int kRuns = 30;
constexpr unsigned long long kEvaluationsPerRun = kPopulation + kGenerations * kPopulation;

// Goldstein-Price on [-2, 2]^2 as a pagmo user-defined problem.
struct GoldsteinPrice {
  [[nodiscard]] pagmo::vector_double fitness(const pagmo::vector_double& x) const {
    return {fringe::MF_f7(x.data())};
  }
  [[nodiscard]] std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
    return {{-2.0, -2.0}, {2.0, 2.0}};
  }
};

// The algorithm named `name` with `seed`, or an empty algorithm for an unknown name. The
// tolerances of de and sade are set to 0 so that they never stop early: every run spends
// its whole budget, like a run of fringe_bench.
std::optional<pagmo::algorithm> make_algorithm(std::string_view name, unsigned seed) {
  if (name == "de") return pagmo::algorithm(pagmo::de(kGenerations, 0.8, 0.9, 2u, 0.0, 0.0, seed));
  if (name == "sade") {
    return pagmo::algorithm(pagmo::sade(kGenerations, 2u, 1u, 0.0, 0.0, false, seed));
  }
  if (name == "pso") {
    return pagmo::algorithm(
        pagmo::pso(kGenerations, 0.7298, 2.05, 2.05, 0.5, 5u, 2u, 4u, false, seed));
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view name = argc > 1 ? argv[1] : "";
  if (!make_algorithm(name, 1)) {
    std::cerr << "usage: fringe_peer_pagmo de|pso|sade\n";
    return 2;
  }

  std::vector<double> Fitness_summary(kRuns);
  double sum = 0;
  const std::clock_t start = std::clock();

  for (int i = 0; i < kRuns; ++i) {
    const auto seed = static_cast<unsigned>(i + 1);
    pagmo::algorithm algorithm = *make_algorithm(name, seed);
    pagmo::population pop(pagmo::problem(GoldsteinPrice{}), kPopulation, seed);
    pop = algorithm.evolve(pop);
    const unsigned long long evaluations = pop.get_problem().get_fevals();
    if (evaluations != kEvaluationsPerRun) {
      std::cerr << "fringe_peer_pagmo: run " << i << " made " << evaluations << " evaluations, not "
                << kEvaluationsPerRun << "\n";
      return 1;
    }
    std::cout << "\nBest Fring: ";
    for (double coordinate : pop.champion_x()) std::cout << coordinate << " ";
    std::cout << "\nBest Fringe Fitness: " << pop.champion_f()[0] << std::endl;
    Fitness_summary[static_cast<std::size_t>(i)] = pop.champion_f()[0];
  }

  const auto elapsed = static_cast<float>(std::clock() - start) / CLOCKS_PER_SEC;
  std::cout << "\n\nElapsed time: " << elapsed << " seconds" << std::endl;

  std::sort(Fitness_summary.begin(), Fitness_summary.end());
  std::cout << "\nFitness summary" << std::endl;
  for (double f : Fitness_summary) {
    sum += f;
    std::cout << f << std::endl;
  }
  std::cout << "\nBest fitness: " << Fitness_summary.front() << std::endl;
  std::cout << "Worst Fitness: " << Fitness_summary.back() << std::endl;
  std::cout << "Average Fitness: " << sum / kRuns << std::endl;
  return 0;
}
