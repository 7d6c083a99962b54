// The origin check as a designed experiment: every function's runs on the plain function,
// shifted only, rotated only and both (objectives' shifted_NAME and rotated_NAME beside
// NAME's own instances), and the test of one factor (the shift, or the rotation) over the
// strata the other factor makes: van Elteren's stratified rank-sum test, with the
// probability of superiority beside it as the effect size.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/layer.hpp"

namespace fringe::report {

// Where a run's problem stands in the design.
enum class Placement { plain, shifted, rotated, both };

struct OriginCell {
  std::string function;  // the plain row's name: "rastrigin" for shifted_rastrigin
  Placement placement = Placement::plain;
};

// The cell of a run on `function`, on its plain instance or a moved one: the plain instance
// of a row is plain; a moved instance of a row that rotates is both, of a row that does not
// rotate shifted (its only move); shifted_NAME and rotated_NAME are shifted and rotated.
// std::nullopt for a name that is no row of the recipe (a bbob function) and for a row whose
// moved instances are another landscape (ProblemRow::other_landscape).
std::optional<OriginCell> origin_cell(const std::string& function, bool plain_instance);

// Whether the moved instances of `function`, a row of the recipe, rotate.
bool rotates(const std::string& function);

// Why `function` is left out of the check (ProblemRow::other_landscape), or empty.
std::string_view left_out_reason(const std::string& function);

// A run's key at one target, as compare::runtime_keys_test ranks runs: (0, evaluations to the
// target) for a run that reached it within the common budget, (1, its error at that budget)
// for the others. Smaller is better; NaN counts as +inf.
using RunKey = std::pair<int, double>;

// One stratum: the runs without the factor and the runs with it, the other factor the same.
struct Stratum {
  std::vector<RunKey> without, with;
};

// Van Elteren's test of the factor over the strata that have runs on both sides: per stratum
// the rank sum W of `without` (mid-ranks for ties), E = n1 (N + 1) / 2 and its variance
// n1 n2 (N + 1) / 12 less the tie term n1 n2 sum(t^3 - t) / (12 N (N - 1)), each weighted by
// 1 / (N + 1); z = sum w (E - W) / sqrt(sum w^2 var), so z > 0 when the runs without the
// factor rank better; p two-sided from the normal distribution. One stratum is the
// Mann-Whitney U test without continuity correction.
struct FactorTest {
  double z = 0;
  double p = 1;
  // The probability that a run without the factor beats one with it, ties counting half:
  // sum w (n1 n2 - U) / sum w n1 n2 with U the times a `without` key exceeds a `with` key.
  // 0.5: no effect; above: the factor hurts.
  double a = 0.5;
  int strata = 0;  // strata that took part
};
FactorTest factor_test(std::span<const Stratum> strata);

// Vargha and Delaney's words for how far A is from 0.5: "negligible" (under 0.06), "small"
// (under 0.14), "medium" (under 0.21), "large".
std::string_view effect_magnitude(double a);

// Whether a tested effect counts: its corrected p below `alpha` and its A not negligible.
bool marked_effect(double holm_p, double a, double alpha);

}  // namespace fringe::report
