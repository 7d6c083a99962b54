#include "experiment/generator.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fringe/random.hpp>
#include <string>

#include "experiment/number_format.hpp"

namespace fringe::experiment {

std::string_view generator_name(Generator generator) noexcept {
  return generator == Generator::mt64 ? "mt64" : "lcg";
}

std::optional<Generator> parse_generator(std::string_view text) noexcept {
  if (text == "lcg") return Generator::lcg;
  if (text == "mt64") return Generator::mt64;
  return std::nullopt;
}

CycleOverlap cycle_overlap(std::span<const CycleStretch> runs) {
  CycleOverlap overlap;
  overlap.runs = static_cast<long long>(runs.size());
  if (runs.empty()) return overlap;
  // Each stretch as [position, position + length) along the cycle, from state 0.
  struct Placed {
    std::uint64_t from = 0, length = 0;
  };
  std::vector<Placed> placed;
  placed.reserve(runs.size());
  double draws = 0;
  const RandomStream origin(0);
  for (const CycleStretch& r : runs) {
    const std::uint64_t from = steps_between(origin, RandomStream(r.start));
    const std::uint64_t length = steps_between(RandomStream(r.start), RandomStream(r.end));
    placed.push_back({from, length});
    draws += static_cast<double>(length);
  }
  // Sorted in place (only the count of sharing runs is wanted, not which): no index.
  std::sort(placed.begin(), placed.end(),
            [](const Placed& a, const Placed& b) { return a.from < b.from; });
  // Walking once around the cycle and once more (for the stretches that wrap past state 0),
  // a stretch meets another exactly when it starts before the furthest end seen so far, or
  // when one that starts later begins before its own end.
  constexpr std::uint64_t cycle = std::uint64_t{1} << 32;
  std::vector<char> shares(placed.size(), 0);
  const std::size_t n = placed.size();
  std::optional<std::pair<std::uint64_t, std::uint64_t>> found;  // where two that meet start
  std::uint64_t reach = 0;      // the furthest end of the stretches passed
  std::size_t reach_owner = n;  // the stretch that reaches it
  for (std::size_t step = 0; step < 2 * n; ++step) {
    const std::size_t i = step % n;
    const std::uint64_t from = placed[i].from + (step >= n ? cycle : 0);
    const std::uint64_t to = from + placed[i].length;
    if (reach_owner != n && reach_owner != i && from < reach && placed[i].length > 0) {
      if (!found) found = {placed[reach_owner].from, placed[i].from};
      shares[i] = 1;
      shares[reach_owner] = 1;
    }
    if (to > reach) {
      reach = to;
      reach_owner = i;
    }
  }
  overlap.sharing = std::count(shares.begin(), shares.end(), 1);
  if (found) {
    // The two runs that start there (two of those, where runs start at one state).
    std::optional<std::size_t> first, second;
    for (std::size_t k = 0; k < runs.size() && !(first && second); ++k) {
      const std::uint64_t from = steps_between(origin, RandomStream(runs[k].start));
      if (!first && from == found->first) {
        first = k;
      } else if (!second && from == found->second) {
        second = k;
      }
    }
    if (first && second) overlap.pair = std::minmax(*first, *second);
  }
  overlap.mean_draws = draws / static_cast<double>(runs.size());
  const double r = static_cast<double>(overlap.runs);
  overlap.probability = -std::expm1(-r * (r - 1) * overlap.mean_draws / 4294967296.0);
  return overlap;
}

std::string overlap_warning(const CycleOverlap& overlap,
                            const std::function<std::string(std::size_t run)>& name) {
  if (overlap.sharing == 0) return {};
  const std::string pair =
      overlap.pair ? " (" + name(overlap.pair->first) + " and " + name(overlap.pair->second) + ")"
                   : std::string();
  return "warning: the model's generator has 2^32 states on one cycle: " +
         std::to_string(overlap.runs) + " runs of about " + fixed_text(overlap.mean_draws, 0) +
         " draws each share a stretch of draws with probability " +
         general_text(100 * overlap.probability, 3).str() + "%; here " +
         std::to_string(overlap.sharing) + " of them do" + pair +
         ". --generator mt64 gives runs that do not overlap";
}

}  // namespace fringe::experiment
