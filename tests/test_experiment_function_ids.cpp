// The ids of the functions in records and COCO's data: fixed, and one per function.
#include <cstddef>
#include <fringe/objectives.hpp>
#include <fringe/problem.hpp>
#include <fringe/suite.hpp>
#include <set>

#include "experiment/function_ids.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::experiment;

TEST(FunctionIds, EveryFunctionHasItsOwnFixedId) {
  std::set<int> ids;
  std::size_t names = 0;
  for (const CatalogueEntry& e : catalogue()) {
    const int id = function_id(e.name);
    EXPECT_GE(id, 1) << e.name;
    EXPECT_LE(id, 99) << e.name;
    ids.insert(id);
    ++names;
  }
  for (const SuiteEntry& e : suite()) {
    EXPECT_GE(function_id(e.name), 101) << e.name;
    ids.insert(function_id(e.name));
    ++names;
  }
  for (const ProblemRow& row : one_move_rows()) {
    const int plain = function_id(row.plain->name);
    EXPECT_EQ(function_id(row.name), (row.name.starts_with("shifted_") ? 1000 : 2000) + plain)
        << row.name;
    ids.insert(function_id(row.name));
    ++names;
  }
  EXPECT_EQ(ids.size(), names) << "two functions share an id";
  // Published data refers to these: they never change.
  EXPECT_EQ(function_id("UF_f1"), 1);
  EXPECT_EQ(function_id("MF_f7"), 8);
  EXPECT_EQ(function_id("MV_f44"), 19);
  EXPECT_EQ(function_id("sphere"), 101);
  EXPECT_EQ(function_id("salomon"), 117);
  EXPECT_EQ(function_id("no such function"), 0);
  EXPECT_EQ(function_id("shifted_sphere"), 0);  // sphere has no one-move rows
  EXPECT_EQ(function_id("rotated_bbob_f1"), 0);
}

}  // namespace
