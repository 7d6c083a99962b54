// One run of the Young's double-slit experiment optimizer (YDSE).
//
// The fringes are ranked by fitness at the head of every iteration; rank 0 (the central
// fringe), even ranks (bright fringes) and odd ranks (dark fringes) each move by their own
// rule, the moves are repaired into the box, and a move is kept only if it is strictly
// better than its fringe. The run owns every buffer it uses and allocates them all before
// the first iteration.
#pragma once

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "optimizer/population.hpp"
#include "optimizer/random.hpp"

namespace fringe {

// The run's physical constants.
namespace ydse {
inline constexpr double Int_max0 = 1e-20;  // base peak intensity, 10^-20
inline constexpr double L = 1.0;           // distance from the slits to the screen
inline constexpr double d = -49.0;         // distance between the slits (negative)
inline constexpr double I = 0.01;          // spread of the two slits around each start
inline constexpr double Lambda = -56.0;    // wavelength and path-difference step (negative)
inline constexpr double Delta = 0.38;      // scale of the dark-fringe amplitude
inline constexpr double pi = 3.141592653589793;
}  // namespace ydse

// What one run does. The first five are the model's parameters; the rest are options whose
// defaults make the run exactly the model's.
struct RunSettings {
  int Max_iter = 1000;  // Max_iter - 1 iterations; >= 1 (1: set-up only)
  int NP = 30;          // fringes; >= 4
  int Dim = 2;          // coordinates of a position; >= 1 and >= coordinates_read
  double LB = -2.0;     // box [LB, UB] of every coordinate; finite, LB < UB
  double UB = 2.0;
  // Coordinates the objective reads (0: not stated). A smaller Dim is rejected, so an
  // objective never reads past the end of a position.
  int coordinates_read = 0;
  // Stop as soon as this many evaluations have been made, mid-iteration if need be. >= 1.
  std::optional<long long> budget{};
  // Stop as soon as the best fitness is <= target (not NaN).
  std::optional<double> target{};
  // Record the best-so-far fitness after set-up and after each iteration.
  bool record_history = false;
};

enum class StopReason { iterations, budget, target };

// What one run returns; owned by the caller.
struct RunResult {
  std::vector<double> best_position;  // Dim reals
  double best_fitness = std::numeric_limits<double>::max();
  long long evaluations = 0;  // objective calls
  long long repaired = 0;     // coordinates re-drawn by the bound repair (set-up included)
  int iterations = 0;         // iterations begun
  StopReason stop = StopReason::iterations;
  // Evaluations made when the best first reached the target; empty if it never did.
  std::optional<long long> target_evaluations;
  // With record_history: entry 0 is the best after set-up, entry t the best after iteration
  // t; a run stopped mid-iteration ends with an entry for that partial iteration. Entry t
  // covers the first min(NP*(t+1), evaluations) evaluations.
  std::vector<double> history;
};

// Throws std::invalid_argument naming the first parameter out of range and its value.
void validate_run_settings(const RunSettings& settings);

// Writes the per-run report: "\nBest Fring: ", each coordinate followed by " ", then
// "\nBest Fringe Fitness: ", the fitness and a flushed line break.
void print_run_report(std::ostream& out, std::span<const double> Best_Fringe,
                      double Best_Fringe_Fitness);

namespace detail {

template <class>
inline constexpr bool kUnsupportedObjective = false;

// Calls an objective of any of the accepted forms on the position x of Dim reals: taking
// `const double*` or `std::span<const double>`, optionally followed by the run's stream.
template <class F>
double evaluate(F& f, const double* x, int Dim, RandomStream& rng) {
  using Span = std::span<const double>;
  if constexpr (std::is_invocable_r_v<double, F&, const double*, RandomStream&>) {
    return f(x, rng);
  } else if constexpr (std::is_invocable_r_v<double, F&, Span, RandomStream&>) {
    return f(Span(x, static_cast<std::size_t>(Dim)), rng);
  } else if constexpr (std::is_invocable_r_v<double, F&, const double*>) {
    return f(x);
  } else if constexpr (std::is_invocable_r_v<double, F&, Span>) {
    return f(Span(x, static_cast<std::size_t>(Dim)));
  } else {
    static_assert(kUnsupportedObjective<F>,
                  "an objective takes const double* or std::span<const double>, optionally "
                  "followed by fringe::RandomStream&, and returns a real");
  }
}

// Draws from a local copy of a stream and hands the state back when the run ends, however
// it ends, so the hot loop works on a value the compiler can keep in a register.
class StreamLease {
 public:
  explicit StreamLease(RandomStream& owner) noexcept : owner_(owner), local_(owner) {}
  StreamLease(const StreamLease&) = delete;
  StreamLease& operator=(const StreamLease&) = delete;
  ~StreamLease() { owner_ = local_; }
  RandomStream& get() noexcept { return local_; }

