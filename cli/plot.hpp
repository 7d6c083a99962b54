// Convergence plots drawn by gnuplot (Debian package gnuplot-nox), fed through a pipe.
#pragma once

#include <string>
#include <vector>

namespace fringe::cli {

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

// The gnuplot script drawing `panels` (one, or a grid of them) into `output` with the
// terminal chosen by the extension of `format_path` (".svg" or ".png"); data inline.
std::string gnuplot_script(const std::vector<PlotPanel>& panels, const std::string& output,
                           const std::string& format_path);

// Draws `panels` into `path`: gnuplot renders to a temporary file next to it, renamed on
// success. Throws std::runtime_error when gnuplot is missing (naming gnuplot-nox) or fails;
// `path` is then untouched and no temporary file is left.
void render_plot(const std::vector<PlotPanel>& panels, const std::string& path);

}  // namespace fringe::cli
