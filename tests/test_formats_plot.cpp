// Convergence plots: file names and the gnuplot script.
#include "formats/plot.hpp"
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

}  // namespace