 private:
  RandomStream& owner_;
  RandomStream local_;
};

// cos^2((d*pi/(Lambda*L)) * y) for fringe order m, with y = Lambda*L*m/d for a bright
// fringe and Lambda*L*(m + 0.5)/d for a dark one. Int_bright and Int_dark are this factor
// times Int_max; it depends on m alone, so a run computes it once per rank.
double intensity_factor(int m);

}  // namespace detail

// One run of the optimizer minimising `objective` with the given settings, drawing from
// `rng` (which continues from where it stands and is left after the run's last draw).
// Prints nothing. Throws std::invalid_argument for settings out of range, before any draw.
template <class Objective>
RunResult run_ydse(Objective&& objective, const RunSettings& settings, RandomStream& rng) {
  validate_run_settings(settings);
  using namespace ydse;
  const int Max_iter = settings.Max_iter;
  const int NP = settings.NP;
  const int Dim = settings.Dim;
  const double LB = settings.LB;
  const double UB = settings.UB;
  const auto n_rows = static_cast<std::size_t>(NP);
  const auto n_cols = static_cast<std::size_t>(Dim);

  detail::StreamLease lease(rng);
  RandomStream& r = lease.get();

  RunResult result;
  if (settings.record_history) {
    result.history.reserve(static_cast<std::size_t>(std::min(Max_iter, 1 << 20)) + 1);
  }

  Population X(NP, Dim);
  {
    Population S(NP, Dim), FS(NP, Dim), SS(NP, Dim);
    initialization(S, Dim, NP, LB, UB, r);
    Apply_Huygens_principle(S, FS, SS, Dim, NP, I, r);
    Update_path_difference(X, FS, SS, Dim, NP, Lambda);
  }
  result.repaired += Check_Bounds(X, Dim, NP, LB, UB, r);

  Population X_New(NP, Dim), X_ranked(NP, Dim);
  RankScratch scratch;
  scratch.pairs.reserve(n_rows);
  std::vector<double> Fitness_Fringes(n_rows), X_New_Fringes_fitness(n_rows);
  std::vector<double> Best_Fringe(n_cols), h(n_cols), z(n_cols), Y(n_cols);
  double Best_Fringe_Fitness = std::numeric_limits<double>::max();

  std::vector<double> intensity(n_rows);
  for (int m = 1; m < NP; ++m) intensity[static_cast<std::size_t>(m)] = detail::intensity_factor(m);

  const long long budget = settings.budget.value_or(std::numeric_limits<long long>::max());
  const bool has_target = settings.target.has_value();
  const double target = settings.target.value_or(0.0);
  // Counts one evaluation whose outcome leaves the best at `best`; true when the run must
  // stop there.
  auto stop_after = [&](double best) {
    if (has_target && best <= target) {
      result.target_evaluations = result.evaluations;
      result.stop = StopReason::target;
      return true;
    }
    if (result.evaluations >= budget) {
      result.stop = StopReason::budget;
      return true;
    }
    return false;
  };

  // Set-up evaluations. Their best (the lowest row among equals) is what a run reports when
  // no iteration follows; otherwise the first ranking finds the same fringe.
  int best_initial = 0;
  bool stopped = false;
  for (int i = 0; i < NP && !stopped; ++i) {
    Fitness_Fringes[static_cast<std::size_t>(i)] = detail::evaluate(objective, X[i], Dim, r);
    ++result.evaluations;
    if (fitness_less(Fitness_Fringes[static_cast<std::size_t>(i)],
                     Fitness_Fringes[static_cast<std::size_t>(best_initial)])) {
      best_initial = i;
    }
    stopped = stop_after(Fitness_Fringes[static_cast<std::size_t>(best_initial)]);
  }
  if (settings.record_history) {
    result.history.push_back(Fitness_Fringes[static_cast<std::size_t>(best_initial)]);
  }
  if (stopped || Max_iter <= 1) {
    result.best_position.assign(X[best_initial], X[best_initial] + Dim);
    result.best_fitness = Fitness_Fringes[static_cast<std::size_t>(best_initial)];
    return result;
  }

  for (int iter = 1; iter < Max_iter && !stopped; ++iter) {
    ++result.iterations;
    sort_and_index_pop_fitness(X, Fitness_Fringes.data(), Dim, NP, X_ranked, scratch);
    swap(X, X_ranked);
    std::copy(X[0], X[0] + Dim, Best_Fringe.begin());
    Best_Fringe_Fitness = Fitness_Fringes[0];

    const double q = static_cast<double>(iter) / Max_iter;
    const double Int_max = Int_max0 * q;
    // Values shared by every fringe of the iteration.
    const double beta = std::cosh(pi / iter) * q;
    const double A_bright = 2 / (std::sqrt(std::fabs(1 - beta * beta)) + 1);
    const double A_dark = std::atanh(1 - q) * Delta;

    for (int i = 0; i < NP; ++i) {
      const double a = std::pow(iter, r.signed_unit());
      for (std::size_t j = 0; j < n_cols; ++j) {
        h[j] = r.signed_unit();
        z[j] = a / h[j];
      }
      const double r1 = r.unit();
      double* x_new = X_New[i];
      const double* x = X[i];
      if (i == 0) {
        int randomIndex = 2 * r.index(NP / 2);
        while (randomIndex == 0) randomIndex = 2 * r.index(NP / 2);
        const double* partner = X[randomIndex];
        for (std::size_t j = 0; j < n_cols; ++j) {
          x_new[j] = Best_Fringe[j] + (A_bright * Int_max * x[j] - z[j] * r1 * partner[j]);
        }
      } else if (i % 2 == 0) {
        const int r3 = r.index(NP);
        int r4 = r.index(NP);
        while (r4 == r3) r4 = r.index(NP);
        const double g = r.signed_unit();
        const double Int_bright = intensity[static_cast<std::size_t>(i)] * Int_max;
        const double* x3 = X[r3];
        const double* x4 = X[r4];
        for (std::size_t j = 0; j < n_cols; ++j) {
          Y[j] = x3[j] - x4[j];
          x_new[j] = x[j] - ((1 - g) * A_bright * Int_bright * x[j] + g * Y[j]);
        }
      } else {
        const double Int_dark = intensity[static_cast<std::size_t>(i)] * Int_max;
        for (std::size_t j = 0; j < n_cols; ++j) {
          x_new[j] = x[j] - (r1 * A_dark * Int_dark * x[j] - z[j] * Best_Fringe[j]);
        }
      }
    }

    result.repaired += Check_Bounds(X_New, Dim, NP, LB, UB, r);

    for (int i = 0; i < NP && !stopped; ++i) {
      const auto k = static_cast<std::size_t>(i);
      X_New_Fringes_fitness[k] = detail::evaluate(objective, X_New[i], Dim, r);
      ++result.evaluations;
      if (fitness_less(X_New_Fringes_fitness[k], Fitness_Fringes[k])) {
        std::copy(X_New[i], X_New[i] + Dim, X[i]);
        Fitness_Fringes[k] = X_New_Fringes_fitness[k];
        if (fitness_less(Fitness_Fringes[k], Best_Fringe_Fitness)) {
          Best_Fringe_Fitness = Fitness_Fringes[k];
          std::copy(X[i], X[i] + Dim, Best_Fringe.begin());
        }
      }
      stopped = stop_after(Best_Fringe_Fitness);
    }
    if (settings.record_history) result.history.push_back(Best_Fringe_Fitness);
  }

  result.best_position = std::move(Best_Fringe);
  result.best_fitness = Best_Fringe_Fitness;
  return result;
}

// The model's run on `objective`: run_ydse on the process-wide stream, then the per-run
// report on standard output. Returns the best fitness.
template <class Objective>
double YDSE_Algorithm(Objective&& objective, int Max_iter, int NP, int Dim, double LB,
                      double UB) {
  RunSettings settings;
  settings.Max_iter = Max_iter;
  settings.NP = NP;
  settings.Dim = Dim;
  settings.LB = LB;
  settings.UB = UB;
  const RunResult result = run_ydse(objective, settings, process_stream());
  print_run_report(std::cout, result.best_position, result.best_fitness);
  return result.best_fitness;
}

// The model's run on Goldstein-Price (MF_f7), which reads two coordinates: Dim >= 2.
double YDSE_Algorithm(int Max_iter, int NP, int Dim, double LB, double UB);

}  // namespace fringe
