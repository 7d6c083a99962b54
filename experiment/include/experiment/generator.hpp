// Which generator the runs of an experiment draw from, and how much the model's generator
// makes independent runs share.
//
// The model's LCG (fringe::RandomStream) has 2^32 states on one cycle: every run starts at a
// point of it, so two runs whose stretches of draws meet repeat each other's numbers. The
// long-period engine (fringe::Mt64Stream, std::mt19937_64 with the same 15-bit draws) is
// seeded per run with the 64 bits of the seed mix, and its runs never meet in practice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fringe::experiment {

enum class Generator { lcg, mt64 };

// "lcg" or "mt64".
std::string_view generator_name(Generator generator) noexcept;
// The generator named `text` ("lcg" or "mt64"), or empty.
std::optional<Generator> parse_generator(std::string_view text) noexcept;

// One run on the LCG's cycle: its start state and the state after its last draw.
struct CycleStretch {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// How the runs of an experiment on the LCG lie on its cycle.
struct CycleOverlap {
  long long runs = 0;
  long long sharing = 0;   // runs that share at least one draw with another run
  // Two runs that share draws, by their index in the runs counted; none when sharing is 0.
  std::optional<std::pair<std::size_t, std::size_t>> pair;
  double mean_draws = 0;   // draws per run, on average
  double probability = 0;  // that some two of `runs` runs of mean_draws draws share one,
                           // for start points drawn at random: 1 - exp(-R (R - 1) D / 2^32)
};

// Counts, exactly, the runs whose stretches of draws meet another's (each run consumes the
// integers from its start up to, not including, its end; a stretch of 2^32 draws or more
// cannot be told from one of fewer and is not expected here). O(R log R).
CycleOverlap cycle_overlap(std::span<const CycleStretch> runs);

// The warning the tool prints on standard error when runs on the LCG share draws, one line
// naming two of them by `name` (of a run's index in the runs counted) and how likely
// sharing is for runs of their length; empty when no two runs share a draw, however likely
// that was.
std::string overlap_warning(const CycleOverlap& overlap,
                            const std::function<std::string(std::size_t run)>& name);

}  // namespace fringe::experiment
