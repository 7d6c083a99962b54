// Figures as SVG text, written directly: axes (linear or log10) with labelled ticks, curves
// (lines or steps), bands between a lower and an upper curve, error bars and a legend. No
// script and nothing outside the file: a browser shows it offline.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "report/layer.hpp"

namespace fringe::report {

inline constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// One point of a series; lower/upper (NaN when absent) give its band or error bar. A point
// whose x or y is not finite (or not positive on a log axis) breaks the curve there.
struct Point {
  double x = 0;
  double y = 0;
  double lower = kNone;
  double upper = kNone;
};

enum class Style {
  line,     // straight segments from point to point
  steps,    // horizontal to the next x, then vertical (an ECDF)
  markers,  // a circle per point, joined by a thin line
};

struct Series {
  std::string name;    // in the legend and as the curve's data-algorithm attribute
  std::string colour;  // "#08519c"
  Style style = Style::line;
  bool band = false;   // fill between lower and upper
  bool bars = false;   // a vertical bar from lower to upper at each point
  std::string dash;    // stroke-dasharray, e.g. "6 3"; empty: solid
  std::string legend;  // the legend's text; empty: name
  std::vector<Point> points;
};

struct Axis {
  std::string label;  // with its unit, e.g. "evaluations / n"
  bool log = false;
  double lower = kNone;  // NaN: from the data
  double upper = kNone;
  std::vector<double> ticks;  // where to put labelled ticks; empty: decades or round steps
};

// A vertical line across the plot at x, e.g. the budget, with its text.
struct Marker {
  double x = 0;
  std::string text;
};

struct Figure {
  std::string title;
  Axis x, y;
  std::vector<Series> series;
  std::vector<Marker> markers;
  std::string note;  // drawn inside the plot when no series has a point, e.g. "no run ..."
};

// The figure as a standalone SVG document (UTF-8), 640 x 400 user units.
std::string render_svg(const Figure& figure);

// `text` with &, <, >, " and ' escaped for XML and HTML.
std::string escaped(const std::string& text);

}  // namespace fringe::report
