// Cost of one evaluation of each bbob function (COCO's f1..f24, instance 1) at n = 2, 10, 40:
// the transformations, the rotations (one or two O(n^2) products for most functions) and the
// core together. Points spread over [-5, 5]^n are prepared outside the timed loop.
//
// Beside each, two baselines written here from the definitions, on the same points:
//  - plain_fK: the function's rotations (as many n x n products as its definition applies to
//    a point) and then its core formula, on the vector they give: what the function cannot
//    avoid beyond the transformations;
//  - plain_fK_transformed: the same with the per-coordinate transformations of the
//    definition in between (T_osz, T_asy, f7's rounding), for the functions that have them.
// bbob_fK / plain_fK is the cost of everything but the rotations and the core, relative to
// them; bbob_fK / plain_fK_transformed what the implementation adds beyond the formula.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <fringe/bbob.hpp>
#include <fringe/random.hpp>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kPoints = 64;
constexpr double kTwoPi = 2.0 * 3.14159265358979323846;

std::vector<double> points(int n) {
  fringe::RandomStream rng(7);
  std::vector<double> x(static_cast<std::size_t>(kPoints) * static_cast<std::size_t>(n));
  for (double& v : x)
    v = fringe::kBbobLower + rng.unit() * (fringe::kBbobUpper - fringe::kBbobLower);
  return x;
}

void BM_bbob(benchmark::State& state, int function) {
  const int n = static_cast<int>(state.range(0));
  const fringe::BbobProblem p(function, n, 1);
  const std::vector<double> x = points(n);
  std::vector<double> work(p.work_size());
  int k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.evaluate(
        x.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(n), work.data()));
    k = (k + 1) % kPoints;
  }
  state.SetItemsProcessed(state.iterations());
}

// The same points 30 at a time (a YDSE iteration's candidates at NP = 30) through
// evaluate_batch: items are points, so its time per item sits beside bbob_fK's.
void BM_bbob_batch(benchmark::State& state, int function) {
  const int n = static_cast<int>(state.range(0));
  const fringe::BbobProblem p(function, n, 1);
  const std::vector<double> x = points(n);
  std::vector<double> work(p.batch_work_size());
  constexpr std::size_t kBatch = 30;
  std::vector<double> values(kBatch);
  std::size_t first = 0;
  for (auto _ : state) {
    p.evaluate_batch(x.data() + first * static_cast<std::size_t>(n), kBatch, values.data(),
                     work.data());
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
    first = first == 0 ? kPoints - kBatch : 0;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBatch));
}

// ---------------------------------------------------------------------------------------
// The baselines' constants: any values of the usual sizes and ranges will do for timing.

struct Constants {
  int n = 0;
  std::vector<double> shift;         // x_opt
  std::vector<double> matrix;        // an n x n rotation (row-major)
  std::vector<double> condition;     // 10^(6 e_i), the ellipsoids' and the step ellipsoid's
  std::vector<double> powers;        // 2 + 4 e_i, the different powers
  std::vector<double> asymmetry;     // (beta i) / (n - 1), beta = 0.5
  std::vector<double> peak_scale;    // Gallagher: peaks x n
  std::vector<double> peak_centre;   // peaks x n
  std::vector<double> peak_height;   // peaks
  std::vector<double> weierstrass_a;  // 0.5^j, j < 12
  std::vector<double> weierstrass_b;  // 3^j
  std::vector<double> katsuura;       // 2^(j+1), j < 32
  std::vector<double> schwefel;       // 200 pow(10, 0.5 e_i): f20's z is about this times x
};

