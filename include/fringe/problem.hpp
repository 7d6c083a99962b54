// A problem: one function of either group (the catalogue's fixed-size rows, the suite's
// scalable rows), a number of coordinates n and an instance k, with everything a run, a
// record or a comparison needs: the evaluation, the box, the minimum f* and a minimiser x*,
// the tolerance they hold to, and a run calling the function directly.
//
// Instance 0 is the plain function. Instance k >= 1 is the function moved:
//
//   f_k(x) = f(m + Q (x - o)) + c
//
// with m the row's minimiser, o the instance's minimiser (drawn in the central 80% of the
// box), Q an orthogonal n x n matrix (the identity for rows that do not rotate) and c an
// offset of the value. So x* = o and f* is the row's minimum plus c. f is the row's function,
// but for schwefel: no rotation maps the box into [-500, 500]^n, where its formula is
// Schwefel's, so its moved instances evaluate schwefel_penalised (suite.hpp), Schwefel's terms
// on all of R^n plus COCO f20's kind of penalty outside that cube. Every row's minimum is its
// global one on all of R^n, so it stays the minimum of the moved function over the box, except the
// catalogue's Michalewicz (MV_f43), whose box is part of its definition: there m + (x - o)
// is wrapped back into the box (a coordinate below it gains one width, one above it loses
// one), never rotated.
//
// The recipe of instance k of a row named `name` with n coordinates (same bits on every
// machine: integer operations and +, -, *, /, sqrt, all correctly rounded):
//
//  1. Key: h = FNV-1a 64 of the bytes of `name` (offset basis 0xCBF29CE484222325, prime
//     0x100000001B3); h = mix(h ^ n); h = mix(h ^ k), n and k as unsigned 64-bit, where mix
//     is the splitmix64 finaliser (z ^= z >> 30; z *= 0xBF58476D1CE4E5B9; z ^= z >> 27;
//     z *= 0x94D049BB133111EB; z ^= z >> 31).
//  2. Stream (InstanceStream): splitmix64 from state h: state += 0x9E3779B97F4A7C15, output
//     mix(state). A uniform deviate is (output >> 11) * 2^-53, in [0, 1).
//  3. o_i = lower + (0.1 + 0.8 u) * (upper - lower) for i = 0..n-1, one deviate u each.
//  4. c = (output % 12801 - 6400) / 64 from one output: a multiple of 1/64 in [-100, 100].
//  5. If the row rotates: Q from Stewart's product of Householder reflections (G. W.
//     Stewart, SIAM J. Numer. Anal. 17(3), 1980). A near-normal deviate is g = (u_1 + ... +
//     u_12) - 6, summed left to right. Q starts as the identity; for j = n-2 down to 0, draw
//     v = (g_0, ..., g_{n-1-j}), let s = +1 if v_0 >= 0 else -1, v_0 += s sqrt(sum v_i^2),
//     b = sum v_i^2 (the new v), and for every column c >= j of Q, t = sum_i v_i Q[j+i][c],
//     Q[j+i][c] -= (2 t / b) v_i; then, if s = +1, the entries c >= j of row j are negated
//     (row j times -s). Last, one more g: if it is negative, all of row n-1 is negated. Sums
//     run in ascending index. With exact normal deviates this Q would be uniformly
//     distributed over the orthogonal matrices; with these it is close to that.
//
// The moved evaluation computes y = x - o, then z = Q y as sum_j Q[., j] y_j added in
// ascending j from zero, then z = m + z, then f(z) + c; without a rotation z = m + (x - o).
// The offset costs resolution: on an instance with |f*| near 100, errors f - f* below about
// 1e-14 round to 0.
//
// One move at a time. For every row whose instances rotate there are two more rows, so that
// what the shift does and what the rotation does can be measured apart (fringe campaign
// --origin-check runs all four):
//
//   shifted_NAME, instance k >= 1:  f(m + (x - o)) + c        o and c of NAME's instance k
//   rotated_NAME, instance k >= 1:  f(m + Q (x - m)) + c      Q and c of NAME's instance k
//
// Both take NAME's key (step 1 with NAME's own bytes) and its stream: shifted_NAME draws o and
// c (steps 3 and 4) and stops; rotated_NAME draws o, c and Q as NAME's instance k does and
// puts m in place of o, so it turns NAME about the plain function's minimiser, which stays
// x*. Each evaluates as the moved evaluation above with those o and Q (without a rotation,
// z = m + (x - o)). They have no instance 0 (that is NAME itself).
#pragma once

#include <cstdint>
#include <fringe/bbob.hpp>
#include <fringe/objectives.hpp>
#include <fringe/random.hpp>
#include <fringe/suite.hpp>
#include <fringe/ydse.hpp>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fringe {

// How instances k >= 1 of a row move it (instance 0 is always the plain function).
enum class InstanceMove {
  shift,   // m + (x - o): no rotation (rotating changes nothing for this row, or shifted_NAME)
  rotate,  // m + Q (x - o)
  wrap,    // m + (x - o) wrapped back into the box, for a function defined on its box only
  coco,    // a bbob row: every instance, 0 included, is COCO's (fringe/bbob.hpp), not the recipe
  rotate_in_place,  // m + Q (x - m): rotated_NAME, turned about its minimiser and not shifted
};

