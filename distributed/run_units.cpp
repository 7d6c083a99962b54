/*
 * Runs a list of units and gathers one record for each, on threads of this process or, when the
 * session spans several ranks, through run_mpi. Both ways share the Ledger: its constructor takes
 * over what the journal already holds, next() hands out the positions left, finish() journals and
 * stores a record, and take() gives the records up at the end. Session starts MPI only under a
 * launcher, and StopSignals turns signals into flags to be polled. A failed unit or a stop raises
 * a shared halt flag, and the threads are joined before the result or the exception leaves.
 */
#include "distributed/run_units.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>

#include "detail.hpp"
#include "numbers/numbers.hpp"

#ifdef FRINGE_WITH_MPI
#include <mpi.h>
#endif

namespace fringe::distributed {
namespace detail {

Ledger::Ledger(const std::vector<std::size_t>& units, Journal* journal)
    : units_(units),
      journal_(journal),
      records_(units.size()),
      claimed_(std::make_unique<std::atomic<bool>[]>(units.size())) {
  // Each unit with its position, sorted by unit (16 bytes a unit), made only when needed: to
  // find the journal's units, or units listed twice among indices too sparse for a bit each.
  std::vector<std::pair<std::size_t, std::size_t>> position;
  const auto sort_units = [&] {
    if (!position.empty()) return;
    position.resize(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) position[i] = {units[i], i};
    std::sort(position.begin(), position.end());
  };
  const auto listed_twice = [](std::size_t unit) {
    return std::invalid_argument("unit " + std::to_string(unit) + " is listed twice");
  };
  const std::size_t highest = units.empty() ? 0 : *std::max_element(units.begin(), units.end());
  // One bit per index up to the highest costs about 8 bytes a unit at most, less than the sorted
  // pairs. With 1000 units, a highest index of 64063 still takes this way (64063 / 64 = 1000), and
  // 64064 sorts instead.
  if (highest / 64 <= units.size()) {
    std::vector<bool> listed(highest + 1, false);
    for (const std::size_t unit : units) {
      if (listed[unit]) throw listed_twice(unit);
      listed[unit] = true;
    }
  } else {
    sort_units();
    const auto twice = std::adjacent_find(position.begin(), position.end(),
                                          [](auto& a, auto& b) { return a.first == b.first; });
    if (twice != position.end()) throw listed_twice(twice->first);
  }
  if (journal && !journal->units().empty()) {
    sort_units();
    for (const auto& [unit, record] : journal->units()) {
      // Position 0 makes this the smallest pair for the unit, so the search lands on its entry.
      // For units {7, 3} the sorted pairs are {3, 1} and {7, 0}: a journaled unit 3 goes to
      // position 1.
      const auto it = std::lower_bound(position.begin(), position.end(),
                                       std::pair<std::size_t, std::size_t>{unit, 0});
      if (it == position.end() || it->first != unit) {
        throw JournalError("journal " + journal->path() + ": holds unit " +
                           std::to_string(unit) + ", which is not in this campaign");
      }
      records_.put(it->second, record);
      claimed_[it->second] = true;
      ++finished_;
    }
  }
  todo_.reserve(units.size() - finished_.load());
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (!claimed_[i]) todo_.push_back(i);
  }
  // The units start: another process on the journal now finds it in use.
  if (journal) journal->decided();
}

std::optional<std::size_t> Ledger::next() {
  const std::size_t i = handed_.fetch_add(1);
  if (i >= todo_.size()) return std::nullopt;
  return todo_[i];
}

void Ledger::finish(std::size_t position, std::string record) {
  // The check comes first so that a record with a line break never reaches the journal. If the
  // append throws, the position stays unclaimed and uncounted.
  check_record(units_[position], record);
  if (journal_) journal_->append(units_[position], record);
  // Only the first record for a position is stored and counted; the count rises after the put, so
  // a counted record is already in place.
  if (!claimed_[position].exchange(true)) {
    records_.put(position, record);
    ++finished_;
  }
}

Records Ledger::take() {
  // The journal is synced before the records leave; they are moved out, so this is the ledger's
  // last use.
  if (journal_) journal_->sync();
  return std::move(records_);
}

void check_record(std::size_t unit, const std::string& record) {
  if (has_line_break(record)) {
    throw std::invalid_argument("unit " + std::to_string(unit) +
                                ": its record is more than one line");
  }
}

std::string describe_failure(std::size_t unit, std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return "unit " + std::to_string(unit) + ": " + x.what();
  } catch (...) {
    return "unit " + std::to_string(unit) + ": unknown failure";
  }
}

}  // namespace detail

namespace {

// Whether an MPI launcher started this process (Open MPI's mpirun, or srun with PMI/PMIx).
[[maybe_unused]] bool launched_by_mpi() {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"}) {
    if (std::getenv(name)) return true;
  }
  return false;
}

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGCONT);  // see StopSignals::check_flag
  return set;
}