Constants constants(int n, int peaks) {
  Constants c;
  c.n = n;
  const auto size = static_cast<std::size_t>(n);
  const fringe::BbobProblem sphere(1, n, 1);
  c.shift.assign(sphere.optimum().begin(), sphere.optimum().end());
  // A Givens-like dense matrix: every entry nonzero, rows of norm about 1.
  c.matrix.resize(size * size);
  for (std::size_t i = 0; i < size; ++i) {
    for (std::size_t j = 0; j < size; ++j)
      c.matrix[i * size + j] = std::cos(static_cast<double>(i * size + j)) / std::sqrt(n);
  }
  for (int i = 0; i < n; ++i) {
    const double e = static_cast<double>(i) / (n - 1.0);
    c.condition.push_back(std::pow(1e6, e));
    c.powers.push_back(2.0 + 4.0 * e);
    c.asymmetry.push_back(0.5 * i / (n - 1.0));
    c.schwefel.push_back(200.0 * std::pow(10.0, 0.5 * e));
  }
  fringe::RandomStream rng(11);
  for (int i = 0; i < peaks; ++i) {
    c.peak_height.push_back(1.1 + 8.0 * rng.unit());
    for (int j = 0; j < n; ++j) {
      c.peak_scale.push_back(std::pow(1000.0, rng.unit() - 0.5));
      c.peak_centre.push_back(-4.0 + 8.0 * rng.unit());
    }
  }
  for (int j = 0; j < 12; ++j) {
    c.weierstrass_a.push_back(std::pow(0.5, j));
    c.weierstrass_b.push_back(std::pow(3.0, j));
  }
  for (int j = 0; j < 32; ++j) c.katsuura.push_back(std::pow(2.0, j + 1));
  return c;
}

// out = M v.
void rotate(const Constants& c, const double* v, double* out) {
  const int n = c.n;
  for (int i = 0; i < n; ++i) {
    const double* row = c.matrix.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(n);
    double sum = 0;
    for (int j = 0; j < n; ++j) sum += v[j] * row[j];
    out[i] = sum;
  }
}

double osz(double v) {
  if (v == 0) return v;
  const double t = std::log(std::fabs(v)) / 0.1;
  const double wave = v > 0 ? std::sin(t) + std::sin(0.79 * t)
                            : std::sin(0.55 * t) + std::sin(0.31 * t);
  const double r = std::pow(std::exp(t + 0.49 * wave), 0.1);
  return v > 0 ? r : -r;
}

double penalty(const double* x, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const double t = std::fabs(x[i]) - 5.0;
    if (t > 0) sum += t * t;
  }
  return sum;
}

double rastrigin(const double* z, int n) {
  double cosines = 0, squares = 0;
  for (int i = 0; i < n; ++i) {
    cosines += std::cos(kTwoPi * z[i]);
    squares += z[i] * z[i];
  }
  return 10.0 * (n - cosines) + squares;
}

double rosenbrock(const double* z, int n) {
  double quartic = 0, square = 0;
  for (int i = 0; i + 1 < n; ++i) {
    const double a = z[i] * z[i] - z[i + 1];
    const double b = z[i] - 1.0;
    quartic += a * a;
    square += b * b;
  }
  return 100.0 * quartic + square;
}

double ellipsoid(const Constants& c, const double* z) {
  double sum = 0;
  for (int i = 0; i < c.n; ++i) sum += c.condition[static_cast<std::size_t>(i)] * z[i] * z[i];
  return sum;
}

