// What run and campaign write for the model's runs, all files or none: a stop while they are
// written ends them and puts none in place.
#include "experiment/experiment.hpp"
#include "formats/experiment_outputs.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::experiment;
using namespace fringe::formats;
using namespace fringe::test;

// The CSV records and the history, several megabytes: a stop anywhere in them (or at the
// last moment, before they are put in place) ends the writing there, leaves no file and says
// so in one line; without one, both are written.
TEST(ExperimentOutputs, AStopWhileTheFilesAreWrittenEndsThemAndPutsNoneInPlace) {
  const TempDir dir;
  ExperimentSettings s;
  s.command = "campaign";
  s.objectives = {"MF_f7", "sphere"};
  s.dims = {2};
  s.runs = 3000;
  s.iters = 40;
  s.np = 6;
  s.jobs = 2;
  s.quiet = true;
  s.format = "csv";
  s.out = dir / "r.csv";
  s.history = dir / "h.csv";
  Report made;
  made.settings = s;
  made.plans = make_plans(s);
  made.outcome = run_experiment(made.plans, s.runs, s.seed, s.jobs);
  long long checks = 0;
  {
    Report report = made;
    ASSERT_EQ(write_experiment_outputs(report, [&] { return ++checks < 0 ? 1 : 0; }), 0);
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"h.csv", "r.csv"}));
  ASSERT_GT(checks, 40) << "a check every 64 KiB";
  fs::remove(dir / "r.csv");
  fs::remove(dir / "h.csv");
  for (const long long k : {0LL, 1LL, checks / 4, checks / 2, checks - 2, checks - 1}) {
    SCOPED_TRACE("stopped at check " + std::to_string(k));
    Report report = made;
    long long seen = 0;
    testing::internal::CaptureStderr();
    const int status = write_experiment_outputs(report, [&] { return seen++ < k ? 0 : 143; });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "fringe: interrupted; nothing written\n");
    EXPECT_EQ(status, 143);
    // The stop seen, then at most its status asked once more: nothing written on after it.
    EXPECT_LE(seen, k + 2);
    EXPECT_TRUE(dir.entries().empty());
  }
}

}  // namespace
