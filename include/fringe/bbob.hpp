// COCO's noiseless bbob suite: the 24 functions f1..f24 as COCO builds them, instance for
// instance, so that a value computed here is the value COCO computes for the same problem.
//
// Definitions: N. Hansen, S. Finck, R. Ros, A. Auger, Real-Parameter Black-Box Optimization
// Benchmarking 2009: Noiseless Functions Definitions, INRIA RR-6829; where the report leaves a
// detail open (random draws, seeds, evaluation order) COCO's own code decides, as recorded in
// objectives/bbob.cpp.
//
// A problem is (function f, dimension n, instance k). Its random parts (x_opt, f_opt, the
// rotations, Gallagher's peaks) come from seeds f + 10000 k, as in COCO, so instance k here is
// COCO's instance k. Every function is defined on all of R^n; [-5, 5]^n is the region of
// interest (the box a run searches), and all optima lie inside it.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace fringe {

// Dimensions COCO's bbob suite runs: 2, 3, 5, 10, 20, 40.
std::span<const int> bbob_dimensions() noexcept;
// Every n from kBbobMinDimension to kBbobMaxDimension builds: COCO's problems are defined
// for n >= 2 and its rotation buffer stops at n * n < 2000.
inline constexpr int kBbobMinDimension = 2;
inline constexpr int kBbobMaxDimension = 44;
// Instances k from 0 to kBbobMaxInstance build (COCO's suites use k >= 1).
inline constexpr long long kBbobMaxInstance = 1'000'000'000;
// The box of every coordinate.
inline constexpr double kBbobLower = -5.0;
inline constexpr double kBbobUpper = 5.0;

// The five groups of the suite.
enum class BbobGroup {
  separable,          // f1-f5
  moderate,           // f6-f9: low or moderate conditioning
  ill_conditioned,    // f10-f14: high conditioning, unimodal
  multimodal,         // f15-f19: multi-modal with adequate global structure
  weakly_structured,  // f20-f24: multi-modal with weak global structure
};

// The group's usual name, e.g. "multi-modal with adequate global structure".
std::string_view bbob_group_name(BbobGroup group) noexcept;

struct BbobFunction {
  int id;                     // 1..24
  std::string_view name;      // "bbob_f1"
  std::string_view known_as;  // "Sphere"
  BbobGroup group;
};

// The 24 functions in order f1..f24. Static data.
std::span<const BbobFunction> bbob_functions() noexcept;

// The function named `name` ("bbob_f1" .. "bbob_f24", exact), or nullptr.
const BbobFunction* lookup_bbob(std::string_view name) noexcept;

// COCO's instance set of a workshop year: 2009 (1-5 three times), 2010-2011 (1-15), 2012
// (1-5, 21-30), 2013-2014 (1-5, 31-40), 2015 (1-5, 41-50), 2016 (1-5, 51-60), 2017 (1-5,
// 61-70), 2018-2020 (1-5, 71-80), 2021-2022 (1-5, 91-100), 2023 and later (1-5, 101-110).
// Throws std::invalid_argument naming the years for a year before 2009. Owned by the caller.
std::vector<long long> bbob_year_instances(int year);
// The year COCO's bbob suite uses when none is given (its release 2.8's "year: 2018").
inline constexpr int kBbobDefaultYear = 2018;

namespace detail {
struct BbobData;
}

// Function f with n coordinates, instance k, as COCO builds it. A value type: copies share
// the instance's data (rotations O(n^2), Gallagher's peaks O(peaks * n)) read-only; every
// member is const and safe to call from several threads at once.
class BbobProblem {
 public:
  // Throws std::invalid_argument, before building anything, for f outside 1..24, n outside
  // [kBbobMinDimension, kBbobMaxDimension] or k outside [0, kBbobMaxInstance]; each message is
  // one line naming the values allowed.
  BbobProblem(int function, int n, long long instance);

  int function() const noexcept;
  int n() const noexcept;
  long long instance() const noexcept;
  // COCO's f_opt: the value offset drawn for the instance, a multiple of 0.01 in [-1000, 1000].
  double fopt() const noexcept;
  // COCO's optimum as it reports it (best_parameter), n reals, valid while this or a copy lives.
  std::span<const double> optimum() const noexcept;
  // The optimal value COCO's logger subtracts (its best_value): fopt() but for f20, where it
  // is a few units in the last place above (and f(optimum()) may differ from both by as much).
  double best_value() const noexcept;

  // Scratch reals evaluate() needs: 2n.
  std::size_t work_size() const noexcept;
  // f at the n reals x; `work` holds work_size() reals the call may overwrite (one per thread).
  // Outside the reals as COCO's code: +inf where any x_i is infinite (even beside a NaN), else
  // NaN where any x_i is NaN; where a transformation of finite x overflows, COCO's +inf or NaN.
  // Allocates nothing.
  double evaluate(const double* x, double* work) const;

  // Scratch reals evaluate_batch() needs: 80n, whatever the count.
  std::size_t batch_work_size() const noexcept;
  // f at `count` points, x holding them one after another (n reals each), into values[0,
  // count): each value is what evaluate() gives for that point, to the bit. The rotations
  // are applied to up to 16 points at once. `work` holds batch_work_size() reals the call
  // may overwrite. Allocates nothing.
  void evaluate_batch(const double* x, std::size_t count, double* values, double* work) const;

 private:
  std::shared_ptr<const detail::BbobData> data_;
};

}  // namespace fringe