// The core formula of function f on z, the point after its rotations (x: the point itself,
// for the penalties).
double core(int f, const Constants& c, const double* z, const double* x) {
  const int n = c.n;
  const auto at = [](int i) { return static_cast<std::size_t>(i); };
  double sum = 0;
  switch (f) {
    case 1:
      for (int i = 0; i < n; ++i) sum += z[i] * z[i];
      return sum;
    case 2:
    case 10:
      return ellipsoid(c, z);
    case 3:
    case 15:
      return rastrigin(z, n);
    case 4:
      return rastrigin(z, n) + 100.0 * penalty(x, n);
    case 5:
      for (int i = 0; i < n; ++i) {
        const double s = c.shift[at(i)] > 0 ? c.condition[at(i)] : -c.condition[at(i)];
        const double best = c.shift[at(i)] > 0 ? 5.0 : -5.0;
        sum += x[i] * best < 25.0 ? 5.0 * std::fabs(s) - s * x[i] : 5.0 * std::fabs(s) - s * best;
      }
      return sum;
    case 6:
      for (int i = 0; i < n; ++i) sum += (c.shift[at(i)] * z[i] > 0 ? 1e4 : 1.0) * z[i] * z[i];
      return std::pow(osz(sum), 0.9);
    case 7:
      return 0.1 * std::fmax(std::fabs(z[0]) * 1e-4, ellipsoid(c, z)) + penalty(x, n);
    case 8:
    case 9:
      return rosenbrock(z, n);
    case 11:
      for (int i = 1; i < n; ++i) sum += z[i] * z[i];
      return 1e6 * z[0] * z[0] + sum;
    case 12:
      for (int i = 1; i < n; ++i) sum += z[i] * z[i];
      return z[0] * z[0] + 1e6 * sum;
    case 13:
      for (int i = 1; i < n; ++i) sum += z[i] * z[i];
      return 100.0 * std::sqrt(sum) + z[0] * z[0];
    case 14:
      for (int i = 0; i < n; ++i) sum += std::pow(std::fabs(z[i]), c.powers[at(i)]);
      return std::sqrt(sum);
    case 16:
      for (int i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < 12; ++j)
          sum += std::cos(kTwoPi * (z[i] + 0.5) * c.weierstrass_b[j]) * c.weierstrass_a[j];
      }
      return 10.0 * std::pow(sum / n - 0.5, 3.0) + 10.0 / n * penalty(x, n);
    case 17:
    case 18:
      for (int i = 0; i + 1 < n; ++i) {
        const double t = z[i] * z[i] + z[i + 1] * z[i + 1];
        sum += std::pow(t, 0.25) * (1.0 + std::pow(std::sin(50.0 * std::pow(t, 0.1)), 2.0));
      }
      return std::pow(sum / (n - 1.0), 2.0) + 10.0 * penalty(x, n);
    case 19:
      for (int i = 0; i + 1 < n; ++i) {
        const double a = z[i] * z[i] - z[i + 1];
        const double b = 1.0 - z[i];
        const double t = 100.0 * a * a + b * b;
        sum += t / 4000. - std::cos(t);
      }
      return 10.0 + 10.0 * sum / (n - 1);
    case 20: {
      double p = 0;
      for (int i = 0; i < n; ++i) {
        const double v = c.schwefel[at(i)] * z[i];
        const double t = std::fabs(v) - 500.0;
        if (t > 0) p += t * t;
        sum += v * std::sin(std::sqrt(std::fabs(v)));
      }
      return 0.01 * (p + 418.9828872724339 - sum / n);
    }
    case 21:
    case 22: {
      double best = 0;
      for (std::size_t i = 0; i < c.peak_height.size(); ++i) {
        const double* scale = c.peak_scale.data() + i * at(n);
        const double* centre = c.peak_centre.data() + i * at(n);
        double s = 0;
        for (int j = 0; j < n; ++j) s += scale[j] * (z[j] - centre[j]) * (z[j] - centre[j]);
        best = std::fmax(best, c.peak_height[i] * std::exp(-0.5 / n * s));
      }
      const double t = osz(10.0 - best);
      return t * t + penalty(x, n);
    }
    case 23: {
      double product = 1.0;
      const double exponent = 10.0 / std::pow(n, 1.2);
      for (int i = 0; i < n; ++i) {
        double s = 0;
        for (std::size_t j = 0; j < 32; ++j) {
          const double two = c.katsuura[j];
          s += std::fabs(two * z[i] - std::floor(two * z[i] + 0.5)) / two;
        }
        product *= std::pow(1.0 + (i + 1) * s, exponent);
      }
      return 10.0 / n / n * (product - 1.0) + penalty(x, n);
    }
    case 24: {
      const double s = 1.0 - 0.5 / (std::sqrt(n + 20.0) - 4.1);
      const double mu1 = -std::sqrt((2.5 * 2.5 - 1.0) / s);
      double near = 0, far = 0, cosines = 0;
      for (int i = 0; i < n; ++i) {
        const double hat = 2.0 * x[i];
        near += (hat - 2.5) * (hat - 2.5);
        far += (hat - mu1) * (hat - mu1);
        cosines += std::cos(kTwoPi * z[i]);
      }
      return std::fmin(near, n + s * far) + 10.0 * (n - cosines) + 1e4 * penalty(x, n);
    }
    default:
      return 0;
  }
}

