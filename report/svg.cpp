/*
 * Turns a figure of series, markers and axes into one SVG document held in a string. Control
 * starts in render_svg: scales_of reads the data and fixes one Scale per axis, and the writers
 * then append to a shared stream, mapping data to canvas units through those two scales. Output
 * order is paint order, so the grid comes first, then markers, bands, curves and bars, with the
 * legend last. Points that cannot be placed on an axis, being non-finite or not positive on a log
 * scale, are dropped or split a curve instead of reaching the output as coordinates.
 */
#include "report/svg.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "report/layer.hpp"

namespace fringe::report {

namespace {

constexpr double kWidth = 640, kHeight = 400;
// The margins hold what is drawn outside the frame: y labels on the left, the legend on the right,
// the title above, x labels below. They leave a plot of 418 by 318 units.
constexpr double kLeft = 72, kRight = 150, kTop = 30, kBottom = 52;
constexpr double kPlotWidth = kWidth - kLeft - kRight, kPlotHeight = kHeight - kTop - kBottom;

// The gate before a value goes through a Scale: a log axis has no place for zero or negative
// values, whose logarithm is not finite.
bool usable(double v, bool log) { return std::isfinite(v) && (!log || v > 0); }

// Coordinates to two decimals: enough on a 640-unit canvas, and short.
std::string num(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", v);
  std::string s = buffer;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  // A tiny negative such as -0.001 prints as -0.00 and is stripped to -0.
  return s == "-0" ? "0" : s;
}

// Maps linearly from [lower, upper] to [from, to], after taking logarithms if log is set: on a log
// scale from 1 to 100, the value 10 lands halfway. It needs lower < upper, or the division breaks
// down, and it does not clamp, so values outside the range land outside the canvas span. from may
// exceed to, which is how the y axis grows upwards.
struct Scale {
  bool log = false;
  double lower = 0, upper = 1;  // in data units (log: positive)
  double from = 0, to = 1;      // in canvas units
  double operator()(double v) const {
    const double a = log ? std::log10(lower) : lower;
    const double b = log ? std::log10(upper) : upper;
    const double t = ((log ? std::log10(v) : v) - a) / (b - a);
    return from + t * (to - from);
  }
};

// The axis range: the given ends, else the data's, widened to whole decades (log) or to
// include 0 when that is near (linear); never empty.
Scale scale_of(const Axis& axis, std::vector<double> values, double from, double to) {
  // values is a private copy, so unusable entries can be erased here and callers may pass them in
  // unfiltered.
  Scale s;
  s.log = axis.log;
  s.from = from;
  s.to = to;
  values.erase(
      std::remove_if(values.begin(), values.end(), [&](double v) { return !usable(v, axis.log); }),
      values.end());
  double lo = values.empty() ? (axis.log ? 1 : 0) : *std::min_element(values.begin(), values.end());
  double hi =
      values.empty() ? (axis.log ? 10 : 1) : *std::max_element(values.begin(), values.end());
  // Data from 3 to 250 gives 1 to 1000. If all values are 100, both ends round to 100 and the
  // upper one moves to 1000.
  if (axis.log) {
    lo = std::pow(10.0, std::floor(std::log10(lo)));
    hi = std::pow(10.0, std::ceil(std::log10(hi)));
    if (hi <= lo) hi = lo * 10;
  } else {
    // Data from 2 to 10 starts at 0, while data from 6 to 10 keeps 6, as 6 is not below half of
    // 10.
    if (lo > 0 && lo < hi / 2) lo = 0;
    if (hi <= lo) hi = lo + 1;
  }
  if (usable(axis.lower, axis.log)) lo = axis.lower;
  if (usable(axis.upper, axis.log)) hi = axis.upper;
  // A given end can cross the other one: data from 8 up with a given upper end of 5 yields 8 to 9.
  // The lower end wins, and Scale keeps its non-zero divisor.
  if (hi <= lo) hi = axis.log ? lo * 10 : lo + 1;
  s.lower = lo;
  s.upper = hi;
  return s;
}

struct Tick {
  double value;
  std::string label;  // SVG text content (may hold a tspan)
};

// Given positions replace the computed ones entirely. Otherwise a log axis gets whole decades and
// a linear one gets round steps.
std::vector<Tick> ticks_of(const Scale& s, const std::vector<double>& given) {
  std::vector<Tick> ticks;
  if (!given.empty()) {
    for (const double v : given) {
      std::ostringstream label;
      label << v;
      ticks.push_back({v, label.str()});
    }
    return ticks;
  }
  if (s.log) {
    // The 1e-9 slack keeps an end that is itself a decade from being lost to rounding in log10. A
    // range inside one decade, such as 2 to 5, gives a > b and no ticks.
    const int a = static_cast<int>(std::ceil(std::log10(s.lower) - 1e-9));
    const int b = static_cast<int>(std::floor(std::log10(s.upper) + 1e-9));
    // Rounds (b - a) / 8 up, so at most nine decades are labelled: 8 decades apart gives step 1, 9
    // gives step 2. The minimum of 1 matters when a equals b, where a step of 0 would loop
    // forever.
    const int step = std::max(1, (b - a + 7) / 8);
    for (int k = a; k <= b; k += step) {
      ticks.push_back({std::pow(10.0, k),
                       "10<tspan dy=\"-5\" font-size=\"9\">" + std::to_string(k) + "</tspan>"});
    }
    return ticks;
  }
  const double span = s.upper - s.lower;
  const double rough = span / 5;
  const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
  double step = magnitude;
  // Picks the smallest round step that is at least a fifth of the span, hence six ticks at most. A
  // span of 37 gives rough 7.4 and magnitude 1, so 10 is the first to fit and the ticks from 0 are
  // 0, 10, 20 and 30.
  for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (m * magnitude >= rough) {
      step = m * magnitude;
      break;
    }
  }
  // Starts at the first multiple of step inside the range; the slack at both ends keeps ticks that
  // rounding pushes just past them.
  for (double v = std::ceil(s.lower / step - 1e-9) * step; v <= s.upper + step * 1e-9; v += step) {
    std::ostringstream label;
    // Repeated addition can leave a tiny remainder where zero is meant, which would print as
    // something like 1e-17.
    label << (std::fabs(v) < step * 1e-9 ? 0.0 : v);
    ticks.push_back({v, label.str()});
  }
  return ticks;
}

// The pieces of a series where its points are drawable, as canvas coordinates.
std::vector<std::vector<std::pair<double, double>>> pieces(const std::vector<Point>& points,
                                                           const Scale& x, const Scale& y,
                                                           double Point::*value) {
  // One open piece exists from the start, so back() is valid throughout. A new one opens only
  // after a non-empty piece, so several bad points in a row make a single gap, and a trailing
  // empty piece is removed at the end.
  std::vector<std::vector<std::pair<double, double>>> out(1);
  for (const Point& p : points) {
    const double v = p.*value;
    if (!usable(p.x, x.log) || !usable(v, y.log)) {
      if (!out.back().empty()) out.emplace_back();
      continue;
    }
    // Values beyond the y range are drawn along its edge. x is left unclamped, and the clip path
    // in render_svg cuts off what lies outside.
    out.back().emplace_back(x(p.x), y(std::clamp(v, y.lower, y.upper)));
  }
  if (out.back().empty()) out.pop_back();
  return out;
}

// Steps hold the old height up to the new x and then jump: (0,10), (5,20) becomes M0 10H5V20,
// against M0 10L5 20 for a straight line.
std::string path_of(const std::vector<std::pair<double, double>>& piece, bool steps) {
  std::string d;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    d += i == 0 ? 'M' : steps ? 'H' : 'L';
    d += num(piece[i].first);
    d += steps && i > 0 ? 'V' : ' ';
    d += num(piece[i].second);
  }
  return d;
}

}  // namespace

