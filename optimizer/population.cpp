#include <fringe/population.hpp>

#include <algorithm>
#include <cassert>

namespace fringe {

std::vector<double> Mean(const Population& m, int Dim, int NP) {
  assert(m.rows() >= NP && m.cols() >= Dim && NP >= 1);
  std::vector<double> Avg_dim(static_cast<std::size_t>(Dim), 0.0);
  for (int i = 0; i < NP; ++i) {
    for (int j = 0; j < Dim; ++j) Avg_dim[static_cast<std::size_t>(j)] += m[i][j];
  }
  for (double& v : Avg_dim) v /= NP;
  return Avg_dim;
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

namespace {

// The (value, index) pairs of arr[0..n) in rank order: by fitness_less, equal values by index.
std::vector<std::pair<double, int>> ranked_pairs(const double* arr, int n) {
  std::vector<std::pair<double, int>> pairs(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) pairs[static_cast<std::size_t>(i)] = {arr[i], i};
  std::sort(pairs.begin(), pairs.end(), rank_pair_less);
  return pairs;
}

}  // namespace

std::vector<int> sorted_indices(const double* arr, int n) {
  const std::vector<std::pair<double, int>> pairs = ranked_pairs(arr, n);
  std::vector<int> index(pairs.size());
  for (std::size_t k = 0; k < index.size(); ++k) index[k] = pairs[k].second;
  return index;
}

void sorted_array_ascending(double* f, int s) {
  std::vector<double> temp(f, f + s);
  std::sort(temp.begin(), temp.end(), fitness_less);
  std::copy(temp.begin(), temp.end(), f);
}

Population sort_and_index_pop_fitness(const Population& S, double* fitness, int Dim, int NP) {
  assert(S.rows() >= NP && S.cols() >= Dim);
  Population X(NP, Dim);
  const std::vector<std::pair<double, int>> pairs = ranked_pairs(fitness, NP);
  // The k-th smallest value is the value of the k-th ranked pair: taking it from there
  // rather than from a second sort keeps fitness[k] exactly the fitness of row k (a second
  // sort may order -0.0 and +0.0, which compare equal, either way).
  for (int k = 0; k < NP; ++k) {
    const auto& [value, index] = pairs[static_cast<std::size_t>(k)];
    fitness[k] = value;
    std::copy(S[index], S[index] + Dim, X[k]);
  }
  return X;
}

}  // namespace fringe
