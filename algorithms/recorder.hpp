// The recorder every run evaluates through, and the entry to pagmo2's algorithms. Internal
// to fringe::algorithms.
#pragma once

#include <fringe/algorithms.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fringe::detail {

// Counts evaluations, keeps the best and its improvements, and marks the targets reached.
// With `stops`, the evaluation past the budget throws BudgetSpent (the objective is not
// called) and the one reaching the last target throws TargetsReached after it is recorded;
// without, the algorithm is trusted to stop by itself.
class Recorder {
 public:
  struct BudgetSpent {};
  struct TargetsReached {};

  Recorder(const BoxProblem& problem, const AlgorithmSettings& settings, bool stops);

  double evaluate(std::span<const double> x);
  [[nodiscard]] long long evaluations() const noexcept { return record_.evaluations; }
  [[nodiscard]] bool all_targets_reached() const noexcept {
    return !order_.empty() && next_ == order_.size();
  }
  // The record so far; the run fills in the names, parameters and stop.
  AlgorithmRecord& record() noexcept { return record_; }

 private:
  const BoxProblem& problem_;
  long long budget_;
  bool stop_at_targets_;
  bool stops_;
  std::vector<double> targets_;
  std::vector<std::size_t> order_;  // target indices, highest target first
  std::size_t next_ = 0;            // first of order_ not reached yet
  AlgorithmRecord record_;
};

// pagmo2's algorithms this harness offers, with the smallest population each accepts.
struct PagmoAlgorithm {
  std::string_view name;
  int minimum_population;  // 0: works on one individual, np ignored
};
std::span<const PagmoAlgorithm> pagmo_algorithms() noexcept;

#ifdef FRINGE_HAVE_PAGMO
// The run of pagmo2's algorithm `name` through `recorder`; fills the record's names,
// parameters, version and stop.
void run_pagmo(std::string_view name, const BoxProblem& problem, const AlgorithmSettings& settings,
               Recorder& recorder);
// The parameters of pagmo2's algorithm `name`, as algorithm_parameters states them.
std::vector<std::pair<std::string, std::string>> pagmo_parameters(std::string_view name);
std::string pagmo_version_text();
#endif

}  // namespace fringe::detail
