/*
 * Gives the counts at which a curve is sampled: ten per decade from 1, rounded, without repeats
 * and below the last one, which closes the list.
 */
#include "formats/curve_points.hpp"

#include <algorithm>
#include <cmath>

#include "formats/layer.hpp"

namespace fringe::formats {

// For example i = 0 to 4 give 1, 1, 2, 2 and 3, so low steps can repeat a count.
long long curve_grid(int i) {
  return static_cast<long long>(std::llround(std::pow(10.0, i / 10.0)));
}

std::vector<long long> curve_points(long long last) {
  std::vector<long long> points;
  for (int i = 0;; ++i) {
    const long long c = curve_grid(i);
    if (c >= last) break;
    if (points.empty() || c > points.back()) points.push_back(c);
  }
  points.push_back(std::max(last, 1LL));
  return points;
}

}  // namespace fringe::formats
