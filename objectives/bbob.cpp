// COCO's bbob functions. Each is written from RR-6829's definition; where the values depend on
// details the report leaves open, this file does what COCO's code does (release 2.8, the
// "bbob" suite), since the point is to reproduce COCO's doubles:
//
//  - Random numbers: COCO's 2009 generator, a Park-Miller minimal standard generator (16807,
//    modulus 2^31 - 1, Schrage's steps) behind a 32-entry shuffle table, 40 warm-up steps;
//    Gaussians by Box-Muller from 2N uniforms (first half the radii, second half the angles).
//  - Seeds: r = f + 10000 k, except that f4 draws with f3's seed and f18 with f17's. x_opt
//    comes from U(n, r) on a grid of 8e-4 in [-4, 4) (f12 from r + 10^6); the two rotations
//    are Gram-Schmidt orthonormalisations of Gaussian matrices from r + 10^6 ("A") and r ("B");
//    f_opt is round(100 g1 / g2) / 100 clamped to [-1000, 1000], g1 and g2 from r and r + 1.
//  - Evaluation order: every sum runs in ascending index from 0.0; a matrix-vector product
//    accumulates row i as start + sum_j x_j M_ij; the power and logarithm expressions are
//    the ones COCO writes (T_osz as pow(exp(t + ...), 0.1) with t = log(v) / 0.1, the
//    conditioning of f3 and f20 as pow(10, 0.5 i / (n - 1)), that of the triple products as
//    pow(sqrt(c), i / (n - 1))), since algebraically equal forms differ in the last bit.
//  - Penalties: f_pen(x) = sum max(0, |x_i| - 5)^2 on the untransformed x, added after f_opt
//    (f4, f16, f17, f18, f23), or inside the function before f_opt (f7, f21, f22, f24).
//  - Values that are not finite: COCO builds a function as a chain of transformations and hands
//    each one's output to the next through one check: a vector with an infinite coordinate is
//    worth +inf there and then, one with a NaN (and no infinity) NaN. So a point with an
//    infinite coordinate is worth +inf, even beside a NaN; one with a NaN is worth NaN; and a
//    finite point whose rotated, oscillated or scaled image overflows is worth +inf (or NaN)
//    where that image is checked, not whatever the later stages would make of an infinity
//    (sin(inf), inf - inf). The transformations around that stage only add f_opt or a
//    penalty, which leaves +inf or NaN as it is. Each function here runs straight through;
//    only when that ends in a value that is not finite does it run again with the checks
//    between its stages (`checked`). No later stage makes a finite number of an infinity or
//    NaN (sums, products, powers, sin, cos and floor keep them; the exponentials and minima
//    that could are inside COCO's own cores, f21, f22 and f24, unchecked there too), so a
//    straight run that ends finite passed every check, and its value is COCO's as before.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fringe/bbob.hpp>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>

namespace fringe {

namespace detail {

// One instance, built once. Matrices are row-major n x n.
struct BbobData {
  int function = 0;
  int n = 0;
  long long instance = 0;
  double fopt = 0;
  double best_value = 0;
  std::vector<double> xopt;         // the shift the function subtracts (per-function variant)
  std::vector<double> optimum;      // COCO's reported optimum
  std::vector<double> ra;           // rotation from seed r + 10^6
  std::vector<double> rb;           // rotation from seed r
  std::vector<double> m;            // the function's own matrix (a triple product, a scaled B)
  std::vector<double> c;            // per-coordinate constants (conditioning factors, exponents)
  std::vector<double> c2;           // a second set
  double s = 0;                     // a scalar constant (Rosenbrock's scale, Schaffers' penalty)
  int peaks = 0;                    // Gallagher: number of peaks
  std::vector<double> peak_scale;   // peaks x n: C_i[j]
  std::vector<double> peak_centre;  // peaks x n: y_i[j], in rotated coordinates
  std::vector<double> peak_height;  // peaks: w_i
  double (*evaluate)(const BbobData& d, const double* x, double* work) = nullptr;
  // The same function checked between its stages as COCO checks them, or nullptr where no
  // stage can turn finite coordinates into an infinity or NaN that `evaluate` would not keep.
  double (*checked)(const BbobData& d, const double* x, double* work) = nullptr;
  // The straight form over m <= kLanes points one after another, their values in order, with
  // 5 kLanes n scratch reals; nullptr where a loop of `evaluate` is as fast.
  void (*batch)(const BbobData& d, const double* x, std::size_t m, double* values,
                double* work) = nullptr;
};

}  // namespace detail

namespace {

using detail::BbobData;
using Vec = std::vector<double>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// ---------------------------------------------------------------------------------------
// Random draws.

// COCO's 2009 uniform generator: `count` doubles in (0, 1) from `seed` (|seed|, at least 1).
Vec uniforms(std::size_t count, long long seed) {
  if (seed < 0) seed = -seed;
  if (seed < 1) seed = 1;
  long long state = seed;
  const auto step = [&state] {
    const long long t = static_cast<long long>(std::floor(static_cast<double>(state) / 127773.0));
    state = 16807 * (state - t * 127773) - 2836 * t;
    if (state < 0) state += 2147483647;
  };
  std::array<long long, 32> table{};
  for (int j = 39; j >= 0; --j) {
    step();
    if (j < 32) table[static_cast<std::size_t>(j)] = state;
  }
  long long last = table[0];
  Vec out(count);
  for (double& u : out) {
    step();
    const auto j = static_cast<std::size_t>(std::floor(static_cast<double>(last) / 67108865.0));
    last = table[j];
    table[j] = state;
    u = static_cast<double>(last) / 2.147483647e9;
    if (u == 0.0) u = 1e-99;
  }
  return out;
}

// `count` Gaussians: radii from the first `count` uniforms, angles from the next `count`.
Vec gaussians(std::size_t count, long long seed) {
  const Vec u = uniforms(2 * count, seed);
  Vec g(count);
  for (std::size_t i = 0; i < count; ++i) {
    g[i] = std::sqrt(-2 * std::log(u[i])) * std::cos(2 * kPi * u[count + i]);
    if (g[i] == 0.0) g[i] = 1e-99;
  }
  return g;
}

// An orthogonal n x n matrix, row-major: the Gaussians fill it column by column, then the
// columns are orthonormalised in order by modified Gram-Schmidt (each projection removed
// from the column as updated so far; the norm divided out, not multiplied by its inverse).
Vec rotation(long long seed, int n) {
  const auto size = static_cast<std::size_t>(n);
  const Vec g = gaussians(size * size, seed);
  Vec b(size * size);
  for (std::size_t r = 0; r < size; ++r) {
    for (std::size_t c = 0; c < size; ++c) b[r * size + c] = g[c * size + r];
  }
  for (std::size_t i = 0; i < size; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      double p = 0;
      for (std::size_t r = 0; r < size; ++r) p += b[r * size + i] * b[r * size + j];
      for (std::size_t r = 0; r < size; ++r) b[r * size + i] -= p * b[r * size + j];
    }
    double p = 0;
    for (std::size_t r = 0; r < size; ++r) p += b[r * size + i] * b[r * size + i];
    for (std::size_t r = 0; r < size; ++r) b[r * size + i] /= std::sqrt(p);
  }
  return b;
}

// The usual optimum: 8 floor(10^4 u) / 10^4 - 4, an exact 0 moved to -10^-5.
Vec standard_xopt(long long seed, int n) {
  Vec x = uniforms(static_cast<std::size_t>(n), seed);
  for (double& v : x) {
    v = 8 * std::floor(1e4 * v) / 1e4 - 4;
    if (v == 0.0) v = -1e-5;
  }
  return x;
}

// The value offset of instance k of a function whose seeds come from `base` (f4 uses 3,
// f18 17).
double draw_fopt(int base, long long k) {
  const long long r = base + 10000 * k;
  const double g1 = gaussians(1, r)[0];
  const double g2 = gaussians(1, r + 1)[0];
  const double v = std::floor(100.0 * 100.0 * g1 / g2 + 0.5) / 100.0;
  const double low = -1000.0 > v ? -1000.0 : v;
  return 1000.0 < low ? 1000.0 : low;
}

// ---------------------------------------------------------------------------------------
// Transformations and cores.

// e_i = i / (n - 1).
double exponent(int i, int n) { return static_cast<double>(i) / (static_cast<double>(n) - 1.0); }

// T_osz of one value.
double oscillate(double v) {
  if (v > 0) {
    const double t = std::log(v) / 0.1;
    return std::pow(std::exp(t + 0.49 * (std::sin(t) + std::sin(0.79 * t))), 0.1);
  }
  if (v < 0) {
    const double t = std::log(-v) / 0.1;
    return -std::pow(std::exp(t + 0.49 * (std::sin(0.55 * t) + std::sin(0.31 * t))), 0.1);
  }
  return v;
}

// T_asy^beta in place, with d.c2[i] = (beta i) / (n - 1) precomputed.
void asymmetric(const Vec& factor, double* v, int n) {
  for (int i = 0; i < n; ++i) {
    if (v[i] > 0)
      v[i] = std::pow(v[i], 1.0 + factor[static_cast<std::size_t>(i)] * std::sqrt(v[i]));
  }
}

// out_i = start + sum_j v_j m_ij.
void multiply(const Vec& m, const double* v, double* out, int n, double start = 0.0) {
  for (int i = 0; i < n; ++i) {
    const double* row = m.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(n);
    double sum = start;
    for (int j = 0; j < n; ++j) sum += v[j] * row[j];
    out[i] = sum;
  }
}

// w[0, n) = m (x - x_opt), through w[n, 2n), which is left holding x - x_opt.
void rotate_shifted(const BbobData& d, const Vec& m, const double* x, double* w) {
  const int n = d.n;
  double* y = w + n;
  for (int i = 0; i < n; ++i) y[i] = x[i] - d.xopt[static_cast<std::size_t>(i)];
  multiply(m, y, w, n);
}

// COCO's check between two stages: +inf where a v_i is infinite, else NaN where a v_i is NaN,
// else nothing (the evaluation goes on).
std::optional<double> cut(const double* v, int n) {
  bool finite = true;
  for (int i = 0; i < n; ++i) finite &= std::isfinite(v[i]);
  if (finite) return std::nullopt;
  for (int i = 0; i < n; ++i) {
    if (std::isinf(v[i])) return std::numeric_limits<double>::infinity();
  }
  return std::numeric_limits<double>::quiet_NaN();
}

// sum max(0, |x_i| - 5)^2.
double penalty(const double* x, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const double t = std::fabs(x[i]) - 5.0;
    if (t > 0) sum += t * t;
  }
  return sum;
}

