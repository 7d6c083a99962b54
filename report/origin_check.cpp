/*
 * Places the rows of the problem catalogue in a design of plain, shifted, rotated and both-moved
 * runs, and measures what one move does to them. The lookups go by a function's name and its
 * catalogue row. factor_test ranks the keys it is given, smaller being better, stratum by stratum
 * and pools the strata; marked_effect then asks for both a small corrected p and a size that is
 * more than negligible.
 */
#include "report/origin_check.hpp"

#include <algorithm>
#include <cmath>
#include <fringe/problem.hpp>
#include <limits>

namespace fringe::report {

namespace {

// A key with NaN read as +inf, so that keys have one order.
RunKey ordered(RunKey k) {
  // NaN compares false with everything, which would break the strict order std::sort needs; as
  // infinity it ranks behind the finite values.
  if (std::isnan(k.second)) k.second = std::numeric_limits<double>::infinity();
  return k;
}

}  // namespace

std::optional<OriginCell> origin_cell(const std::string& function, bool plain_instance) {
  const ProblemRow* row = lookup_problem_row(function);
  if (row == nullptr || row->bbob != nullptr || !row->other_landscape.empty()) return std::nullopt;
  if (row->plain != nullptr) {
    return OriginCell{std::string(row->plain->name),
                      row->move == InstanceMove::shift ? Placement::shifted : Placement::rotated};
  }
  if (plain_instance) return OriginCell{function, Placement::plain};
  return OriginCell{function,
                    row->move == InstanceMove::rotate ? Placement::both : Placement::shifted};
}

bool rotates(const std::string& function) {
  const ProblemRow* row = lookup_problem_row(function);
  return row != nullptr && row->move == InstanceMove::rotate;
}

std::string_view left_out_reason(const std::string& function) {
  const ProblemRow* row = lookup_problem_row(function);
  return row == nullptr ? std::string_view() : row->other_landscape;
}

FactorTest factor_test(std::span<const Stratum> strata) {
  FactorTest out;
  double shift = 0, variance = 0, beaten = 0, pairs = 0;
  for (const Stratum& s : strata) {
    const double n1 = static_cast<double>(s.without.size());
    const double n2 = static_cast<double>(s.with.size());
    if (n1 == 0 || n2 == 0) continue;
    ++out.strata;
    // Every key with its side (0: without), in key order.
    std::vector<std::pair<RunKey, int>> all;
    for (const RunKey& k : s.without) all.emplace_back(ordered(k), 0);
    for (const RunKey& k : s.with) all.emplace_back(ordered(k), 1);
    std::sort(all.begin(), all.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    double w = 0, ties = 0;
    for (std::size_t i = 0; i < all.size();) {
      std::size_t j = i;
      while (j + 1 < all.size() && all[j + 1].first == all[i].first) ++j;
      // Tied keys share the mean of their ranks: places i = 1 and j = 2 hold ranks 2 and 3, and (1
      // + 2 + 2) / 2 = 2.5.
      const double rank = (static_cast<double>(i + j) + 2) / 2;  // mid-rank, from 1
      const double t = static_cast<double>(j - i + 1);
      ties += t * t * t - t;
      for (std::size_t k = i; k <= j; ++k) w += all[k].second == 0 ? rank : 0;
      i = j + 1;
    }
    const double n = n1 + n2;
    const double weight = 1 / (n + 1);
    const double v = n1 * n2 * (n + 1) / 12 - n1 * n2 * ties / (12 * n * (n - 1));
    // Positive when the runs without the move rank better than chance: with n1 = n2 = 2 and ranks
    // 1 and 2, w = 3 against an expected 5; u is then 0, so the 4 pairs all count as beaten.
    shift += weight * (n1 * (n + 1) / 2 - w);
    variance += weight * weight * v;
    const double u = w - n1 * (n1 + 1) / 2;  // how often a `without` key exceeds a `with` key
    beaten += weight * (n1 * n2 - u);
    pairs += weight * n1 * n2;
  }
  if (out.strata == 0) return out;
  out.a = beaten / pairs;
  // When every stratum is one single tie the variance is 0, and z and p keep their defaults.
  if (variance > 0) {
    out.z = shift / std::sqrt(variance);
    out.p = std::min(1.0, std::erfc(std::fabs(out.z) / std::sqrt(2.0)));
  }
  return out;
}

std::string_view effect_magnitude(double a) {
  const double d = std::fabs(a - 0.5);
  if (d < 0.06) return "negligible";
  if (d < 0.14) return "small";
  if (d < 0.21) return "medium";
  return "large";
}

bool marked_effect(double holm_p, double a, double alpha) {
  return holm_p < alpha && effect_magnitude(a) != "negligible";
}

}  // namespace fringe::report
