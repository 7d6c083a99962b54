// Catalogue names from what a person typed.
#include <fringe/objectives.hpp>
#include <fringe/suite.hpp>
#include <stdexcept>

#include "experiment/names.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::experiment;
using namespace fringe::test;

TEST(Names, EditDistanceAndSuggestions) {
  struct Case {
    const char *a, *b;
    int distance;
  };
  // From "kitten" to "sitting" takes three edits: k to s, e to i, and a g added. Case costs
  // nothing, so "mf_F7" is at distance 0 from "MF_f7".
  const Case cases[] = {{"", "abc", 3},
                        {"kitten", "sitting", 3},
                        {"MF_f7", "mf_F7", 0},
                        {"MF_f77", "MF_f7", 1},
                        {"UVf16", "UV_f16", 1}};
  for (const Case& c : cases) EXPECT_EQ(edit_distance(c.a, c.b), c.distance) << c.a << ' ' << c.b;
  EXPECT_EQ(nearest_objectives("MF_f77"), std::vector<std::string>{"MF_f7"});
  // A function's common name is matched too, but the answer is the name the catalogue lists it
  // under, here MF_f21.
  EXPECT_EQ(nearest_objectives("himmelblau"), std::vector<std::string>{"MF_f21"});
  EXPECT_EQ(nearest_objectives("Salomon"), std::vector<std::string>{"salomon"});
  EXPECT_EQ(nearest_objectives("Rastrigin"), std::vector<std::string>{"rastrigin"});
  EXPECT_EQ(nearest_objectives("rastrgin"), std::vector<std::string>{"rastrigin"});
  EXPECT_EQ(nearest_objectives("Griewan"),
            (std::vector<std::string>{"MV_f38", "griewank", "bbob_f19"}));
  // Dropping the 5 gives bbob_f2, dropping the 2 gives bbob_f5, and changing the 2 to 1 gives
  // bbob_f15. The names bbob_f20 to bbob_f24 are also one edit away, but the answer stops at
  // three.
  EXPECT_EQ(nearest_objectives("bbob_f25"),
            (std::vector<std::string>{"bbob_f2", "bbob_f5", "bbob_f15"}));
  EXPECT_EQ(nearest_objectives("lunacek"), std::vector<std::string>{"bbob_f24"});
  EXPECT_EQ(nearest_objectives("mv_f4"), (std::vector<std::string>{"MV_f40", "MV_f43", "MV_f44"}));
}

TEST(Names, NearestNameOffersOnlyWhatASlipExplains) {
  const std::vector<std::string> known{"ydse",    "random", "de",  "pso",
                                       "pso_gen", "cmaes",  "sga", "compass_search"};
  // An empty second entry means no suggestion. "compass" is seven edits from compass_search and is
  // accepted only as its beginning, while "PSO_" is one edit from pso and three from pso_gen, so
  // the nearer name wins.
  const std::pair<const char*, const char*> cases[] = {
      {"CMAES", "cmaes"},
      {"Random", "random"},
      {"DE", "de"},
      {"cmaess", "cmaes"},
      {"pso-gen", "pso_gen"},
      {"ga", "sga"},
      {"compass", "compass_search"},  // the beginning of one name
      {"PSO_", "pso"},                // nearer than pso_gen
      {"ab", ""},                     // two slips in a name of two letters: anything
      {"nope", ""},
      {"simplex", ""},
      {"", ""},
  };
  for (const auto& [typed, meant] : cases) EXPECT_EQ(nearest_name(typed, known), meant) << typed;
  // Both names are three edits away and both begin with the typed text, so neither can be
  // preferred and nothing is offered.
  EXPECT_EQ(nearest_name("pso_", {"pso_gen", "pso_xyz"}), "") << "the beginning of two names";
}

TEST(Names, ObjectiveLists) {
  EXPECT_EQ(parse_objective_list("all").size(), catalogue().size());
  // "model" and "all" are two words for the same group, in the same order.
  EXPECT_EQ(parse_objective_list("model"), parse_objective_list("all"));
  EXPECT_EQ(parse_objective_list("scalable").size(), suite().size());
  const std::vector<std::string> bbob = parse_objective_list("bbob");
  ASSERT_EQ(bbob.size(), 24u);
  EXPECT_EQ(bbob.front(), "bbob_f1");
  EXPECT_EQ(bbob.back(), "bbob_f24");
  EXPECT_EQ(parse_objective_list("rastrigin,MV_f29"),
            (std::vector<std::string>{"rastrigin", "MV_f29"}));
  EXPECT_EQ(parse_objective_list("MV_f44,UF_f1"), (std::vector<std::string>{"MV_f44", "UF_f1"}));
  EXPECT_EQ(parse_objective_list(" all ").size(), catalogue().size());
  EXPECT_EQ(parse_objective_list("MV_f44, UF_f1 ,MF_f7"),
            (std::vector<std::string>{"MV_f44", "UF_f1", "MF_f7"}));
  // A group among names: its functions in its place.
  const std::vector<std::string> mixed = parse_objective_list("MF_f7, bbob,scalable");
  // The expected layout is one name, then 24 bbob names at indexes 1 to 24, then the scalable
  // group from index 25 on.
  ASSERT_EQ(mixed.size(), 1 + 24 + suite().size());
  EXPECT_EQ(mixed[0], "MF_f7");
  EXPECT_EQ(std::vector<std::string>(mixed.begin() + 1, mixed.begin() + 25), bbob);
  EXPECT_EQ(std::vector<std::string>(mixed.begin() + 25, mixed.end()),
            parse_objective_list("scalable"));
  // "all" does not include the bbob functions, so naming one beside it is no duplicate.
  EXPECT_EQ(parse_objective_list("bbob_f3,all").size(), 1 + catalogue().size());
  // Each message is a fragment looked for in the error. A clash between a group and a name reads
  // the same in either order, and a group given twice is reported as the group, not as its first
  // function.
  const std::pair<const char*, const char*> bad[] = {
      {"MF_f7,MF_f77", "did you mean MF_f7"},
      {"sphere,sphear", "did you mean sphere"},
      {"MF_f7,,UF_f1", "empty objective name"},
      {"", "empty objective name"},
      {"UF_f1,UF_f1", "listed twice"},
      {"UF_f1, UF_f1", "listed twice"},
      {"UF_f1, ", "empty objective name"},
      {"bbob,bbob_f3", "objective 'bbob_f3' listed twice ('bbob' names it too)"},
      {"bbob_f3,sphere,bbob", "objective 'bbob_f3' listed twice ('bbob' names it too)"},
      {"all,model", "objective 'UF_f1' listed twice ('all' and 'model' both name it)"},
      {"scalable,MF_f7,scalable", "group 'scalable' listed twice"},
      {"MF_f7,BBOB", "unknown objective 'BBOB' (did you mean bbob?)"},
      {"scaleable", "unknown objective 'scaleable' (did you mean scalable?)"},
      {"bbob_f", "(did you mean bbob_f1, bbob_f2, bbob_f3?)"}};
  for (const auto& [list, message] : bad) {
    try {
      parse_objective_list(list);
      ADD_FAILURE() << list << " accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
  // A name given twice by itself is said so, and no more.
  try {
    parse_objective_list("UF_f1,MF_f7,UF_f1");
    ADD_FAILURE() << "accepted";
  } catch (const std::invalid_argument& e) {
    // The whole text is compared, since a search for a fragment would also pass if a remark about
    // a group followed it.
    EXPECT_EQ(std::string(e.what()), "objective 'UF_f1' listed twice");
  }
}

}  // namespace
