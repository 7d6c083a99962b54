// Internals shared by the thread and the MPI engines of run_units.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "distributed/records.hpp"
#include "distributed/run_units.hpp"

namespace fringe::distributed::detail {

// The records of one call of run_units by position in `units`, filled from the journal and
// as units finish (kept in a spill file, not in memory); hands out the positions still to
// do, one at a time.
class Ledger {
 public:
  // Throws std::invalid_argument for a unit listed twice, JournalError for a journal unit
  // not in `units`; otherwise the journal is decided on (Journal::decided).
  Ledger(const std::vector<std::size_t>& units, Journal* journal);

  // The next position to run, or nothing when all have been handed out.
  std::optional<std::size_t> next();
  // Stores the record of `position` and appends it to the journal. Throws
  // std::invalid_argument for a record of more than one line.
  void finish(std::size_t position, std::string record);
  bool complete() const { return finished_.load() == units_.size(); }
  // The records by position, once the journal holds every one durably (throws
  // JournalError when it cannot be synced).
  Records take();
  std::size_t unit(std::size_t position) const { return units_[position]; }
  std::size_t size() const { return units_.size(); }

 private:
  const std::vector<std::size_t>& units_;
  Journal* journal_;
  // No lock: positions are handed out by a counter, and a position's record is stored by
  // the one thread that first claims it in `claimed_`.
  Records records_;
  std::unique_ptr<std::atomic<bool>[]> claimed_;
  std::vector<std::size_t> todo_;
  std::atomic<std::size_t> handed_{0};
  std::atomic<std::size_t> finished_{0};
};

// The first failure among several threads; later ones are dropped.
class FirstError {
 public:
  void set(std::exception_ptr e) {
    const std::lock_guard lock(mutex_);
    if (!error_) error_ = e;
    failed_ = true;
  }
  bool failed() const { return failed_.load(); }
  std::exception_ptr get() {
    const std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  std::mutex mutex_;
  std::exception_ptr error_;
  std::atomic<bool> failed_{false};
};

// A record must stay one line of the output and of the journal.
void check_record(std::size_t unit, const std::string& record);

// "unit <u>: <what>" for the exception `e` a unit's function threw.
std::string describe_failure(std::size_t unit, std::exception_ptr e);

#ifdef FRINGE_WITH_MPI
// The MPI engine, for a job of more than one rank.
std::optional<Records> run_mpi(Session& session, const std::vector<std::size_t>& units,
                               const UnitFn& fn, const Options& options);
#endif

}  // namespace fringe::distributed::detail