double rastrigin_core(const double* z, int n) {
  double cosines = 0;
  double squares = 0;
  for (int i = 0; i < n; ++i) {
    cosines += std::cos(kTwoPi * z[i]);
    squares += z[i] * z[i];
  }
  if (std::isinf(squares)) return squares;
  return 10.0 * (static_cast<double>(n) - cosines) + squares;
}

// sum c_i z_i^2 from z_0^2 (c_0 = 1).
double ellipsoid_core(const Vec& c, const double* z, int n) {
  double sum = z[0] * z[0];
  for (int i = 1; i < n; ++i) sum += c[static_cast<std::size_t>(i)] * z[i] * z[i];
  return sum;
}

double rosenbrock_core(const double* z, int n) {
  double quartic = 0;
  double square = 0;
  for (int i = 0; i + 1 < n; ++i) {
    const double a = z[i] * z[i] - z[i + 1];
    quartic += a * a;
    const double b = z[i] - 1.0;
    square += b * b;
  }
  return 100.0 * quartic + square;
}

// The final stages, each the last step of one function's single and batch evaluation alike,
// inlined into both as if written there.

// f6: sum (100 z_i)^2 where z_i has x_opt_i's sign, z_i^2 elsewhere, through T_osz.
[[gnu::always_inline]] inline double attractive_sector_core(const BbobData& d, const double* w) {
  double sum = 0;
  for (int i = 0; i < d.n; ++i) {
    if (d.xopt[static_cast<std::size_t>(i)] * w[i] > 0.0) {
      sum += 100.0 * 100.0 * w[i] * w[i];
    } else {
      sum += w[i] * w[i];
    }
  }
  return std::pow(oscillate(sum), 0.9);
}

// f7's rounding of the rotated point: to integers beyond 0.5, to tenths within.
[[gnu::always_inline]] inline void step_round(double* w, int n) {
  for (int i = 0; i < n; ++i) {
    w[i] = std::fabs(w[i]) > 0.5 ? std::floor(w[i] + 0.5) : std::floor(10.0 * w[i] + 0.5) / 10.0;
  }
}

// f7 from the rounded, rotated point y and the first rotated coordinate before rounding.
[[gnu::always_inline]] inline double step_ellipsoid_core(const BbobData& d, const double* y,
                                                         double first) {
  double sum = 0;
  for (int i = 0; i < d.n; ++i) sum += d.c[static_cast<std::size_t>(i)] * y[i] * y[i];
  const double a = std::fabs(first) * 1.0e-4;
  return 0.1 * (a >= sum ? a : sum);
}

[[gnu::always_inline]] inline double discus_core(const double* w, int n) {
  double sum = 1.0e6 * w[0] * w[0];
  for (int i = 1; i < n; ++i) sum += w[i] * w[i];
  return sum;
}

[[gnu::always_inline]] inline double bent_cigar_core(const double* y, int n) {
  double sum = y[0] * y[0];
  for (int i = 1; i < n; ++i) sum += 1.0e6 * y[i] * y[i];
  return sum;
}

[[gnu::always_inline]] inline double sharp_ridge_core(const double* w, int n) {
  double sum = 0;
  for (int i = 1; i < n; ++i) sum += w[i] * w[i];
  double v = 100.0 * std::sqrt(sum / 1.0);
  v += w[0] * w[0] / 1.0;
  return v;
}

[[gnu::always_inline]] inline double different_powers_core(const Vec& c, const double* w, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += std::pow(std::fabs(w[i]), c[static_cast<std::size_t>(i)]);
  return std::sqrt(sum);
}

// Weierstrass: d.c holds a_j = 0.5^j, d.c2 b_j = 3^j (12 terms), d.s the value at z = 0.
[[gnu::always_inline]] inline double weierstrass_core(const BbobData& d, const double* y) {
  const int n = d.n;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < 12; ++j) sum += std::cos(2 * kPi * (y[i] + 0.5) * d.c2[j]) * d.c[j];
  }
  return 10.0 * std::pow(sum / static_cast<double>(n) - d.s, 3.0);
}

// An infinite pair whose sine is not a number ends the sum with the pair's value, as COCO's does.
double schaffers_core(const double* y, int n) {
  double sum = 0;
  double core = 0;
  bool infinite = false;
  for (int i = 0; i + 1 < n; ++i) {
    const double t = y[i] * y[i] + y[i + 1] * y[i + 1];
    if (std::isinf(t) && std::isnan(std::sin(50.0 * std::pow(t, 0.1)))) {
      core = t;
      infinite = true;
      break;
    }
    sum += std::pow(t, 0.25) * (1.0 + std::pow(std::sin(50.0 * std::pow(t, 0.1)), 2.0));
  }
  if (!infinite) core = std::pow(sum / (static_cast<double>(n) - 1.0), 2.0);
  return core;
}

// Shifts w by 0.5 in place, then the Griewank of the Rosenbrock terms.
[[gnu::always_inline]] inline double griewank_rosenbrock_core(double* w, int n) {
  for (int i = 0; i < n; ++i) w[i] = w[i] - -0.5;
  double sum = 0;
  for (int i = 0; i + 1 < n; ++i) {
    const double a = w[i] * w[i] - w[i + 1];
    const double b = 1.0 - w[i];
    const double t = 100.0 * a * a + b * b;
    sum += t / 4000. - std::cos(t);
  }
  return 10.0 + 10.0 * sum / static_cast<double>(n - 1);
}

// f21/f22 from the best peak's value and the penalty.
[[gnu::always_inline]] inline double gallagher_value(const BbobData& d, double best, double p) {
  const double t = oscillate(10.0 - best);
  return (t * t + p) + d.fopt;
}

// f23's factor of coordinate i (0-based) from its sum of 32 terms.
[[gnu::always_inline]] inline double katsuura_factor(const BbobData& d, int i, double terms) {
  const double sum = 1.0 + (static_cast<double>(i) + 1) * terms;
  return std::pow(sum, d.s);
}

// f23 from the product of the factors and the penalty.
[[gnu::always_inline]] inline double katsuura_value(const BbobData& d, double product, double p) {
  const double nd = static_cast<double>(d.n);
  const double core = 10. / nd / nd * (-1. + product);
  return (core + d.fopt) + 1.0 * p;
}

// f24's funnels: one about mu0, the other about mu1, d.s their breadths' ratio.
constexpr double kLunacekMu0 = 2.5;
constexpr double kLunacekD = 1.;

[[gnu::always_inline]] inline double lunacek_mu1(const BbobData& d) {
  return -std::sqrt((kLunacekMu0 * kLunacekMu0 - kLunacekD) / d.s);
}

