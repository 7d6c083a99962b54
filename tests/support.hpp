// Helpers shared by the test programs.
#pragma once

#include <unistd.h>

#include <filesystem>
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

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  explicit TempDir(const std::string& tag)
      : path_(std::filesystem::temp_directory_path() /
              ("fringe-" + tag + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace fringe::test
