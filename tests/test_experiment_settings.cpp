// The plans an experiment's settings make: with --origin-check, beside every objective that
// rotates its shifted-only and rotated-only rows on the moved instances, and nothing more for
// the rows that do not rotate or whose moved instances are another landscape.
#include <string>
#include <tuple>
#include <vector>

#include "experiment/experiment_options.hpp"
#include "experiment/settings.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::experiment;

using Plan = std::tuple<std::string, int, long long>;  // function, n, instance

std::vector<Plan> plans_of(const std::vector<std::string>& options) {
  TypedExperiment typed;
  typed.command = "campaign";
  for (std::size_t i = 0; i < options.size(); ++i) {
    const bool flag = options[i] == "--origin-check";
    set_option(typed, options[i], flag ? "true" : options[i + 1]);
    if (!flag) ++i;
  }
  std::vector<Plan> out;
  for (const ObjectivePlan& p : make_plans(read_experiment(typed, options, 1))) {
    out.emplace_back(std::string(p.problem->name()), p.problem->n(), p.problem->instance());
  }
  return out;
}

TEST(OriginCheckPlans, RunThePlainAndMovedInstancesAndEachMoveAlone) {
  const std::vector<std::string> named = {
      "--objectives", "rastrigin,sphere,schwefel", "--dim", "5", "--instances", "1-2"};
  std::vector<std::string> checked = named;
  checked.push_back("--origin-check");
  // sphere's instances only shift; schwefel's moved ones are another landscape.
  EXPECT_EQ(plans_of(checked), (std::vector<Plan>{{"rastrigin", 5, 0},
                                                  {"rastrigin", 5, 1},
                                                  {"rastrigin", 5, 2},
                                                  {"shifted_rastrigin", 5, 1},
                                                  {"shifted_rastrigin", 5, 2},
                                                  {"rotated_rastrigin", 5, 1},
                                                  {"rotated_rastrigin", 5, 2},
                                                  {"sphere", 5, 0},
                                                  {"sphere", 5, 1},
                                                  {"sphere", 5, 2},
                                                  {"schwefel", 5, 0},
                                                  {"schwefel", 5, 1},
                                                  {"schwefel", 5, 2}}));
  // Without the check, what is named; at several n, each row's kinds follow all its n.
  EXPECT_EQ(plans_of(named).size(), 6u);
  EXPECT_EQ(plans_of({"--objectives", "MF_f7,MV_f43", "--instances", "1-1", "--origin-check"}),
            (std::vector<Plan>{{"MF_f7", 2, 0},
                               {"MF_f7", 2, 1},
                               {"shifted_MF_f7", 2, 1},
                               {"rotated_MF_f7", 2, 1},
                               {"MV_f43", 4, 0},
                               {"MV_f43", 4, 1}}));
  EXPECT_EQ(plans_of({"--objectives", "ellipsoid", "--dims", "2,3", "--instances", "1-1",
                      "--origin-check"}),
            (std::vector<Plan>{{"ellipsoid", 2, 0},
                               {"ellipsoid", 2, 1},
                               {"ellipsoid", 3, 0},
                               {"ellipsoid", 3, 1},
                               {"shifted_ellipsoid", 2, 1},
                               {"shifted_ellipsoid", 3, 1},
                               {"rotated_ellipsoid", 2, 1},
                               {"rotated_ellipsoid", 3, 1}}));
}

}  // namespace
