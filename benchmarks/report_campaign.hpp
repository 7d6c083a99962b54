// A synthetic campaign for the report's benchmarks: 17 functions x 4 dimensions (2, 5, 10,
// 20) x `instances` (0 the plain function) x 6 algorithms x `runs`, budget 100000.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "experiment/targets.hpp"
#include "report/report.hpp"

namespace fringe::bench {

// Runs whose error falls geometrically at a rate of their own, with a floor per algorithm
// and function, improvements at random steps: the shape of the tool's records.
inline fringe::report::ReportInput report_campaign(int instances, int runs) {
  fringe::report::ReportInput in;
  in.algorithms = {"ydse", "de", "cmaes", "pso", "sade", "random"};
  in.ladder = fringe::experiment::default_target_ladder();
  in.tol = 1e-8;
  in.budget = 100000;
  in.runs_per_problem = runs;
  in.plain_instance = 0;
  std::mt19937_64 engine(42);
  std::uniform_real_distribution<double> unit(0, 1);
  const int dims[] = {2, 5, 10, 20};
  for (int f = 0; f < 17; ++f) {
    const std::string name = "function_" + std::to_string(f);
    for (const int n : dims) {
      for (int i = 0; i < instances; ++i) {
        for (std::size_t a = 0; a < in.algorithms.size(); ++a) {
          const double floor = std::pow(10.0, -12 * unit(engine));
          auto group = std::make_shared<fringe::compare::RunGroup>();
          group->algorithm = in.algorithms[a];
          group->function = name;
          group->function_id = 101 + f;
          group->dim = n;
          group->instance = i;
          group->budget = in.budget;
          for (int k = 0; k < runs; ++k) {
            fringe::compare::RunEntry r;
            r.group = group;
            r.evaluations = in.budget;
            double error = 1e3 * (1 + unit(engine));
            const double rate = 0.02 + 0.2 * unit(engine);
            for (long long e = 1; e <= in.budget && error > floor;
                 e += 1 + static_cast<long long>(unit(engine) * n * 50)) {
              error *= std::pow(10.0, -rate * (0.5 + unit(engine)));
              r.trace.push_back({e, std::max(error, floor)});
            }
            r.best_value = r.trace.empty() ? 1e3 : r.trace.back().best;
            in.runs.push_back(std::move(r));
          }
        }
      }
    }
  }
  return in;
}

}  // namespace fringe::bench
