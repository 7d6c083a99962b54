// One run of the Young's double-slit experiment optimizer (YDSE): what it takes, what it
// returns, and how to call it.
//
// The fringes are ranked by fitness at the head of every iteration; rank 0 (the central
// fringe), even ranks (bright fringes) and odd ranks (dark fringes) each move by their own
// rule, the moves are repaired into the box, and a move is kept only if it is strictly
// better than its fringe. A run owns every buffer it uses and allocates them all before its
// first iteration.
//
// The model's own form on Goldstein-Price, YDSE_Algorithm(Max_iter, NP, Dim, LB, UB), needs
// that function and so lives with the catalogue in <fringe/objectives.hpp>.
#pragma once

#include <iosfwd>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fringe/detail/exact.hpp>
#include <fringe/random.hpp>

namespace fringe {

// The least Max_iter a run takes: 1 is the set-up alone (no iteration). The one rule for
// every caller: validate_run_settings, the tool's --max-iter and Python's max_iter.
inline constexpr int kLeastMaxIter = 1;

// The most fringes a run takes: an index draw has 15 bits, so ranks 0 to 32767 are all it
// reaches. The one limit for every caller: validate_run_settings, the tool's --np and
// Python's np.
inline constexpr int kMaxNP = 32768;

// The best-so-far value after `evaluation` evaluations (1-based), when it improved.
struct Improvement {
  long long evaluation = 0;
  double best = 0;
};

// The model's run constants: what the slits, the screen and the light are. The defaults are
// the model's own values, and a run with them is the model's to the bit. Each is a finite
// real of magnitude at most 1e100 (kModelConstantMost); L, d and Lambda, which divide, also
// of magnitude at least 1e-100 (kModelConstantLeast). validate_run_settings refuses the rest.
struct ModelConstants {
  double Int_max0 = 1e-20;  // base peak intensity: Int_max = Int_max0 * iter / Max_iter
  double L = 1.0;           // distance from the slits to the screen
  double d = -49.0;         // distance between the slits (negative in the model)
  double I = 0.01;          // spread of the two slits around each start position
  double Lambda = -56.0;    // wavelength, and the path difference's step (negative)
  double Delta = 0.38;      // scale of the dark fringes' amplitude: A_dark = atanh(1 - q) * Delta
  bool operator==(const ModelConstants&) const = default;
};

inline constexpr double kModelConstantMost = 1e100;
inline constexpr double kModelConstantLeast = 1e-100;

// The constants' names in the model's order, as every option, record and keyword spells them.
inline constexpr std::string_view kModelConstantNames[] = {"Int_max0", "L", "d", "I", "Lambda",
                                                           "Delta"};

// The constant called `name` (one of kModelConstantNames) of `constants`; nullptr for any
// other name.
double* model_constant(ModelConstants& constants, std::string_view name) noexcept;
const double* model_constant(const ModelConstants& constants, std::string_view name) noexcept;

// The range constant `name` must lie in, in words ("a finite real of magnitude from 1e-100 to
// 1e100"), if `value` is outside it; empty if `value` is one the model computes with.
std::string model_constant_refusal(std::string_view name, double value);

// All six, in the model's order, NAME=VALUE joined by ';', each value in the shortest digits
// that read back as it: "Int_max0=1e-20;L=1;d=-49;I=0.01;Lambda=-56;Delta=0.38" for the
// model's. How every record states constants other than the model's.
std::string model_constants_text(const ModelConstants& constants);

// What one run does. The first five are the model's parameters; the rest are options whose
// defaults make the run exactly the model's.
struct RunSettings {
  int Max_iter = 1000;  // Max_iter - 1 iterations; >= kLeastMaxIter (1: set-up only)
  int NP = 30;          // fringes; >= 4 and <= kMaxNP (what a 15-bit index draw reaches)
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
  // Where the run appends every strict improvement of the best value it has evaluated (the
  // evaluation's count and the value), as the other algorithms' recorder keeps them: the
  // first value below +inf, then each below the last; NaN never improves. Null: nowhere.
  // Not owned; run_ydse only appends (the ask-and-tell run keeps none).
  std::vector<Improvement>* trace = nullptr;
  // A box per coordinate: when given (both, Dim reals each, finite, lower[j] < upper[j]),
  // coordinate j lies in [lower[j], upper[j]] and LB, UB are not read; empty, every
  // coordinate has [LB, UB]. The bounds enter where the box does: the uniform start draws
  // coordinate j as u*(upper[j] - lower[j]) + lower[j], and the bound repair tests a value
  // against its own coordinate's bounds and re-draws it over that coordinate's range. The
  // slits, the path difference and the moves read no bound, so for each move:
  //  - set-up: the path difference shifts row i by its own offset in every coordinate; a
  //    coordinate pushed out of its interval is re-drawn uniformly over that interval;
  //  - central fringe: the best position plus a step from its own and a bright partner's
  //    coordinates, coordinate by coordinate; a coordinate it takes out of its interval is
  //    re-drawn over that interval;
  //  - bright fringes: a multiple of the fringe's own coordinate and g times the difference
  //    of two fringes' same coordinate, so the step follows that coordinate's spread in the
  //    population; the same repair;
  //  - dark fringes: a multiple of the own coordinate and z[j] times the best position's;
  //    the same repair.
  // Every move mixes coordinate j of several fringes only, so no coordinate's value comes
  // from another's interval. With every lower[j] = LB and upper[j] = UB a run is the same,
  // bit for bit, as with LB and UB alone.
  std::vector<double> lower{};
  std::vector<double> upper{};
  // The run constants; the defaults make the run the model's.
  ModelConstants constants{};
};

// Why a run ended: all Max_iter - 1 iterations done (for another algorithm: it ended on its
// own), the budget spent, or the target reached (every target, where a run has several).
enum class StopReason { iterations, budget, target };

// How a run ended, as every record, table, journal and binding spells it: "iterations",
// "budget" or "target".
std::string_view stop_name(StopReason stop) noexcept;

// The reason that `word` spells: stop_name's words, and those of earlier records ("targets"
// for a stop at the targets, "algorithm" for an algorithm that ended on its own). Empty for
// any other word.
std::optional<StopReason> stop_from_name(std::string_view word) noexcept;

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

// The Max_iter of a run whose budget, not its iterations, is to end it: `Max_iter`, raised
// to ceil(budget / NP) where that is more (set-up and each iteration make NP evaluations),
// and at most the largest int (a larger budget then ends at Max_iter, stop "iterations").
// Without a budget, or with NP < 1, `Max_iter` as it is. The one rule of the tool, the
// comparison, run_algorithm and the Python module.
int max_iter_for_budget(int Max_iter, int NP, std::optional<long long> budget) noexcept;

// Throws std::invalid_argument naming the first parameter out of range and its value, e.g.
// "YDSE_Algorithm: NP must be at least 4, got 3". Draws nothing.
void validate_run_settings(const RunSettings& settings);

// One run minimising `objective` with `settings`, drawing from `rng` (a RandomStream, the
// model's generator, or an Mt64Stream), which continues from where it stands and is left
// after the run's last draw. Prints nothing. Throws
// std::invalid_argument (validate_run_settings) before any draw.
//
// An objective is any callable taking `const double*` or `std::span<const double>` (Dim
// reals), optionally followed by `RandomStream&` (the run's stream), and returning a real.
// It may return NaN or +-inf: NaN ranks after every number and is never kept over one.
// An objective may also have a member batch(const double* x, int count, double* values)
// that writes the values of `count` positions (Dim reals each, one after another in x) into
// values[0, count), each what a single call gives: each iteration's candidates then go to
// it in one call, never more of them than the budget has left, and the run is the same to
// the bit (set-up evaluates one fringe at a time). Past a stop at the target, the values of
// the batch are neither counted nor traced, so batch must compute values only, with nothing
// else to it (no draws: a noisy objective has no batch).
template <class Objective, DrawStream Stream>
RunResult run_ydse(Objective&& objective, const RunSettings& settings, Stream& rng);

// The model's run on `objective`: run_ydse on the process-wide stream, then the per-run
// report (print_run_report) on standard output. Returns the best fitness.
template <class Objective>
double YDSE_Algorithm(Objective&& objective, int Max_iter, int NP, int Dim, double LB, double UB);

// Writes the per-run report: "\nBest Fring: ", each coordinate followed by " ", then
// "\nBest Fringe Fitness: ", the fitness and a flushed line break.
void print_run_report(std::ostream& out, std::span<const double> Best_Fringe,
                      double Best_Fringe_Fitness);

}  // namespace fringe

#include <fringe/detail/ydse_state.hpp>
