// The run one step at a time, without the objective: ask() hands out the positions to
// evaluate, tell() takes their values. Driven to the end, it gives bit for bit what
// run_ydse gives from the same stream, for any objective that does not draw from the run's
// stream, with the same stop by budget and by target. An objective that draws from the
// run's stream (MV_f44, or any taking RandomStream&) is the one exception: run_ydse
// interleaves its draws with the run's, and here nothing evaluates inside the run.
//
//   fringe::AskTell run(settings, fringe::RandomStream(2024));
//   while (!run.done()) {
//     std::span<const double> x = run.ask();           // run.count() rows of Dim reals
//     std::vector<double> f(run.count());
//     for (int i = 0; i < run.count(); ++i) f[i] = objective(x.subspan(i * Dim, Dim));
//     run.tell(f);
//   }
//   fringe::RunResult r = run.take_result();
#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include <fringe/ydse.hpp>

namespace fringe {

template <class Stream = RandomStream>
class AskTell {
 public:
  // A run of `settings` drawing from its own copy of `stream`. Throws std::invalid_argument
  // (validate_run_settings) before any draw.
  explicit AskTell(const RunSettings& settings, Stream stream = Stream())
      : settings_((validate_run_settings(settings), settings)),
        stream_(stream),
        state_(settings_),
        rule_(settings_) {
    if (settings_.record_history) result_.history.reserve(detail::history_reserve(settings_));
  }

  // The positions to evaluate next, count() rows of Dim reals one after the other, in the
  // order tell() wants their values: first the NP starting fringes, then each iteration's
  // repaired candidates in rank order. Fewer than NP only when the budget ends the run
  // within them: ask() hands out exactly the evaluations the budget leaves. Asking again
  // before tell() returns the same positions and draws nothing. Empty once done(). The
  // view stays valid until the next tell().
  std::span<const double> ask() {
    if (phase_ == Phase::done) return {};
    if (phase_ == Phase::ready) {
      if (iter_ == 0) {
        setup_positions(state_, stream_);
      } else {
        ++result_.iterations;
        iteration_candidates(state_, iter_, stream_);
      }
      count_ = rule_.allowed(state_);
      phase_ = Phase::asked;
    }
    const Population& rows = iter_ == 0 ? state_.X : state_.X_New;
    return {rows[0], static_cast<std::size_t>(count_) * static_cast<std::size_t>(state_.Dim)};
  }

  // Candidates handed out by the pending ask(); 0 when none is pending.
  [[nodiscard]] int count() const noexcept { return phase_ == Phase::asked ? count_ : 0; }

  // The values of the positions of the pending ask(), in its order: count() reals, each a
  // number, +-inf or NaN (NaN ranks after every number). Runs the selection, or the set-up's
  // bookkeeping. A value that reaches the target stops the run there, and the values after
  // it are not used, as run_ydse would never have asked for them. Throws std::logic_error
  // without a pending ask(), std::invalid_argument if values.size() != count(); neither
  // changes the run.
  void tell(std::span<const double> values) {
    if (phase_ != Phase::asked) throw std::logic_error("AskTell::tell: no ask() is pending");
    if (values.size() != static_cast<std::size_t>(count_)) {
      throw std::invalid_argument("AskTell::tell: expected " + std::to_string(count_) +
                                  " values, got " + std::to_string(values.size()));
    }
    bool stopped = false;
    if (iter_ == 0) {
      for (int i = 0; i < count_ && !stopped; ++i) {
        setup_take(state_, i, values[static_cast<std::size_t>(i)]);
        stopped = rule_(state_, result_);
      }
      setup_finish(state_);
    } else {
      stopped = detail::select_all(state_, count_, rule_, result_, [&](int i, const double*) {
        return values[static_cast<std::size_t>(i)];
      });
    }
    if (settings_.record_history) result_.history.push_back(state_.Best_Fringe_Fitness);
    ++iter_;
    if (stopped || iter_ >= settings_.Max_iter) {
      detail::finish_result(state_, result_);
      phase_ = Phase::done;
    } else {
      phase_ = Phase::ready;
    }
  }

  // True once the run has ended: by iterations, budget or target (result().stop).
  [[nodiscard]] bool done() const noexcept { return phase_ == Phase::done; }

  // The best so far: its fitness, and its position (Dim reals; valid until the next call).
  [[nodiscard]] double best_fitness() const noexcept {
    return phase_ == Phase::done ? result_.best_fitness : state_.Best_Fringe_Fitness;
  }
  [[nodiscard]] std::span<const double> best_position() const noexcept {
    return phase_ == Phase::done ? std::span<const double>(result_.best_position)
                                 : std::span<const double>(state_.Best_Fringe);
  }
  // Evaluations told so far, stopped ones excluded.
  [[nodiscard]] long long evaluations() const noexcept { return state_.evaluations; }
  // The iteration the next ask() begins (0: the set-up).
  [[nodiscard]] int iteration() const noexcept { return iter_; }
  const RunSettings& settings() const noexcept { return settings_; }

  // The run's stream, where the run has left it.
  [[nodiscard]] const Stream& stream() const noexcept { return stream_; }

  // What run_ydse would have returned; owned by the caller. Needs done(), else throws
  // std::logic_error. Leaves the object done, with an empty result.
  RunResult take_result() {
    if (phase_ != Phase::done) throw std::logic_error("AskTell::take_result: the run is not done");
    return std::exchange(result_, RunResult{});
  }

 private:
  enum class Phase { ready, asked, done };

  RunSettings settings_;
  Stream stream_;
  YdseState state_;
  detail::StopRule rule_;
  RunResult result_;
  Phase phase_ = Phase::ready;
  int iter_ = 0;    // 0: the set-up; then the iteration number
  int count_ = 0;   // candidates handed out by the pending ask()
};

}  // namespace fringe
