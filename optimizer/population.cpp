#include "optimizer/population.hpp"

#include <algorithm>
#include <cassert>

namespace fringe {

Population& initialization(Population& S, int Dim, int NP, double LB, double UB,
                           RandomStream& rng) {
  assert(S.rows() >= NP && S.cols() >= Dim);
  for (int i = 0; i < NP; ++i) {
    for (int j = 0; j < Dim; ++j) S[i][j] = rng.unit() * (UB - LB) + LB;
  }
  return S;
}

std::vector<double> Mean(const Population& m, int Dim, int NP) {
  assert(m.rows() >= NP && m.cols() >= Dim && NP >= 1);
  std::vector<double> Avg_dim(static_cast<std::size_t>(Dim), 0.0);
  for (int i = 0; i < NP; ++i) {
    for (int j = 0; j < Dim; ++j) Avg_dim[static_cast<std::size_t>(j)] += m[i][j];
  }
  for (double& v : Avg_dim) v /= NP;
  return Avg_dim;
}

void Apply_Huygens_principle(const Population& S, Population& FS, Population& SS, int Dim, int NP,
                             double I, RandomStream& rng) {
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

double path_difference(int i, double Lambda) noexcept {
  if (i == 0) return 0;
  if (i % 2 == 0) {
    const int m = i;
    return m * Lambda;
  }
  const int m = i - 1;
  return (2 * m + 1) * Lambda / 2;
}

void Update_path_difference(Population& X, const Population& FS, const Population& SS, int Dim,
                            int NP, double Lambda) {
  assert(X.rows() >= NP && X.cols() >= Dim);
  for (int i = 0; i < NP; ++i) {
    const double Delta_L = path_difference(i, Lambda);
    for (int j = 0; j < Dim; ++j) X[i][j] = (FS[i][j] + SS[i][j]) / 2 + Delta_L;
  }
}

void rank_fitness(const double* fitness, int n, RankScratch& scratch) {
  const auto size = static_cast<std::size_t>(n);
  scratch.pairs.resize(size);
  scratch.kept.resize(size);
  scratch.moved.resize(size);
  std::pair<double, int>* const kept = scratch.kept.data();
  std::pair<double, int>* const moved = scratch.moved.data();
  std::pair<double, int>* out = scratch.pairs.data();

  // Split the pairs into those not below the last one kept, which are then ascending (a
  // later pair has a larger index, so only its value can put it below), and the others.
  std::size_t n_kept = 0;
  std::size_t n_moved = 0;
  double last_kept = 0;
  for (int i = 0; i < n; ++i) {
    const double value = fitness[i];
    if (n_kept == 0 || !fitness_less(value, last_kept)) {
      kept[n_kept++] = {value, i};
      last_kept = value;
    } else {
      moved[n_moved++] = {value, i};
    }
  }
  std::sort(moved, moved + n_moved, rank_pair_less);

  // Merge, taking from `kept` whenever it is below the head of `moved`.
  const std::pair<double, int>* k = kept;
  const std::pair<double, int>* const k_end = kept + n_kept;
  const std::pair<double, int>* m = moved;
  const std::pair<double, int>* const m_end = moved + n_moved;
  while (m != m_end && k != k_end) *out++ = rank_pair_less(*k, *m) ? *k++ : *m++;
  out = std::copy(k, k_end, out);
  std::copy(m, m_end, out);
}

std::vector<int> sorted_indices(const double* arr, int n) {
  RankScratch scratch;
  rank_fitness(arr, n, scratch);
  std::vector<int> index(static_cast<std::size_t>(n));
  for (std::size_t k = 0; k < index.size(); ++k) index[k] = scratch.pairs[k].second;
  return index;
}

void sorted_array_ascending(double* f, int s) {
  std::vector<double> temp(f, f + s);
  std::sort(temp.begin(), temp.end(), fitness_less);
  std::copy(temp.begin(), temp.end(), f);
}

void sort_and_index_pop_fitness(const Population& S, double* fitness, int Dim, int NP,
                                Population& X, RankScratch& scratch) {
  assert(S.rows() >= NP && S.cols() >= Dim);
  if (X.rows() != NP || X.cols() != Dim) X = Population(NP, Dim);
  rank_fitness(fitness, NP, scratch);
  // The k-th smallest value is the value of the k-th ranked pair: taking it from there
  // rather than from a second sort keeps fitness[k] exactly the fitness of row k (a second
  // sort may order -0.0 and +0.0, which compare equal, either way).
  for (int k = 0; k < NP; ++k) {
    const auto& [value, index] = scratch.pairs[static_cast<std::size_t>(k)];
    fitness[k] = value;
    std::copy(S[index], S[index] + Dim, X[k]);
  }
}

Population sort_and_index_pop_fitness(const Population& S, double* fitness, int Dim, int NP) {
  Population X(NP, Dim);
  RankScratch scratch;
  sort_and_index_pop_fitness(S, fitness, Dim, NP, X, scratch);
  return X;
}

}  // namespace fringe