// f24's x_hat_i, 2 x_i with x_opt_i's sign.
[[gnu::always_inline]] inline double lunacek_hat(const BbobData& d, const double* x,
                                                 std::size_t i) {
  return d.xopt[i] < 0. ? 2. * x[i] * -1. : 2. * x[i];
}

// f24 from the sums of its two funnels, its cosines and the penalty.
[[gnu::always_inline]] inline double lunacek_value(const BbobData& d, double near, double far,
                                                   double cosines, double p) {
  const double nd = static_cast<double>(d.n);
  const double other = kLunacekD * nd + d.s * far;
  const double core = (near <= other ? near : other) + 10. * (nd - cosines) + 1e4 * p;
  return core + d.fopt;
}

// ---------------------------------------------------------------------------------------
// The functions. `w` holds 2n scratch reals. A function templated on kChecked is its straight
// form for false and, for true, stops at the first stage COCO's check stops at (see cut()).

double f_sphere(const BbobData& d, const double* x, double*) {
  double sum = 0;
  for (int i = 0; i < d.n; ++i) {
    const double z = x[i] - d.xopt[static_cast<std::size_t>(i)];
    sum += z * z;
  }
  return sum + d.fopt;
}

double f_ellipsoid(const BbobData& d, const double* x, double* w) {
  for (int i = 0; i < d.n; ++i) w[i] = oscillate(x[i] - d.xopt[static_cast<std::size_t>(i)]);
  return ellipsoid_core(d.c, w, d.n) + d.fopt;
}

template <bool kChecked>
double f_rastrigin(const BbobData& d, const double* x, double* w) {
  const int n = d.n;
  for (int i = 0; i < n; ++i) w[i] = oscillate(x[i] - d.xopt[static_cast<std::size_t>(i)]);
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  asymmetric(d.c2, w, n);
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  for (int i = 0; i < n; ++i) w[i] = d.c[static_cast<std::size_t>(i)] * w[i];
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  return rastrigin_core(w, n) + d.fopt;
}

template <bool kChecked>
double f_bueche_rastrigin(const BbobData& d, const double* x, double* w) {
  const int n = d.n;
  for (int i = 0; i < n; ++i) w[i] = oscillate(x[i] - d.xopt[static_cast<std::size_t>(i)]);
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    w[i] = (w[i] > 0 && i % 2 == 0 ? d.c2[k] : d.c[k]) * w[i];
  }
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  double cosines = 0;
  double squares = 0;
  for (int i = 0; i < n; ++i) {
    cosines += std::cos(2 * kPi * w[i]);
    squares += w[i] * w[i];
  }
  const double core = 10.0 * (static_cast<double>(n) - cosines) + squares + 0;
  return (core + d.fopt) + 100.0 * penalty(x, n);
}

double f_linear_slope(const BbobData& d, const double* x, double*) {
  double sum = 0;
  for (int i = 0; i < d.n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double best = d.optimum[k];
    const double s = best > 0.0 ? d.c[k] : -d.c[k];
    sum += x[i] * best < 25.0 ? 5.0 * std::fabs(s) - s * x[i] : 5.0 * std::fabs(s) - s * best;
  }
  return sum + d.fopt;
}

template <bool kChecked>
double f_attractive_sector(const BbobData& d, const double* x, double* w) {
  const int n = d.n;
  rotate_shifted(d, d.m, x, w);
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  return attractive_sector_core(d, w) + d.fopt;
}

double f_step_ellipsoid(const BbobData& d, const double* x, double* w) {
  const int n = d.n;
  const double p = penalty(x, n) * 1.0;
  double* y = w + n;
  rotate_shifted(d, d.m, x, w);  // d.m = diag(sqrt(10^e_i)) B
  const double first = w[0];
  step_round(w, n);
  multiply(d.ra, w, y, n);
  return step_ellipsoid_core(d, y, first) + p + d.fopt;
}

double f_rosenbrock(const BbobData& d, const double* x, double* w) {
  for (int i = 0; i < d.n; ++i) w[i] = d.s * (x[i] - d.xopt[static_cast<std::size_t>(i)]) - -1.0;
  return rosenbrock_core(w, d.n) + d.fopt;
}

template <bool kChecked>
double f_rosenbrock_rotated(const BbobData& d, const double* x, double* w) {
  const int n = d.n;
  multiply(d.m, x, w, n, 0.5);  // d.m = s B
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  return rosenbrock_core(w, d.n) + d.fopt;
}

template <bool kChecked>
double f_ellipsoid_rotated(const BbobData& d, const double* x, double* w) {
  const int n = d.n;
  rotate_shifted(d, d.ra, x, w);
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  for (int i = 0; i < n; ++i) w[i] = oscillate(w[i]);
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  return ellipsoid_core(d.c, w, n) + d.fopt;
}

template <bool kChecked>
double f_discus(const BbobData& d, const double* x, double* w) {
  const int n = d.n;
  rotate_shifted(d, d.ra, x, w);
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  for (int i = 0; i < n; ++i) w[i] = oscillate(w[i]);
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  return discus_core(w, n) + d.fopt;
}

template <bool kChecked>
double f_bent_cigar(const BbobData& d, const double* x, double* w) {
  const int n = d.n;
  double* y = w + n;
  rotate_shifted(d, d.ra, x, w);
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  asymmetric(d.c2, w, n);
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  multiply(d.ra, w, y, n);
  if constexpr (kChecked) {
    if (const auto stop = cut(y, n)) return *stop;
  }
  return bent_cigar_core(y, n) + d.fopt;
}

template <bool kChecked>
double f_sharp_ridge(const BbobData& d, const double* x, double* w) {
  const int n = d.n;
  rotate_shifted(d, d.m, x, w);
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  return sharp_ridge_core(w, n) + d.fopt;
}

template <bool kChecked>
double f_different_powers(const BbobData& d, const double* x, double* w) {
  const int n = d.n;
  rotate_shifted(d, d.ra, x, w);
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  return different_powers_core(d.c, w, n) + d.fopt;
}

template <bool kChecked>
double f_rastrigin_rotated(const BbobData& d, const double* x, double* w) {
  const int n = d.n;
  double* y = w + n;
  rotate_shifted(d, d.ra, x, w);
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  for (int i = 0; i < n; ++i) w[i] = oscillate(w[i]);
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  asymmetric(d.c2, w, n);
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  multiply(d.m, w, y, n);
  if constexpr (kChecked) {
    if (const auto stop = cut(y, n)) return *stop;
  }
  return rastrigin_core(y, n) + d.fopt;
}

template <bool kChecked>
double f_weierstrass(const BbobData& d, const double* x, double* w) {
  const int n = d.n;
  double* y = w + n;
  rotate_shifted(d, d.ra, x, w);
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  for (int i = 0; i < n; ++i) w[i] = oscillate(w[i]);
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  multiply(d.m, w, y, n);
  if constexpr (kChecked) {
    if (const auto stop = cut(y, n)) return *stop;
  }
  return (weierstrass_core(d, y) + d.fopt) + 10.0 / static_cast<double>(n) * penalty(x, n);
}

template <bool kChecked>
double f_schaffers(const BbobData& d, const double* x, double* w) {
  const int n = d.n;
  double* y = w + n;
  rotate_shifted(d, d.ra, x, w);
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  asymmetric(d.c2, w, n);
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  multiply(d.m, w, y, n);  // d.m = diag(sqrt(cond)^e_i) B
  if constexpr (kChecked) {
    if (const auto stop = cut(y, n)) return *stop;
  }
  return (schaffers_core(y, n) + d.fopt) + 10.0 * penalty(x, n);
}

template <bool kChecked>
double f_griewank_rosenbrock(const BbobData& d, const double* x, double* w) {
  const int n = d.n;
  multiply(d.m, x, w, n);  // d.m = s B
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  return griewank_rosenbrock_core(w, n) + d.fopt;
}

// Schwefel: d.xopt holds +-4.2096874637 / 2, d.c the conditioning pow(10, 0.5 e_i), d.c2
// 2 |x_opt_i|. One pass: each coordinate's z_i needs only x_hat_{i-1} besides its own, and
// the penalty and the sum each still add in ascending i.
double f_schwefel(const BbobData& d, const double* x, double*) {
  const int n = d.n;
  const double* xopt = d.xopt.data();
  const double* condition = d.c.data();
  const double* twice = d.c2.data();
  double previous = 0;  // x_hat_{i-1}
  double p = 0;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const double hat = 2 * (xopt[i] < 0 ? -x[i] : x[i]);
    // 2 |x_opt_{i-1}| is twice[i - 1] exactly.
    double z = i == 0 ? hat : hat + 0.25 * (previous - twice[i - 1]);
    previous = hat;
    z = 100 * (condition[i] * (z - twice[i]) - -twice[i]);
    const double t = std::fabs(z) - 500.0;
    if (t > 0.0) p += t * t;
    sum += z * std::sin(std::sqrt(std::fabs(z)));
  }
  return 0.01 * (p + 418.9828872724339 - sum / static_cast<double>(n)) + d.fopt;
}

