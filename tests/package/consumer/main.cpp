// Prints results of the library, every real as its 17 significant digits: built in the tree
// and against an installed package, the two outputs must be the same bytes.
#include <cstdio>
#include <span>

#include <fringe/algorithms.hpp>
#include <fringe/objectives.hpp>
#include <fringe/ydse.hpp>

int main() {
  fringe::RandomStream rng(7);
  const fringe::CatalogueEntry& f = fringe::find_objective("MV_f29");
  fringe::RunSettings s{.Max_iter = 200, .NP = 20, .Dim = 4, .LB = f.lower, .UB = f.upper};
  const fringe::RunResult r = fringe::run_ydse(f, s, rng);
  std::printf("%s %.17g %lld %lld\n", std::string(f.name).c_str(), r.best_fitness, r.evaluations,
              r.repaired);
  for (double x : r.best_position) std::printf("%.17g\n", x);

  // A template instantiated here, in the consumer: its roundings must be the library's.
  auto rosen = [](std::span<const double> x) {
    double sum = 0;
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
      sum += 100 * (x[i + 1] - x[i] * x[i]) * (x[i + 1] - x[i] * x[i]) + (1 - x[i]) * (1 - x[i]);
    }
    return sum;
  };
  s.Dim = 6, s.LB = -2, s.UB = 2, s.budget = 5000;
  const fringe::RunResult q = fringe::run_ydse(rosen, s, rng);
  std::printf("rosenbrock %.17g %lld state %u\n", q.best_fitness, q.evaluations, rng.state());

  // The other optimizers' library: random search with an exact budget.
  const fringe::AlgorithmRecord a = fringe::run_algorithm(
      "random", fringe::box_problem(rosen, 3, -2, 2), {.budget = 777, .seed = 42});
  std::printf("random %.17g %lld\n", a.best_value, a.evaluations);
}