// One row of either group, as problems see it. Static data: nothing to release.
struct ProblemRow {
  std::string_view name;      // "MV_f29", "rastrigin"
  std::string_view known_as;  // the usual name
  bool scalable;              // a suite row (any n in [min_n, max_n]) or a catalogue row
  int min_n;                  // for a catalogue row both are the coordinates it reads
  int max_n;
  double lower;  // usual box [lower, upper] of every coordinate
  double upper;
  bool noisy;               // takes a draw from the run's stream per evaluation (MV_f44)
  InstanceMove move;        // what instances k >= 1 do to it
  std::string_view note;    // how the variant differs from the usual one, or empty
  std::string_view source;  // for a suite row, where its definition comes from
  // For a catalogue row, the suite row to use for other n (empty where there is none).
  std::string_view scalable_form;
  const CatalogueEntry* model;  // the catalogue row, or nullptr for a suite row
  const SuiteEntry* suite;      // the suite row, or nullptr for a catalogue row
  const BbobFunction* bbob = nullptr;  // for a bbob row (model and suite are then nullptr)
  // For shifted_NAME and rotated_NAME, the row NAME (whose model or suite entry they share);
  // nullptr for every other row.
  const ProblemRow* plain = nullptr;
  // Why instances k >= 1 are not instance 0's landscape moved (schwefel's evaluate another
  // form, Michalewicz's wrap the box); empty where they are. An origin check leaves such a
  // row out: its moved instances differ by more than where the minimum is.
  std::string_view other_landscape = {};
};

// Every row: the catalogue's nineteen in catalogue order, then the suite's.
std::span<const ProblemRow> problem_rows() noexcept;

// COCO's bbob suite as rows, bbob_f1 .. bbob_f24: scalable (n from kBbobMinDimension to
// kBbobMaxDimension), box [-5, 5], move InstanceMove::coco. Kept apart from problem_rows(),
// whose rows all follow the recipe above.
std::span<const ProblemRow> bbob_problem_rows() noexcept;

// shifted_NAME and rotated_NAME for every row of problem_rows() that rotates, in that order
// (each NAME's pair together): see "One move at a time" above.
std::span<const ProblemRow> one_move_rows() noexcept;

// The two rows that move `row` one way only (nullptr where the row does not rotate).
struct OneMoveRows {
  const ProblemRow* shifted = nullptr;
  const ProblemRow* rotated = nullptr;
};
OneMoveRows one_move_rows_of(const ProblemRow& row) noexcept;

// The row named `name` (exact) among the three spans, or nullptr.
const ProblemRow* lookup_problem_row(std::string_view name) noexcept;

// Levenshtein distance between `a` and `b` (insertions, deletions and substitutions of one
// character each cost 1), comparing ASCII letters case-insensitively.
int edit_distance(std::string_view a, std::string_view b);

// Names `typed` most likely meant, at most `limit`, in row order (problem_rows(), then
// bbob_problem_rows(); one_move_rows() for a name beginning shifted_ or rotated_): a name
// equal to it but for case; else the rows whose usual name contains it (three letters or
// more, any case); else those at the smallest edit distance. Owned by the caller.
std::vector<std::string> nearest_problem_names(std::string_view typed, std::size_t limit = 3);

// What follows "unknown function 'TYPED'" in a message: " (did you mean A, B?)" with
// nearest_problem_names, or for shifted_NAME or rotated_NAME of a row that does not rotate,
// why there is no such row; empty when no name is near.
std::string unknown_name_hint(std::string_view typed);

// The splitmix64 stream of the instance recipe (above), step 2.
class InstanceStream {
 public:
  explicit constexpr InstanceStream(std::uint64_t state) noexcept : state_(state) {}
  static constexpr std::uint64_t mix(std::uint64_t z) noexcept { return splitmix64_mix(z); }
  // The next 64-bit output.
  constexpr std::uint64_t next() noexcept { return mix(state_ += kSplitmix64Increment); }
  // A uniform deviate in [0, 1), a multiple of 2^-53.
  constexpr double uniform() noexcept { return static_cast<double>(next() >> 11) * 0x1p-53; }
  // The recipe's near-normal deviate: twelve uniforms summed left to right, less 6.
  constexpr double near_normal() noexcept {
    double sum = 0;
    for (int i = 0; i < 12; ++i) sum += uniform();
    return sum - 6;
  }

 private:
  std::uint64_t state_;
};

// The key of instance k of the row `name` with n coordinates: step 1 of the recipe.
std::uint64_t instance_key(std::string_view name, int n, long long k) noexcept;

