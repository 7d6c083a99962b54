// Populations and the operators that create, repair, summarise and reorder them.
//
// A population is NP rows of Dim reals; row i is one candidate position (a fringe), element
// [i][j] its j-th coordinate. Every operator takes the population(s) first, then Dim, then
// NP, then reals, and walks row by row (i outside), coordinate by coordinate (j inside):
// that walking order fixes the order of random draws. Operators that draw take the stream
// last; it defaults to the process-wide stream.
#pragma once

#include <fringe/detail/exact.hpp>

#include <cassert>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include <fringe/random.hpp>

namespace fringe {

// NP rows of Dim reals, stored row after row in one buffer, so a row is handed on or
// copied as a unit and a whole population moves or swaps in O(1).
class Population {
 public:
  Population() = default;
  // NP rows of Dim zeros. NP, Dim >= 0.
  Population(int NP, int Dim)
      : NP_(NP), Dim_(Dim), data_(static_cast<std::size_t>(NP) * static_cast<std::size_t>(Dim)) {}

  [[nodiscard]] int rows() const noexcept { return NP_; }
  [[nodiscard]] int cols() const noexcept { return Dim_; }

  // Row i: a pointer to its Dim coordinates, so that X[i][j] reads element [i][j].
  double* operator[](int i) noexcept { return data_.data() + offset(i); }
  const double* operator[](int i) const noexcept { return data_.data() + offset(i); }
  std::span<double> row(int i) noexcept { return {(*this)[i], static_cast<std::size_t>(Dim_)}; }
  [[nodiscard]] std::span<const double> row(int i) const noexcept {
    return {(*this)[i], static_cast<std::size_t>(Dim_)};
  }

  friend void swap(Population& a, Population& b) noexcept {
    std::swap(a.NP_, b.NP_);
    std::swap(a.Dim_, b.Dim_);
    a.data_.swap(b.data_);
  }
  friend bool operator==(const Population&, const Population&) = default;

