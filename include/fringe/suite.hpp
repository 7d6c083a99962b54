// The scalable suite: classic test functions defined for any number n of coordinates, next to
// the catalogue's fixed-size functions. Each reads exactly x[0..n-1]; lower is better.
//
// Every formula is evaluated as written, left to right, sums in ascending coordinate order.
// Where a row of the catalogue is the same function at n = 4 (rastrigin and MV_f29, griewank
// and MV_f38, dixon_price and UV_f20, schwefel_2_22 and UV_f16) the code is the same
// expression, so both give the same bits. The functions are inline so that a run on one of
// them calls it directly.
//
// Sources of the definitions, named per row below:
//   [SB]   S. Surjanovic, D. Bingham, Virtual Library of Simulation Experiments: Test
//          Functions and Datasets, Simon Fraser University (2013).
//   [BBOB] N. Hansen, S. Finck, R. Ros, A. Auger, Real-Parameter Black-Box Optimization
//          Benchmarking 2009: Noiseless Functions Definitions, INRIA RR-6829.
//   [CEC]  J. J. Liang, B. Y. Qu, P. N. Suganthan, Problem Definitions and Evaluation
//          Criteria for the CEC 2014 Special Session on Single Objective Real-Parameter
//          Numerical Optimization, Technical Report 201311, Zhengzhou University (2013).
//   [YLL]  X. Yao, Y. Liu, G. Lin, Evolutionary Programming Made Faster, IEEE Trans. Evol.
//          Comput. 3(2), 1999.
//   [JY]   M. Jamil, X.-S. Yang, A Literature Survey of Benchmark Functions for Global
//          Optimisation Problems, Int. J. Math. Model. Numer. Optim. 4(2), 2013.
#pragma once

#include <cmath>
#include <fringe/detail/exact.hpp>
#include <fringe/random.hpp>
#include <fringe/ydse.hpp>
#include <numbers>
#include <span>
#include <string_view>

namespace fringe {

// The largest n any scalable row accepts: a rotated instance holds an n x n matrix (8 MiB at
// this size) and builds it in O(n^3).
inline constexpr int kMaxScalableDimension = 1024;

// Sphere [SB]: sum x_i^2. Minimum 0 at 0.
inline double sphere(const double* x, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += x[i] * x[i];
  return sum;
}

// Separable ellipsoid, condition 10^6 [BBOB f2, without its oscillation]: sum
// 10^(6 i/(n-1)) x_i^2, i = 0..n-1, n >= 2. Minimum 0 at 0.
inline double ellipsoid(const double* x, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    sum += std::pow(1e6, static_cast<double>(i) / (n - 1)) * x[i] * x[i];
  }
  return sum;
}

// Rastrigin [SB]: 10 n + sum (x_i^2 - 10 cos(2 pi x_i)). Minimum 0 at 0.
inline double rastrigin(const double* x, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += x[i] * x[i] - 10 * std::cos(6.283185307179586 * x[i]);
  return sum + 10 * n;
}

// Rosenbrock [SB]: sum_{i<n-1} 100 (x_{i+1} - x_i^2)^2 + (x_i - 1)^2, n >= 2. Minimum 0 at
// (1, ..., 1).
inline double rosenbrock(const double* x, int n) {
  double sum = 0;
  for (int i = 0; i + 1 < n; ++i) {
    const double a = x[i + 1] - x[i] * x[i];
    const double b = x[i] - 1;
    sum += 100 * a * a + b * b;
  }
  return sum;
}

// Ackley [SB] (a = 20, b = 0.2, c = 2 pi): -20 exp(-0.2 sqrt(sum x_i^2 / n))
// - exp(sum cos(2 pi x_i) / n) + 20 + e. Minimum 0 at 0 (2^-51 in doubles).
inline double ackley(const double* x, int n) {
  double squares = 0;
  double cosines = 0;
  for (int i = 0; i < n; ++i) {
    squares += x[i] * x[i];
    cosines += std::cos(6.283185307179586 * x[i]);
  }
  return -20 * std::exp(-0.2 * std::sqrt(squares / n)) - std::exp(cosines / n) + 20 +
         std::numbers::e;
}

// Griewank [SB]: sum x_i^2/4000 + 1 - prod cos(x_i / sqrt(i + 1)). Minimum 0 at 0.
inline double griewank(const double* x, int n) {
  double sum = 0;
  double product = 1;
  for (int i = 0; i < n; ++i) {
    sum += x[i] * x[i] / 4000;
    product *= std::cos(x[i] / std::sqrt(i + 1));
  }
  return sum + 1 - product;
}

