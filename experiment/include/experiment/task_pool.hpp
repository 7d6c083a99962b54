// A pool of threads over numbered tasks: each thread takes the next index from a counter and
// runs it; a task writes only its own slot, so the results do not depend on the number of
// threads or the order in which tasks finish.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

#include "experiment/run_control.hpp"

namespace fringe::experiment {

// What a task is expected to cost, for the progress's estimate of time left (WorkMeter):
// its kind (0 .. kinds - 1, tasks alike), the evaluations it plans and the weight of one.
struct TaskCost {
  std::size_t kind = 0;
  long long evaluations = 0;
  double per_evaluation = 1;
};

// Tasks 0 .. total - 1 on min(jobs, total) threads (at least 1). `task(index, stop)` returns
// the evaluations it made (for the progress); it may throw RunStopped once `stop` is raised.
// `cost(index)` is the task's TaskCost (called only when there is a progress).
// The threads block SIGINT, SIGTERM and SIGHUP, so the caller's handler runs on the calling
// thread, which polls `progress` and `interrupted` about five times a second. Returns the
// threads used and whether every task was done (false when interrupted). Throws
// std::runtime_error when a thread cannot be started, and rethrows the first exception a
// task threw (other than RunStopped).
struct PoolOutcome {
  int jobs = 1;
  bool complete = false;
  double wall_seconds = 0;
};
PoolOutcome run_tasks(
    long long total, int jobs,
    const std::function<long long(long long index, const std::atomic<bool>& stop)>& task,
    const std::function<TaskCost(long long index)>& cost, const ProgressCallback& progress = {},
    const InterruptCheck& interrupted = {});

// The default number of threads of a command: the CPUs of this process's affinity mask,
// which taskset, cgroup cpusets, batch schedulers and MPI launchers narrow
// (std::thread::hardware_concurrency counts the whole machine), and no more than its share
// of the machine when `processes_on_node` processes run on it; clamped to 1 .. kMaxJobs.
int usable_cores(int processes_on_node = 1);

}  // namespace fringe::experiment