 private:
  [[nodiscard]] std::size_t offset(int i) const noexcept {
    return static_cast<std::size_t>(i) * static_cast<std::size_t>(Dim_);
  }
  int NP_ = 0;
  int Dim_ = 0;
  std::vector<double> data_;
};

// Strict weak order on fitness values, lower first, NaN after every number (+inf included)
// and equivalent to NaN. On numbers it is plain `a < b`. Written as "not a >= b, and a not
// NaN" (the same as a < b || (b is NaN && a is not)), so that the common answer, a number
// not below b, takes one comparison.
[[nodiscard]] constexpr bool fitness_less(double a, double b) noexcept {
  return !(a >= b) && a == a;
}

// The ranking's order on (fitness, index) pairs: by fitness_less, then by index. Indices are
// distinct, so this is a total order and a ranking does not depend on the sort algorithm.
// A function object, so that std::sort inlines it.
struct RankPairLess {
  [[nodiscard]] constexpr bool operator()(const std::pair<double, int>& a,
                                          const std::pair<double, int>& b) const noexcept {
    if (fitness_less(a.first, b.first)) return true;
    if (fitness_less(b.first, a.first)) return false;
    return a.second < b.second;
  }
};
inline constexpr RankPairLess rank_pair_less{};

// Per-coordinate average of the NP rows of m (Dim reals, owned by the caller): rows summed
// in order from zeros, then each entry divided by NP. Needs NP >= 1.
std::vector<double> Mean(const Population& m, int Dim, int NP);

// Fills every element of S with u*(UB - LB) + LB, u a unit draw: NP*Dim draws in walking
// order. Returns S.
template <class Stream = RandomStream>
Population& initialization(Population& S, int Dim, int NP, double LB, double UB,
                           Stream& rng = process_stream()) {
  assert(S.rows() >= NP && S.cols() >= Dim);
  for (int i = 0; i < NP; ++i) {
    for (int j = 0; j < Dim; ++j) S[i][j] = rng.unit() * (UB - LB) + LB;
  }
  return S;
}

// initialization with a box per coordinate: element (i, j) is u*(upper[j] - lower[j]) +
// lower[j], the same draws in the same order (lower and upper: Dim reals each). Returns S.
template <class Stream = RandomStream>
Population& initialization(Population& S, int Dim, int NP, std::span<const double> lower,
                           std::span<const double> upper, Stream& rng = process_stream()) {
  assert(S.rows() >= NP && S.cols() >= Dim);
  assert(lower.size() >= static_cast<std::size_t>(Dim) && upper.size() >= lower.size());
  for (int i = 0; i < NP; ++i) {
    for (int j = 0; j < Dim; ++j) {
      const auto c = static_cast<std::size_t>(j);
      S[i][j] = rng.unit() * (upper[c] - lower[c]) + lower[c];
    }
  }
  return S;
}

// The two slit populations: with mean_pop = Mean(S), FS[i][j] = S[i][j] + w*I*mean_pop[j]
// and then SS[i][j] = S[i][j] - w'*I*mean_pop[j], w and w' fresh signed draws taken in that
// order at every element: 2*NP*Dim draws. S is only read.
template <class Stream = RandomStream>
void Apply_Huygens_principle(const Population& S, Population& FS, Population& SS, int Dim, int NP,
                             double I, Stream& rng = process_stream()) {
  assert(FS.rows() >= NP && FS.cols() >= Dim && SS.rows() >= NP && SS.cols() >= Dim);
  const std::vector<double> mean_pop = Mean(S, Dim, NP);
  for (int i = 0; i < NP; ++i) {
    for (int j = 0; j < Dim; ++j) {
      const double mean_j = mean_pop[static_cast<std::size_t>(j)];
      FS[i][j] = S[i][j] + rng.signed_unit() * I * mean_j;
      SS[i][j] = S[i][j] - rng.signed_unit() * I * mean_j;
    }
  }
}

// Path difference of row i: 0 for row 0, i*Lambda for an even row, (2*i - 1)*Lambda/2 for
// an odd row. Shared by every coordinate of the row.
[[nodiscard]] double path_difference(int i, double Lambda) noexcept;

// X[i][j] = (FS[i][j] + SS[i][j])/2 + path_difference(i, Lambda). No draws.
void Update_path_difference(Population& X, const Population& FS, const Population& SS, int Dim,
                            int NP, double Lambda);

// Bound repair of one value: a value strictly below LB is replaced by u*(UB - LB) + LB with
// a fresh unit draw u; the (possibly new) value is then tested against UB and, if strictly
// above, replaced the same way. A value above UB is replaced once. A value equal to a
// bound, or NaN, stays. This re-draws over the whole box, never clamps. Adds the number of
// re-draws, which is also the number of draws consumed, to `redrawn`. Inline, so that a run
// keeps its stream and the count in registers across the repair.
// The same with `width` = UB - LB computed by the caller once for many values (the same
// double, so the same values).
template <class Stream>
inline void Check_Bounds_value(double& value, double LB, double UB, double width, Stream& rng,
                               long long& redrawn) {
  // One test for the common case, inside the box or NaN; the bounds apart only when out.
  if (!(LB > value || value > UB)) [[likely]] return;
  if (LB > value) {
    double fresh = rng.unit() * width + LB;
    ++redrawn;
    if (fresh > UB) {  // only rounding can take a fresh value above UB
      fresh = rng.unit() * width + LB;
      ++redrawn;
    }
    value = fresh;
  } else {
    value = rng.unit() * width + LB;
    ++redrawn;
  }
}
template <class Stream>
inline void Check_Bounds_value(double& value, double LB, double UB, Stream& rng,
                               long long& redrawn) {
  Check_Bounds_value(value, LB, UB, UB - LB, rng, redrawn);
}

// Bound repair of one row of n values, in order (Check_Bounds_value on each). Returns the
// number of re-draws, which is also the number of draws consumed.
template <class Stream>
inline int Check_Bounds_row(double* row, std::size_t n, double LB, double UB, Stream& rng) {
  long long redrawn = 0;
  for (std::size_t j = 0; j < n; ++j) Check_Bounds_value(row[j], LB, UB, rng, redrawn);
  return static_cast<int>(redrawn);
}

// Bound repair of the first NP rows of s, row by row (Check_Bounds_row over Dim values):
// the walking order fixes the order of the draws. Returns the number of re-draws.
template <class Stream = RandomStream>
inline int Check_Bounds(Population& s, int Dim, int NP, double LB, double UB,
                        Stream& rng = process_stream()) {
  assert(s.rows() >= NP && s.cols() >= Dim);
  int redrawn = 0;
  for (int i = 0; i < NP; ++i) {
    redrawn += Check_Bounds_row(s[i], static_cast<std::size_t>(Dim), LB, UB, rng);
  }
  return redrawn;
}

// Check_Bounds with a box per coordinate: value (i, j) is repaired into [lower[j], upper[j]]
// (Check_Bounds_value), in the same walking order. Returns the number of re-draws.
template <class Stream = RandomStream>
inline int Check_Bounds(Population& s, int Dim, int NP, std::span<const double> lower,
                        std::span<const double> upper, Stream& rng = process_stream()) {
  assert(s.rows() >= NP && s.cols() >= Dim);
  assert(lower.size() >= static_cast<std::size_t>(Dim) && upper.size() >= lower.size());
  long long redrawn = 0;
  for (int i = 0; i < NP; ++i) {
    for (std::size_t j = 0; j < static_cast<std::size_t>(Dim); ++j) {
      Check_Bounds_value(s[i][j], lower[j], upper[j], rng, redrawn);
    }
  }
  return static_cast<int>(redrawn);
}

// Rank permutation of arr[0..n): entry k is the index of the k-th smallest value, equal
// values in index order (NaN last). New vector owned by the caller; arr is only read.
std::vector<int> sorted_indices(const double* arr, int n);

// Sorts f[0..s) ascending in place (NaN last).
void sorted_array_ascending(double* f, int s);

// Returns a new population (owned by the caller) whose row k is row sorted_indices(fitness)[k]
// of S, and sorts fitness ascending in place so that fitness[k] is the fitness of row k of
// the result, ties included. S is left as it was.
Population sort_and_index_pop_fitness(const Population& S, double* fitness, int Dim, int NP);

}  // namespace fringe