// Works in a single pass, so the ampersands it adds are not escaped again; calling it twice on a
// text would. Both quote characters are covered because results also go into attributes.
std::string escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

// The scales of the figure's axes, over what its series and markers draw.
std::pair<Scale, Scale> scales_of(const Figure& figure) {
  std::vector<double> xs, ys;
  for (const Series& s : figure.series) {
    for (const Point& p : s.points) {
      // A point with neither a usable y nor a usable lower bound must not stretch the x axis.
      // Single unusable values that get past this are filtered in scale_of.
      if (!usable(p.y, figure.y.log) && !usable(p.lower, figure.y.log)) continue;
      xs.push_back(p.x);
      ys.push_back(p.y);
      if (s.band || s.bars) {
        ys.push_back(p.lower);
        ys.push_back(p.upper);
      }
    }
  }
  for (const Marker& m : figure.markers) xs.push_back(m.x);
  return {scale_of(figure.x, xs, kLeft, kLeft + kPlotWidth),
          scale_of(figure.y, ys, kTop + kPlotHeight, kTop)};
}

// The grid, the frame, the ticks and the axis labels.
void write_axes(std::ostream& o, const Figure& figure, const Scale& x, const Scale& y) {
  o << "<g class=\"axes\" stroke=\"#dddddd\" stroke-width=\"1\">\n";
  const std::vector<Tick> xticks = ticks_of(x, figure.x.ticks),
                          yticks = ticks_of(y, figure.y.ticks);
  for (const Tick& t : xticks) {
    o << "<line x1=\"" << num(x(t.value)) << "\" y1=\"" << num(kTop) << "\" x2=\""
      << num(x(t.value)) << "\" y2=\"" << num(kTop + kPlotHeight) << "\"/>\n";
  }
  for (const Tick& t : yticks) {
    o << "<line x1=\"" << num(kLeft) << "\" y1=\"" << num(y(t.value)) << "\" x2=\""
      << num(kLeft + kPlotWidth) << "\" y2=\"" << num(y(t.value)) << "\"/>\n";
  }
  o << "</g>\n<rect x=\"" << num(kLeft) << "\" y=\"" << num(kTop) << "\" width=\""
    << num(kPlotWidth) << "\" height=\"" << num(kPlotHeight)
    << "\" fill=\"none\" stroke=\"#333333\"/>\n";
  o << "<g class=\"ticks\" fill=\"#333333\">\n";
  for (const Tick& t : xticks) {
    // Tick labels go in unescaped since they may carry tspan markup, unlike the axis labels below.
    o << "<text x=\"" << num(x(t.value)) << "\" y=\"" << num(kTop + kPlotHeight + 16)
      << "\" text-anchor=\"middle\">" << t.label << "</text>\n";
  }
  for (const Tick& t : yticks) {
    o << "<text x=\"" << num(kLeft - 6) << "\" y=\"" << num(y(t.value) + 4)
      << "\" text-anchor=\"end\">" << t.label << "</text>\n";
  }
  o << "</g>\n<text x=\"" << num(kLeft + kPlotWidth / 2) << "\" y=\"" << num(kHeight - 10)
    << "\" text-anchor=\"middle\">" << escaped(figure.x.label) << "</text>\n"
    << "<text transform=\"translate(16 " << num(kTop + kPlotHeight / 2)
    << ") rotate(-90)\" text-anchor=\"middle\">" << escaped(figure.y.label) << "</text>\n";
}

