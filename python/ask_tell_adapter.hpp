// A run driven one step at a time from outside: ask() gives the positions the run evaluates
// next (the NP set-up fringes first, then each iteration's repaired candidates in rank
// order), tell() takes their values and makes the step's selection.
//
// Built on the run's own set-up and iteration (<fringe/detail/ydse_state.hpp>), so that a
// deterministic objective driven through ask/tell gives bit for bit what run_ydse gives
// from the same stream, budget and target included. Candidates do not depend on the values
// of their own step, so ask() takes them from a copy of the run stopped at its first
// evaluation, and tell() makes the step on the run itself with the values handed in,
// checking it evaluates the positions that were asked. Objectives that draw from the run's
// stream (MV_f44) cannot be driven this way.
//
// This stands in for the library's ask/tell object until it lands; the module uses nothing
// else of it, so re-pointing is one include.
#pragma once

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <vector>

#include <fringe/ydse.hpp>

namespace fringe::python {

class AskTellRun {
 public:
  // Throws std::invalid_argument (validate_run_settings) before any draw.
  AskTellRun(const RunSettings& settings, RandomStream rng)
      : settings_(checked(settings)), rng_(rng), state_(settings_), probe_(settings_) {
    if (settings_.record_history) {
      result_.history.reserve(static_cast<std::size_t>(std::min(settings_.Max_iter, 1 << 20)) + 1);
    }
  }

  [[nodiscard]] bool done() const noexcept { return done_; }
  [[nodiscard]] int dim() const noexcept { return settings_.Dim; }

  // The positions of the next step, rows() of them (NP, or fewer when the budget ends within
  // the step), each dim() reals. Asking again before tell() gives the same positions. The
  // population is owned by this object and valid until the next tell(). Needs !done().
  const Population& ask() {
    if (done_) throw std::logic_error("ask: the run has ended");
    if (asked_) return candidates_;
    probe_ = state_;
    RandomStream r = rng_;
    auto first_only = [](const YdseState&) { return true; };
    auto unused = [](const double*) { return 0.0; };
    const Population* source = nullptr;
    if (iter_ == 0) {
      ydse_setup(probe_, unused, r, first_only);
      source = &probe_.X;  // evaluated in row order
    } else {
      ydse_iteration(probe_, iter_, unused, r, first_only);
      source = &probe_.X_New;  // evaluated in rank order, which is row order of X_New
    }
    const long long left = budget() - state_.evaluations;
    rows_ = static_cast<int>(std::min<long long>(settings_.NP, left));
    candidates_ = Population(rows_, settings_.Dim);
    for (int i = 0; i < rows_; ++i) {
      std::copy(source->row(i).begin(), source->row(i).end(), candidates_[i]);
    }
    asked_ = true;
    return candidates_;
  }

  // Rows of the pending ask(), 0 when none is pending.
  [[nodiscard]] int rows() const noexcept { return asked_ ? rows_ : 0; }

  // The values of the asked positions, in order: values.size() == rows(). Makes the step;
  // after it done() tells whether the run has ended. Throws std::logic_error without a
  // pending ask() and std::invalid_argument for a wrong count.
  void tell(std::span<const double> values) {
    if (!asked_) throw std::logic_error("tell: no ask() is pending");
    if (values.size() != static_cast<std::size_t>(rows_)) {
      throw std::invalid_argument("tell: expected " + std::to_string(rows_) + " values, got " +
                                  std::to_string(values.size()));
    }
    std::size_t next = 0;
    auto replay = [&](const double* x) {
      // The run must evaluate exactly what was asked, and no more of it.
      if (next >= values.size() ||
          std::memcmp(x, candidates_[static_cast<int>(next)],
                      sizeof(double) * static_cast<std::size_t>(settings_.Dim)) != 0) {
        throw std::logic_error("tell: the step evaluated a position that was not asked");
      }
      return values[next++];
    };
    auto stop = [&](const YdseState& s) {
      if (settings_.target && s.Best_Fringe_Fitness <= *settings_.target) {
        result_.target_evaluations = s.evaluations;
        result_.stop = StopReason::target;
        return true;
      }
      if (s.evaluations >= budget()) {
        result_.stop = StopReason::budget;
        return true;
      }
      return false;
    };
    bool stopped = false;
    if (iter_ == 0) {
      stopped = ydse_setup(state_, replay, rng_, stop);
    } else {
      ++result_.iterations;
      stopped = ydse_iteration(state_, iter_, replay, rng_, stop);
    }
    if (settings_.record_history) result_.history.push_back(state_.Best_Fringe_Fitness);
    ++iter_;
    asked_ = false;
    if (stopped || iter_ >= settings_.Max_iter) done_ = true;
  }

  // What the run has found so far; when done(), what run_ydse returns. Owned by the caller.
  [[nodiscard]] RunResult result() const {
    RunResult r = result_;
    r.evaluations = state_.evaluations;
    r.repaired = state_.repaired;
    r.best_position = state_.Best_Fringe;
    r.best_fitness = state_.Best_Fringe_Fitness;
    return r;
  }

 private:
  static const RunSettings& checked(const RunSettings& s) {
    validate_run_settings(s);
    return s;
  }
  [[nodiscard]] long long budget() const noexcept {
    return settings_.budget.value_or(std::numeric_limits<long long>::max());
  }

  RunSettings settings_;
  RandomStream rng_;
  YdseState state_;
  YdseState probe_;  // scratch of ask(), assigned from state_ so its buffers are reused
  Population candidates_;
  int rows_ = 0;
  int iter_ = 0;  // 0: the set-up is next
  bool asked_ = false;
  bool done_ = false;
  RunResult result_;
};

}  // namespace fringe::python
