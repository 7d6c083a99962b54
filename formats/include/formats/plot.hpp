// Convergence plots drawn by gnuplot (Debian package gnuplot-nox), fed through a pipe.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "formats/atomic_file.hpp"
#include "formats/layer.hpp"
#include "formats/staging.hpp"

namespace fringe::formats {

// One panel: the median best-so-far error against evaluations, with the inter-quartile
// band. All vectors have one value per evaluation count; NaN values are left out.
struct PlotPanel {
  std::string title;
  std::vector<long long> evaluations;
  std::vector<double> q1, median, q3;
};

// Errors at or below this are drawn at it, so a log axis can show runs that hit the minimum.
inline constexpr double kPlotErrorFloor = 1e-20;

// The absolute path of `program` found on PATH, or empty.
std::string find_on_path(const std::string& program);

// Throws std::invalid_argument unless `path` names a .svg or .png file and holds no quote,
// backslash or control character (which could end the quoted gnuplot string it goes into).
void check_plot_path(const std::string& path);

// `text` as a gnuplot single-quoted string: nothing is special inside but the quote, which
// is written twice; line breaks are dropped.
std::string gnuplot_quoted(const std::string& text);

// The rows and columns of a grid of `panels` panels, as square as whole rows allow: one
// column for none or one panel, and no rows for none.
struct PlotGrid {
  int rows = 0, columns = 1;
};
PlotGrid plot_grid(std::size_t panels);

// How every gnuplot script of the tool starts: the terminal for a picture of `width` x
// `height` pixels on white (svg where `format_path` ends in ".svg", else pngcairo), then
// the output file `output`.
std::string gnuplot_preamble(const std::string& output, const std::string& format_path, int width,
                             int height);

// The gnuplot script drawing `panels` (one, or a grid of them) into `output` with the
// terminal chosen by the extension of `format_path` (".svg" or ".png"); data inline.
std::string gnuplot_script(const std::vector<PlotPanel>& panels, const std::string& output,
                           const std::string& format_path);

// True when `content` is a whole file of its kind: an SVG document ending in "</svg>", or
// a PNG from its signature to its IEND chunk.
bool plot_file_complete(const std::string& content, bool svg);

// A plot drawn but not yet in place: gnuplot renders to a temporary file next to `path`,
// checked complete (plot_file_complete). Throws std::runtime_error when gnuplot is missing
// (naming gnuplot-nox), fails or leaves an incomplete file; `path` is then untouched and no
// temporary file is left. `stop` is looked at every 10 ms while gnuplot runs: once it says
// so, gnuplot is killed and OutputStopped thrown, leaving nothing either. commit() renames
// it into place; destroyed uncommitted, it is removed.
class PreparedPlot {
 public:
  PreparedPlot(const std::vector<PlotPanel>& panels, const std::string& path,
               const StopCheck& stop = {});
  // The same for any drawing: `script(output, format_path)` is the gnuplot script that
  // writes the picture to `output` in the format of `format_path`'s extension.
  PreparedPlot(const std::function<std::string(const std::string& output,
                                               const std::string& format_path)>& script,
               const std::string& path, const StopCheck& stop = {});
  void commit() { file_.commit(); }

 private:
  AtomicFile file_;
};

// PreparedPlot, committed at once.
void render_plot(const std::vector<PlotPanel>& panels, const std::string& path);

}  // namespace fringe::formats