// The markers inside the x axis: a dashed line and its text each.
void write_markers(std::ostream& o, const Figure& figure, const Scale& x) {
  for (const Marker& m : figure.markers) {
    if (!usable(m.x, x.log) || m.x < x.lower || m.x > x.upper) continue;
    o << "<line class=\"marker\" x1=\"" << num(x(m.x)) << "\" y1=\"" << num(kTop) << "\" x2=\""
      << num(x(m.x)) << "\" y2=\"" << num(kTop + kPlotHeight)
      << "\" stroke=\"#777777\" stroke-dasharray=\"2 3\"/>\n"
      << "<text x=\"" << num(x(m.x) - 4) << "\" y=\"" << num(kTop + 12)
      << "\" text-anchor=\"end\" font-size=\"10\" fill=\"#555555\">" << escaped(m.text)
      << "</text>\n";
  }
}

// The band of `s` between its lower and upper curves: lower curve forward, upper curve
// back, per piece where both are drawable.
void write_band(std::ostream& o, const Series& s, const Scale& x, const Scale& y) {
  const std::string name = escaped(s.name);
  std::vector<Point> both;
  for (const Point& p : s.points) {
    Point q = p;
    // Spoiling x when either bound is unusable makes both calls to pieces break at the same
    // points, so lower[i] and upper[i] cover the same stretch. This relies on usable() rejecting
    // kNone.
    if (!usable(p.lower, y.log) || !usable(p.upper, y.log)) q.x = kNone;
    both.push_back(q);
  }
  auto lower = pieces(both, x, y, &Point::lower);
  auto upper = pieces(both, x, y, &Point::upper);
  for (std::size_t i = 0; i < lower.size() && i < upper.size(); ++i) {
    std::string d = path_of(lower[i], s.style == Style::steps);
    // Reversed, the upper curve continues from the right end of the lower one and Z closes the
    // left side: M0 9L5 8, then L5 2L0 3Z.
    std::reverse(upper[i].begin(), upper[i].end());
    for (const auto& [px, py] : upper[i]) {
      d += 'L';
      d += num(px);
      d += ' ';
      d += num(py);
    }
    o << "<path class=\"band\" data-algorithm=\"" << name << "\" d=\"" << d << "Z\" fill=\""
      << s.colour << "\" fill-opacity=\"0.18\" stroke=\"none\"/>\n";
  }
}

