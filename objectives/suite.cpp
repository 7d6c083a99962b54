#include <algorithm>
#include <fringe/suite.hpp>
#include <stdexcept>
#include <string>

namespace fringe {

namespace {

// run_ydse on F over settings.Dim coordinates, F known at compile time so every evaluation
// is a direct call.
template <ScalableFunction F, int MinN>
RunResult run_scalable(const RunSettings& settings, RandomStream& rng) {
  const int n = settings.Dim;
  if (n < MinN || n > kMaxScalableDimension) {
    throw std::invalid_argument("Dim must be between " + std::to_string(MinN) + " and " +
                                std::to_string(kMaxScalableDimension) + " for this function, got " +
                                std::to_string(n));
  }
  RunSettings checked = settings;
  checked.coordinates_read = n;
  return run_ydse([n](const double* x) { return F(x, n); }, checked, rng);
}

template <ScalableFunction F, int MinN>
constexpr SuiteEntry row(std::string_view name, std::string_view known_as, std::string_view source,
                         double lower, double upper, double (*minimum)(int),
                         void (*minimiser)(int, double*), double tolerance, bool rotated,
                         std::string_view note = {}) {
  return SuiteEntry{
      name,      known_as, source, MinN, kMaxScalableDimension, lower, upper, minimum, minimiser,
      tolerance, rotated,  note,   F,    &run_scalable<F, MinN>};
}

constexpr double zero(int) { return 0; }

// Minimisers with every coordinate the same.
void zeros(int n, double* out) { std::fill_n(out, n, 0.0); }
void ones(int n, double* out) { std::fill_n(out, n, 1.0); }
void schwefel_minimiser(int n, double* out) { std::fill_n(out, n, 420.96874635998202); }
void styblinski_tang_minimiser(int n, double* out) { std::fill_n(out, n, -2.903534027771177); }

void dixon_price_minimiser(int n, double* out) {
  out[0] = 1;
  for (int i = 1; i < n; ++i) out[i] = std::sqrt(out[i - 1] / 2);
}

constexpr SuiteEntry kSuite[] = {
    row<sphere, 1>("sphere", "sphere", "[SB]", -5.12, 5.12, zero, zeros, 0, false,
                   "a function of the distance to 0 only: instances shift it, never rotate"),
    row<ellipsoid, 2>("ellipsoid", "separable ellipsoid, condition 1e6", "[BBOB f2]", -5, 5, zero,
                      zeros, 0, true, "without the oscillation T_osz; instances k >= 1 rotate it"),
    row<rastrigin, 1>("rastrigin", "Rastrigin", "[SB]", -5.12, 5.12, zero, zeros, 0, true),
    row<rosenbrock, 2>("rosenbrock", "Rosenbrock", "[SB]", -5, 10, zero, ones, 0, true),
    row<ackley, 1>("ackley", "Ackley", "[SB]", -32.768, 32.768, zero, zeros, 1e-15, true),
    row<griewank, 1>("griewank", "Griewank", "[SB]", -600, 600, zero, zeros, 0, true),
    row<schwefel, 1>("schwefel", "Schwefel 2.26, bounded", "[CEC]", -500, 500, zero,
                     schwefel_minimiser, 1e-10, true,
                     "outside [-500, 500] each term is reflected into the box and penalised, "
                     "so the minimum stays the global one on all of R^n"),
    row<levy, 1>("levy", "Levy", "[SB]", -10, 10, zero, ones, 1e-15, true),
    row<styblinski_tang, 1>(
        "styblinski_tang", "Styblinski-Tang", "[SB]", -5, 5,
        [](int n) { return -39.16616570377142 * n; }, styblinski_tang_minimiser, 1e-12, true),
    row<zakharov, 1>("zakharov", "Zakharov", "[SB]", -5, 10, zero, zeros, 0, true),
    row<bent_cigar, 2>("bent_cigar", "bent cigar", "[BBOB f12]", -5, 5, zero, zeros, 0, true,
                       "without the asymmetry T_asy"),
    row<discus, 2>("discus", "discus", "[BBOB f11]", -5, 5, zero, zeros, 0, true,
                   "without the oscillation T_osz"),
    row<sharp_ridge, 2>("sharp_ridge", "sharp ridge", "[BBOB f13]", -5, 5, zero, zeros, 0, true),
    row<different_powers, 2>("different_powers", "different powers", "[BBOB f14]", -5, 5, zero,
                             zeros, 0, true),
    row<dixon_price, 2>("dixon_price", "Dixon-Price", "[SB]", -10, 10, zero, dixon_price_minimiser,
                        1e-15, true),
    row<schwefel_2_22, 1>("schwefel_2_22", "Schwefel 2.22", "[YLL f2]", -10, 10, zero, zeros, 0,
                          true),
    row<salomon, 1>("salomon", "Salomon", "[JY]", -100, 100, zero, zeros, 0, false,
                    "a function of the distance to 0 only: instances shift it, never rotate"),
};

}  // namespace

std::span<const SuiteEntry> suite() noexcept { return kSuite; }

const SuiteEntry* lookup_scalable(std::string_view name) noexcept {
  for (const SuiteEntry& entry : kSuite) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace fringe