// Schwefel as COCO evaluates it, stage by stage with its checks: x_hat = +-x, times 2, z_hat
// (each z_i plus a quarter of the step before it), shifted by 2 |x_opt_i|, conditioned,
// shifted back, times 100, and the core.
double f_schwefel_checked(const BbobData& d, const double* x, double* w) {
  const int n = d.n;
  const auto size = static_cast<std::size_t>(n);
  const double* xopt = d.xopt.data();
  const double* condition = d.c.data();
  const double* twice = d.c2.data();
  double* hat = w;
  double* z = w + n;
  const auto stage = [&](const double* v) { return cut(v, n); };
  for (std::size_t i = 0; i < size; ++i) hat[i] = 2 * (xopt[i] < 0 ? -x[i] : x[i]);
  if (const auto stop = stage(hat)) return *stop;
  z[0] = hat[0];
  for (std::size_t i = 1; i < size; ++i) z[i] = hat[i] + 0.25 * (hat[i - 1] - twice[i - 1]);
  if (const auto stop = stage(z)) return *stop;
  for (std::size_t i = 0; i < size; ++i) z[i] = z[i] - twice[i];
  if (const auto stop = stage(z)) return *stop;
  for (std::size_t i = 0; i < size; ++i) z[i] = condition[i] * z[i];
  if (const auto stop = stage(z)) return *stop;
  for (std::size_t i = 0; i < size; ++i) z[i] = z[i] - -twice[i];
  if (const auto stop = stage(z)) return *stop;
  for (std::size_t i = 0; i < size; ++i) z[i] = 100 * z[i];
  if (const auto stop = stage(z)) return *stop;
  double p = 0;
  double sum = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const double t = std::fabs(z[i]) - 500.0;
    if (t > 0.0) p += t * t;
  }
  for (std::size_t i = 0; i < size; ++i) sum += z[i] * std::sin(std::sqrt(std::fabs(z[i])));
  return 0.01 * (p + 418.9828872724339 - sum / static_cast<double>(n)) + d.fopt;
}

double f_gallagher(const BbobData& d, const double* x, double* w) {
  const int n = d.n;
  const auto size = static_cast<std::size_t>(n);
  const double p = penalty(x, n) * 1.0;
  multiply(d.rb, x, w, n);
  const double factor = -0.5 / static_cast<double>(n);
  double best = 0.0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(d.peaks); ++i) {
    const double* scale = d.peak_scale.data() + i * size;
    const double* centre = d.peak_centre.data() + i * size;
    double sum = 0.0;
    for (std::size_t j = 0; j < size; ++j) {
      const double t = w[j] - centre[j];
      sum += scale[j] * t * t;
    }
    const double q = d.peak_height[i] * std::exp(factor * sum);
    best = best >= q ? best : q;
  }
  return gallagher_value(d, best, p);
}

template <bool kChecked>
double f_katsuura(const BbobData& d, const double* x, double* w) {
  const int n = d.n;
  rotate_shifted(d, d.m, x, w);
  if constexpr (kChecked) {
    if (const auto stop = cut(w, n)) return *stop;
  }
  double product = 1.0;
  for (int i = 0; i < n; ++i) {
    double sum = 0;
    for (std::size_t j = 0; j < 32; ++j) {
      const double two = d.c[j];  // 2^(j+1)
      sum += std::fabs(two * w[i] - std::floor(two * w[i] + 0.5)) / two;
    }
    product *= katsuura_factor(d, i, sum);
  }
  return katsuura_value(d, product, penalty(x, n));
}

// Lunacek: d.m = diag(10^e_i) B, applied to x_hat - mu0, then A.
double f_lunacek(const BbobData& d, const double* x, double* w) {
  const int n = d.n;
  const auto size = static_cast<std::size_t>(n);
  constexpr double mu0 = kLunacekMu0;
  const double mu1 = lunacek_mu1(d);
  const double p = penalty(x, n);
  const auto hat_of = [&](std::size_t i) { return lunacek_hat(d, x, i); };
  // x_hat - mu0 once per coordinate, not once per entry of the product.
  double* shifted = w;
  double* t = w + n;
  for (std::size_t i = 0; i < size; ++i) shifted[i] = hat_of(i) - mu0;
  for (std::size_t i = 0; i < size; ++i) {
    const double* row = d.m.data() + i * size;
    double sum = 0.0;
    for (std::size_t j = 0; j < size; ++j) sum += row[j] * shifted[j];
    t[i] = sum;
  }
  double near = 0.;
  double far = 0.;
  double cosines = 0.;
  for (std::size_t i = 0; i < size; ++i) {
    const double* row = d.ra.data() + i * size;
    double z = 0;
    for (std::size_t j = 0; j < size; ++j) z += row[j] * t[j];
    near += shifted[i] * shifted[i];
    const double hat = hat_of(i);
    far += (hat - mu1) * (hat - mu1);
    cosines += std::cos(2 * kPi * z);
  }
  return lunacek_value(d, near, far, cosines, p);
}

// ---------------------------------------------------------------------------------------
// Many points at once. A matrix-vector product of one point is a chain of dependent additions
// per row; over kLanes points the rows' entries are read once for all of them and each lane
// is a chain of its own, kLanes additions side by side (a vector instruction takes two or
// four). Every lane adds its point's products in the order `multiply` does, from the same
// start, so each point's values are its own to the bit; the stages around the products are
// the single evaluation's, point by point. Each form below is its function's straight form
// (kChecked false): BbobProblem::evaluate_batch hands a point whose value is not finite, or
// whose coordinates are not, back to the single evaluation, which checks it as COCO does.

constexpr std::size_t kLanes = 16;

// The scratch of one chunk of m <= kLanes points of n coordinates: a, b and e hold m points
// one after another (n reals each), t and u n x kLanes reals, coordinate j of lane p at
// j * kLanes + p.
struct Chunk {
  int n;
  std::size_t m;
  double* a;
  double* b;
  double* e;
  double* t;
  double* u;
};

// Four lanes as one value: each operation on it is the scalar one on each lane, rounded alike
// (one instruction with AVX2, two with SSE2; nothing is fused).
using Four = double __attribute__((vector_size(32)));

// u[i][p] = start + sum_j t[j][p] m_ij, j ascending, for every lane p: the 16 lanes' sums
// stay in registers through a row.
[[gnu::always_inline]] inline void lane_product(const double* mat, const double* t, double* u,
                                                std::size_t n, double start) {
  static_assert(kLanes == 16);
  for (std::size_t i = 0; i < n; ++i) {
    const double* row = mat + i * n;
    Four s0 = {start, start, start, start};
    Four s1 = s0;
    Four s2 = s0;
    Four s3 = s0;
    for (std::size_t j = 0; j < n; ++j) {
      const double entry = row[j];
      const Four e = {entry, entry, entry, entry};
      Four v0, v1, v2, v3;
      const double* v = t + j * kLanes;
      std::memcpy(&v0, v, sizeof v0);
      std::memcpy(&v1, v + 4, sizeof v1);
      std::memcpy(&v2, v + 8, sizeof v2);
      std::memcpy(&v3, v + 12, sizeof v3);
      s0 += v0 * e;
      s1 += v1 * e;
      s2 += v2 * e;
      s3 += v3 * e;
    }
    double* out = u + i * kLanes;
    std::memcpy(out, &s0, sizeof s0);
    std::memcpy(out + 4, &s1, sizeof s1);
    std::memcpy(out + 8, &s2, sizeof s2);
    std::memcpy(out + 12, &s3, sizeof s3);
  }
}

void lane_product_plain(const double* mat, const double* t, double* u, std::size_t n,
                        double start) {
  lane_product(mat, t, u, n, start);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same products four lanes an instruction: a vector product or sum rounds each element
// as the scalar one does, and nothing is fused, so the values are the same to the bit.
[[gnu::target("avx2")]] void lane_product_wide(const double* mat, const double* t, double* u,
                                               std::size_t n, double start) {
  lane_product(mat, t, u, n, start);
}
#endif

void lane_products(const double* mat, const double* t, double* u, std::size_t n, double start) {
#if defined(__x86_64__) && defined(__GNUC__)
  // A fact of the processor, looked up once: not state.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return lane_product_wide(mat, t, u, n, start);
#endif
  lane_product_plain(mat, t, u, n, start);
}

// out_p = start + m in_p for each point p of the chunk, as multiply(m, in_p, out_p, n, start)
// computes it. `in` and `out` hold the chunk's points one after another; lanes past c.m
// compute zeros and are dropped.
void multiply_points(const Vec& mat, const double* in, double* out, const Chunk& c,
                     double start = 0.0) {
  const auto n = static_cast<std::size_t>(c.n);
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t p = 0; p < kLanes; ++p) c.t[j * kLanes + p] = p < c.m ? in[p * n + j] : 0.0;
  }
  lane_products(mat.data(), c.t, c.u, n, start);
  for (std::size_t p = 0; p < c.m; ++p) {
    for (std::size_t i = 0; i < n; ++i) out[p * n + i] = c.u[i * kLanes + p];
  }
}

