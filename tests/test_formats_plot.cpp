// Convergence plots: file names, the gnuplot script, and gnuplot ended by a stop.
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>

#include "formats/plot.hpp"
#include "formats/staging.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::experiment;
using namespace fringe::formats;
using namespace fringe::test;

TEST(Plot, FileNamesCannotEndTheQuotedString) {
  for (const char* good : {"a.svg", "dir/with space/b.png", "|x.svg"}) {
    EXPECT_NO_THROW(check_plot_path(good)) << good;
  }
  for (const char* bad : {"a.pdf", "a'b.svg", "a\"b.svg", "a\\b.png", "a\nb.svg", "svg"}) {
    EXPECT_THROW(check_plot_path(bad), std::invalid_argument) << bad;
  }
  const PlotPanel panel{"it's", {30, 60}, {1, 0}, {2, 0}, {3, 1e-30}};
  const std::string script = gnuplot_script({panel}, "./.p.svg.tmp-abc", "p.svg");
  EXPECT_NE(script.find("set output './.p.svg.tmp-abc'\n"), std::string::npos);
  EXPECT_NE(script.find("set title 'it''s' noenhanced"), std::string::npos);
  EXPECT_NE(script.find("set terminal svg"), std::string::npos);
  std::ostringstream floored;
  floored.precision(17);
  floored << "\n60 " << kPlotErrorFloor << ' ' << kPlotErrorFloor << ' ' << kPlotErrorFloor << '\n';
  EXPECT_NE(script.find(floored.str()), std::string::npos) << "errors not floored:\n" << script;
}

TEST(Plot, OnlyAWholeFileCounts) {
  const std::string png_head("\x89PNG\r\n\x1a\n", 8);
  const std::string png_end("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  struct Case {
    std::string content;
    bool svg, complete;
  };
  const Case cases[] = {
      {"<?xml?>\n<svg width='1'>\n</svg>\n\n", true, true},
      {"<?xml?>\n<svg width='1'>\n<g>", true, false},  // cut short
      {"", true, false},
      {"</svg>", true, false},  // no document
      {png_head + "IHDR..." + png_end, false, true},
      {png_head + "IHDR...", false, false},
      {"GIF89a" + png_end, false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plot_file_complete(c.content, c.svg), c.complete) << c.content.size();
  }
}

// A stop while gnuplot takes the script or draws ends it, and leaves no file: gnuplot is
// killed, not waited for. Here a gnuplot that never reads its script, which would take
// twenty seconds to end; the script small, or too large for the pipe to take at once.
TEST(Plot, AStopKillsGnuplotAndLeavesNothing) {
  const TempDir dir, bin;
  const std::string pid_file = bin / "pid";
  write_file(bin / "gnuplot", "#!/bin/sh\necho $$ > '" + pid_file + "'\nexec sleep 20\n");
  fs::permissions(bin / "gnuplot", fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ASSERT_EQ(setenv("PATH", (bin.path().string() + ":" + path).c_str(), 1), 0);
  PlotPanel large{"large", {}, {}, {}, {}};
  for (int i = 1; i <= 20000; ++i) {
    large.evaluations.push_back(i);
    for (auto* v : {&large.q1, &large.median, &large.q3}) v->push_back(1.0 / i);
  }
  const PlotPanel small{"small", {30, 60}, {1, 0.5}, {2, 1}, {3, 2}};
  for (const PlotPanel* panel : std::vector<const PlotPanel*>{&small, &large}) {
    for (const int k : {0, 3}) {
      SCOPED_TRACE(panel->title + ", stopped at check " + std::to_string(k));
      fs::remove(pid_file);
      int checks = 0;
      EXPECT_THROW(PreparedPlot({*panel}, dir / "p.svg", [&] { return checks++ >= k; }),
                   OutputStopped);
      EXPECT_TRUE(dir.entries().empty());
      if (fs::exists(pid_file)) {  // it started: it is gone now, and reaped
        const pid_t gnuplot = std::stoi(read_file(pid_file));
        EXPECT_NE(kill(gnuplot, 0), 0) << "gnuplot still runs";
      }
    }
  }
  setenv("PATH", path.c_str(), 1);
}

}  // namespace
