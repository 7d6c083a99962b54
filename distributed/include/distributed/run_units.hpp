// Runs a campaign's work units on the threads of this process or, in a build with MPI
// started by mpirun or srun, on every rank of the job: rank 0 hands out one unit at a time
// to whichever thread asks (units differ in cost by orders of magnitude), gathers the
// records, keeps the journal and alone returns them, in unit order.
//
//   int main(int argc, char** argv) {
//     fringe::distributed::StopSignals signals;             // first: SIGTERM, SIGINT -> stop
//     fringe::distributed::Session session(argc, argv);     // then MPI, if launched by it
//     ...
//     auto records = run_units(session, units, run_one,
//                              {.jobs = 4, .journal = &journal, .stop = &signals.flag()});
//     if (records) write the output;                        // only the output rank has them
//   }
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "distributed/journal.hpp"
#include "distributed/records.hpp"

namespace fringe::distributed {

// Whether an MPI launcher (Open MPI's mpirun, srun with PMI/PMIx) started this process, and
// its rank in the job (0 when none did), from the launcher's environment; no MPI call, so
// usable before a Session, e.g. to print an early error on one rank only.
bool started_by_mpi_launcher();
int launcher_rank();
// How many processes of this job the launcher started on this node (1 when none did or it
// does not say), so that the ranks of one node can share its cores.
int launcher_local_size();

// The job this process belongs to. With MPI built in and the program started by an MPI
// launcher (mpirun, srun), initialises MPI (funnelled threads) and finalises it on
// destruction; otherwise a job of one. At most one, early in main (after StopSignals).
class Session {
 public:
  Session(int& argc, char**& argv);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  int rank() const { return rank_; }
  int size() const { return size_; }
  // Whether this process writes the outputs (rank 0, or the only process).
  bool output_rank() const { return rank_ == 0; }
  // Whether this process reports errors, in one line for the whole job: the output rank,
  // or rank 1 once it found rank 0 gone. Print what run_units throws only here.
  bool reports() const { return rank_ == 0 || reports_; }
  void report_here() { reports_ = true; }
  // Whether MPI is running (false in the build without it, or when not started by mpirun).
  bool mpi() const { return mpi_; }
  // "mpi" or "threads": how units are spread, for the output's description of the run.
  std::string engine() const { return mpi_ ? "mpi" : "threads"; }

  // Whether `ok` holds on every rank: a collective, every rank calls it at the same point
  // (e.g. after rank 0 opened the journal, so that all ranks leave together if it failed).
  bool all(bool ok) const;

  // Marks the job as ending early (stopped, or a unit failed): the destructor then leaves
  // MPI without the collective finalisation, which could wait on a rank being torn down.
  void abandon() { abandoned_ = true; }

 private:
  int rank_ = 0;
  int size_ = 1;
  bool mpi_ = false;
  bool abandoned_ = false;
  bool reports_ = false;
};

// Turns SIGTERM and SIGINT into a stop flag for the lifetime of the object: the signals
// are blocked in every thread started after construction, and a thread of this object
// waits for them and sets flag(). Construct it before any other thread starts (before
// Session: MPI starts threads of its own). On
// destruction the signals' previous handling returns.
class StopSignals {
 public:
  StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals();

  std::atomic<bool>& flag() { return flag_; }
  // Raised by SIGCONT, which Open MPI's mpirun sends every rank when one of them died, a
  // second before it kills them all (no SIGTERM): run_units then checks that every rank
  // still answers. SIGCONT still resumes a stopped process as always.
  std::atomic<bool>& check_flag() { return check_; }
  // The signal that set the flag, or 0.
  int signal() const { return signal_.load(); }

 private:
  std::atomic<bool> flag_{false};
  std::atomic<bool> check_{false};
  std::atomic<int> signal_{0};
  std::atomic<bool> closing_{false};
  std::thread waiter_;
};

// Computes one unit's record: one line of text, no '\n'. `stop` turns true when the
// campaign is stopping; a long unit should poll it (between iterations) and return
// early; what it returns then is thrown away. Called on several threads at once.
using UnitFn = std::function<std::string(std::size_t unit, const std::atomic<bool>& stop)>;

struct Options {
  unsigned jobs = 1;                        // threads per process running units (>= 1)
  Journal* journal = nullptr;               // on the output rank: skip its units, append new
  const std::atomic<bool>* stop = nullptr;  // set by the caller (e.g. StopSignals) to stop
  bool root_works = true;                   // with MPI: rank 0 runs units too, not only hands out
  // Set (e.g. StopSignals::check_flag) when a rank may have died: with MPI, rank 0 asks
  // every rank for an answer and ends the job naming the first that gives none.
  std::atomic<bool>* check = nullptr;
};

// The campaign was stopped (Options::stop, or another rank's signal) before all units
// finished; the journal holds every unit that did.
class Stopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs `fn` for each unit in `units` not yet in the journal and returns, on the output
// rank, the records by position in `units` (those from the journal included), kept in a
// spill file in the temporary folder (Records); on the other ranks nothing. With a journal,
// each finished unit is appended as it arrives.
// Throws Stopped when stopped; std::runtime_error naming the unit (and the rank) when
// `fn` throws; std::invalid_argument for a record with '\n' (naming the unit; a
// runtime_error naming the rank too, from another rank) or a unit listed twice;
// JournalError when the journal holds a unit not in `units` or cannot be written. Every
// rank of the job must call it with the same `units`. std::runtime_error naming the folder
// when the spill file cannot be made or written (a full disk). The records are the caller's.
std::optional<Records> run_units(Session& session, const std::vector<std::size_t>& units,
                                 const UnitFn& fn, const Options& options);

}  // namespace fringe::distributed
