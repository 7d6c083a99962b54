/*
 * Turns a problem's name into a stable integer id for use in data. Names in the table get the id
 * written beside them. Another name is looked up among the problem rows, and a row that points to
 * a plain row gets that row's id plus an offset for its move. A name that fits neither way gives
 * 0, an id the table does not use.
 */
#include "experiment/function_ids.hpp"

#include <array>
#include <fringe/problem.hpp>
#include <utility>

namespace fringe::experiment {

namespace {

// Never renumber a row: published data refers to these ids.
constexpr std::array<std::pair<std::string_view, int>, 60> kFunctionIds{{
    {"UF_f1", 1},
    {"UF_f2", 2},
    {"UF_f4", 3},
    {"UF_f7", 4},
    {"UF_f9", 5},
    {"MF_f5", 6},
    {"MF_f6", 7},
    {"MF_f7", 8},
    {"MF_f18", 9},
    {"MF_f21", 10},
    {"UV_f14", 11},
    {"UV_f16", 12},
    {"UV_f20", 13},
    {"MV_f29", 14},
    {"MV_f36", 15},
    {"MV_f38", 16},
    {"MV_f40", 17},
    {"MV_f43", 18},
    {"MV_f44", 19},
    {"sphere", 101},
    {"ellipsoid", 102},
    {"rastrigin", 103},
    {"rosenbrock", 104},
    {"ackley", 105},
    {"griewank", 106},
    {"schwefel", 107},
    {"levy", 108},
    {"styblinski_tang", 109},
    {"zakharov", 110},
    {"bent_cigar", 111},
    {"discus", 112},
    {"sharp_ridge", 113},
    {"different_powers", 114},
    {"dixon_price", 115},
    {"schwefel_2_22", 116},
    {"salomon", 117},
    // COCO's bbob suite: bbob_fK is 200 + K.
    {"bbob_f1", 201},
    {"bbob_f2", 202},
    {"bbob_f3", 203},
    {"bbob_f4", 204},
    {"bbob_f5", 205},
    {"bbob_f6", 206},
    {"bbob_f7", 207},
    {"bbob_f8", 208},
    {"bbob_f9", 209},
    {"bbob_f10", 210},
    {"bbob_f11", 211},
    {"bbob_f12", 212},
    {"bbob_f13", 213},
    {"bbob_f14", 214},
    {"bbob_f15", 215},
    {"bbob_f16", 216},
    {"bbob_f17", 217},
    {"bbob_f18", 218},
    {"bbob_f19", 219},
    {"bbob_f20", 220},
    {"bbob_f21", 221},
    {"bbob_f22", 222},
    {"bbob_f23", 223},
    {"bbob_f24", 224},
}};

}  // namespace

int function_id(std::string_view name) noexcept {
  for (const auto& [n, id] : kFunctionIds) {
    if (n == name) return id;
  }
  // The one-move rows follow their plain row's id.
  const ProblemRow* row = lookup_problem_row(name);
  if (row == nullptr || row->plain == nullptr) return 0;
  // The call recurses on the plain row's name, so the base id comes from the table: with sphere as
  // the plain row, a shift gives 1000 + 101 = 1101 and another move 2101. Table ids stay below
  // 1000, which keeps the three ranges apart.
  return (row->move == InstanceMove::shift ? 1000 : 2000) + function_id(row->plain->name);
}

}  // namespace fringe::experiment
