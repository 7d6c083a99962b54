// The machinery of a run: its state between iterations, the set-up and the iteration, the
// moves of the three kinds of fringe, and the templates behind run_ydse and YDSE_Algorithm.
// Included by <fringe/ydse.hpp>; not an interface of its own, and it may change.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fringe/population.hpp>
#include <fringe/random.hpp>
#include <fringe/ydse.hpp>

namespace fringe {

// The model's physical constants (ModelConstants' defaults).
namespace ydse {
inline constexpr double Int_max0 = 1e-20;  // base peak intensity, 10^-20
inline constexpr double L = 1.0;           // distance from the slits to the screen
inline constexpr double d = -49.0;         // distance between the slits (negative)
inline constexpr double I = 0.01;          // spread of the two slits around each start
inline constexpr double Lambda = -56.0;    // wavelength and path-difference step (negative)
inline constexpr double Delta = 0.38;      // scale of the dark-fringe amplitude
inline constexpr double pi = std::numbers::pi;
}  // namespace ydse

struct YdseState;

namespace detail {

// print_run_report of `result` on standard output.
void print_run_report_to_stdout(const RunResult& result);

template <class>
inline constexpr bool kUnsupportedObjective = false;

// Calls an objective of any of the accepted forms on the position x of Dim reals: taking
// `const double*` or `std::span<const double>`, optionally followed by the run's stream.
template <class F, class Stream>
double evaluate(F& f, const double* x, int Dim, Stream& rng) {
  using Span = std::span<const double>;
  if constexpr (std::is_invocable_r_v<double, F&, const double*, Stream&>) {
    return f(x, rng);
  } else if constexpr (std::is_invocable_r_v<double, F&, Span, Stream&>) {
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

// Whether `F` also evaluates many positions in one call: a member
//   void batch(const double* x, int count, double* values)
// writing into values[0, count) the values of the `count` positions of Dim reals each that
// x holds one after another, each what a single call gives for that position (run_ydse).
template <class F>
inline constexpr bool kBatchObjective = requires(F& f, const double* x, int count, double* values) {
  f.batch(x, count, values);
};

// The value of position x of a batch as the run takes it, in evaluation order: one
// evaluation made. An objective with a member take_batch_value(x, value) (the traced one, a
// recorder's) is told of it and returns the value the run takes; any other is left alone.
template <class F>
double take_value(F& f, const double* x, double value) {
  if constexpr (requires { f.take_batch_value(x, value); }) {
    return f.take_batch_value(x, value);
  } else {
    return value;
  }
}

// Draws from a local copy of a small stream and hands the state back when the run ends,
// however it ends, so the hot loop works on a value the compiler can keep in a register. A
// large stream (Mt64Stream) is drawn from where it is.
template <class Stream, bool kCopy = (sizeof(Stream) <= 16)>
class StreamLease {
 public:
  explicit StreamLease(Stream& owner) noexcept : owner_(owner), local_(owner) {}
  StreamLease(const StreamLease&) = delete;
  StreamLease& operator=(const StreamLease&) = delete;
  ~StreamLease() { owner_ = local_; }
  Stream& get() noexcept { return local_; }

 private:
  Stream& owner_;
  Stream local_;
};
template <class Stream>
class StreamLease<Stream, false> {
 public:
  explicit StreamLease(Stream& owner) noexcept : owner_(owner) {}
  Stream& get() noexcept { return owner_; }

 private:
  Stream& owner_;
};

// cos^2((d*pi/(Lambda*L)) * y) for fringe order m, with y = Lambda*L*m/d for a bright
// fringe and Lambda*L*(m + 0.5)/d for a dark one. Int_bright and Int_dark are this factor
// times Int_max; it depends on m alone, so a run computes it once per rank.
double intensity_factor(int m);
// The same with the run constants `constants` (L, d and Lambda).
double intensity_factor(int m, const ModelConstants& constants);

// What every fringe of iteration `iter` of a run of Max_iter iterations shares, from those
// two numbers alone, with q = iter / Max_iter:
struct IterationConstants {
  double Int_max;   // Int_max0 * q
  double A_bright;  // 2 / (sqrt(|1 - beta^2|) + 1), beta = cosh(pi / iter) * q
  double A_dark;    // atanh(1 - q) * Delta
};
// The IterationConstants of `iter` (1 <= iter < Max_iter). For the model's Max_iter (1000,
// RunSettings' default) they come from a table computed once per process by the same
// formulas, which spares every run its cosh and atanh per iteration; for any other Max_iter
// they are computed on the spot. The same doubles either way.
IterationConstants iteration_constants(int iter, int Max_iter);
// The same, always computed, with the run constants' Int_max0 and Delta.
IterationConstants iteration_constants(int iter, int Max_iter, const ModelConstants& constants);
// That table, entry iter for iteration iter, if Max_iter is the model's; nullptr otherwise.
// Immutable and owned by the library for the whole process.
const IterationConstants* tabled_iteration_constants(int Max_iter);

// The three moves of a fringe over its n coordinates, each the model's formula in its
// left-to-right order, with z[j] = a / h[j] and `scale` the formula's left-most product of
// per-fringe factors. `out` is a row of X_New and never overlaps an input: saying so
// (__restrict) spares the compiler an overlap test in front of every loop.
//   central: X_New[0][j] = Best_Fringe[j] + (A_bright*Int_max*X[0][j] - z[j]*r1*partner[j])
inline void move_central(double* __restrict out, const double* best, const double* x,
                         const double* partner, const double* h, double a, double r1, double scale,
                         std::size_t n) {
#pragma GCC unroll 4
  for (std::size_t j = 0; j < n; ++j) {
    const double z = a / h[j];
    out[j] = best[j] + (scale * x[j] - z * r1 * partner[j]);
  }
}
//   bright: X_New[i][j] = X[i][j] - ((1 - g)*A_bright*Int_bright*X[i][j] + g*Y[j]),
//           Y[j] = X[r3][j] - X[r4][j]
inline void move_bright(double* __restrict out, const double* x, const double* x3, const double* x4,
                        double g, double scale, std::size_t n) {
#pragma GCC unroll 4
  for (std::size_t j = 0; j < n; ++j) {
    const double Y = x3[j] - x4[j];
    out[j] = x[j] - (scale * x[j] + g * Y);
  }
}
//   dark: X_New[i][j] = X[i][j] - (r1*A_dark*Int_dark*X[i][j] - z[j]*Best_Fringe[j])
inline void move_dark(double* __restrict out, const double* x, const double* best, const double* h,
                      double a, double scale, std::size_t n) {
#pragma GCC unroll 4
  for (std::size_t j = 0; j < n; ++j) {
    const double z = a / h[j];
    out[j] = x[j] - (scale * x[j] - z * best[j]);
  }
}

// The ranking at the head of an iteration: reorders s.order and s.Fitness_Fringes so that
// rank k is the k-th best by (fitness, previous rank), NaN last, and empties s.changed. The
// ranks not in s.changed are still in that order, and a changed rank only ever improved, so
// it can only move up: a few changes are inserted in place, each shifting down the ranks it
// passes; many are sorted on their own and merged into the rest, O(NP log NP) at worst. The
// order is total, so this is what sorting every pair gives (sort_and_index_pop_fitness).
void rank_fringes(fringe::YdseState& s);

}  // namespace detail

// A run between two iterations, with every buffer an iteration uses, all allocated by the
// constructor. The fringes stay in the rows where the set-up put them: the fringe of rank k
// is row order[k] of X, and Fitness_Fringes[k] is its fitness. Ranking reorders `order`
// and Fitness_Fringes, never the rows, which gives what ranking a copy of X would give
// without moving any position.
struct YdseState {
  // Settings already validated (validate_run_settings).
  explicit YdseState(const RunSettings& settings);

  int Max_iter;
  int NP;
  int Dim;
  double LB;
  double UB;
  // A box per coordinate was given: the start and the repair read lower and upper, which
  // otherwise hold LB and UB Dim times.
  bool per_coordinate;
  std::vector<double> lower;  // Dim
  std::vector<double> upper;  // Dim

  Population X;                         // NP x Dim: the fringes, rank k in row order[k]
  std::vector<int> order;               // NP: the row of X holding each rank
  std::vector<double> Fitness_Fringes;  // NP: the fitness of each rank
  std::vector<double> Best_Fringe;      // Dim: best position of the iteration so far
  double Best_Fringe_Fitness = std::numeric_limits<double>::max();
  long long evaluations = 0;  // objective calls so far
  long long repaired = 0;     // coordinates re-drawn by the bound repair so far

  // Scratch of an iteration.
  Population X_New;                        // NP x Dim: candidate of rank i in row i
  Population h;                            // 1 x Dim: the signed draws h of one fringe
  std::vector<double> intensity;           // NP: cos^2 factor of rank m >= 1
  // Ranks whose fitness changed since the last ranking, ascending, in changed[0, n_changed):
  // all of them after the set-up, the improved ones after an iteration. The others are
  // still in rank order.
  std::vector<int> changed;  // NP
  int n_changed = 0;
  std::vector<std::pair<double, int>> moved;  // (fitness, rank) of the changed ranks
  std::vector<double> next_fitness;           // NP
  std::vector<int> next_order;                // NP
  RandomStream::Advance unread_by_bright;     // Dim + 2 draws
  RandomStream::Advance h_draws;              // Dim draws
  int best_row = 0;                           // set-up: the row of the best so far
  ModelConstants model;                       // the run constants
  // tabled_iteration_constants(Max_iter) for the model's Int_max0 and Delta: the iterations'
  // constants, or nullptr.
  const detail::IterationConstants* constants;
};

// The set-up in three steps, so that a caller may evaluate the fringes itself
// (ydse_setup, AskTell):
// setup_positions: the uniform start, the two slits, the path difference and the bound
// repair, leaving the NP starting fringes in the rows of s.X, unevaluated.
template <class Stream>
void setup_positions(YdseState& s, Stream& r) {
  const int NP = s.NP;
  const int Dim = s.Dim;
  {
    Population S(NP, Dim), FS(NP, Dim), SS(NP, Dim);
    if (s.per_coordinate) {
      initialization(S, Dim, NP, s.lower, s.upper, r);
    } else {
      initialization(S, Dim, NP, s.LB, s.UB, r);
    }
    Apply_Huygens_principle(S, FS, SS, Dim, NP, s.model.I, r);
    Update_path_difference(s.X, FS, SS, Dim, NP, s.model.Lambda);
  }
  s.repaired += s.per_coordinate ? Check_Bounds(s.X, Dim, NP, s.lower, s.upper, r)
                                 : Check_Bounds(s.X, Dim, NP, s.LB, s.UB, r);
  for (int i = 0; i < NP; ++i) {
    s.order[static_cast<std::size_t>(i)] = i;
    s.changed[static_cast<std::size_t>(i)] = i;  // nothing is ranked yet
  }
  s.n_changed = NP;
  s.best_row = 0;
}
// setup_take: the value f of row i (taken in row order from 0): one evaluation. After it
// Best_Fringe_Fitness is the best so far, the lowest row among equals.
inline void setup_take(YdseState& s, int i, double f) {
  s.Fitness_Fringes[static_cast<std::size_t>(i)] = f;
  ++s.evaluations;
  const auto best = static_cast<std::size_t>(s.best_row);
  if (fitness_less(f, s.Fitness_Fringes[best])) s.best_row = i;
  s.Best_Fringe_Fitness = s.Fitness_Fringes[static_cast<std::size_t>(s.best_row)];
}
// setup_finish: Best_Fringe at the best fringe taken so far. The ranks are in row order.
inline void setup_finish(YdseState& s) {
  const double* const best = s.X[s.best_row];
  std::copy(best, best + s.Dim, s.Best_Fringe.begin());
}

// The set-up of a run: setup_positions, then one evaluation per fringe in row order, after
// each of which `stop(state)` is asked whether to end there, then setup_finish. Returns
// true if `stop` ended the set-up.
template <class Objective, class Stream, class Stop>
bool ydse_setup(YdseState& s, Objective& objective, Stream& r, Stop&& stop) {
  setup_positions(s, r);
  bool stopped = false;
  for (int i = 0; i < s.NP && !stopped; ++i) {
    setup_take(s, i, detail::evaluate(objective, s.X[i], s.Dim, r));
    stopped = stop(std::as_const(s));
  }
  setup_finish(s);
  return stopped;
}

namespace detail {

#if defined(__SSE2__)
#define FRINGE_PAIRED_DRAWS 1
// n signed draws of r, two a step: the two states that follow r's are held in the two
// halves of a vector, and one multiply and one add move both two draws on, where one at a
// time each draw waits for the one before it. pair(j, h) is called for j = 0, 2, ... with
// draws j and j + 1 in h, and one(j, value) for a last, odd draw j. The draws are those
// of n calls of signed_unit(), in the same order; r is left where they leave it
// (`n_draws` is advance_of(n)).
template <class Pair, class One>
[[gnu::always_inline]] inline void signed_draws_in_pairs(RandomStream& r, std::size_t n,
                                                         RandomStream::Advance n_draws, Pair&& pair,
                                                         One&& one) {
  constexpr RandomStream::Advance one_step = RandomStream::advance_of(1);
  constexpr RandomStream::Advance two_steps = RandomStream::advance_of(2);
  const std::uint32_t s0 = r.state();
  // Each 64-bit half holds a state in its low 32 bits; the multiply reads only those, so
  // what the add carries into the high bits is never read.
  __m128i states =
      _mm_set_epi64x(static_cast<long long>(s0 * two_steps.multiplier + two_steps.increment),
                     static_cast<long long>(s0 * one_step.multiplier + one_step.increment));
  const __m128i multiplier = _mm_set1_epi64x(two_steps.multiplier);
  const __m128i increment = _mm_set1_epi64x(two_steps.increment);
  std::size_t j = 0;
#pragma GCC unroll 2
  for (; j + 1 < n; j += 2) {
    // (state >> 16) & 0x7FFF of each state: its second 16-bit word, top bit cleared.
    const auto k0 = static_cast<int>(_mm_extract_epi16(states, 1) & 0x7FFF);
    const auto k1 = static_cast<int>(_mm_extract_epi16(states, 5) & 0x7FFF);
    states = _mm_add_epi64(_mm_mul_epu32(states, multiplier), increment);
    pair(j, _mm_set_pd(signed_unit_of(k1), signed_unit_of(k0)));
  }
  if (j < n) one(j, signed_unit_of(static_cast<int>(_mm_extract_epi16(states, 1) & 0x7FFF)));
  r.advance(n_draws);
}
#endif

// iteration_candidates for kDim coordinates, or s.Dim when kDim is 0. A fixed kDim lets
// the compiler unroll every coordinate loop; the computation is the same. kPairs draws the
// h of RandomStream two at a time (signed_draws_in_pairs) and makes the central and dark
// moves from them as they come, two coordinates a step: what the plain loops do where a
// processor has no wider vectors (the values are the same).
template <int kDim, bool kPairs, class Stream>
[[gnu::always_inline]] inline void candidates_body(YdseState& s, int iter, Stream& rng) {
  // A small stream in a local, so that it stays in a register: stores of the integer draws
  // below could otherwise be taken to change it. A large one is drawn from where it is.
  using Local = std::conditional_t<(sizeof(Stream) <= 16), Stream, Stream&>;
  Local r = rng;
  const int NP = s.NP;
  const int Dim = kDim > 0 ? kDim : s.Dim;
  const auto n_cols = static_cast<std::size_t>(Dim);
  const double LB = s.LB;
  const double UB = s.UB;
  rank_fringes(s);
  // Plain pointers and the row stride in locals: stores into the buffers below cannot
  // then make the compiler read the buffers' own sizes and addresses again.
  const double* const X = s.X[0];
  double* const X_New = s.X_New[0];
  const double* const Fitness_Fringes = s.Fitness_Fringes.data();
  double* const Best_Fringe = s.Best_Fringe.data();
  const int* const order = s.order.data();
  const double* const intensity = s.intensity.data();
  const auto row = [n_cols](auto* base, int i) { return base + static_cast<std::size_t>(i) * n_cols; };
  const auto fringe = [&](int rank) { return row(X, order[rank]); };
  // Dim + 2 draws, consumed unread by each bright fringe.
  const auto unread_by_bright = [&] {
    if constexpr (std::is_same_v<Stream, RandomStream> && kDim > 0) {
      constexpr RandomStream::Advance step = RandomStream::advance_of(kDim + 2);
      return step;  // known to the compiler: the jump's two constants are immediates
    } else if constexpr (std::is_same_v<Stream, RandomStream>) {
      return s.unread_by_bright;
    } else {
      return Stream::advance_of(Dim + 2);
    }
  }();

  // The best of the iteration. The moves read it from a local copy for a fixed kDim, which
  // lives in the stack frame and so takes no register the loops below need.
  std::copy(fringe(0), fringe(0) + Dim, Best_Fringe);
  s.Best_Fringe_Fitness = Fitness_Fringes[0];
  double best_fixed[kDim > 0 ? kDim : 1];
  if constexpr (kDim > 0) std::copy(fringe(0), fringe(0) + kDim, best_fixed);
  const double* const best = kDim > 0 ? best_fixed : Best_Fringe;

  // Values shared by every fringe of the iteration. Each product below keeps the
  // left-to-right order of the model's formulas; only its left-most factors, which are
  // the same for every coordinate, are taken out of the coordinate loops.
  const IterationConstants k =
      s.constants != nullptr ? s.constants[iter] : iteration_constants(iter, s.Max_iter, s.model);
  const double Int_max = k.Int_max;
  const double A_bright = k.A_bright;
  const double A_dark = k.A_dark;
  const double central_scale = A_bright * Int_max;

  // Candidates in rank order, each made as soon as its draws are taken: every fringe first
  // draws the power's exponent e, Dim values of h and r1; the central fringe then draws its
  // partner, a bright fringe r3, r4 and g. A bright fringe reads none of e, h and r1, so it
  // consumes those Dim + 2 draws unread, at once, and needs no power. Ranks go central (0),
  // then dark (odd) and bright (even) in turn. h lives only until its fringe is made: in
  // registers for a fixed kDim, in a one-row buffer otherwise.
  // The power a = iter^e is taken as soon as e is drawn, before h and r1: nothing drawn
  // so far is then held across the call (which keeps no floating-point register).
  double h_fixed[kDim > 0 ? kDim : 1];
  double* const h = kDim > 0 ? h_fixed : s.h[0];
  // std::pow(iter, e) promotes iter to double: done once here.
  const double base = iter;
  const auto draw_a_h_r1 = [&](double& a, double& r1) {
    a = std::pow(base, r.signed_unit());  // e, then a = iter^e
#pragma GCC unroll 4
    for (std::size_t j = 0; j < n_cols; ++j) h[j] = r.signed_unit();
    r1 = r.unit();
  };
#ifdef FRINGE_PAIRED_DRAWS
  constexpr bool paired = kPairs && kDim == 0 && std::is_same_v<Stream, RandomStream>;
#else
  constexpr bool paired = false;
#endif
  // Paired: e and a first, then r1 read ahead from a copy of the stream moved past the Dim
  // draws of h, then h two draws at a time, each pair moved at once; the stream ends after
  // r1, as drawing them in turn leaves it.
  [[maybe_unused]] const auto draw_a_r1 = [&](auto& stream, double& a, double& r1) {
    a = std::pow(base, stream.signed_unit());
    RandomStream ahead = stream;
    ahead.advance(s.h_draws);
    r1 = ahead.unit();
    return ahead;
  };
  if constexpr (paired) {
#ifdef FRINGE_PAIRED_DRAWS
    double a, r1;
    const RandomStream after = draw_a_r1(r, a, r1);
    const double* const x = fringe(0);
    const __m128d a2 = _mm_set1_pd(a);
    const __m128d r1_2 = _mm_set1_pd(r1);
    const __m128d scale2 = _mm_set1_pd(central_scale);
    int partner = 0;
    {
      // The partner is drawn after r1: it is known before the moves only from `after`.
      RandomStream rest = after;
      partner = 2 * rest.index(NP / 2);  // randomIndex
      while (partner == 0) partner = 2 * rest.index(NP / 2);
      const double* const p = fringe(partner);
      signed_draws_in_pairs(
          r, n_cols, s.h_draws,
          [&](std::size_t j, __m128d h2) {
            const __m128d z = _mm_div_pd(a2, h2);
            const __m128d xv = _mm_loadu_pd(x + j);
            const __m128d t = _mm_mul_pd(_mm_mul_pd(z, r1_2), _mm_loadu_pd(p + j));
            _mm_storeu_pd(X_New + j, _mm_add_pd(_mm_loadu_pd(best + j),
                                                _mm_sub_pd(_mm_mul_pd(scale2, xv), t)));
          },
          [&](std::size_t j, double hj) {
            const double z = a / hj;
            X_New[j] = best[j] + (central_scale * x[j] - z * r1 * p[j]);
          });
      r = rest;
    }
#endif
  } else {
    double a, r1;
    draw_a_h_r1(a, r1);
    int partner = 2 * r.index(NP / 2);  // randomIndex
    while (partner == 0) partner = 2 * r.index(NP / 2);
    move_central(X_New, best, fringe(0), fringe(partner), h, a, r1, central_scale, n_cols);
  }
  const auto dark = [&](int i) {
    double a, r1;
    if constexpr (paired) {
#ifdef FRINGE_PAIRED_DRAWS
      const RandomStream after = draw_a_r1(r, a, r1);
      const double Int_dark = intensity[i] * Int_max;
      const double scale = r1 * A_dark * Int_dark;
      const double* const x = fringe(i);
      double* const out = row(X_New, i);
      const __m128d a2 = _mm_set1_pd(a);
      const __m128d scale2 = _mm_set1_pd(scale);
      signed_draws_in_pairs(
          r, n_cols, s.h_draws,
          [&](std::size_t j, __m128d h2) {
            const __m128d z = _mm_div_pd(a2, h2);
            const __m128d xv = _mm_loadu_pd(x + j);
            _mm_storeu_pd(out + j,
                          _mm_sub_pd(xv, _mm_sub_pd(_mm_mul_pd(scale2, xv),
                                                    _mm_mul_pd(z, _mm_loadu_pd(best + j)))));
          },
          [&](std::size_t j, double hj) {
            const double z = a / hj;
            out[j] = x[j] - (scale * x[j] - z * best[j]);
          });
      r = after;
#endif
    } else {
      draw_a_h_r1(a, r1);
      const double Int_dark = intensity[i] * Int_max;
      move_dark(row(X_New, i), fringe(i), best, h, a, r1 * A_dark * Int_dark, n_cols);
    }
  };
  // Dark rank `rank`, then bright rank `rank` + 1, while both exist; an even NP ends on a
  // dark rank.
  int rank = 1;
  for (; rank + 1 < NP; rank += 2) {
    dark(rank);
    r.advance(unread_by_bright);
    const int r3 = r.index(NP);
    int r4 = r.index(NP);
    while (r4 == r3) r4 = r.index(NP);
    const double g = r.signed_unit();
    const double Int_bright = intensity[rank + 1] * Int_max;
    const double scale = (1 - g) * A_bright * Int_bright;
    move_bright(row(X_New, rank + 1), fringe(rank + 1), fringe(r3), fringe(r4), g, scale, n_cols);
  }
  if (rank < NP) dark(rank);

  // The bound repair, after every draw above, row by row in rank order.
  // The count is added to only when a value is re-drawn. Rows are taken two to a loop
  // step (the same rows in the same order): one end test for two rows.
  long long repaired = 0;
  if (s.per_coordinate) [[unlikely]] {
    const double* const lower = s.lower.data();
    const double* const upper = s.upper.data();
    for (int i = 0; i < NP; ++i) {
      double* const x = row(X_New, i);
      for (std::size_t j = 0; j < n_cols; ++j) {
        Check_Bounds_value(x[j], lower[j], upper[j], r, repaired);
      }
    }
  } else {
    const double width = UB - LB;
#pragma GCC unroll 2
    for (int i = 0; i < NP; ++i) {
      double* const x = row(X_New, i);
#pragma GCC unroll 4
      for (std::size_t j = 0; j < n_cols; ++j) {
        Check_Bounds_value(x[j], LB, UB, width, r, repaired);
      }
    }
  }
  s.repaired += repaired;
  if constexpr (!std::is_reference_v<Local>) rng = r;
}

}  // namespace detail

namespace detail {
template <int kDim, class Stream>
void candidates(YdseState& s, int iter, Stream& rng) {
  candidates_body<kDim, true>(s, iter, rng);
}

// FRINGE_PLAIN_CANDIDATES, defined when building, compiles the wide loops out: what a
// processor without AVX2 runs, for measuring it on one that has it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(FRINGE_PLAIN_CANDIDATES)
#define FRINGE_WIDE_CANDIDATES 1
// The same candidates compiled for AVX2, where the processor has it: the moves take four
// coordinates an instruction instead of two. Each coordinate is still computed by the same
// operations in the same order (a vector division, product or difference rounds each
// element as the scalar one does, and without FMA nothing is fused), so the values are the
// same to the bit.
template <int kDim, class Stream>
[[gnu::target("avx2")]] void candidates_wide(YdseState& s, int iter, Stream& rng) {
  candidates_body<kDim, false>(s, iter, rng);
}
// Whether this processor runs AVX2; asked once per process.
bool wide_candidates() noexcept;
#endif

// Two coordinates, fringe_bench's case, get loops the compiler unrolls; any other Dim the
// general loops, four coordinates a step where the processor allows.
template <class Stream>
void candidates_any_dim(YdseState& s, int iter, Stream& r) {
  if (s.Dim == 2) return candidates<2>(s, iter, r);
#ifdef FRINGE_WIDE_CANDIDATES
  if (wide_candidates()) return candidates_wide<0>(s, iter, r);
#endif
  return candidates<0>(s, iter, r);
}
}  // namespace detail

// The first half of iteration number `iter` (1 <= iter < Max_iter): rank the fringes, take
// the best, build one candidate per rank (central, bright or dark rule) in row i of
// s.X_New and repair it into the box. Draws everything the iteration draws.
template <class Stream>
void iteration_candidates(YdseState& s, int iter, Stream& rng) {
  detail::candidates_any_dim(s, iter, rng);
}

namespace detail {

// Candidate i, strictly better than its fringe, takes its place, and the best's if strictly
// better than it. Returns true if the best changed. kDim > 0 fixes Dim at compile time.
template <int kDim = 0>
inline bool take_candidate(YdseState& s, int i, double f) {
  const auto k = static_cast<std::size_t>(i);
  const int Dim = kDim > 0 ? kDim : s.Dim;
  const double* const x_new = s.X_New[i];
  std::copy(x_new, x_new + Dim, s.X[s.order[k]]);
  s.Fitness_Fringes[k] = f;
  s.changed[static_cast<std::size_t>(s.n_changed++)] = i;
  if (!fitness_less(f, s.Best_Fringe_Fitness)) return false;
  s.Best_Fringe_Fitness = f;
  std::copy(x_new, x_new + Dim, s.Best_Fringe.begin());
  return true;
}

}  // namespace detail

// The second half, once per candidate in rank order from 0: the value f of candidate i
// (row i of s.X_New) replaces its fringe only if strictly better, and then the best if
// strictly better than it. Returns true if the best changed. The caller counts the
// evaluation (s.evaluations).
inline bool select_candidate(YdseState& s, int i, double f) {
  const auto k = static_cast<std::size_t>(i);
  if (!fitness_less(f, s.Fitness_Fringes[k])) return false;
  return detail::take_candidate(s, i, f);
}

// Iteration number `iter` (1 <= iter < Max_iter) of a run: iteration_candidates, then each
// candidate evaluated in rank order and selected (select_candidate). After each evaluation
// `stop(state)` is asked whether to end there. Returns true if `stop` ended the iteration.
template <class Objective, class Stream, class Stop>
bool ydse_iteration(YdseState& s, int iter, Objective& objective, Stream& rng, Stop&& stop) {
  iteration_candidates(s, iter, rng);
  for (int i = 0; i < s.NP; ++i) {
    select_candidate(s, i, detail::evaluate(objective, s.X_New[i], s.Dim, rng));
    ++s.evaluations;
    if (stop(std::as_const(s))) return true;
  }
  return false;
}

namespace detail {

// How a run ends between evaluations: after `budget` evaluations, or once the best is <=
// target (not NaN). The target is tested first, so a run that reaches it with its last
// evaluation stops for the target.
struct StopRule {
  long long budget = std::numeric_limits<long long>::max();
  bool has_target = false;
  double target = 0;

  explicit StopRule(const RunSettings& settings)
      : budget(settings.budget.value_or(std::numeric_limits<long long>::max())),
        has_target(settings.target.has_value()),
        target(settings.target.value_or(0.0)) {}

  // Whether best fitness f reaches the target.
  [[nodiscard]] bool reached(double f) const noexcept { return has_target && f <= target; }
  // The test after one evaluation; on true, records why in `result`.
  bool operator()(const YdseState& s, RunResult& result) const {
    if (reached(s.Best_Fringe_Fitness)) {
      result.target_evaluations = s.evaluations;
      result.stop = StopReason::target;
      return true;
    }
    if (s.evaluations >= budget) {
      result.stop = StopReason::budget;
      return true;
    }
    return false;
  }
  // Evaluations an iteration may make before the budget stops it: NP, or fewer.
  [[nodiscard]] int allowed(const YdseState& s) const noexcept {
    const long long left = budget - s.evaluations;
    return left < s.NP ? static_cast<int>(left) : s.NP;
  }
};

// The selection of an iteration whose candidates are made, taking the values of candidates
// 0 .. count - 1 in rank order from value(i, x), x candidate i's Dim coordinates, stopped
// as StopRule would stop it after each evaluation. The best can only reach the target when it changes, and the budget only at
// the count-th evaluation, so these are the only places they are tested. Returns true if
// the run ends here. kDim > 0 fixes Dim at compile time.
template <int kDim = 0, class Value>
bool select_all(YdseState& s, int count, const StopRule& rule, RunResult& result, Value&& value) {
  const auto n_cols = static_cast<std::size_t>(kDim > 0 ? kDim : s.Dim);
  const double* x_new = s.X_New[0];
  const double* const fitness = s.Fitness_Fringes.data();
  for (int i = 0; i < count; ++i, x_new += n_cols) {
    const double f = value(i, x_new);
    if (!fitness_less(f, fitness[i])) continue;
    if (take_candidate<kDim>(s, i, f) && rule.reached(s.Best_Fringe_Fitness)) {
      s.evaluations += i + 1;
      result.target_evaluations = s.evaluations;
      result.stop = StopReason::target;
      return true;
    }
  }
  s.evaluations += count;
  if (s.evaluations >= rule.budget) {
    result.stop = StopReason::budget;
    return true;
  }
  return false;
}

// The end of a run: what `s` holds moved into `result`.
inline void finish_result(YdseState& s, RunResult& result) {
  result.evaluations = s.evaluations;
  result.repaired = s.repaired;
  result.best_position = std::move(s.Best_Fringe);
  result.best_fitness = s.Best_Fringe_Fitness;
}

// History entries reserved up front: one per iteration, capped so that a huge Max_iter
// reserves nothing unreasonable.
inline std::size_t history_reserve(const RunSettings& settings) {
  return static_cast<std::size_t>(std::min(settings.Max_iter, 1 << 20)) + 1;
}

}  // namespace detail

namespace detail {

// `objective`, noting every strict improvement of the best value it returned into `trace`
// (RunSettings::trace). Calls come in evaluation order, so its count is the run's.
template <class F>
class Traced {
 public:
  Traced(F& objective, int dim, std::vector<Improvement>& trace) noexcept
      : objective_(objective), dim_(dim), trace_(trace) {}
  template <class Stream>
  double operator()(const double* x, Stream& rng) {
    return note(evaluate(objective_, x, dim_, rng));
  }
  // The objective's batch, noted value by value as the run takes them (take_value): a value
  // the run does not take (after a stop) is not in the trace.
  void batch(const double* x, int count, double* values) requires kBatchObjective<F> {
    objective_.batch(x, count, values);
  }
  double take_batch_value(const double* x, double value) {
    return note(take_value(objective_, x, value));
  }

 private:
  double note(double value) {
    ++count_;
    if (value < best_) {
      best_ = value;
      trace_.push_back({count_, value});
    }
    return value;
  }

  F& objective_;
  int dim_;
  std::vector<Improvement>& trace_;
  long long count_ = 0;
  double best_ = std::numeric_limits<double>::infinity();
};

template <class Objective, DrawStream Stream>
RunResult run_ydse_body(Objective& objective, const RunSettings& settings, Stream& rng);

}  // namespace detail

template <class Objective, DrawStream Stream>
RunResult run_ydse(Objective&& objective, const RunSettings& settings, Stream& rng) {
  if (settings.trace != nullptr) {
    detail::Traced<std::remove_reference_t<Objective>> traced(objective, settings.Dim,
                                                               *settings.trace);
    return detail::run_ydse_body(traced, settings, rng);
  }
  return detail::run_ydse_body(objective, settings, rng);
}

template <class Objective, DrawStream Stream>
RunResult detail::run_ydse_body(Objective& objective, const RunSettings& settings, Stream& rng) {
  validate_run_settings(settings);
  detail::StreamLease<Stream> lease(rng);
  Stream& r = lease.get();

  RunResult result;
  if (settings.record_history) result.history.reserve(detail::history_reserve(settings));
  YdseState s(settings);
  const detail::StopRule rule(settings);

  bool stopped = ydse_setup(s, objective, r, [&](const YdseState& state) { return rule(state, result); });
  if (settings.record_history) result.history.push_back(s.Best_Fringe_Fitness);
  // A batch objective evaluates an iteration's candidates in one call, as many as the budget
  // allows; the selection takes their values in rank order and stops where the single
  // evaluations would, the values after a stop at the target neither counted nor traced.
  std::vector<double> values(
      static_cast<std::size_t>(detail::kBatchObjective<Objective> ? s.X_New.rows() : 0));
  for (int iter = 1; iter < settings.Max_iter && !stopped; ++iter) {
    ++result.iterations;
    iteration_candidates(s, iter, r);
    const int count = rule.allowed(s);
    if constexpr (detail::kBatchObjective<Objective>) {
      objective.batch(s.X_New[0], count, values.data());
      const auto value = [&](int i, const double* x) {
        return detail::take_value(objective, x, values[static_cast<std::size_t>(i)]);
      };
      stopped = detail::select_all(s, count, rule, result, value);
    } else {
      const auto value = [&](int, const double* x) {
        return detail::evaluate(objective, x, s.Dim, r);
      };
      // Two coordinates, fringe_bench's case, walk the candidates with a fixed stride.
      stopped = s.Dim == 2 ? detail::select_all<2>(s, count, rule, result, value)
                           : detail::select_all(s, count, rule, result, value);
    }
    if (settings.record_history) result.history.push_back(s.Best_Fringe_Fitness);
  }
  detail::finish_result(s, result);
  return result;
}

template <class Objective>
double YDSE_Algorithm(Objective&& objective, int Max_iter, int NP, int Dim, double LB, double UB) {
  const RunSettings settings{.Max_iter = Max_iter, .NP = NP, .Dim = Dim, .LB = LB, .UB = UB};
  const RunResult result = run_ydse(objective, settings, process_stream());
  detail::print_run_report_to_stdout(result);
  return result.best_fitness;
}

}  // namespace fringe
