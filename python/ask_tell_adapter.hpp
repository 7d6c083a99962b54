// A run driven one step at a time from outside: ask() gives the positions the run evaluates
// next (the NP set-up fringes first, then each iteration's repaired candidates in rank
// order), tell() takes their values and makes the step's selection.
//
// The library's own ask/tell object (fringe::AskTell in <fringe/ask_tell.hpp>) is on its way;
// this stands in for it with the same interface, so that re-pointing the module is one
// include and one alias. It is built on the run's own set-up and iteration
// (<fringe/detail/ydse_state.hpp>), so a deterministic objective driven through it gives
// bit for bit what run_ydse gives from the same stream, budget and target included.
// Candidates do not depend on the values of their own step, so ask() takes them from a copy
// of the run stopped at its first evaluation, and tell() makes the step on the run itself
// with the values handed in, checking it evaluates the positions that were asked.
// Objectives that draw from the run's stream (MV_f44) cannot be driven this way.
#pragma once

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fringe/ydse.hpp>

namespace fringe::python {

class AskTell {
 public:
  // A run of `settings` drawing from its own copy of `stream`. Throws std::invalid_argument
  // (validate_run_settings) before any draw.
  explicit AskTell(const RunSettings& settings, RandomStream stream = RandomStream())
      : settings_(checked(settings)), stream_(stream), state_(settings_), probe_(settings_) {
    if (settings_.record_history) {
      result_.history.reserve(static_cast<std::size_t>(std::min(settings_.Max_iter, 1 << 20)) + 1);
    }
  }

  // The positions to evaluate next, count() rows of Dim reals one after the other, in the
  // order tell() wants their values; fewer than NP only when the budget ends the run within
  // them. Asking again before tell() returns the same positions. Empty once done(). The
  // view stays valid until the next tell().
  std::span<const double> ask() {
    if (done_) return {};
    if (!asked_) {
      probe_ = state_;  // assigned, so its buffers are reused
      RandomStream r = stream_;
      auto first_only = [](const YdseState&) { return true; };
      auto unused = [](const double*) { return 0.0; };
      const Population* source = nullptr;
      if (iter_ == 0) {
        ydse_setup(probe_, unused, r, first_only);
        source = &probe_.X;  // evaluated in row order
      } else {
        ydse_iteration(probe_, iter_, unused, r, first_only);
        source = &probe_.X_New;  // evaluated in rank order, the row order of X_New
      }
      count_ = static_cast<int>(std::min<long long>(settings_.NP, budget() - state_.evaluations));
      candidates_.assign((*source)[0], (*source)[0] + static_cast<std::size_t>(count_) *
                                                          static_cast<std::size_t>(settings_.Dim));
      asked_ = true;
    }
    return candidates_;
  }

  // Candidates handed out by the pending ask(); 0 when none is pending.
  [[nodiscard]] int count() const noexcept { return asked_ ? count_ : 0; }

  // The values of the positions of the pending ask(), in its order: count() reals. Makes
  // the step. Throws std::logic_error without a pending ask(), std::invalid_argument if
  // values.size() != count(); neither changes the run.
  void tell(std::span<const double> values) {
    if (!asked_) throw std::logic_error("AskTell::tell: no ask() is pending");
    if (values.size() != static_cast<std::size_t>(count_)) {
      throw std::invalid_argument("AskTell::tell: expected " + std::to_string(count_) +
                                  " values, got " + std::to_string(values.size()));
    }
    const auto dim = static_cast<std::size_t>(settings_.Dim);
    std::size_t next = 0;
    auto replay = [&](const double* x) {
      // The run must evaluate exactly what was asked, and no more of it.
      if (next >= values.size() ||
          std::memcmp(x, candidates_.data() + next * dim, sizeof(double) * dim) != 0) {
        throw std::logic_error("AskTell::tell: the step evaluated a position not asked for");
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
      stopped = ydse_setup(state_, replay, stream_, stop);
    } else {
      ++result_.iterations;
      stopped = ydse_iteration(state_, iter_, replay, stream_, stop);
    }
    if (settings_.record_history) result_.history.push_back(state_.Best_Fringe_Fitness);
    ++iter_;
    asked_ = false;
    if (stopped || iter_ >= settings_.Max_iter) {
      result_.evaluations = state_.evaluations;
      result_.repaired = state_.repaired;
      result_.best_position = state_.Best_Fringe;
      result_.best_fitness = state_.Best_Fringe_Fitness;
      done_ = true;
    }
  }

  // True once the run has ended: by iterations, budget or target.
  [[nodiscard]] bool done() const noexcept { return done_; }

  // The best so far: its fitness, and its position (Dim reals; valid until the next call).
  [[nodiscard]] double best_fitness() const noexcept { return state_.Best_Fringe_Fitness; }
  [[nodiscard]] std::span<const double> best_position() const noexcept {
    return state_.Best_Fringe;
  }
  // Evaluations told so far, stopped ones excluded.
  [[nodiscard]] long long evaluations() const noexcept { return state_.evaluations; }
  // The iteration the next ask() begins (0: the set-up).
  [[nodiscard]] int iteration() const noexcept { return iter_; }
  const RunSettings& settings() const noexcept { return settings_; }

  // What run_ydse would have returned; owned by the caller. Needs done(), else throws
  // std::logic_error. Leaves the object done, with an empty result.
  RunResult take_result() {
    if (!done_) throw std::logic_error("AskTell::take_result: the run is not done");
    return std::exchange(result_, RunResult{});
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
  RandomStream stream_;
  YdseState state_;
  YdseState probe_;                 // scratch of ask()
  std::vector<double> candidates_;  // count_ rows of Dim reals handed out by ask()
  int count_ = 0;
  int iter_ = 0;  // 0: the set-up is next
  bool asked_ = false;
  bool done_ = false;
  RunResult result_;
};

}  // namespace fringe::python
