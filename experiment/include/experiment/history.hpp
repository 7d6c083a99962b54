// Convergence history at fixed evaluation counts, so its memory does not grow with the
// length of a run.
#pragma once

#include <fringe/algorithms.hpp>
#include <optional>
#include <span>
#include <vector>

namespace fringe::experiment {

// The evaluation counts at which every run of an experiment reports its best-so-far
// fitness: NP times round(10^(j/10)) for j = 0, 1, 2, ... (ten per decade, duplicates
// dropped) while below the most evaluations a run can make, min(NP * Max_iter, budget),
// then that count itself. Every count but the last is a whole number of iterations, where
// the run's own history is exact. Needs NP >= 1, Max_iter >= 1, budget >= 1 if given.
std::vector<long long> checkpoints(int NP, int Max_iter, std::optional<long long> budget);

// The best-so-far fitness of one run at each checkpoint, from the run's per-iteration
// `history` (entry t covers the first min(NP*(t+1), evaluations) evaluations): at count c,
// the entry of the last iteration completed within c evaluations. A run that stopped
// before c (budget or target reached) keeps its final best. A count below the first entry
// (c < NP with a run that went past it) has no value and gives NaN. Returns one value per
// checkpoint, owned by the caller.
std::vector<double> best_at_checkpoints(std::span<const double> history, int NP,
                                        long long evaluations,
                                        std::span<const long long> checkpoints);

// The same from a run's `trace` (every strict improvement of the best, evaluations
// increasing) of `evaluations` evaluations: at count c, the best of the last improvement
// within c evaluations (NaN before the first); from c >= evaluations on, the run's final
// best. At the counts of checkpoints() this is best_at_checkpoints of the model's history.
std::vector<double> best_at_checkpoints(std::span<const Improvement> trace, long long evaluations,
                                        std::span<const long long> checkpoints);

// `values` (one per checkpoint, as best_at_checkpoints gives them) of a run of `evaluations`
// evaluations as steps: {min(c, evaluations), value} at each checkpoint c whose value differs,
// bit for bit, from the one before (the first from the NaN best_at_checkpoints gives before a
// first step). best_at_checkpoints(steps, evaluations, checkpoints) gives `values` back, bit
// for bit, where they are a run's (no change past its last evaluation).
std::vector<Improvement> checkpoint_steps(std::span<const double> values, long long evaluations,
                                          std::span<const long long> checkpoints);

}  // namespace fringe::experiment
