/*
 * Holds a compile-time table of test functions with two or four coordinates, each with its box,
 * known minimum, minimiser and tolerance, and offers lookup by exact name. A row is built from the
 * function as a template argument, which yields two pointers of uniform type: one to evaluate a
 * point, one to run the optimiser with that function compiled in. Callers can therefore treat the
 * rows alike, whether or not a function draws random numbers. A separate entry point runs the
 * optimiser on one fixed objective, using the process-wide stream, and prints a report.
 */
#include <fringe/objectives.hpp>

#include <iostream>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

namespace fringe {

namespace {

// Adapts a catalogue function to the shared form; the stream is passed on only where the
// function draws.
template <auto F>
double shared_form(const double* x, RandomStream& rng) {
  // The branch not chosen is discarded at compile time, so a function taking only x never has to
  // compile with a stream argument, and the reverse.
  if constexpr (std::is_invocable_v<decltype(F), const double*, RandomStream&>) {
    return F(x, rng);
  } else {
    (void)rng;
    return F(x);
  }
}

// run_ydse with F known at compile time, so every evaluation is a direct, inlinable call.
template <auto F, int Coordinates>
RunResult run_fixed(const RunSettings& settings, RandomStream& rng) {
  // The caller's settings are const, so a copy carries the row's own coordinate count; whatever
  // the caller put in coordinates_read is overwritten.
  RunSettings checked = settings;
  checked.coordinates_read = Coordinates;
  return run_ydse([](const double* x, RandomStream& r) { return shared_form<F>(x, r); }, checked,
                  rng);
}

// Coordinates is stated by hand and not derived from F, so it must match what F reads. A
// two-coordinate row fills only the first two of the four minimiser slots, and the language sets
// the rest to zero.
template <auto F, int Coordinates>
constexpr CatalogueEntry row(std::string_view name, std::string_view known_as, double lower,
                             double upper, double minimum, std::array<double, 4> minimiser,
                             double tolerance, std::string_view note = {}) {
  // The initialisers are positional and must follow the field order of CatalogueEntry. The noise
  // flag uses the same test as shared_form, so it is true exactly where the stream is passed on.
  return CatalogueEntry{
      name,      known_as,        Coordinates,
      lower,     upper,           minimum,
      minimiser, tolerance,       std::is_invocable_v<decltype(F), const double*, RandomStream&>,
      note,      &shared_form<F>, &run_fixed<F, Coordinates>};
}

constexpr double pi = std::numbers::pi;

// Boxes are the usual domains of the literature; where that domain is not a cube, the
// note names the cube used instead. Minimisers found numerically carry a looser tolerance.
constexpr CatalogueEntry kCatalogue[] = {
    row<UF_f1, 2>("UF_f1", "Beale", -4.5, 4.5, 0, {3, 0.5}, 1e-12),
    row<UF_f2, 2>("UF_f2", "Booth", -10, 10, 0, {1, 3}, 1e-12),
    row<UF_f4, 2>("UF_f4", "Matyas", -10, 10, 0, {0, 0}, 1e-12),
    row<UF_f7, 2>("UF_f7", "Leon", -1.2, 1.2, 0, {1, 1}, 1e-12),
    row<UF_f9, 2>("UF_f9", "Zettl", -5, 10, -0.0037912372204688986, {-0.029895985097979402, 0},
                  1e-12),
    row<MF_f5, 2>("MF_f5", "six-hump camel back", -5, 5, -1.0316284534898776,
                  {0.089842012060340939, -0.71265640123157525}, 1e-12,
                  "usual domain [-3, 3] x [-2, 2]; the cube [-5, 5] holds it"),
    row<MF_f6, 2>("MF_f6", "Branin", -5, 15, 0.39789909279006785, {pi, 2.275}, 1e-12,
                  "cosine coefficient stored as 9.602100907209932, so the minimum is "
                  "10 - 9.602100907209932; usual domain [-5, 10] x [0, 15], here the cube "
                  "[-5, 15]"),
    row<MF_f7, 2>("MF_f7", "Goldstein-Price", -2, 2, 3, {0, -1}, 1e-12),
    row<MF_f18, 2>("MF_f18", "Easom", -100, 100, -1, {pi, pi}, 1e-12),
    row<MF_f21, 2>("MF_f21", "Himmelblau", -5, 5, 0, {3, 2}, 1e-12),
    row<UV_f14, 4>("UV_f14", "step (absolute value in place of the floor)", -100, 100, 0,
                   {-0.5, -0.5, -0.5, -0.5}, 1e-12,
                   "|x + 0.5|^2 instead of floor(x + 0.5)^2: a smooth bowl with minimiser -0.5"),
    row<UV_f16, 4>("UV_f16", "Schwefel 2.22", -10, 10, 0, {0, 0, 0, 0}, 1e-12),
    row<UV_f20, 4>("UV_f20", "Dixon-Price", -10, 10, 0,
                   {1, 0.70710678118654757, 0.59460355750136051, 0.54525386633262884}, 1e-12,
                   "minimiser x_i = 2^-((2^i - 2)/2^i), i = 1..4, one of two: the other has "
                   "x_4 negated"),
    row<MV_f29, 4>("MV_f29", "Rastrigin", -5.12, 5.12, 0, {0, 0, 0, 0}, 1e-12),
    row<MV_f36, 4>("MV_f36", "Salomon, shifted by 1", -100, 100, 1, {0, 0, 0, 0}, 1e-12,
                   "constant 6.283 in place of 2*pi and a final +1: minimum 1, not 0"),
    row<MV_f38, 4>("MV_f38", "Griewank", -600, 600, 0, {0, 0, 0, 0}, 1e-12),
    row<MV_f40, 4>("MV_f40", "Xin-She Yang 2, exponent sign reversed", -2 * pi, 2 * pi, 0,
                   {0, 0, 0, 0}, 1e-12,
                   "exp(+sum sin(x_i^2)) in place of exp(-sum sin(x_i^2)); the minimum stays 0 "
                   "at the origin"),
    row<MV_f43, 4>("MV_f43", "Michalewicz (m = 10)", 0, pi, -3.6988806029748167,
                   {2.2028745281846716, 1.570773446465954, 1.284972755237451, 1.923030190151148},
                   1e-9, "divides by 3.1415 in place of pi, which moves the minimum to -3.69888"),
    row<MV_f44, 4>("MV_f44", "quartic with noise", -1.28, 1.28, 0, {0, 0, 0, 0}, 1e-12,
                   "adds a unit draw per evaluation; the minimum given is the noise-free one"),
};

}  // namespace

// Row order matters to callers: build_rows in problem.cpp pairs these rows by index with its own
// kernel table.
std::span<const CatalogueEntry> catalogue() noexcept { return kCatalogue; }

// Matching is case-sensitive and on the whole name. The pointer refers to a static table, so it
// stays valid for the whole program; an unknown name gives null.
const CatalogueEntry* lookup_objective(std::string_view name) noexcept {
  for (const CatalogueEntry& entry : kCatalogue) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

double YDSE_Algorithm(int Max_iter, int NP, int Dim, double LB, double UB) {
  // The count is 2 because MF_f7 is a two-coordinate function, as its catalogue row states.
  const RunSettings settings{
      .Max_iter = Max_iter, .NP = NP, .Dim = Dim, .LB = LB, .UB = UB, .coordinates_read = 2};
  // A lambda, not the function itself: the run is then instantiated for this one objective
  // and calls it directly, where a function reference would be called through a pointer.
  const RunResult result =
      run_ydse([](const double* x) { return MF_f7(x); }, settings, process_stream());
  print_run_report(std::cout, result.best_position, result.best_fitness);
  return result.best_fitness;
}


// Same lookup for callers that need a row to exist: an unknown name throws instead of giving null.
const CatalogueEntry& find_objective(std::string_view name) {
  if (const CatalogueEntry* entry = lookup_objective(name)) return *entry;
  throw std::invalid_argument("unknown objective '" + std::string(name) + "'");
}

}  // namespace fringe