// The series `s`: its band, its curve (with its markers) and its bars. Returns whether any
// piece of its curve was drawn.
bool write_series(std::ostream& o, const Series& s, const Scale& x, const Scale& y) {
  const std::string name = escaped(s.name);
  // The band goes first so that the curve is painted over it.
  if (s.band) write_band(o, s, x, y);
  bool drawn = false;
  for (const auto& piece : pieces(s.points, x, y, &Point::y)) {
    drawn = true;
    o << "<path class=\"curve\" data-algorithm=\"" << name << "\" d=\""
      << path_of(piece, s.style == Style::steps) << "\" fill=\"none\" stroke=\"" << s.colour
      << "\" stroke-width=\"" << (s.style == Style::markers ? "1.2" : "2") << "\""
      << (s.dash.empty() ? "" : " stroke-dasharray=\"" + s.dash + "\"") << "/>\n";
    if (s.style == Style::markers) {
      for (const auto& [px, py] : piece) {
        o << "<circle cx=\"" << num(px) << "\" cy=\"" << num(py) << "\" r=\"3.2\" fill=\""
          << s.colour << "\"/>\n";
      }
    }
  }
  if (s.bars) {
    for (const Point& p : s.points) {
      if (!usable(p.x, x.log) || !usable(p.y, y.log) || !usable(p.lower, y.log)) continue;
      // A bar whose upper bound is unusable, such as infinity, runs to the top of the plot. Finite
      // ends are held within the axis range.
      const double top = usable(p.upper, y.log) ? y(std::min(p.upper, y.upper)) : kTop;
      o << "<line class=\"bar\" x1=\"" << num(x(p.x)) << "\" y1=\""
        << num(y(std::max(p.lower, y.lower))) << "\" x2=\"" << num(x(p.x)) << "\" y2=\"" << num(top)
        << "\" stroke=\"" << s.colour << "\" stroke-width=\"1.2\"/>\n";
    }
  }
  return drawn;
}

// The legend right of the plot: one entry per text, in the series' order.
void write_legend(std::ostream& o, const Figure& figure) {
  o << "<g class=\"legend\">\n";
  double ly = kTop + 8;
  std::vector<std::string> shown;
  for (const Series& s : figure.series) {
    const std::string text = s.legend.empty() ? s.name : s.legend;
    // Series sharing a text get one entry, with the colour, dash and name of the first of them.
    if (std::find(shown.begin(), shown.end(), text) != shown.end()) continue;
    shown.push_back(text);
    const double lx = kLeft + kPlotWidth + 12;
    o << "<line x1=\"" << num(lx) << "\" y1=\"" << num(ly) << "\" x2=\"" << num(lx + 22)
      << "\" y2=\"" << num(ly) << "\" stroke=\"" << s.colour << "\" stroke-width=\"3\""
      << (s.dash.empty() ? "" : " stroke-dasharray=\"" + s.dash + "\"") << "/>\n"
      << "<text class=\"legend-entry\" data-algorithm=\"" << escaped(s.name) << "\" x=\""
      << num(lx + 28) << "\" y=\"" << num(ly + 4) << "\">" << escaped(text) << "</text>\n";
    ly += 18;
  }
  o << "</g>\n";
}

}  // namespace

std::string render_svg(const Figure& figure) {
  const auto [x, y] = scales_of(figure);
  std::ostringstream o;
  o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << kWidth << ' ' << kHeight
    << "\" width=\"" << kWidth << "\" height=\"" << kHeight
    << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
    << "<title>" << escaped(figure.title) << "</title>\n"
    << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
    << "<text x=\"" << num(kLeft + kPlotWidth / 2) << "\" y=\"18\" text-anchor=\"middle\" "
    << "font-size=\"13\" font-weight=\"bold\">" << escaped(figure.title) << "</text>\n";
  // Written before the clipped group opens, as tick and axis labels lie outside the plot rectangle
  // and would be cut away; the legend follows after the group for the same reason.
  write_axes(o, figure, x, y);
  o << "<defs><clipPath id=\"plot\"><rect x=\"" << num(kLeft) << "\" y=\"" << num(kTop)
    << "\" width=\"" << num(kPlotWidth) << "\" height=\"" << num(kPlotHeight)
    << "\"/></clipPath></defs>\n<g clip-path=\"url(#plot)\">\n";
  write_markers(o, figure, x);
  bool drawn = false;
  // write_series must stay left of the ||, or short-circuiting would skip the series after the
  // first one drawn.
  for (const Series& s : figure.series) drawn = write_series(o, s, x, y) || drawn;
  // Only curves count here: a figure with nothing but bands or bars still shows its note.
  if (!drawn && !figure.note.empty()) {
    o << "<text x=\"" << num(kLeft + kPlotWidth / 2) << "\" y=\"" << num(kTop + kPlotHeight / 2)
      << "\" text-anchor=\"middle\" fill=\"#777777\">" << escaped(figure.note) << "</text>\n";
  }
  o << "</g>\n";
  write_legend(o, figure);
  o << "</svg>\n";
  return o.str();
}

}  // namespace fringe::report
