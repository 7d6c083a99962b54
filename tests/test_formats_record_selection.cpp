// Which recorded run replay re-makes.
#include "experiment/usage.hpp"
#include "formats/record_selection.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe::experiment;
using namespace fringe::formats;
using namespace fringe::test;

// Runs carry nothing but their index, and both objectives hold indices 0 to 2, so a test tells one
// run from another by its address in the returned value.
RecordedExperiment two_objectives() {
  RecordedExperiment e;
  for (const char* name : {"MF_f7", "MF_f21"}) {
    RecordedObjective o;
    o.name = name;
    for (const int k : {0, 1, 2}) {
      RecordedRun r;
      r.run = k;
      o.runs.push_back(r);
    }
    e.objectives.push_back(o);
  }
  return e;
}

TEST(RecordSelection, FindsTheNamedRun) {
  const RecordedExperiment e = two_objectives();
  const SelectedRun s = select_recorded_run(e, "f.json", "MF_f21", "2");
  // Addresses are compared: the selection must point into e itself, not at a copy, so e has to
  // outlive s.
  EXPECT_EQ(s.objective, &e.objectives[1]);
  EXPECT_EQ(s.run, &e.objectives[1].runs[2]);
  RecordedExperiment one = e;
  one.objectives.pop_back();
  // An empty name is accepted only because one objective is left; with two, the table below
  // expects it to be refused.
  EXPECT_EQ(select_recorded_run(one, "f.json", "", "1").run, &one.objectives[0].runs[1]);
}

TEST(RecordSelection, RefusesWhatTheFileDoesNotHold) {
  struct Case {
    const char* objective;
    const char* run;
    const char* message;
  };
  // Messages are matched as substrings. Index 3 is one past the last run, and 4294967296 is 2^32,
  // which would wrap to the valid index 0 if cut to 32 bits.
  const Case cases[] = {
      {"MF_f7", "3", "--run 3: no such run of MF_f7 in f.json (it holds 3)"},
      {"MF_f7", "-1", "--run -1: expected a run index"},
      {"MF_f7", "4294967296", "--run 4294967296: expected a run index"},
      {"MF_f7", "1x", "--run 1x:"},
      {"MF_f7", "", "--run '':"},
      {"UF_f1", "0", "--objective UF_f1: not recorded in f.json"},
      {"", "0", "replay f.json: holds 2 objectives; name one with --objective"},
  };
  const RecordedExperiment e = two_objectives();
  for (const Case& c : cases) {
    try {
      select_recorded_run(e, "f.json", c.objective, c.run);
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const UsageError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
