// The report of a campaign held in memory: 17 functions x 4 dimensions x 15 instances x 6
// algorithms x 15 runs (91,800 runs, about 110 improvements each, as the tool's runs have),
// its pages made and written to a folder. Counters: the folder's bytes and files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>

#include "report/report.hpp"

namespace {

namespace fs = std::filesystem;

// Runs whose error falls geometrically at a rate of their own, with a floor per algorithm
// and function, improvements at random steps: the shape of the tool's records.
fringe::report::ReportInput campaign(int instances, int runs) {
  fringe::report::ReportInput in;
  in.algorithms = {"ydse", "de", "cmaes", "pso", "sade", "random"};
  in.ladder = fringe::compare::default_target_ladder();
  in.tol = 1e-8;
  in.budget = 100000;
  in.runs_per_problem = runs;
  in.plain_instance = 1;
  std::mt19937_64 engine(42);
  std::uniform_real_distribution<double> unit(0, 1);
  const int dims[] = {2, 5, 10, 20};
  for (int f = 0; f < 17; ++f) {
    const std::string name = "function_" + std::to_string(f);
    for (const int n : dims) {
      for (int i = 1; i <= instances; ++i) {
        for (std::size_t a = 0; a < in.algorithms.size(); ++a) {
          const double floor = std::pow(10.0, -12 * unit(engine));
          for (int k = 0; k < runs; ++k) {
            fringe::compare::RunEntry r;
            r.algorithm = in.algorithms[a];
            r.function = name;
            r.function_id = 101 + f;
            r.dim = n;
            r.instance = i;
            r.record.evaluations = in.budget;
            double error = 1e3 * (1 + unit(engine));
            const double rate = 0.02 + 0.2 * unit(engine);
            for (long long e = 1; e <= in.budget && error > floor;
                 e += 1 + static_cast<long long>(unit(engine) * n * 50)) {
              error *= std::pow(10.0, -rate * (0.5 + unit(engine)));
              r.record.trace.push_back({e, std::max(error, floor)});
            }
            r.record.best_value = r.record.trace.empty() ? 1e3 : r.record.trace.back().best;
            in.runs.push_back(std::move(r));
          }
        }
      }
    }
  }
  return in;
}

std::uintmax_t folder_bytes(const fs::path& dir, std::size_t& files) {
  std::uintmax_t bytes = 0;
  files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) {
      bytes += e.file_size();
      ++files;
    }
  }
  return bytes;
}

void BM_Report(benchmark::State& state) {
  const fringe::report::ReportInput in =
      campaign(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::size_t improvements = 0;
  for (const auto& r : in.runs) improvements += r.record.trace.size();
  const fs::path out =
      fs::temp_directory_path() / ("fringe-bench-report-" + std::to_string(::getpid()));
  for (auto _ : state) {
    fringe::report::write_report(in, out.string());
  }
  std::size_t files = 0;
  state.counters["runs"] = static_cast<double>(in.runs.size());
  state.counters["improvements_per_run"] =
      static_cast<double>(improvements) / static_cast<double>(in.runs.size());
  state.counters["folder_MB"] = static_cast<double>(folder_bytes(out, files)) / 1e6;
  state.counters["files"] = static_cast<double>(files);
  fs::remove_all(out);
}
// Instances x runs: one run each, then the campaign (15 instances x 15 runs).
BENCHMARK(BM_Report)->Args({1, 1})->Args({15, 15})->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