// Schwefel 2.26, bounded [CEC, modified Schwefel's function, without its shift and scale]:
// 418.9828872724338 n - sum g(x_i), with g(z) = z sin(sqrt|z|) on [-500, 500]. Outside it the
// term is CEC's: r = 500 - fmod(|z|, 500) carried back into the box (a reflection on
// (500, 1000], a sawtooth that jumps at |z| = 1000, 1500, ... beyond) less a penalty
// (|z| - 500)^2 / (10000 n). The minimum, about 0, is at x_i = 420.96874635998205 (the maximiser
// of z sin(sqrt z), to the nearest double) on all of R^n. Instance 0 evaluates this form;
// moved instances evaluate schwefel_penalised, which is the same on [-500, 500]^n.
inline double schwefel(const double* x, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const double z = x[i];
    if (z > 500) {
      const double r = 500 - std::fmod(z, 500);
      sum += r * std::sin(std::sqrt(r)) - (z - 500) * (z - 500) / (10000.0 * n);
    } else if (z < -500) {
      const double r = std::fmod(-z, 500) - 500;
      sum += r * std::sin(std::sqrt(-r)) - (z + 500) * (z + 500) / (10000.0 * n);
    } else {
      sum += z * std::sin(std::sqrt(std::fabs(z)));
    }
  }
  return 418.9828872724338 * n - sum;
}

// Schwefel 2.26 with a penalty outside the box, as COCO's f20 has [BBOB f20, without its
// scale and conditioning]: 418.9828872724338 n - sum z_i sin(sqrt|z_i|) + sum p(z_i), with
// p(z) = (|z| - 500)^2 for |z| > 500 and 0 inside. Every term is the plain formula, so the
// function and its gradient are continuous everywhere, and it is bit for bit schwefel() on
// [-500, 500]^n. p keeps each term above its value at the minimiser
// (any weight above 0.059 would, the tightest case being z near -540), so the minimum is
// schwefel()'s, at the same point, on all of R^n. What moved instances (k >= 1) evaluate: no
// rotation maps the box into [-500, 500]^n, and this form is Schwefel's landscape wherever
// the rotated box lands.
inline double schwefel_penalised(const double* x, int n) {
  double sum = 0;
  double penalty = 0;
  for (int i = 0; i < n; ++i) {
    const double z = x[i];
    sum += z * std::sin(std::sqrt(std::fabs(z)));
    const double beyond = std::fabs(z) - 500;
    if (beyond > 0) penalty += beyond * beyond;
  }
  return 418.9828872724338 * n - sum + penalty;
}

// Levy [SB], with w_i = 1 + (x_i - 1)/4: sin^2(pi w_0) + sum_{i<n-1} (w_i - 1)^2
// (1 + 10 sin^2(pi w_i + 1)) + (w_{n-1} - 1)^2 (1 + sin^2(2 pi w_{n-1})). Minimum 0 at
// (1, ..., 1) (sin^2(pi) ~ 1.5e-32 in doubles).
inline double levy(const double* x, int n) {
  constexpr double pi = std::numbers::pi;
  const double w0 = 1 + (x[0] - 1) / 4;
  double sum = std::sin(pi * w0) * std::sin(pi * w0);
  for (int i = 0; i + 1 < n; ++i) {
    const double w = 1 + (x[i] - 1) / 4;
    const double s = std::sin(pi * w + 1);
    sum += (w - 1) * (w - 1) * (1 + 10 * s * s);
  }
  const double w = 1 + (x[n - 1] - 1) / 4;
  const double s = std::sin(2 * pi * w);
  return sum + (w - 1) * (w - 1) * (1 + s * s);
}

// Styblinski-Tang [SB]: sum (x_i^4 - 16 x_i^2 + 5 x_i) / 2. Minimum -39.16616570377141 n at
// x_i = -2.903534027771177 (both to the nearest double).
inline double styblinski_tang(const double* x, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += x[i] * x[i] * x[i] * x[i] - 16 * x[i] * x[i] + 5 * x[i];
  return sum / 2;
}

// Zakharov [SB]: s + t^2 + t^4 with s = sum x_i^2, t = sum 0.5 (i + 1) x_i. Minimum 0 at 0.
inline double zakharov(const double* x, int n) {
  double s = 0;
  double t = 0;
  for (int i = 0; i < n; ++i) {
    s += x[i] * x[i];
    t += 0.5 * (i + 1) * x[i];
  }
  return s + t * t + t * t * t * t;
}

// Bent cigar [BBOB f12, without its asymmetry]: x_0^2 + 10^6 sum_{i>0} x_i^2, n >= 2.
// Minimum 0 at 0.
inline double bent_cigar(const double* x, int n) {
  double rest = 0;
  for (int i = 1; i < n; ++i) rest += x[i] * x[i];
  return x[0] * x[0] + 1e6 * rest;
}

// Discus [BBOB f11, without its oscillation]: 10^6 x_0^2 + sum_{i>0} x_i^2, n >= 2.
// Minimum 0 at 0.
inline double discus(const double* x, int n) {
  double rest = 0;
  for (int i = 1; i < n; ++i) rest += x[i] * x[i];
  return 1e6 * x[0] * x[0] + rest;
}

