// The recorder every run evaluates through, and the entry to pagmo2's algorithms. Internal
// to fringe::algorithms.
#pragma once

#include <atomic>
#include <chrono>
#include <fringe/algorithms.hpp>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

namespace fringe::detail {

// Counts evaluations, keeps the best and its improvements, and marks the targets reached.
// With `stops`, the evaluation past the budget throws BudgetSpent (the objective is not
// called) and the one reaching the last target throws TargetsReached after it is recorded;
// without, the algorithm is trusted to stop by itself. Whatever `stops`, an evaluation once
// settings.stop is raised, or once close() was called, throws Closed without calling the
// objective.
class Recorder {
 public:
  struct BudgetSpent {};
  struct TargetsReached {};
  struct Closed {};
  using Clock = std::chrono::steady_clock;

  Recorder(const BoxProblem& problem, const AlgorithmSettings& settings, bool stops);

  double evaluate(std::span<const double> x);
  [[nodiscard]] long long evaluations() const noexcept { return record_.evaluations; }
  [[nodiscard]] long long budget() const noexcept { return budget_; }

  // For a watcher on another thread: whether an evaluation is under way, and when the last
  // one ended (or the run began, before the first). Safe from any thread.
  [[nodiscard]] bool evaluating() const noexcept { return evaluating_.load(); }
  [[nodiscard]] Clock::time_point quiet_since() const noexcept {
    return Clock::time_point(Clock::duration(quiet_since_.load()));
  }
  // The evaluations made so far, safe from any thread.
  [[nodiscard]] long long evaluations_made() const noexcept { return made_.load(); }
  // Waits for the evaluation under way, if any, to end; no evaluation follows (each throws
  // Closed). The watcher's way to leave an algorithm behind: once it returns, the objective
  // is never called again.
  void close();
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
  const std::atomic<bool>* stop_;
  std::mutex gate_;  // held through each evaluation, so that close() waits for it
  bool closed_ = false;
  std::atomic<bool> evaluating_{false};
  std::atomic<Clock::rep> quiet_since_;
  std::atomic<long long> made_{0};
};

// pagmo2's algorithms this harness offers, with the smallest population each accepts.
struct PagmoAlgorithm {
  std::string_view name;
  int minimum_population;  // 0: works on one individual, np ignored
};
std::span<const PagmoAlgorithm> pagmo_algorithms() noexcept;

#ifdef FRINGE_HAVE_PAGMO
// The run of pagmo2's algorithm `name`, through a recorder of its own, on a thread of its
// own watched from this one; the record with its names, parameters, version and stop.
// Throws Recorder::Closed once settings.stop is raised, AlgorithmStalled as the settings
// say, and what the objective threw.
AlgorithmRecord run_pagmo(std::string_view name, const BoxProblem& problem,
                          const AlgorithmSettings& settings);
std::string pagmo_version_text();
#endif

}  // namespace fringe::detail