// c.a holds x_p - x_opt for each point, as rotate_shifted's y.
void shift_points(const BbobData& d, const double* x, const Chunk& c) {
  const auto n = static_cast<std::size_t>(c.n);
  for (std::size_t p = 0; p < c.m; ++p) {
    for (std::size_t i = 0; i < n; ++i) c.a[p * n + i] = x[p * n + i] - d.xopt[i];
  }
}

// c.b holds m (x_p - x_opt) for each point: rotate_shifted's w.
void rotate_points(const BbobData& d, const Vec& m, const double* x, const Chunk& c) {
  shift_points(d, x, c);
  multiply_points(m, c.a, c.b, c);
}

// Point p's n reals in a buffer of the chunk.
inline double* point(double* buffer, const Chunk& c, std::size_t p) {
  return buffer + p * static_cast<std::size_t>(c.n);
}
inline const double* point(const double* buffer, const Chunk& c, std::size_t p) {
  return buffer + p * static_cast<std::size_t>(c.n);
}

void b_attractive_sector(const BbobData& d, const double* x, const Chunk& c, double* values) {
  rotate_points(d, d.m, x, c);
  for (std::size_t p = 0; p < c.m; ++p) {
    values[p] = attractive_sector_core(d, point(c.b, c, p)) + d.fopt;
  }
}

void b_step_ellipsoid(const BbobData& d, const double* x, const Chunk& c, double* values) {
  const int n = d.n;
  rotate_points(d, d.m, x, c);
  for (std::size_t p = 0; p < c.m; ++p) {
    double* w = point(c.b, c, p);
    values[p] = w[0];  // `first`, until the value replaces it
    step_round(w, n);
  }
  multiply_points(d.ra, c.b, c.e, c);
  for (std::size_t p = 0; p < c.m; ++p) {
    const double pen = penalty(point(x, c, p), n) * 1.0;
    values[p] = step_ellipsoid_core(d, point(c.e, c, p), values[p]) + pen + d.fopt;
  }
}

void b_rosenbrock_rotated(const BbobData& d, const double* x, const Chunk& c, double* values) {
  multiply_points(d.m, x, c.b, c, 0.5);
  for (std::size_t p = 0; p < c.m; ++p) values[p] = rosenbrock_core(point(c.b, c, p), d.n) + d.fopt;
}

void b_ellipsoid_rotated(const BbobData& d, const double* x, const Chunk& c, double* values) {
  const int n = d.n;
  rotate_points(d, d.ra, x, c);
  for (std::size_t p = 0; p < c.m; ++p) {
    double* w = point(c.b, c, p);
    for (int i = 0; i < n; ++i) w[i] = oscillate(w[i]);
    values[p] = ellipsoid_core(d.c, w, n) + d.fopt;
  }
}

void b_discus(const BbobData& d, const double* x, const Chunk& c, double* values) {
  const int n = d.n;
  rotate_points(d, d.ra, x, c);
  for (std::size_t p = 0; p < c.m; ++p) {
    double* w = point(c.b, c, p);
    for (int i = 0; i < n; ++i) w[i] = oscillate(w[i]);
    values[p] = discus_core(w, n) + d.fopt;
  }
}

void b_bent_cigar(const BbobData& d, const double* x, const Chunk& c, double* values) {
  const int n = d.n;
  rotate_points(d, d.ra, x, c);
  for (std::size_t p = 0; p < c.m; ++p) asymmetric(d.c2, point(c.b, c, p), n);
  multiply_points(d.ra, c.b, c.e, c);
  for (std::size_t p = 0; p < c.m; ++p) values[p] = bent_cigar_core(point(c.e, c, p), n) + d.fopt;
}

void b_sharp_ridge(const BbobData& d, const double* x, const Chunk& c, double* values) {
  const int n = d.n;
  rotate_points(d, d.m, x, c);
  for (std::size_t p = 0; p < c.m; ++p) values[p] = sharp_ridge_core(point(c.b, c, p), n) + d.fopt;
}

void b_different_powers(const BbobData& d, const double* x, const Chunk& c, double* values) {
  const int n = d.n;
  rotate_points(d, d.ra, x, c);
  for (std::size_t p = 0; p < c.m; ++p) {
    values[p] = different_powers_core(d.c, point(c.b, c, p), n) + d.fopt;
  }
}

void b_rastrigin_rotated(const BbobData& d, const double* x, const Chunk& c, double* values) {
  const int n = d.n;
  rotate_points(d, d.ra, x, c);
  for (std::size_t p = 0; p < c.m; ++p) {
    double* w = point(c.b, c, p);
    for (int i = 0; i < n; ++i) w[i] = oscillate(w[i]);
    asymmetric(d.c2, w, n);
  }
  multiply_points(d.m, c.b, c.e, c);
  for (std::size_t p = 0; p < c.m; ++p) values[p] = rastrigin_core(point(c.e, c, p), n) + d.fopt;
}

void b_weierstrass(const BbobData& d, const double* x, const Chunk& c, double* values) {
  const int n = d.n;
  rotate_points(d, d.ra, x, c);
  for (std::size_t p = 0; p < c.m; ++p) {
    double* w = point(c.b, c, p);
    for (int i = 0; i < n; ++i) w[i] = oscillate(w[i]);
  }
  multiply_points(d.m, c.b, c.e, c);
  for (std::size_t p = 0; p < c.m; ++p) {
    const double core = weierstrass_core(d, point(c.e, c, p));
    values[p] = (core + d.fopt) + 10.0 / static_cast<double>(n) * penalty(point(x, c, p), n);
  }
}

void b_schaffers(const BbobData& d, const double* x, const Chunk& c, double* values) {
  const int n = d.n;
  rotate_points(d, d.ra, x, c);
  for (std::size_t p = 0; p < c.m; ++p) asymmetric(d.c2, point(c.b, c, p), n);
  multiply_points(d.m, c.b, c.e, c);
  for (std::size_t p = 0; p < c.m; ++p) {
    const double core = schaffers_core(point(c.e, c, p), n);
    values[p] = (core + d.fopt) + 10.0 * penalty(point(x, c, p), n);
  }
}

void b_griewank_rosenbrock(const BbobData& d, const double* x, const Chunk& c, double* values) {
  const int n = d.n;
  multiply_points(d.m, x, c.b, c);
  for (std::size_t p = 0; p < c.m; ++p) {
    values[p] = griewank_rosenbrock_core(point(c.b, c, p), n) + d.fopt;
  }
}

// One of Gallagher's peaks for every lane: sums[p] = sum_j C_j (w_p,j - y_j)^2, j ascending,
// as f_gallagher adds it for one point; w holds the rotated points lane by lane (coordinate j
// of lane p at j * kLanes + p), scale and centre the peak's C and y.
[[gnu::always_inline]] inline void peak_lanes(const double* w, const double* scale,
                                              const double* centre, std::size_t n,
                                              double* sums) {
  double acc[kLanes] = {};
  for (std::size_t j = 0; j < n; ++j) {
    const double* v = w + j * kLanes;
    for (std::size_t p = 0; p < kLanes; ++p) {
      const double t = v[p] - centre[j];
      acc[p] += scale[j] * t * t;
    }
  }
  for (std::size_t p = 0; p < kLanes; ++p) sums[p] = acc[p];
}