// Sharp ridge [BBOB f13]: x_0^2 + 100 sqrt(sum_{i>0} x_i^2), n >= 2. Minimum 0 at 0.
inline double sharp_ridge(const double* x, int n) {
  double rest = 0;
  for (int i = 1; i < n; ++i) rest += x[i] * x[i];
  return x[0] * x[0] + 100 * std::sqrt(rest);
}

// Different powers [BBOB f14]: sqrt(sum |x_i|^(2 + 4 i/(n-1))), n >= 2. Minimum 0 at 0.
inline double different_powers(const double* x, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += std::pow(std::fabs(x[i]), 2 + 4.0 * i / (n - 1));
  return std::sqrt(sum);
}

// Dixon-Price [SB]: (x_0 - 1)^2 + sum_{i>0} (i + 1) (2 x_i^2 - x_{i-1})^2, n >= 2. Minimum 0
// at two points: x_0 = 1, x_i = sqrt(x_{i-1} / 2) for 0 < i < n-1, i.e. x_i = 2^-((2^i - 2)/2^i)
// counting from 1, and x_{n-1} = +sqrt(x_{n-2} / 2) or -sqrt(x_{n-2} / 2) (only the last
// coordinate may change sign: x_{n-2} > 0 must hold for the term before). The row lists the
// first, with the last coordinate positive.
inline double dixon_price(const double* x, int n) {
  double sum = 0;
  for (int i = 1; i < n; ++i) {
    sum += (i + 1) * (2 * x[i] * x[i] - x[i - 1]) * (2 * x[i] * x[i] - x[i - 1]);
  }
  return (x[0] - 1) * (x[0] - 1) + sum;
}

// Schwefel 2.22 [YLL f2]: sum |x_i| + prod |x_i|. Minimum 0 at 0.
inline double schwefel_2_22(const double* x, int n) {
  double sum = 0;
  double product = 1;
  for (int i = 0; i < n; ++i) {
    sum += std::fabs(x[i]);
    product *= std::fabs(x[i]);
  }
  return sum + product;
}

// Salomon [JY]: 1 - cos(2 pi r) + 0.1 r with r = sqrt(sum x_i^2). Minimum 0 at 0.
inline double salomon(const double* x, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += x[i] * x[i];
  const double r = std::sqrt(sum);
  return 1 - std::cos(6.283185307179586 * r) + 0.1 * r;
}

// ---------------------------------------------------------------------------------------
// The suite as data: one row per function.

// A scalable function: n coordinates at x.
using ScalableFunction = double (*)(const double* x, int n);

struct SuiteEntry {
  std::string_view name;      // the catalogue name, lower case, e.g. "rastrigin"
  std::string_view known_as;  // the usual name, e.g. "Rastrigin"
  std::string_view source;    // where the definition comes from, e.g. "[SB]" (see above)
  int min_n;                  // fewest coordinates the definition takes: 1 or 2
  int max_n;                  // most coordinates accepted: kMaxScalableDimension
  double lower;               // usual box [lower, upper], the same for every coordinate
  double upper;
  // f* for n coordinates, n in [min_n, max_n] (as for minimiser): the function's own value
  // at minimiser(n), computed as evaluate computes it, so f(x*) == f* exactly; the known
  // minimum but for the rounding of the formula, which for schwefel and styblinski_tang
  // (sums of n equal terms) grows to 1.8e-9 at n <= 1024. Except ackley, levy and
  // dixon_price: there f* is the exact minimum 0, and f(x*) is at most 2^-51 above it (the
  // formula's rounding at x*).
  double (*minimum)(int n);
  void (*minimiser)(int n, double* out);  // writes one minimiser's n coordinates to out
  // The known minimum in exact arithmetic, as `fringe list` gives it: a constant, or, where
  // known_per_coordinate, this times n.
  double known_minimum;
  bool known_per_coordinate;
  // Per coordinate: no point of R^n is lower than minimum(n) by more than n * tolerance (the
  // rounding of the formula near its minimum).
  double tolerance;
  // Whether instances k >= 1 rotate the coordinates. False only where a rotation changes
  // nothing (functions of the distance to the minimiser).
  bool rotated;
  std::string_view note;      // how this variant differs from the usual one, or empty
  ScalableFunction evaluate;  // the function itself
  // What instances k >= 1 move (problem.hpp): evaluate itself, except for schwefel, whose
  // moved instances evaluate schwefel_penalised.
  ScalableFunction moved;
  // run_ydse on this function with n = settings.Dim, called directly (no indirect call per
  // evaluation). Throws std::invalid_argument for a Dim outside [min_n, max_n].
  RunResult (*run)(const RunSettings& settings, RandomStream& rng);
};

// All rows, in suite order. The table is static: nothing to release.
std::span<const SuiteEntry> suite() noexcept;

// The row named `name` (exact, case-sensitive), or nullptr.
const SuiteEntry* lookup_scalable(std::string_view name) noexcept;

}  // namespace fringe
