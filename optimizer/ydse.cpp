/*
 * Supplies the parts around a YDSE run: it checks the settings, sets up the working state, keeps
 * the population ranked by fitness and computes the constants that iterations and ranks use.
 * Settings should pass validate_run_settings before a YdseState is built, since the constructor
 * sizes its arrays from NP and Dim unchecked. Improved ranks are listed in changed, and
 * rank_fringes puts them back in order, by insertion for a few and by merging for many. Iteration
 * constants come from a table for the default settings and from the formulas otherwise.
 */
#include <fringe/ydse.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>


namespace fringe {

namespace {

template <class T>
[[noreturn]] void reject(const char* parameter, const char* requirement, T value) {
  std::ostringstream message;
  // 17 significant digits identify a double exactly, so the message shows the very value that was
  // refused.
  message.precision(17);
  message << "YDSE_Algorithm: " << parameter << " must be " << requirement << ", got " << value;
  throw std::invalid_argument(message.str());
}

}  // namespace

void validate_run_settings(const RunSettings& s) {
  static_assert(kLeastMaxIter == 1, "the message below states the least Max_iter");
  if (s.Max_iter < kLeastMaxIter) reject("Max_iter", "at least 1", s.Max_iter);
  if (s.NP < 4) reject("NP", "at least 4", s.NP);
  static_assert(kMaxNP == RandomStream::kMaxInt + 1 && kMaxNP == 32768,
                "the message below states the most NP");
  if (s.NP > kMaxNP) {
    reject("NP", "at most 32768 (an index draw has 15 bits and cannot reach further ranks)",
           s.NP);
  }
  if (s.Dim < 1) reject("Dim", "at least 1", s.Dim);
  if (s.Dim < s.coordinates_read) {
    std::ostringstream requirement;
    requirement << "at least " << s.coordinates_read << " (the objective reads "
                << s.coordinates_read << " coordinates)";
    reject("Dim", requirement.str().c_str(), s.Dim);
  }
  if (!std::isfinite(s.LB)) reject("LB", "finite", s.LB);
  if (!std::isfinite(s.UB)) reject("UB", "finite", s.UB);
  if (!(s.LB < s.UB)) {
    std::ostringstream requirement;
    requirement.precision(17);
    requirement << "below UB = " << s.UB;
    reject("LB", requirement.str().c_str(), s.LB);
  }
  // Giving just one of the two vectors is refused, because the other then has length 0 and Dim is
  // at least 1 by now. LB and UB must be valid even when these replace them.
  if (!s.lower.empty() || !s.upper.empty()) {
    const auto dim = static_cast<std::size_t>(s.Dim);
    const std::string length = "Dim = " + std::to_string(s.Dim) + " reals long";
    if (s.lower.size() != dim) reject("lower", length.c_str(), s.lower.size());
    if (s.upper.size() != dim) reject("upper", length.c_str(), s.upper.size());
    for (std::size_t j = 0; j < dim; ++j) {
      const std::string lower = "lower[" + std::to_string(j) + "]";
      const std::string upper = "upper[" + std::to_string(j) + "]";
      if (!std::isfinite(s.lower[j])) reject(lower.c_str(), "finite", s.lower[j]);
      if (!std::isfinite(s.upper[j])) reject(upper.c_str(), "finite", s.upper[j]);
      if (!(s.lower[j] < s.upper[j])) {
        std::ostringstream requirement;
        requirement.precision(17);
        requirement << "below " << upper << " = " << s.upper[j];
        reject(lower.c_str(), requirement.str().c_str(), s.lower[j]);
      }
    }
  }
  for (const std::string_view name : kModelConstantNames) {
    // Dereferenced without a test, so each name in kModelConstantNames needs its line in
    // model_constant.
    const double value = *model_constant(s.constants, name);
    const std::string refusal = model_constant_refusal(name, value);
    if (!refusal.empty()) reject(std::string(name).c_str(), refusal.c_str(), value);
  }
  if (s.budget && *s.budget < 1) reject("budget", "at least 1 evaluation", *s.budget);
  // Infinite targets pass; NaN is refused because a comparison with it is never true.
  if (s.target && std::isnan(*s.target)) reject("target", "a number", *s.target);
}

double* model_constant(ModelConstants& c, std::string_view name) noexcept {
  if (name == "Int_max0") return &c.Int_max0;
  if (name == "L") return &c.L;
  if (name == "d") return &c.d;
  if (name == "I") return &c.I;
  if (name == "Lambda") return &c.Lambda;
  if (name == "Delta") return &c.Delta;
  return nullptr;
}

// Reuses the name mapping above. The cast is harmless since only an address is formed and it goes
// back as a pointer to const.
const double* model_constant(const ModelConstants& c, std::string_view name) noexcept {
  return model_constant(const_cast<ModelConstants&>(c), name);
}

std::string model_constants_text(const ModelConstants& constants) {
  std::string text;
  for (const std::string_view name : kModelConstantNames) {
    char digits[32];
    // to_chars writes the shortest digits that read back as the same double and ignores the
    // locale, so 0.5 is always "0.5"; 32 characters hold the longest such text.
    const auto end = std::to_chars(digits, digits + sizeof digits, *model_constant(constants, name)).ptr;
    text.append(text.empty() ? "" : ";").append(name).append("=").append(digits, end);
  }
  return text;
}

std::string model_constant_refusal(std::string_view name, double value) {
  static_assert(kModelConstantMost == 1e100 && kModelConstantLeast == 1e-100,
                "the words below state the range");
  // L, d and Lambda divide (the intensity's cos^2 argument); the bound keeps every product
  // and quotient of the moves finite for a finite box.
  const bool divides = name == "L" || name == "d" || name == "Lambda";
  // The sign is free, only the size is bounded. Both tests are negated comparisons so that NaN,
  // which fails them, is refused; a value of 0 is refused for a divisor and accepted for the
  // others.
  const double magnitude = std::fabs(value);
  if (divides) {
    if (!(magnitude >= kModelConstantLeast && magnitude <= kModelConstantMost)) {
      return "a finite real of magnitude from 1e-100 to 1e100";
    }
  } else if (!(magnitude <= kModelConstantMost)) {
    return "a finite real from -1e100 to 1e100";
  }
  return {};
}

void print_run_report(std::ostream& out, std::span<const double> Best_Fringe,
                      double Best_Fringe_Fitness) {
  out << "\nBest Fring: ";
  for (double coordinate : Best_Fringe) out << coordinate << " ";
  out << "\nBest Fringe Fitness: " << Best_Fringe_Fitness << std::endl;
}

namespace detail {

void print_run_report_to_stdout(const RunResult& result) {
  print_run_report(std::cout, result.best_position, result.best_fitness);
}

namespace {

// A few improved ranks, each moved up to its place: rank changed[c] holds a better value
// than before, so it goes after every rank above it that is not worse (those all have a
// lower previous rank) and before the first that is. Ranks above it are already in their
// final order when it is placed, since changed ranks are taken in ascending order.
void insert_changed(YdseState& s) {
  double* const fitness = s.Fitness_Fringes.data();
  int* const order = s.order.data();
  for (int c = 0; c < s.n_changed; ++c) {
    int k = s.changed[static_cast<std::size_t>(c)];
    const double value = fitness[k];
    const int row = order[k];
    // The strict comparison stops at an equal value, so ties keep their previous order. With
    // fitness 1, 3, 5, 2 and rank 3 changed, the 2 passes 5 and 3 and ends at rank 1.
    for (; k > 0 && fitness_less(value, fitness[k - 1]); --k) {
      fitness[k] = fitness[k - 1];
      order[k] = order[k - 1];
    }
    fitness[k] = value;
    order[k] = row;
  }
}

// Many changed ranks: sorted on their own, then merged into the unchanged ones.
void merge_changed(YdseState& s) {
  // Pairs are (fitness, rank): ties go to the lower previous rank.
  constexpr auto less = rank_pair_less;
  const int NP = s.NP;
  const double* const fitness = s.Fitness_Fringes.data();
  const int* const order = s.order.data();
  double* const next_fitness = s.next_fitness.data();
  int* const next_order = s.next_order.data();
  std::size_t o = 0;
  const auto emit = [&](double value, int rank) {
    next_fitness[o] = value;
    next_order[o] = order[rank];
    ++o;
  };

  const int* const changed = s.changed.data();
  const auto n_changed = static_cast<std::size_t>(s.n_changed);
  s.moved.clear();
  for (std::size_t c = 0; c < n_changed; ++c) s.moved.emplace_back(fitness[changed[c]], changed[c]);
  std::sort(s.moved.begin(), s.moved.end(), less);
  const std::pair<double, int>* const moved = s.moved.data();

  std::size_t c = 0;  // next entry of changed
  std::size_t m = 0;  // next entry of moved
  // NP serves as the end mark, since k never reaches it.
  int next_changed = n_changed > 0 ? changed[0] : NP;
  for (int k = 0; k < NP; ++k) {
    if (k == next_changed) {
      ++c;
      next_changed = c < n_changed ? changed[c] : NP;
      continue;
    }
    const std::pair<double, int> kept{fitness[k], k};
    // Emits the changed entries that belong before this unchanged one. In small: fitness 1, 4, 3,
    // 4 with ranks 2 and 3 changed comes out as previous ranks 0, 2, 1, 3; the changed 4 follows
    // the kept 4 because its rank is higher.
    for (; m < n_changed && less(moved[m], kept); ++m) emit(moved[m].first, moved[m].second);
    emit(kept.first, k);
  }
  for (; m < n_changed; ++m) emit(moved[m].first, moved[m].second);

  // The old arrays become the scratch for the next merge, so nothing is copied back.
  s.Fitness_Fringes.swap(s.next_fitness);
  s.order.swap(s.next_order);
}

}  // namespace

void rank_fringes(YdseState& s) {
  // Inserting moves each changed rank at most NP places; merging takes about 2 NP steps
  // plus the sort of the changed ones. An iteration usually changes a handful.
  if (s.n_changed <= 8) {
    insert_changed(s);
  } else {
    merge_changed(s);
  }
  // Without this reset the next call would place the same ranks again.
  s.n_changed = 0;
}

namespace {

// iter must be at least 1, because pi is divided by it. The cast below keeps iter / Max_iter from
// being an integer division that yields 0.
IterationConstants compute_iteration_constants(int iter, int Max_iter, double Int_max0,
                                               double Delta) {
  using ydse::pi;
  const double q = static_cast<double>(iter) / Max_iter;
  IterationConstants k{};
  k.Int_max = Int_max0 * q;
  const double beta = std::cosh(pi / iter) * q;
  // beta can exceed 1 early in a short run, so fabs keeps the root real. For iter 1 of 10, beta is
  // cosh(pi) / 10, about 1.159, and A_bright about 1.26. The denominator is at least 1, so
  // A_bright is at most 2.
  k.A_bright = 2 / (std::sqrt(std::fabs(1 - beta * beta)) + 1);
  // Shrinks as the run goes on: the factor on Delta is about 1.47 at q = 0.1 and 0.10 at q = 0.9.
  k.A_dark = std::atanh(1 - q) * Delta;
  return k;
}

constexpr int kModelMaxIter = RunSettings{}.Max_iter;

}  // namespace

const IterationConstants* tabled_iteration_constants(int Max_iter) {
  if (Max_iter != kModelMaxIter) return nullptr;
  // Filled on first use (thread-safe), then only read: immutable data, not state.
  static const std::vector<IterationConstants> table = [] {
    // Indexed directly by iter. Entry 0 is only a placeholder, as the formulas divide by iter.
    std::vector<IterationConstants> t(static_cast<std::size_t>(kModelMaxIter));
    for (int i = 1; i < kModelMaxIter; ++i) {
      t[static_cast<std::size_t>(i)] =
          compute_iteration_constants(i, kModelMaxIter, ydse::Int_max0, ydse::Delta);
    }
    return t;
  }();
  return table.data();
}

#ifdef FRINGE_WIDE_CANDIDATES
bool wide_candidates() noexcept {
  // A fact of the processor, looked up once: not state.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#endif

IterationConstants iteration_constants(int iter, int Max_iter) {
  // The table ends at Max_iter - 1, so iter must stay below Max_iter here.
  if (const IterationConstants* table = tabled_iteration_constants(Max_iter)) return table[iter];
  return compute_iteration_constants(iter, Max_iter, ydse::Int_max0, ydse::Delta);
}

IterationConstants iteration_constants(int iter, int Max_iter, const ModelConstants& c) {
  return compute_iteration_constants(iter, Max_iter, c.Int_max0, c.Delta);
}

double intensity_factor(int m) { return intensity_factor(m, ModelConstants{}); }

double intensity_factor(int m, const ModelConstants& constants) {
  using ydse::pi;
  const double Lambda = constants.Lambda, L = constants.L, d = constants.d;
  const double y = m % 2 == 0 ? Lambda * L * m / d : Lambda * L * (m + 0.5) / d;
  // The constants cancel, leaving cos(m pi) for even m and cos((m + 0.5) pi) for odd m. Up to
  // rounding the square is therefore 1 for m = 2 and 0 for m = 3.
  const double c = std::cos((d * pi / (Lambda * L)) * y);
  return c * c;
}

}  // namespace detail

// Members are initialised in the order of their declaration, so NP, Dim, per_coordinate and model
// must be declared ahead of those computed from them. Only lower is tested for per_coordinate,
// relying on validate_run_settings to have required both vectors.
YdseState::YdseState(const RunSettings& settings)
    : Max_iter(settings.Max_iter),
      NP(settings.NP),
      Dim(settings.Dim),
      LB(settings.LB),
      UB(settings.UB),
      per_coordinate(!settings.lower.empty()),
      lower(per_coordinate ? settings.lower : std::vector<double>(static_cast<std::size_t>(Dim), LB)),
      upper(per_coordinate ? settings.upper : std::vector<double>(static_cast<std::size_t>(Dim), UB)),
      X(NP, Dim),
      order(static_cast<std::size_t>(NP)),
      Fitness_Fringes(static_cast<std::size_t>(NP)),
      Best_Fringe(static_cast<std::size_t>(Dim)),
      X_New(NP, Dim),
      h(1, Dim),
      intensity(static_cast<std::size_t>(NP)),
      next_fitness(static_cast<std::size_t>(NP)),
      next_order(static_cast<std::size_t>(NP)),
      unread_by_bright(RandomStream::advance_of(Dim + 2)),
      h_draws(RandomStream::advance_of(Dim)),
      model(settings.constants),
      // The table holds the model's Int_max0 and Delta.
      constants(model.Int_max0 == ydse::Int_max0 && model.Delta == ydse::Delta
                    ? detail::tabled_iteration_constants(Max_iter)
                    : nullptr) {
  for (int m = 1; m < NP; ++m) {
    intensity[static_cast<std::size_t>(m)] = detail::intensity_factor(m, model);
  }
  changed.resize(static_cast<std::size_t>(NP));
  moved.reserve(static_cast<std::size_t>(NP));
}


int max_iter_for_budget(int Max_iter, int NP, std::optional<long long> budget) noexcept {
  if (!budget || NP < 1 || *budget < 1) return Max_iter;
  // The quotient rounded up, written so that a huge budget cannot overflow: with NP = 100, a
  // budget of 1000 needs 10 and 1001 needs 11. The result only ever raises Max_iter.
  const long long need = (*budget - 1) / NP + 1;
  return static_cast<int>(
      std::min<long long>(std::max<long long>(need, Max_iter), std::numeric_limits<int>::max()));
}

std::string_view stop_name(StopReason stop) noexcept {
  switch (stop) {
    case StopReason::iterations:
      return "iterations";
    case StopReason::budget:
      return "budget";
    case StopReason::target:
      return "target";
  }
  return "iterations";
}

std::optional<StopReason> stop_from_name(std::string_view word) noexcept {
  // Going through stop_name keeps both directions in step; the two words below are accepted as
  // extra spellings on input only.
  for (const StopReason r : {StopReason::iterations, StopReason::budget, StopReason::target}) {
    if (word == stop_name(r)) return r;
  }
  if (word == "targets") return StopReason::target;
  if (word == "algorithm") return StopReason::iterations;
  return std::nullopt;
}

}  // namespace fringe