void peak_lanes_plain(const double* w, const double* scale, const double* centre,
                      std::size_t n, double* sums) {
  peak_lanes(w, scale, centre, n, sums);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Four lanes an instruction: the same values (see lane_product_wide).
[[gnu::target("avx2")]] void peak_lanes_wide(const double* w, const double* scale,
                                             const double* centre, std::size_t n,
                                             double* sums) {
  peak_lanes(w, scale, centre, n, sums);
}
#endif

void peak_sums(const double* w, const double* scale, const double* centre, std::size_t n,
               double* sums) {
#if defined(__x86_64__) && defined(__GNUC__)
  // A fact of the processor, looked up once: not state.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return peak_lanes_wide(w, scale, centre, n, sums);
#endif
  peak_lanes_plain(w, scale, centre, n, sums);
}

void b_gallagher(const BbobData& d, const double* x, const Chunk& c, double* values) {
  const int n = d.n;
  const auto size = static_cast<std::size_t>(n);
  multiply_points(d.rb, x, c.b, c);  // c.u still holds the rotated points lane by lane
  const double factor = -0.5 / static_cast<double>(n);
  double best[kLanes];
  for (double& v : best) v = 0.0;
  double sums[kLanes];
  for (std::size_t i = 0; i < static_cast<std::size_t>(d.peaks); ++i) {
    peak_sums(c.u, d.peak_scale.data() + i * size, d.peak_centre.data() + i * size, size, sums);
    for (std::size_t p = 0; p < c.m; ++p) {
      const double q = d.peak_height[i] * std::exp(factor * sums[p]);
      best[p] = best[p] >= q ? best[p] : q;
    }
  }
  for (std::size_t p = 0; p < c.m; ++p) {
    values[p] = gallagher_value(d, best[p], penalty(point(x, c, p), n) * 1.0);
  }
}

// Katsuura's 32 terms of coordinate i for every lane: sums[p] = sum_j |2^(j+1) w_p -
// floor(2^(j+1) w_p + 0.5)| / 2^(j+1), j ascending, as f_katsuura adds them for one point;
// w holds coordinate i of the 16 lanes, twos the 2^(j+1).
[[gnu::always_inline]] inline void katsuura_lanes(const double* w, const double* twos,
                                                  double* sums) {
  double acc[kLanes] = {};
  for (std::size_t j = 0; j < 32; ++j) {
    const double two = twos[j];
    for (std::size_t p = 0; p < kLanes; ++p) {
      acc[p] += std::fabs(two * w[p] - std::floor(two * w[p] + 0.5)) / two;
    }
  }
  for (std::size_t p = 0; p < kLanes; ++p) sums[p] = acc[p];
}

void katsuura_lanes_plain(const double* w, const double* twos, double* sums) {
  katsuura_lanes(w, twos, sums);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Four lanes an instruction, the floor one instruction too (a rounding that is exact either
// way, as are the products, differences and quotients of each lane): the same values.
[[gnu::target("avx2")]] void katsuura_lanes_wide(const double* w, const double* twos,
                                                 double* sums) {
  katsuura_lanes(w, twos, sums);
}
#endif

void katsuura_sums(const double* w, const double* twos, double* sums) {
#if defined(__x86_64__) && defined(__GNUC__)
  // A fact of the processor, looked up once: not state.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return katsuura_lanes_wide(w, twos, sums);
#endif
  katsuura_lanes_plain(w, twos, sums);
}

void b_katsuura(const BbobData& d, const double* x, const Chunk& c, double* values) {
  const int n = d.n;
  rotate_points(d, d.m, x, c);  // c.u still holds the rotated points lane by lane
  double product[kLanes];
  for (double& v : product) v = 1.0;
  double sums[kLanes];
  for (int i = 0; i < n; ++i) {
    katsuura_sums(c.u + static_cast<std::size_t>(i) * kLanes, d.c.data(), sums);
    for (std::size_t p = 0; p < c.m; ++p) product[p] *= katsuura_factor(d, i, sums[p]);
  }
  for (std::size_t p = 0; p < c.m; ++p) {
    values[p] = katsuura_value(d, product[p], penalty(point(x, c, p), n));
  }
}

void b_lunacek(const BbobData& d, const double* x, const Chunk& c, double* values) {
  const int n = d.n;
  const auto size = static_cast<std::size_t>(n);
  constexpr double mu0 = kLunacekMu0;
  const double mu1 = lunacek_mu1(d);
  for (std::size_t p = 0; p < c.m; ++p) {
    const double* xp = point(x, c, p);
    double* shifted = point(c.a, c, p);
    for (std::size_t i = 0; i < size; ++i) {
      shifted[i] = lunacek_hat(d, xp, i) - mu0;
    }
  }
  multiply_points(d.m, c.a, c.b, c);   // t
  multiply_points(d.ra, c.b, c.e, c);  // z
  for (std::size_t p = 0; p < c.m; ++p) {
    const double* xp = point(x, c, p);
    const double* shifted = point(c.a, c, p);
    const double* z = point(c.e, c, p);
    const double pen = penalty(xp, n);
    double near = 0.;
    double far = 0.;
    double cosines = 0.;
    for (std::size_t i = 0; i < size; ++i) {
      near += shifted[i] * shifted[i];
      const double hat = lunacek_hat(d, xp, i);
      far += (hat - mu1) * (hat - mu1);
      cosines += std::cos(2 * kPi * z[i]);
    }
    values[p] = lunacek_value(d, near, far, cosines, pen);
  }
}

// A batch form as BbobData::batch holds it: the chunk's scratch laid out in `work`.
template <void (*Form)(const BbobData&, const double*, const Chunk&, double*)>
void chunked(const BbobData& d, const double* x, std::size_t m, double* values, double* work) {
  const std::size_t size = kLanes * static_cast<std::size_t>(d.n);
  const Chunk c{d.n, m, work, work + size, work + 2 * size, work + 3 * size, work + 4 * size};
  Form(d, x, c, values);
}

// ---------------------------------------------------------------------------------------
// Building an instance.

// R_A D R_B with D = diag(base^e_k), each entry summed over k from 0.0 as (A_ik d_k) B_kj.
Vec triple(const Vec& a, double base, const Vec& b, int n) {
  const auto size = static_cast<std::size_t>(n);
  Vec d(size);
  for (int k = 0; k < n; ++k) d[static_cast<std::size_t>(k)] = std::pow(base, exponent(k, n));
  Vec m(size * size);
  for (std::size_t i = 0; i < size; ++i) {
    for (std::size_t j = 0; j < size; ++j) {
      double sum = 0.0;
      for (std::size_t k = 0; k < size; ++k) sum += a[i * size + k] * d[k] * b[k * size + j];
      m[i * size + j] = sum;
    }
  }
  return m;
}

// (beta i) / (n - 1), the exponents' factors of T_asy^beta.
Vec asymmetry(double beta, int n) {
  Vec f(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    f[static_cast<std::size_t>(i)] =
        (beta * static_cast<double>(i)) / (static_cast<double>(n) - 1.0);
  }
  return f;
}

// pow(base, e_i) for every i.
Vec powers(double base, int n) {
  Vec f(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) f[static_cast<std::size_t>(i)] = std::pow(base, exponent(i, n));
  return f;
}

// Row i of `b` times factor[i].
Vec scale_rows(const Vec& b, const Vec& factor, int n) {
  Vec m = b;
  const auto size = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < size; ++i) {
    for (std::size_t j = 0; j < size; ++j) m[i * size + j] = b[i * size + j] * factor[i];
  }
  return m;
}

// The indices of `v` in ascending order of value.
std::vector<std::size_t> ascending(const Vec& v) {
  std::vector<std::size_t> order(v.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&v](std::size_t a, std::size_t b) { return v[a] < v[b]; });
  return order;
}

void build_gallagher(BbobData& d, long long r, int peaks) {
  const int n = d.n;
  const auto size = static_cast<std::size_t>(n);
  const auto count = static_cast<std::size_t>(peaks);
  const bool many = peaks == 101;
  const double b = many ? 10. : 9.8;
  const double c = many ? 5. : 4.9;
  d.peaks = peaks;
  d.rb = rotation(r, n);
  const std::vector<std::size_t> order = ascending(uniforms(count - 1, r));
  Vec condition(count);
  d.peak_height.assign(count, 0.0);
  condition[0] = many ? std::sqrt(1000.) : 1000.;
  d.peak_height[0] = 10;
  for (std::size_t i = 1; i < count; ++i) {
    condition[i] =
        std::pow(1000., static_cast<double>(order[i - 1]) / static_cast<double>(count - 2));
    d.peak_height[i] =
        static_cast<double>(i - 1) / static_cast<double>(count - 2) * (9.1 - 1.1) + 1.1;
  }
  d.peak_scale.assign(count * size, 0.0);
  for (std::size_t i = 0; i < count; ++i) {
    const std::vector<std::size_t> ranks =
        ascending(uniforms(size, r + static_cast<long long>(1000 * i)));
    for (std::size_t j = 0; j < size; ++j) {
      d.peak_scale[i * size + j] = std::pow(
          condition[i], static_cast<double>(ranks[j]) / static_cast<double>(size - 1) - 0.5);
    }
  }
  const Vec u = uniforms(size * count, r);
  d.optimum.assign(size, 0.0);
  d.peak_centre.assign(count * size, 0.0);
  for (std::size_t i = 0; i < size; ++i) {
    d.optimum[i] = 0.8 * (b * u[i] - c);
    for (std::size_t j = 0; j < count; ++j) {
      double sum = 0.;
      for (std::size_t k = 0; k < size; ++k) sum += d.rb[i * size + k] * (b * u[j * size + k] - c);
      if (j == 0) sum *= 0.8;
      d.peak_centre[j * size + i] = sum;
    }
  }
  d.xopt = d.optimum;
}

std::shared_ptr<const BbobData> build(int f, int n, long long k) {
  auto d = std::make_shared<BbobData>();
  d->function = f;
  d->n = n;
  d->instance = k;
  const auto size = static_cast<std::size_t>(n);
  const int base = f == 4 ? 3 : f == 18 ? 17 : f;
  const long long r = base + 10000 * k;
  d->fopt = draw_fopt(base, k);
  const auto rotations = [&] {
    d->ra = rotation(r + 1000000, n);
    d->rb = rotation(r, n);
  };
  // The standard x_opt is where the optimum is, unless a case below says otherwise.
  if (f != 9 && f != 19 && f != 20 && f != 21 && f != 22) {
    d->xopt = standard_xopt(f == 12 ? r + 1000000 : r, n);
  }
  switch (f) {
    case 1:
      d->evaluate = f_sphere;
      break;
    case 2:
      d->c = powers(1.0e6, n);
      d->evaluate = f_ellipsoid;
      break;
    case 3:
      d->c2 = asymmetry(0.2, n);
      d->c.resize(size);
      for (int i = 0; i < n; ++i) {
        d->c[static_cast<std::size_t>(i)] =
            std::pow(10.0, 0.5 * static_cast<double>(i) / (static_cast<double>(n) - 1.0));
      }
      d->evaluate = f_rastrigin<false>;
      d->checked = f_rastrigin<true>;
      break;
    case 4:
      for (std::size_t i = 0; i < size; i += 2) d->xopt[i] = std::fabs(d->xopt[i]);
      d->c = powers(std::sqrt(10.0), n);
      d->c2 = d->c;
      for (double& v : d->c2) v *= 10.0;
      d->evaluate = f_bueche_rastrigin<false>;
      d->checked = f_bueche_rastrigin<true>;
      break;
    case 5:
      d->optimum.resize(size);
      for (std::size_t i = 0; i < size; ++i) d->optimum[i] = d->xopt[i] < 0.0 ? -5.0 : 5.0;
      d->c = powers(std::sqrt(100.0), n);
      d->evaluate = f_linear_slope;
      break;
    case 6:
      rotations();
      d->m = triple(d->ra, std::sqrt(10.0), d->rb, n);
      d->evaluate = f_attractive_sector<false>;
      d->batch = chunked<b_attractive_sector>;
      d->checked = f_attractive_sector<true>;
      break;
    case 7: {
      rotations();
      Vec root(size);
      for (int i = 0; i < n; ++i) {
        root[static_cast<std::size_t>(i)] =
            std::sqrt(std::pow(100 / 10., static_cast<double>(i) / static_cast<double>(n - 1)));
      }
      d->m = scale_rows(d->rb, root, n);
      d->c = powers(100, n);
      d->evaluate = f_step_ellipsoid;
      d->batch = chunked<b_step_ellipsoid>;
      break;
    }
    case 8:
      for (double& v : d->xopt) v *= 0.75;
      d->s = std::max(1.0, std::sqrt(static_cast<double>(n)) / 8.0);
      d->evaluate = f_rosenbrock;
      break;
    case 9:
    case 19: {
      d->rb = rotation(r, n);
      d->s = std::max(1.0, std::sqrt(static_cast<double>(n)) / 8.0);
      d->m = d->rb;
      for (double& v : d->m) v = d->s * v;
      // COCO's reported optimum: the column sums over 2 s, of B for f9 and of s B for f19.
      const Vec& summed = f == 9 ? d->rb : d->m;
      d->optimum.resize(size);
      for (std::size_t j = 0; j < size; ++j) {
        double sum = 0;
        for (std::size_t i = 0; i < size; ++i) sum += summed[i * size + j];
        d->optimum[j] = sum / (2. * d->s);
      }
      d->evaluate = f == 9 ? f_rosenbrock_rotated<false> : f_griewank_rosenbrock<false>;
      d->batch = f == 9 ? chunked<b_rosenbrock_rotated> : chunked<b_griewank_rosenbrock>;
      d->checked = f == 9 ? f_rosenbrock_rotated<true> : f_griewank_rosenbrock<true>;
      break;
    }
    case 10:
      d->ra = rotation(r + 1000000, n);
      d->c = powers(1.0e6, n);
      d->evaluate = f_ellipsoid_rotated<false>;
      d->batch = chunked<b_ellipsoid_rotated>;
      d->checked = f_ellipsoid_rotated<true>;
      break;
    case 11:
      d->ra = rotation(r + 1000000, n);
      d->evaluate = f_discus<false>;
      d->batch = chunked<b_discus>;
      d->checked = f_discus<true>;
      break;
    case 12:
      d->ra = rotation(r + 1000000, n);
      d->c2 = asymmetry(0.5, n);
      d->evaluate = f_bent_cigar<false>;
      d->batch = chunked<b_bent_cigar>;
      d->checked = f_bent_cigar<true>;
      break;
    case 13:
      rotations();
      d->m = triple(d->ra, std::sqrt(10.0), d->rb, n);
      d->evaluate = f_sharp_ridge<false>;
      d->batch = chunked<b_sharp_ridge>;
      d->checked = f_sharp_ridge<true>;
      break;
    case 14:
      d->ra = rotation(r + 1000000, n);
      d->c.resize(size);
      for (int i = 0; i < n; ++i) {
        d->c[static_cast<std::size_t>(i)] =
            2.0 + (4.0 * static_cast<double>(i)) / (static_cast<double>(n) - 1.0);
      }
      d->evaluate = f_different_powers<false>;
      d->batch = chunked<b_different_powers>;
      d->checked = f_different_powers<true>;
      break;
    case 15:
      rotations();
      d->m = triple(d->ra, std::sqrt(10.0), d->rb, n);
      d->c2 = asymmetry(0.2, n);
      d->evaluate = f_rastrigin_rotated<false>;
      d->batch = chunked<b_rastrigin_rotated>;
      d->checked = f_rastrigin_rotated<true>;
      break;
    case 16:
      rotations();
      d->m = triple(d->ra, 1.0 / std::sqrt(100.0), d->rb, n);
      d->c.resize(12);
      d->c2.resize(12);
      d->s = 0.0;
      for (std::size_t j = 0; j < 12; ++j) {
        d->c[j] = std::pow(0.5, static_cast<double>(j));
        d->c2[j] = std::pow(3., static_cast<double>(j));
        d->s += d->c[j] * std::cos(2 * kPi * d->c2[j] * 0.5);
      }
      d->evaluate = f_weierstrass<false>;
      d->batch = chunked<b_weierstrass>;
      d->checked = f_weierstrass<true>;
      break;
    case 17:
    case 18:
      rotations();
      d->m = scale_rows(d->rb, powers(std::sqrt(f == 17 ? 10.0 : 1000.0), n), n);
      d->c2 = asymmetry(0.5, n);
      d->evaluate = f_schaffers<false>;
      d->batch = chunked<b_schaffers>;
      d->checked = f_schaffers<true>;
      break;
    case 20: {
      const Vec u = uniforms(size, r);
      d->xopt.resize(size);
      d->c.resize(size);
      d->c2.resize(size);
      for (std::size_t i = 0; i < size; ++i) {
        d->xopt[i] = (u[i] < 0.5 ? -1 : 1) * 0.5 * 4.2096874637;
        d->c[i] = std::pow(10., 0.5 * static_cast<double>(i) / (static_cast<double>(n) - 1.0));
        d->c2[i] = 2 * std::fabs(d->xopt[i]);
      }
      // COCO reports the optimum its transformations make of the core's optimum
      // z_i = 420.96874633: divided by 100, shifted by -2|x_opt_i| and back, halved and
      // signed. That is within 2e-10 of x_opt, not x_opt itself.
      d->optimum.resize(size);
      for (std::size_t i = 0; i < size; ++i) {
        const double v = ((420.96874633 / 100 + -d->c2[i]) + d->c2[i]) / 2;
        d->optimum[i] = d->xopt[i] < 0 ? -v : v;
      }
      d->evaluate = f_schwefel;
      d->checked = f_schwefel_checked;
      break;
    }
    case 21:
    case 22:
      build_gallagher(*d, r, f == 21 ? 101 : 21);
      d->evaluate = f_gallagher;
      d->batch = chunked<b_gallagher>;
      break;
    case 23:
      rotations();
      d->m = triple(d->ra, std::sqrt(100.0), d->rb, n);
      d->c.resize(32);
      for (std::size_t j = 0; j < 32; ++j) d->c[j] = std::pow(2., static_cast<double>(j + 1));
      d->s = 10. / std::pow(static_cast<double>(n), 1.2);
      d->evaluate = f_katsuura<false>;
      d->batch = chunked<b_katsuura>;
      d->checked = f_katsuura<true>;
      break;
    case 24: {
      rotations();
      const Vec g = gaussians(size, r);
      for (std::size_t i = 0; i < size; ++i) d->xopt[i] = g[i] < 0.0 ? -1.25 : 1.25;
      Vec factor(size);
      for (int i = 0; i < n; ++i) {
        factor[static_cast<std::size_t>(i)] =
            std::pow(std::sqrt(100.), static_cast<double>(i) / static_cast<double>(n - 1));
      }
      d->m = scale_rows(d->rb, factor, n);
      d->s = 1. - 0.5 / (std::sqrt(static_cast<double>(n + 20)) - 4.1);
      d->evaluate = f_lunacek;
      d->batch = chunked<b_lunacek>;
      break;
    }
    default:
      break;
  }
  if (d->optimum.empty()) d->optimum = d->xopt;
  // COCO's best value is its core's value at the core's own optimum plus f_opt. That is f_opt
  // itself but for f20, whose core COCO evaluates at z_i = 420.96874633 (not exactly its
  // minimiser, and not the image of the reported optimum either).
  d->best_value = d->fopt;
  if (f == 20) {
    double sum = 0;
    const double z = 420.96874633;
    for (int i = 0; i < n; ++i) sum += z * std::sin(std::sqrt(std::fabs(z)));
    d->best_value = 0.01 * (0.0 + 418.9828872724339 - sum / static_cast<double>(n)) + d->fopt;
  }
  return d;
}

constexpr BbobFunction kFunctions[] = {
    {1, "bbob_f1", "Sphere", BbobGroup::separable},
    {2, "bbob_f2", "Ellipsoidal (separable)", BbobGroup::separable},
    {3, "bbob_f3", "Rastrigin (separable)", BbobGroup::separable},
    {4, "bbob_f4", "Bueche-Rastrigin", BbobGroup::separable},
    {5, "bbob_f5", "Linear slope", BbobGroup::separable},
    {6, "bbob_f6", "Attractive sector", BbobGroup::moderate},
    {7, "bbob_f7", "Step ellipsoidal", BbobGroup::moderate},
    {8, "bbob_f8", "Rosenbrock (original)", BbobGroup::moderate},
    {9, "bbob_f9", "Rosenbrock (rotated)", BbobGroup::moderate},
    {10, "bbob_f10", "Ellipsoidal (rotated)", BbobGroup::ill_conditioned},
    {11, "bbob_f11", "Discus", BbobGroup::ill_conditioned},
    {12, "bbob_f12", "Bent cigar", BbobGroup::ill_conditioned},
    {13, "bbob_f13", "Sharp ridge", BbobGroup::ill_conditioned},
    {14, "bbob_f14", "Different powers", BbobGroup::ill_conditioned},
    {15, "bbob_f15", "Rastrigin (rotated)", BbobGroup::multimodal},
    {16, "bbob_f16", "Weierstrass", BbobGroup::multimodal},
    {17, "bbob_f17", "Schaffers F7", BbobGroup::multimodal},
    {18, "bbob_f18", "Schaffers F7, moderately ill-conditioned", BbobGroup::multimodal},
    {19, "bbob_f19", "Composite Griewank-Rosenbrock F8F2", BbobGroup::multimodal},
    {20, "bbob_f20", "Schwefel x sin(x)", BbobGroup::weakly_structured},
    {21, "bbob_f21", "Gallagher's Gaussian 101-me peaks", BbobGroup::weakly_structured},
    {22, "bbob_f22", "Gallagher's Gaussian 21-hi peaks", BbobGroup::weakly_structured},
    {23, "bbob_f23", "Katsuura", BbobGroup::weakly_structured},
    {24, "bbob_f24", "Lunacek bi-Rastrigin", BbobGroup::weakly_structured},
};

constexpr int kDimensions[] = {2, 3, 5, 10, 20, 40};

[[noreturn]] void refuse(const std::string& message) { throw std::invalid_argument(message); }

}  // namespace

