// fringe_bench: thirty runs of the optimizer on Goldstein-Price over [-2, 2]^2, each with
// thirty fringes and 1000 iterations, then the elapsed processor time and a summary of the
// thirty best fitness values.
#include <ctime>
#include <iostream>
#include <vector>

#include <fringe/objectives.hpp>
#include <fringe/population.hpp>

int main() {
  constexpr int NP = 30;
  constexpr int Max_iter = 1000;
  constexpr double LB = -2.0;
  constexpr double UB = 2.0;
  constexpr int Dim = 2;
  constexpr int runs = 30;

  std::vector<double> Fitness_summary(runs);
  double sum = 0;
  const std::clock_t start = std::clock();

  for (int i = 0; i < runs; ++i) {
    Fitness_summary[i] = fringe::YDSE_Algorithm(Max_iter, NP, Dim, LB, UB);
  }

  const auto elapsed = static_cast<float>(std::clock() - start) / CLOCKS_PER_SEC;
  std::cout << "\n\nElapsed time: " << elapsed << " seconds" << std::endl;

  fringe::sorted_array_ascending(Fitness_summary.data(), runs);

  std::cout << "\nFitness summary" << std::endl;
  for (int i = 0; i < runs; ++i) {
    sum += Fitness_summary[i];
    std::cout << Fitness_summary[i] << std::endl;
  }
  std::cout << "\nBest fitness: " << Fitness_summary[0] << std::endl;
  std::cout << "Worst Fitness: " << Fitness_summary[runs - 1] << std::endl;
  std::cout << "Average Fitness: " << sum / runs << std::endl;
  return 0;
}