// What each definition applies to a point before its core: n x n products, T_osz, T_asy and
// f7's rounding.
struct Shape {
  int rotations;
  bool osz;
  bool asy;
  bool round = false;  // f7's rounding to integers (tenths near 0)
};
Shape shape(int f) {
  switch (f) {
    case 2:
    case 3:
    case 4:
      return {0, true, f == 3};
    case 6:
    case 9:
    case 13:
    case 14:
    case 19:
    case 21:
    case 22:
    case 23:
      return {1, false, false};
    case 7:
      return {2, false, false, true};
    case 24:
      return {2, false, false};
    case 10:
    case 11:
      return {1, true, false};
    case 12:
    case 17:
    case 18:
      return {2, false, true};
    case 15:
      return {2, true, true};
    case 16:
      return {2, true, false};
    default:  // f1, f5, f8, f20
      return {0, false, false};
  }
}

// The definition's per-coordinate transformations of `shape`, in place.
void transform(const Constants& c, const Shape& shape, double* z) {
  for (int i = 0; i < c.n; ++i) {
    if (shape.osz) z[i] = osz(z[i]);
    if (shape.asy && z[i] > 0)
      z[i] = std::pow(z[i], 1.0 + c.asymmetry[static_cast<std::size_t>(i)] * std::sqrt(z[i]));
    if (shape.round)
      z[i] = std::fabs(z[i]) > 0.5 ? std::floor(z[i] + 0.5) : std::floor(10.0 * z[i] + 0.5) / 10.0;
  }
}

void BM_plain(benchmark::State& state, int function, bool transformed) {
  const int n = static_cast<int>(state.range(0));
  const Constants c = constants(n, function == 21 ? 101 : function == 22 ? 21 : 0);
  const Shape s = shape(function);
  const std::vector<double> x = points(n);
  std::vector<double> a(static_cast<std::size_t>(n)), b(a.size());
  int k = 0;
  for (auto _ : state) {
    const double* point = x.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(n);
    for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(i)] = point[i] - c.shift[static_cast<std::size_t>(i)];
    double* z = a.data();
    double* other = b.data();
    for (int r = 0; r < s.rotations; ++r) {
      // Between the two products, as f7, f12, f15, f16, f17 and f18 have them.
      if (transformed && r == 1) transform(c, s, z);
      rotate(c, z, other);
      std::swap(z, other);
    }
    if (transformed && s.rotations < 2) transform(c, s, z);
    benchmark::DoNotOptimize(core(function, c, z, point));
    k = (k + 1) % kPoints;
  }
  state.SetItemsProcessed(state.iterations());
}

const bool registered = [] {
  for (int f = 1; f <= 24; ++f) {
    const std::string name = "bbob_f" + std::to_string(f);
    benchmark::RegisterBenchmark(name.c_str(), BM_bbob, f)->Arg(2)->Arg(10)->Arg(40);
    benchmark::RegisterBenchmark((name + "_batch").c_str(), BM_bbob_batch, f)
        ->Arg(2)
        ->Arg(10)
        ->Arg(40);
    benchmark::RegisterBenchmark(("plain_f" + std::to_string(f)).c_str(), BM_plain, f, false)
        ->Arg(2)
        ->Arg(10)
        ->Arg(40);
    const Shape s = shape(f);
    if (s.osz || s.asy || s.round) {
      benchmark::RegisterBenchmark(("plain_f" + std::to_string(f) + "_transformed").c_str(),
                                   BM_plain, f, true)
          ->Arg(2)
          ->Arg(10)
          ->Arg(40);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