// What an instance holds, built once and shared read-only by every copy of its Problem.
struct InstanceData {
  int n = 0;
  std::vector<double> anchor;    // m: the row's minimiser, n reals
  std::vector<double> shift;     // o: the instance's minimiser (empty for instance 0)
  std::vector<double> rotation;  // Q column-major (Q[r][c] at c*n + r); empty unless rotated
  double offset = 0;             // c
  double lower = 0;              // the box, for the wrap
  double upper = 0;
  std::optional<BbobProblem> bbob;  // a bbob row's problem (then only n and offset are set)
};

namespace detail {
// The evaluation and the run of a moved instance, compiled per row (see problem.cpp).
struct MovedKernel {
  double (*evaluate)(const InstanceData& data, const double* x, double* work, RandomStream& rng);
  RunResult (*run)(const InstanceData& data, const RunSettings& settings, RandomStream& rng);
};
}  // namespace detail

// Function `name` with n coordinates, instance k. A value type: copies share the instance's
// data (O(n^2) when rotated), read-only, so runs of one instance in many threads share one
// matrix. Every member is const and safe to call from several threads at once.
class Problem {
 public:
  // Throws std::invalid_argument before allocating anything: "unknown function 'X' (did you
  // mean A?)"; for a suite row an n outside [min_n, max_n]; for a catalogue row an n other
  // than the coordinates it reads (naming the suite row to use instead); a negative k (for a
  // bbob row, k above kBbobMaxInstance too; for shifted_NAME and rotated_NAME, k = 0). A bbob
  // row's f* is COCO's best value, its x* COCO's reported optimum and offset() its f_opt.
  Problem(std::string_view name, int n, long long instance = 0);

  const ProblemRow& row() const noexcept { return *row_; }
  std::string_view name() const noexcept { return row_->name; }
  int n() const noexcept { return n_; }  // coordinates read: the run's Dim
  long long instance() const noexcept { return instance_; }
  double lower() const noexcept { return row_->lower; }  // the box of every coordinate
  double upper() const noexcept { return row_->upper; }
  double minimum() const noexcept { return minimum_; }  // f* (noise-free for a noisy row)
  // x*, n reals, valid while this Problem or a copy lives.
  std::span<const double> minimiser() const noexcept;
  // f(x*) is within this of f*, and no point is lower than f* by more.
  double tolerance() const noexcept { return tolerance_; }
  bool noisy() const noexcept { return row_->noisy; }
  bool rotated() const noexcept { return !data_->rotation.empty(); }
  double offset() const noexcept { return data_->offset; }  // c; 0 for instance 0
  // Q column-major, n*n reals (empty unless rotated), valid while this Problem or a copy lives.
  std::span<const double> rotation() const noexcept { return data_->rotation; }

  // Scratch reals evaluate() needs: 0 for instance 0 of the recipe's rows, else 2n.
  std::size_t work_size() const noexcept {
    return instance_ == 0 && !data_->bbob ? 0 : 2 * std::size_t(n_);
  }
  // f_k at the n reals x; `work` holds work_size() reals the call may overwrite (one per
  // thread). The stream is drawn from only by a noisy row. Allocates nothing.
  double evaluate(const double* x, double* work, RandomStream& rng) const;
  // Scratch reals evaluate_batch() needs, whatever the count: at least work_size().
  std::size_t batch_work_size() const noexcept;
  // f_k at `count` points, x holding them one after another (n reals each), into values[0,
  // count): each value to the bit what evaluate() gives for that point, taken in order (a
  // noisy row draws from `rng` point by point). A bbob row applies its rotations to several
  // points at once; the other rows evaluate one point after another. `work` holds
  // batch_work_size() reals the call may overwrite. Allocates nothing.
  void evaluate_batch(const double* x, std::size_t count, double* values, double* work,
                      RandomStream& rng) const;

  // run_ydse on f_k, the function called directly (not through a pointer) where possible.
  // settings.Dim must equal n (std::invalid_argument otherwise); the box is the caller's
  // (lower() and upper() for the usual one). Allocates 2n scratch reals once per run.
  RunResult run(const RunSettings& settings, RandomStream& rng) const;

 private:
  const ProblemRow* row_;
  const detail::MovedKernel* kernel_;
  int n_;
  long long instance_;
  double minimum_;
  double tolerance_;
  std::shared_ptr<const InstanceData> data_;
};

// A Problem with scratch of its own: call it like a function. One per thread.
class ProblemEvaluator {
 public:
  explicit ProblemEvaluator(Problem problem)
      : problem_(std::move(problem)), work_(problem_.batch_work_size()) {}
  const Problem& problem() const noexcept { return problem_; }
  // f_k at x, which must hold n reals (std::invalid_argument otherwise).
  double operator()(std::span<const double> x, RandomStream& rng = process_stream());
  // f_k at each of the points x holds one after another (n reals each) into `values`, one
  // per point, each as operator() gives it (Problem::evaluate_batch). x must hold
  // values.size() * n reals (std::invalid_argument otherwise).
  void batch(std::span<const double> x, std::span<double> values,
             RandomStream& rng = process_stream());

 private:
  Problem problem_;
  std::vector<double> work_;
};

}  // namespace fringe
