// The objective catalogue: classic test functions of a position, lower being better.
//
// Every function reads coordinates 0 and 1 (the UF_/MF_ group) or 0 to 3 (the UV_/MV_
// group) of the position it is given, which the caller guarantees holds that many reals,
// and ignores any further ones. Each formula is evaluated exactly as written, left to right,
// powers as repeated multiplication in place; regrouping any of them changes roundings and,
// through a chaotic optimizer, every result. The functions are inline so that a run on a
// function fixed at build time calls it directly.
#pragma once

#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <numbers>

#include <fringe/detail/exact.hpp>
#include <fringe/random.hpp>
#include <fringe/ydse.hpp>

namespace fringe {

// Beale.
inline double UF_f1(const double* x) {
  const double x0 = x[0], x1 = x[1];
  return (1.5 - x0 + x0 * x1) * (1.5 - x0 + x0 * x1) +
         (2.25 - x0 + x0 * x1 * x1) * (2.25 - x0 + x0 * x1 * x1) +
         (2.625 - x0 + x0 * x1 * x1 * x1) * (2.625 - x0 + x0 * x1 * x1 * x1);
}

// Booth.
inline double UF_f2(const double* x) {
  const double x0 = x[0], x1 = x[1];
  return (x0 + 2 * x1 - 7) * (x0 + 2 * x1 - 7) + (2 * x0 + x1 - 5) * (2 * x0 + x1 - 5);
}

// Matyas.
inline double UF_f4(const double* x) {
  const double x0 = x[0], x1 = x[1];
  return 0.26 * (x0 * x0 + x1 * x1) - 0.48 * x0 * x1;
}

// Leon.
inline double UF_f7(const double* x) {
  const double x0 = x[0], x1 = x[1];
  return 100 * (x1 - x0 * x0 * x0) * (x1 - x0 * x0 * x0) + (x0 - 1) * (x0 - 1);
}

// Zettl; the outer square is the real power function with exponent 2.
inline double UF_f9(const double* x) {
  const double x0 = x[0], x1 = x[1];
  return std::pow(x0 * x0 + x1 * x1 - 2 * x0, 2) + 0.25 * x0;
}

// Six-hump camel back.
inline double MF_f5(const double* x) {
  const double x0 = x[0], x1 = x[1];
  return 4 * x0 * x0 - 2.1 * x0 * x0 * x0 * x0 + x0 * x0 * x0 * x0 * x0 * x0 / 3 + x0 * x1 -
         4 * x1 * x1 + 4 * x1 * x1 * x1 * x1;
}

// Branin, with 39.47841760435743 for 4*pi^2 and the stored cosine coefficient
// 9.602100907209932 (not 10*(1 - 1/(8*pi)) = 9.6021126...).
inline double MF_f6(const double* x) {
  const double x0 = x[0], x1 = x[1];
  const double t = x1 - 5.1 * x0 * x0 / 39.47841760435743 + 5 * x0 / std::numbers::pi - 6;
  return t * t + 9.602100907209932 * std::cos(x0) + 10;
}

// Goldstein-Price.
inline double MF_f7(const double* x) {
  const double x0 = x[0], x1 = x[1];
  return (1 + (x0 + x1 + 1) * (x0 + x1 + 1) *
                  (19 - 14 * x0 + 3 * x0 * x0 - 14 * x1 + 6 * x0 * x1 + 3 * x1 * x1)) *
         (30 + (2 * x0 - 3 * x1) * (2 * x0 - 3 * x1) *
                   (18 - 32 * x0 + 12 * x0 * x0 + 48 * x1 - 36 * x0 * x1 + 27 * x1 * x1));
}

// Easom.
inline double MF_f18(const double* x) {
  const double x0 = x[0], x1 = x[1];
  return -std::cos(x0) * std::cos(x1) *
         std::exp(-(x0 - std::numbers::pi) * (x0 - std::numbers::pi) - (x1 - std::numbers::pi) * (x1 - std::numbers::pi));
}

// Himmelblau.
inline double MF_f21(const double* x) {
  const double x0 = x[0], x1 = x[1];
  return (x0 * x0 + x1 - 11) * (x0 * x0 + x1 - 11) + (x0 + x1 * x1 - 7) * (x0 + x1 * x1 - 7);
}

// Step function, with the absolute value in place of the floor; squares by the real power
// function.
inline double UV_f14(const double* x) {
  double sum = 0;
  for (int i = 0; i < 4; ++i) sum += std::pow(std::fabs(x[i] + 0.5), 2);
  return sum;
}

// Schwefel 2.22.
inline double UV_f16(const double* x) {
  double sum = 0;
  double product = 1;
  for (int i = 0; i < 4; ++i) {
    sum += std::fabs(x[i]);
    product *= std::fabs(x[i]);
  }
  return sum + product;
}

// Dixon-Price.
inline double UV_f20(const double* x) {
  double sum = 0;
  for (int i = 1; i < 4; ++i) {
    sum += (i + 1) * (2 * x[i] * x[i] - x[i - 1]) * (2 * x[i] * x[i] - x[i - 1]);
  }
  return (x[0] - 1) * (x[0] - 1) + sum;
}

// Rastrigin.
inline double MV_f29(const double* x) {
  double sum = 0;
  for (int i = 0; i < 4; ++i) sum += x[i] * x[i] - 10 * std::cos(6.283185307179586 * x[i]);
  return sum + 10 * 4;
}

// Salomon with the constant 6.283 and a final +1: its value at the origin is 1.
inline double MV_f36(const double* x) {
  double sum = 0;
  for (int i = 0; i < 4; ++i) sum += x[i] * x[i];
  const double r = std::sqrt(sum);
  return 1 - std::cos(6.283 * r) + 0.1 * r + 1;
}

// Griewank.
inline double MV_f38(const double* x) {
  double sum = 0;
  double product = 1;
  for (int i = 0; i < 4; ++i) {
    sum += x[i] * x[i] / 4000;
    product *= std::cos(x[i] / std::sqrt(i + 1));
  }
  return sum + 1 - product;
}

// Xin-She Yang's second function with the sign of the exponent reversed: the sines are
// summed negated and negated again inside the exponential.
inline double MV_f40(const double* x) {
  double sum = 0;
  double negated_sines = 0;
  for (int i = 0; i < 4; ++i) {
    sum += std::fabs(x[i]);
    negated_sines -= std::sin(x[i] * x[i]);
  }
  return sum * std::exp(-negated_sines);
}

// Michalewicz with m = 10, dividing by 3.1415 (not pi); the power is the real power 20.
inline double MV_f43(const double* x) {
  constexpr int m = 10;
  double sum = 0;
  for (int i = 0; i < 4; ++i) {
    sum += std::sin(x[i]) * std::pow(std::sin((i + 1) * x[i] * x[i] / 3.1415), 2 * m);
  }
  return -sum;
}

// Quartic with noise: the sum of (i + 1)*x_i^4 (real power 4) plus one unit draw from rng,
// so every evaluation consumes one draw and two evaluations of a position differ.
inline double MV_f44(const double* x, RandomStream& rng = process_stream()) {
  double sum = 0;
  for (int i = 0; i < 4; ++i) sum += (i + 1) * std::pow(x[i], 4);
  return sum + rng.unit();
}

// ---------------------------------------------------------------------------------------
// The catalogue as data: one row per function.

// An objective of the catalogue in the one form all rows share; the stream is the run's, used
// only by MV_f44.
using CatalogueFunction = double (*)(const double* x, RandomStream& rng);

struct CatalogueEntry {
  std::string_view name;      // the catalogue name, e.g. "MF_f7"
  std::string_view known_as;  // the usual name, e.g. "Goldstein-Price"
  int coordinates;            // coordinates read: 2 or 4
  double lower;               // usual search box [lower, upper], the same for every coordinate
  double upper;
  double minimum;                   // this variant's minimum value (noise-free for MV_f44)
  std::array<double, 4> minimiser;  // one minimiser; the first `coordinates` entries count
  double tolerance;                 // how close the stored minimum and minimiser are
  bool noisy;                       // the function takes a draw per evaluation
  std::string_view note;            // how this variant or its box differs from the literature
  CatalogueFunction evaluate;       // the function itself
  // run_ydse on this function, called directly (no indirect call per evaluation), with
  // coordinates_read set to `coordinates`.
  RunResult (*run)(const RunSettings& settings, RandomStream& rng);
};

// All nineteen rows, in catalogue order. The table is static: nothing to release.
std::span<const CatalogueEntry> catalogue() noexcept;

// The row named `name`, or nullptr.
const CatalogueEntry* lookup_objective(std::string_view name) noexcept;

// The row named `name`; throws std::invalid_argument ("unknown objective 'X'") otherwise.
const CatalogueEntry& find_objective(std::string_view name);

// The model's run on Goldstein-Price (MF_f7), which reads two coordinates (Dim >= 2): run_ydse
// on the process-wide stream, then the per-run report on standard output. Returns the best
// fitness. fringe_bench calls it thirty times.
double YDSE_Algorithm(int Max_iter, int NP, int Dim, double LB, double UB);

// run_ydse on a catalogue function: rejects a Dim below the coordinates it reads.
inline RunResult run_ydse(const CatalogueEntry& entry, const RunSettings& settings,
                          RandomStream& rng) {
  return entry.run(settings, rng);
}

}  // namespace fringe