std::span<const int> bbob_dimensions() noexcept { return kDimensions; }

std::string_view bbob_group_name(BbobGroup group) noexcept {
  switch (group) {
    case BbobGroup::separable:
      return "separable";
    case BbobGroup::moderate:
      return "moderate";
    case BbobGroup::ill_conditioned:
      return "ill-conditioned";
    case BbobGroup::multimodal:
      return "multi-modal with adequate global structure";
    case BbobGroup::weakly_structured:
      return "multi-modal with weak global structure";
  }
  return {};
}

std::span<const BbobFunction> bbob_functions() noexcept { return kFunctions; }

const BbobFunction* lookup_bbob(std::string_view name) noexcept {
  for (const BbobFunction& f : kFunctions) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

std::vector<long long> bbob_year_instances(int year) {
  std::vector<long long> out;
  const auto range = [&out](long long first, long long last) {
    for (long long k = first; k <= last; ++k) out.push_back(k);
  };
  if (year < 2009) {
    refuse("bbob year " + std::to_string(year) +
           " has no instance set: the years are 2009 and later");
  }
  if (year == 2009) {
    range(1, 5);
    range(1, 5);
    range(1, 5);
    return out;
  }
  if (year <= 2011) {
    range(1, 15);
    return out;
  }
  range(1, 5);
  if (year == 2012) {
    range(21, 30);
  } else if (year <= 2014) {
    range(31, 40);
  } else if (year == 2015) {
    range(41, 50);
  } else if (year == 2016) {
    range(51, 60);
  } else if (year == 2017) {
    range(61, 70);
  } else if (year <= 2020) {
    range(71, 80);
  } else if (year <= 2022) {
    range(91, 100);
  } else {
    range(101, 110);
  }
  return out;
}

BbobProblem::BbobProblem(int function, int n, long long instance) {
  if (function < 1 || function > 24) {
    refuse("bbob has functions 1 to 24 (bbob_f1 .. bbob_f24), got " + std::to_string(function));
  }
  if (n < kBbobMinDimension || n > kBbobMaxDimension) {
    refuse("bbob_f" + std::to_string(function) + " takes n from " +
           std::to_string(kBbobMinDimension) + " to " + std::to_string(kBbobMaxDimension) +
           " (the suite's: 2, 3, 5, 10, 20, 40), got " + std::to_string(n));
  }
  if (instance < 0 || instance > kBbobMaxInstance) {
    refuse("bbob instances are 0 to " + std::to_string(kBbobMaxInstance) + ", got " +
           std::to_string(instance));
  }
  data_ = build(function, n, instance);
}

int BbobProblem::function() const noexcept { return data_->function; }
int BbobProblem::n() const noexcept { return data_->n; }
long long BbobProblem::instance() const noexcept { return data_->instance; }
double BbobProblem::fopt() const noexcept { return data_->fopt; }
std::span<const double> BbobProblem::optimum() const noexcept { return data_->optimum; }
double BbobProblem::best_value() const noexcept { return data_->best_value; }
std::size_t BbobProblem::work_size() const noexcept {
  return 2 * static_cast<std::size_t>(data_->n);
}

std::size_t BbobProblem::batch_work_size() const noexcept {
  return 5 * kLanes * static_cast<std::size_t>(data_->n);
}

void BbobProblem::evaluate_batch(const double* x, std::size_t count, double* values,
                                 double* work) const {
  const BbobData& d = *data_;
  const auto n = static_cast<std::size_t>(d.n);
  if (d.batch == nullptr) {
    for (std::size_t p = 0; p < count; ++p) values[p] = evaluate(x + p * n, work);
    return;
  }
  for (std::size_t first = 0; first < count; first += kLanes) {
    const std::size_t m = std::min(kLanes, count - first);
    const double* points = x + first * n;
    d.batch(d, points, m, values + first, work);
    // The straight form's value is the single evaluation's where both are finite; the rest
    // take the single evaluation, with its checks.
    for (std::size_t p = 0; p < m; ++p) {
      const double* xp = points + p * n;
      if (!std::isfinite(values[first + p]) || cut(xp, d.n)) values[first + p] = evaluate(xp, work);
    }
  }
}

double BbobProblem::evaluate(const double* x, double* work) const {
  const int n = data_->n;
  if (const auto stop = cut(x, n)) return *stop;
  const double value = data_->evaluate(*data_, x, work);
  if (std::isfinite(value) || data_->checked == nullptr) return value;
  return data_->checked(*data_, x, work);
}

}  // namespace fringe