// The units of this process on `jobs` threads; the calling thread watches `outer`.
Records run_threads(const std::vector<std::size_t>& units, const UnitFn& fn,
                    const Options& options) {
  detail::Ledger ledger(units, options.journal);
  std::atomic<bool> halt{false};
  detail::FirstError error;
  std::mutex mutex;
  std::condition_variable done;
  unsigned running = std::max(1u, options.jobs);
  auto worker = [&] {
    while (!halt.load()) {
      const auto position = ledger.next();
      if (!position) break;
      std::string record;
      try {
        record = fn(ledger.unit(*position), halt);
      } catch (...) {
        error.set(std::make_exception_ptr(std::runtime_error(
            detail::describe_failure(ledger.unit(*position), std::current_exception()))));
        halt = true;
        break;
      }
      if (halt.load()) break;  // possibly cut short: redone next time
      try {
        ledger.finish(*position, std::move(record));
      } catch (...) {
        error.set(std::current_exception());
        halt = true;
      }
    }
    // The count changes under the mutex that the waiting loop holds while it tests it, so the last
    // notification cannot fall between its test and its wait.
    const std::lock_guard lock(mutex);
    --running;
    done.notify_all();
  };
  std::vector<std::jthread> threads;
  const unsigned jobs = running;
  for (unsigned i = 0; i < jobs; ++i) threads.emplace_back(worker);
  {
    std::unique_lock lock(mutex);
    while (running > 0) {
      // Nothing notifies `done` when a stop is asked for, so the flag is looked at again at least
      // about every 10 ms.
      if (options.stop && options.stop->load()) halt = true;
      done.wait_for(lock, std::chrono::milliseconds(10));
    }
  }
  threads.clear();
  // A failure also leaves the ledger incomplete, so it must be thrown before the next test would
  // report it as a stop. A stop that comes after the last record was stored still returns the
  // records.
  if (error.failed()) std::rethrow_exception(error.get());
  if (!ledger.complete()) throw Stopped("stopped before all units finished");
  return ledger.take();
}

}  // namespace

bool started_by_mpi_launcher() { return launched_by_mpi(); }

int launcher_rank() {
  for (const char* name : {"OMPI_COMM_WORLD_RANK", "PMIX_RANK", "PMI_RANK", "SLURM_PROCID"}) {
    // The first variable that is set decides: if its value is no whole number the rank is 0, and
    // the later names are not tried.
    if (const char* value = std::getenv(name)) return parse_whole<int>(value).value_or(0);
  }
  return 0;
}

int launcher_local_size() {
  for (const char* name : {"OMPI_COMM_WORLD_LOCAL_SIZE", "MPI_LOCALNRANKS"}) {
    if (const char* value = std::getenv(name)) {
      return std::max(1, parse_whole<int>(value).value_or(1));
    }
  }
  return 1;
}

Session::Session(int& argc, char**& argv) {
#ifdef FRINGE_WITH_MPI
  if (launched_by_mpi()) {
    int provided = 0;
    // FUNNELED suffices as long as one thread makes the MPI calls; unit threads must not make any.
    if (MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) {
      throw std::runtime_error("MPI could not be started");
    }
    mpi_ = true;
    // Errors then come back as return codes, where MPI's default handler would abort the job.
    MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &size_);
  }
#else
  (void)argc;
  (void)argv;
#endif
}

Session::~Session() {
#ifdef FRINGE_WITH_MPI
  // MPI_Finalize may wait for the other ranks, so a session abandoned after a failure or a stop
  // skips it.
  if (mpi_ && !abandoned_) MPI_Finalize();
#endif
}

bool Session::all(bool ok) const {
#ifdef FRINGE_WITH_MPI
  if (mpi_) {
    int mine = ok ? 1 : 0;
    int every = 0;
    // A collective call: every rank must make it, or those that do wait for the rest.
    MPI_Allreduce(&mine, &every, 1, MPI_INT, MPI_LAND, MPI_COMM_WORLD);
    return every != 0;
  }
#endif
  return ok;
}

StopSignals::StopSignals() {
  const sigset_t set = stop_set();
  // Threads inherit the mask of the thread that starts them, so this must run before any other
  // thread starts; the signals then stay pending until the waiter takes them.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  waiter_ = std::thread([this, set] {
    const timespec tick{0, 50'000'000};
    while (!closing_.load()) {
      // Returns -1 when the 50 ms tick runs out, which lets the loop look at closing_ again.
      const int s = sigtimedwait(&set, nullptr, &tick);
      if (s == SIGCONT) {
        check_ = true;
      } else if (s > 0) {
        // The number is stored before the flag, so that it is there for whoever sees the flag.
        signal_ = s;
        flag_ = true;
      }
    }
  });
}

StopSignals::~StopSignals() {
  closing_ = true;
  // The waiter leaves within about one tick. Unblocking comes after it, and a signal still pending
  // then takes its usual effect.
  waiter_.join();
  const sigset_t set = stop_set();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

std::optional<Records> run_units(Session& session, const std::vector<std::size_t>& units,
                                 const UnitFn& fn, const Options& options) {
#ifdef FRINGE_WITH_MPI
  if (session.mpi() && session.size() > 1) return detail::run_mpi(session, units, fn, options);
#endif
  try {
    return run_threads(units, fn, options);
  } catch (const Stopped&) {
    session.abandon();
    throw;
  }
}

}  // namespace fringe::distributed
