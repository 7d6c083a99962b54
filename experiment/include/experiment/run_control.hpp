// How a pool of runs reports where it stands and is told to stop: the progress handed to a
// callback, the check for an interrupt, and what a stopped run throws.
#pragma once

#include <functional>

namespace fringe::experiment {

// Where a pool of runs stands. Times are thread-seconds (a second of one thread); the
// estimate of what is to come is WorkMeter's (experiment/work_meter.hpp).
struct ProgressState {
  long long runs_done = 0, runs_total = 0;
  double elapsed = 0;          // seconds since the start
  double seconds_to_come = 0;  // what the runs not finished are expected to take in all
  double seconds_running = 0;  // what the runs under way have taken so far
  int threads = 1;
};

// Called on the calling thread about five times a second while runs are made, and once at
// the end.
using ProgressCallback = std::function<void(const ProgressState&)>;
// Polled on the calling thread as often as the progress; true stops handing out runs.
using InterruptCheck = std::function<bool()>;

// Thrown out of a run that saw `stop` raised; the run is lost.
struct RunStopped {};

}  // namespace fringe::experiment
