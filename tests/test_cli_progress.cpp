// The progress line.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "cli/layer.hpp"
#include "cli/progress.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe::cli;
using namespace fringe::experiment;
using namespace fringe::test;

TEST(Progress, TimeLeftIsWhatIsToComeSharedByTheThreads) {
  struct Case {
    ProgressState state;
    const char* line;
  };
  const Case cases[] = {
      {{0, 10, 0.0, 0, 0, 1}, "fringe: 0/10 runs, 0.0 s elapsed"},
      // Runs under way, none finished: nothing to go by yet.
      {{0, 10, 1.0, 0, 2.0, 2}, "fringe: 0/10 runs, 1.0 s elapsed"},
      {{5, 10, 2.0, 6.0, 0, 1}, "fringe: 5/10 runs, 2.0 s elapsed, about 6.0 s left"},
      // 16 thread-seconds to come, 2 of them already spent by the runs under way, on 2 threads.
      {{2, 10, 3.0, 16.0, 2.0, 2}, "fringe: 2/10 runs, 3.0 s elapsed, about 7.0 s left"},
      // One run left: one thread works on it, however many there are.
      {{9, 10, 9.0, 1.5, 0.5, 8}, "fringe: 9/10 runs, 9.0 s elapsed, about 1.0 s left"},
      {{10, 10, 10.0, 0, 0, 4}, "fringe: 10/10 runs, 10.0 s elapsed"},
  };
  for (const Case& c : cases) EXPECT_EQ(progress_line(c.state), c.line);
}

TEST(Progress, RunsNotFinishedAreExpectedToTakeWhatTheirKindTook) {
  // Two kinds, two runs of cost 100 each. Kind 0's first run stopped at a quarter of its
  // budget in 2 s: its other run is expected to spend 25 at 2 s per 25. Kind 1 has finished
  // no run: its runs are expected to spend all they plan, at the rate of all finished runs.
  WorkMeter meter(2);
  for (int k = 0; k < 2; ++k) {
    meter.plan(0, 100);
    meter.plan(1, 100);
  }
  EXPECT_EQ(meter.seconds_to_come(), 0);
  meter.start(0, 100);
  meter.start(1, 100);
  meter.finish(0, 100, 25, 2.0);
  EXPECT_DOUBLE_EQ(meter.seconds_to_come(), 2.0 + 2 * 100 * 2.0 / 25);
  // Kind 1's first run took 4 s for all its cost: its other is expected to take as long.
  meter.finish(1, 100, 100, 4.0);
  EXPECT_DOUBLE_EQ(meter.seconds_to_come(), 2.0 + 4.0);
}

