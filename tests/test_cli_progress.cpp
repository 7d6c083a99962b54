// The progress line.
#include "cli/progress.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe::cli;
using namespace fringe::test;

TEST(Progress, TimeLeftComesFromEvaluationsNotRuns) {
  struct Case {
    ProgressState state;
    const char* line;
  };
  const Case cases[] = {
      {{0, 10, 0, 1000, 0.0}, "fringe: 0/10 runs, 0.0 s elapsed"},
      // Half the runs but a quarter of the evaluations: three times the time spent is left.
      {{5, 10, 250, 1000, 2.0}, "fringe: 5/10 runs, 2.0 s elapsed, about 6.0 s left"},
      {{9, 10, 900, 1000, 9.0}, "fringe: 9/10 runs, 9.0 s elapsed, about 1.0 s left"},
      {{10, 10, 1000, 1000, 10.0}, "fringe: 10/10 runs, 10.0 s elapsed"},
      // Runs that stopped early: all done with fewer evaluations than planned.
      {{10, 10, 400, 1000, 4.0}, "fringe: 10/10 runs, 4.0 s elapsed"},
  };
  for (const Case& c : cases) EXPECT_EQ(progress_line(c.state), c.line);
}

TEST(Progress, DrawnOnlyWhenShownAndClearedAtTheEnd) {
  std::ostringstream hidden, shown;
  {
    ProgressDisplay display(hidden, false);
    display({1, 2, 1, 2, 0.5});
  }
  EXPECT_EQ(hidden.str(), "");
  {
    ProgressDisplay display(shown, true);
    display({1, 2, 1, 2, 0.5});
  }
  EXPECT_EQ(shown.str(), "\r\033[2K" + progress_line({1, 2, 1, 2, 0.5}) + "\r\033[2K");
}

}  // namespace
