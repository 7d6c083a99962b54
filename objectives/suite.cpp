/*
 * Keeps a compile-time table of scalable test functions and gives read access to it, whole through
 * suite() or by name through lookup_scalable(). Each row is built by row(), which takes the
 * function, its least dimension and its minimiser as template arguments, so the stored pointers
 * lead to code made for that function alone. A run started from an entry passes through
 * run_scalable, which checks Dim and then hands over to run_ydse. The table is constant, so the
 * two accessors need no set-up call first.
 */
#include <algorithm>
#include <fringe/suite.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace fringe {

namespace {

// run_ydse on F over settings.Dim coordinates, F known at compile time so every evaluation
// is a direct call.
template <ScalableFunction F, int MinN>
RunResult run_scalable(const RunSettings& settings, RandomStream& rng) {
  const int n = settings.Dim;
  // The lower limit belongs to the function, so it is tested here: with MinN = 2, Dim = 1 throws
  // although run_ydse alone would accept it. Both ends of the range are allowed.
  if (n < MinN || n > kMaxScalableDimension) {
    throw std::invalid_argument("Dim must be between " + std::to_string(MinN) + " and " +
                                std::to_string(kMaxScalableDimension) + " for this function, got " +
                                std::to_string(n));
  }
  RunSettings checked = settings;
  // F is told to read n coordinates, so the count follows Dim and replaces whatever the caller had
  // set; the change stays in the copy.
  checked.coordinates_read = n;
  return run_ydse([n](const double* x) { return F(x, n); }, checked, rng);
}

// Minimisers with every coordinate the same.
void zeros(int n, double* out) { std::fill_n(out, n, 0.0); }
void ones(int n, double* out) { std::fill_n(out, n, 1.0); }
void schwefel_minimiser(int n, double* out) { std::fill_n(out, n, 420.96874635998205); }
void styblinski_tang_minimiser(int n, double* out) { std::fill_n(out, n, -2.903534027771177); }

// The one with the last coordinate positive; its mirror in that coordinate is the other.
void dixon_price_minimiser(int n, double* out) {
  out[0] = 1;
  // Each coordinate is derived from the one before it, so the loop must run upwards. For n = 3 it
  // writes 1, sqrt(1 / 2) = 0.7071 and sqrt(0.7071 / 2) = 0.5946.
  for (int i = 1; i < n; ++i) out[i] = std::sqrt(out[i - 1] / 2);
}

using Minimiser = void (*)(int n, double* out);

// f* as SuiteEntry::minimum states it: F at M's minimiser.
template <ScalableFunction F, Minimiser M>
double value_at_minimiser(int n) {
  std::vector<double> x(static_cast<std::size_t>(n));
  M(n, x.data());
  // This is F's floating-point result, so it may differ from the row's known_minimum by rounding.
  return F(x.data(), n);
}

// f* of the rows whose formula gives at most 2^-51 more than their exact minimum 0 at x*
// (ackley, levy, dixon_price): the exact 0, which their records have always carried.
constexpr double exact_zero(int) { return 0; }

// A row whose minimum is known_minimum (times n where per_coordinate) in exact arithmetic;
// Moved is what its instances k >= 1 evaluate, Minimum its f*.
template <ScalableFunction F, int MinN, Minimiser M, ScalableFunction Moved = F,
          double (*Minimum)(int) = &value_at_minimiser<F, M>>
constexpr SuiteEntry row(std::string_view name, std::string_view known_as, std::string_view source,
                         double lower, double upper, double known_minimum,
                         bool known_per_coordinate, double tolerance, bool rotated,
                         std::string_view note = {}) {
  // The values are positional and must follow the order of SuiteEntry's fields. MinN goes both
  // into the entry and into run_scalable, so the least dimension a row states is the one its run
  // enforces.
  return SuiteEntry{name,    known_as, source, MinN,          kMaxScalableDimension, lower,
                    upper,   Minimum,  M,      known_minimum, known_per_coordinate,  tolerance,
                    rotated, note,     F,      Moved,         &run_scalable<F, MinN>};
}

// Readable values for the known_per_coordinate argument. With per_coordinate, styblinski_tang at n
// = 2 has the minimum -39.16616570377141 * 2 = -78.33233140754282.
constexpr bool constant = false;
constexpr bool per_coordinate = true;

constexpr SuiteEntry kSuite[] = {
    row<sphere, 1, zeros>("sphere", "sphere", "[SB]", -5.12, 5.12, 0, constant, 0, false,
                          "a function of the distance to 0 only: instances shift it, never rotate"),
    row<ellipsoid, 2, zeros>("ellipsoid", "separable ellipsoid, condition 1e6", "[BBOB f2]", -5, 5,
                             0, constant, 0, true,
                             "without the oscillation T_osz; instances k >= 1 rotate it"),
    row<rastrigin, 1, zeros>("rastrigin", "Rastrigin", "[SB]", -5.12, 5.12, 0, constant, 0, true),
    row<rosenbrock, 2, ones>("rosenbrock", "Rosenbrock", "[SB]", -5, 10, 0, constant, 0, true),
    row<ackley, 1, zeros, ackley, exact_zero>("ackley", "Ackley", "[SB]", -32.768, 32.768, 0,
                                              constant, 1e-15, true),
    row<griewank, 1, zeros>("griewank", "Griewank", "[SB]", -600, 600, 0, constant, 0, true),
    row<schwefel, 1, schwefel_minimiser, schwefel_penalised>(
        "schwefel", "Schwefel 2.26, bounded", "[CEC]", -500, 500, 0, constant, 1e-10, true,
        "outside [-500, 500], instance 0 carries each term back into it (CEC's form); "
        "instances k >= 1 keep the plain term and add (|z| - 500)^2 (COCO f20's penalty)"),
    row<levy, 1, ones, levy, exact_zero>("levy", "Levy", "[SB]", -10, 10, 0, constant, 1e-15, true),
    row<styblinski_tang, 1, styblinski_tang_minimiser>("styblinski_tang", "Styblinski-Tang", "[SB]",
                                                       -5, 5, -39.16616570377141, per_coordinate,
                                                       1e-12, true),
    row<zakharov, 1, zeros>("zakharov", "Zakharov", "[SB]", -5, 10, 0, constant, 0, true),
    row<bent_cigar, 2, zeros>("bent_cigar", "bent cigar", "[BBOB f12]", -5, 5, 0, constant, 0, true,
                              "without the asymmetry T_asy"),
    row<discus, 2, zeros>("discus", "discus", "[BBOB f11]", -5, 5, 0, constant, 0, true,
                          "without the oscillation T_osz"),
    row<sharp_ridge, 2, zeros>("sharp_ridge", "sharp ridge", "[BBOB f13]", -5, 5, 0, constant, 0,
                               true),
    row<different_powers, 2, zeros>("different_powers", "different powers", "[BBOB f14]", -5, 5, 0,
                                    constant, 0, true),
    row<dixon_price, 2, dixon_price_minimiser, dixon_price, exact_zero>(
        "dixon_price", "Dixon-Price", "[SB]", -10, 10, 0, constant, 1e-15, true,
        "two global minimisers: x_1 = 1, x_i = sqrt(x_{i-1} / 2) for i = 2..n, and the same "
        "with x_n negated; x* is the first"),
    row<schwefel_2_22, 1, zeros>("schwefel_2_22", "Schwefel 2.22", "[YLL f2]", -10, 10, 0, constant,
                                 0, true),
    row<salomon, 1, zeros>(
        "salomon", "Salomon", "[JY]", -100, 100, 0, constant, 0, false,
        "a function of the distance to 0 only: instances shift it, never rotate"),
};

}  // namespace

// The span views the static table itself, so it stays valid for the whole program and no entry is
// copied.
std::span<const SuiteEntry> suite() noexcept { return kSuite; }

// Matches name exactly, case included, and ignores known_as: "ackley" finds its row, "Ackley"
// gives nullptr. The first match wins, so two rows must not share a name.
const SuiteEntry* lookup_scalable(std::string_view name) noexcept {
  for (const SuiteEntry& entry : kSuite) {
    // entry has to be a reference into kSuite; the address of a loop copy would dangle after the
    // return.
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace fringe