// A comparison as the pool runs it on two threads: algorithm "fast" then "full", each on
// n = 2, 10 and 40 with a budget of 1000 n evaluations, 10 runs each. "fast" stops at its
// target after a share of its budget that grows with n; "full" uses it all. An evaluation
// takes n microseconds plus 2 of the algorithm's own (not what the weight per evaluation, n,
// assumes). Once a fifth of the time has passed, the time left must stay near the truth and
// never climb much. Counting evaluations against budgets did neither (a run that stopped
// early left its unused budget counted as still to come, and an evaluation at n = 40 costs
// ten of those at n = 2); the same sequence shows it.
TEST(Progress, TimeLeftOnASyntheticComparisonDoesNotKeepGrowing) {
  struct Task {
    std::size_t kind;
    double n, budget, evaluations, seconds;
  };
  std::vector<Task> tasks;
  std::size_t kind = 0;
  for (const bool full : {false, true}) {
    for (const int n : {2, 10, 40}) {
      for (int run = 0; run < 10; ++run) {
        const double budget = 1000.0 * n;
        const double share = full ? 1.0 : (n == 2 ? 0.05 : n == 10 ? 0.3 : 0.9) + 0.01 * run;
        tasks.push_back({kind, double(n), budget, budget * share, budget * share * (n + 2) * 1e-6});
      }
      ++kind;
    }
  }
  WorkMeter meter(kind);
  double budgets = 0;
  for (const Task& t : tasks) {
    meter.plan(t.kind, t.budget * t.n);
    budgets += t.budget;
  }
  // Two threads, each taking the next task when free; a report every millisecond.
  struct Slot {
    std::size_t task;
    double begin, end;
  };
  std::vector<Slot> slots;
  for (std::size_t t = 0; t < 2; ++t) {
    slots.push_back({t, 0, tasks[t].seconds});
    meter.start(tasks[t].kind, tasks[t].budget * tasks[t].n);
  }
  std::size_t next = 2;
  long long finished = 0;
  double evaluations_done = 0;
  struct Report {
    double elapsed, left, by_evaluations;
  };
  std::vector<Report> reports;
  for (double clock = 0.001; !slots.empty(); clock += 0.001) {
    for (Slot& slot : slots) {
      while (slot.task < tasks.size() && slot.end <= clock) {
        const Task& t = tasks[slot.task];
        meter.finish(t.kind, t.budget * t.n, t.evaluations * t.n, t.seconds);
        evaluations_done += t.evaluations;
        ++finished;
        slot.task = next < tasks.size() ? next++ : tasks.size();
        if (slot.task == tasks.size()) break;
        slot.begin = slot.end;
        slot.end += tasks[slot.task].seconds;
        meter.start(tasks[slot.task].kind, tasks[slot.task].budget * tasks[slot.task].n);
      }
    }
    std::erase_if(slots, [&](const Slot& slot) { return slot.task == tasks.size(); });
    ProgressState state;
    state.runs_done = finished;
    state.runs_total = static_cast<long long>(tasks.size());
    state.elapsed = clock;
    state.seconds_to_come = meter.seconds_to_come();
    for (const Slot& slot : slots) state.seconds_running += clock - slot.begin;
    state.threads = 2;
    if (const std::optional<double> left = seconds_left(state)) {
      reports.push_back({clock, *left, clock / evaluations_done * (budgets - evaluations_done)});
    }
  }
  ASSERT_GT(reports.size(), 50u);
  const double total = reports.back().elapsed;
  double worst_error = 0, worst_rise = 0, old_worst_error = 0, old_worst_rise = 0;
  double lowest = 1e300, old_lowest = 1e300;
  for (const Report& r : reports) {
    if (r.elapsed < 0.2 * total) continue;
    const double truth = total - r.elapsed;
    worst_error = std::max(worst_error, std::abs(r.left - truth));
    old_worst_error = std::max(old_worst_error, std::abs(r.by_evaluations - truth));
    worst_rise = std::max(worst_rise, r.left - lowest);
    old_worst_rise = std::max(old_worst_rise, r.by_evaluations - old_lowest);
    lowest = std::min(lowest, r.left);
    old_lowest = std::min(old_lowest, r.by_evaluations);
  }
  // Measured: off by 0.28 s at most of 17.2 s, rising by 0.08 s at most; by evaluations, off
  // by 10.4 s and rising by 6.6 s.
  EXPECT_LT(worst_error, 0.05 * total);
  EXPECT_LT(worst_rise, 0.02 * total);
  EXPECT_GT(old_worst_error, 0.5 * total);
  EXPECT_GT(old_worst_rise, 0.2 * total);
}

TEST(Progress, DrawnOnlyWhenShownAndClearedAtTheEnd) {
  std::ostringstream hidden, shown;
  {
    ProgressDisplay display(hidden, false);
    display({1, 2, 1, 2, 0.5});
  }
  EXPECT_EQ(hidden.str(), "");
  {
    ProgressDisplay display(shown, true);
    display({1, 2, 1, 2, 0.5});
  }
  EXPECT_EQ(shown.str(), "\r\033[2K" + progress_line({1, 2, 1, 2, 0.5}) + "\r\033[2K");
}

}  // namespace
