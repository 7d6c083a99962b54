// The MPI engine of run_units. Rank 0 owns the ledger (and the journal) and answers each
// request with one unit; every other rank runs `jobs` threads, and its main thread alone
// talks MPI: it asks for a unit for each idle thread and sends back each record, the
// record itself being the next request.
//
//   worker -> 0   kWork     int64 position (-1: none yet) followed by the record's bytes
//   0 -> worker   kAssign   int64 position to run, or -1: that thread is done
//   worker -> 0   kStopped  a signal stopped this rank
//   worker -> 0   kFailed   a unit failed; the bytes say how
//   0 -> worker   kStop     stop now
//   worker -> 0   kAck      stopping, as told
//
// Rank 0, stopping, waits briefly for every rank to say it is leaving (kStopped, kFailed or
// kAck): one that stays silent has died, and is named.
//
// Both sides poll (MPI_Iprobe, then a short sleep), so they notice the stop flag and use
// next to no processor time while they wait.
#include <mpi.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <thread>

#include "distributed/detail.hpp"

namespace fringe::distributed::detail {
namespace {

enum Tag : int { kWork = 1, kAssign, kStopped, kFailed, kStop, kAck };

constexpr auto kIdle = std::chrono::microseconds(200);
// How long rank 0, stopping, waits for every rank to answer; below the second Open MPI's
// mpirun gives the ranks between SIGTERM and SIGKILL.
constexpr auto kAnswerTime = std::chrono::milliseconds(300);

void send_bytes(int to, Tag tag, const std::string& bytes) {
  MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_CHAR, to, tag, MPI_COMM_WORLD);
}

std::string work_message(std::int64_t position, const std::string& record) {
  std::string bytes(sizeof position, '\0');
  std::memcpy(bytes.data(), &position, sizeof position);
  return bytes + record;
}

// Receives the message `status` announced.
std::string receive(const MPI_Status& status) {
  int count = 0;
  MPI_Get_count(&status, MPI_CHAR, &count);
  std::string bytes(static_cast<std::size_t>(count), '\0');
  MPI_Recv(bytes.data(), count, MPI_CHAR, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
           MPI_STATUS_IGNORE);
  return bytes;
}

std::int64_t leading_position(const std::string& bytes) {
  std::int64_t position = -1;
  if (bytes.size() >= sizeof position) std::memcpy(&position, bytes.data(), sizeof position);
  return position;
}

void assign(int to, std::int64_t position) {
  MPI_Send(&position, 1, MPI_INT64_T, to, kAssign, MPI_COMM_WORLD);
}

std::vector<std::string> run_root(const Session& session, const std::vector<std::size_t>& units,
                                  const UnitFn& fn, const Options& options,
                                  const std::vector<int>& slots) {
  const int size = session.size();
  std::atomic<bool> halt{false};
  FirstError error;
  std::optional<Ledger> ledger;
  try {
    ledger.emplace(units, options.journal);
  } catch (...) {
    error.set(std::current_exception());
  }
  // Ranks that said they are leaving (kStopped, kFailed, kAck), or were told they are done.
  std::vector<bool> answered(static_cast<std::size_t>(size), false);
  std::vector<int> open(slots.begin(), slots.end());
  // Stops every other rank and leaves with `e`, or, when a rank does not answer, with one
  // line naming it: a rank that died makes the launcher stop the others with SIGTERM.
  auto stop_all = [&](std::exception_ptr e, std::vector<std::jthread>& threads) {
    halt = true;
    for (int r = 1; r < size; ++r) send_bytes(r, kStop, "");
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
    auto silent = [&] {
      for (int r = 1; r < size; ++r) {
        if (!answered[static_cast<std::size_t>(r)]) return r;
      }
      return 0;
    };
    while (silent() != 0 && std::chrono::steady_clock::now() < deadline) {
      int flag = 0;
      MPI_Status status;
      MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &status);
      if (!flag) {
        std::this_thread::sleep_for(kIdle);
        continue;
      }
      receive(status);
      if (status.MPI_TAG != kWork) answered[static_cast<std::size_t>(status.MPI_SOURCE)] = true;
    }
    threads.clear();
    if (const int r = silent()) {
      throw std::runtime_error("rank " + std::to_string(r) +
                               " stopped answering: it died or was killed");
    }
    std::rethrow_exception(e);
  };
  std::vector<std::jthread> threads;
  if (error.failed()) stop_all(error.get(), threads);

  if (slots[0] > 0) {
    for (int i = 0; i < slots[0]; ++i) {
      threads.emplace_back([&] {
        while (!halt.load()) {
          const auto position = ledger->next();
          if (!position) return;
          std::string record;
          try {
            record = fn(ledger->unit(*position), halt);
          } catch (...) {
            error.set(std::make_exception_ptr(std::runtime_error(
                "rank 0: " + describe_failure(ledger->unit(*position), std::current_exception()))));
            halt = true;
            return;
          }
          if (halt.load()) return;
          try {
            ledger->finish(*position, std::move(record));
          } catch (...) {
            error.set(std::current_exception());
            halt = true;
          }
        }
      });
    }
  }
  int open_slots = 0;
  for (int r = 1; r < size; ++r) open_slots += slots[static_cast<std::size_t>(r)];
  while (!(ledger->complete() && open_slots == 0)) {
    if (error.failed()) stop_all(error.get(), threads);
    if (options.stop && options.stop->load()) {
      stop_all(std::make_exception_ptr(Stopped("stopped by a signal")), threads);
    }
    int flag = 0;
    MPI_Status status;
    MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &status);
    if (!flag) {
      std::this_thread::sleep_for(kIdle);
      continue;
    }
    const int from = status.MPI_SOURCE;
    std::string bytes = receive(status);
    const std::string who = "rank " + std::to_string(from);
    if (status.MPI_TAG != kWork) answered[static_cast<std::size_t>(from)] = true;
    if (status.MPI_TAG == kStopped) {
      stop_all(std::make_exception_ptr(Stopped(who + " was stopped by a signal")), threads);
    } else if (status.MPI_TAG == kFailed) {
      stop_all(std::make_exception_ptr(std::runtime_error(who + ": " + bytes)), threads);
    } else if (status.MPI_TAG == kWork) {
      const std::int64_t position = leading_position(bytes);
      if (position >= 0) {
        try {
          ledger->finish(static_cast<std::size_t>(position), bytes.substr(sizeof position));
        } catch (const std::exception& x) {
          stop_all(std::make_exception_ptr(std::runtime_error(who + ": " + x.what())), threads);
        }
      }
      const auto next = ledger->next();
      if (!next) {
        --open_slots;
        if (--open[static_cast<std::size_t>(from)] == 0) answered[static_cast<std::size_t>(from)] = true;
      }
      assign(from, next ? static_cast<std::int64_t>(*next) : -1);
    }
  }
  threads.clear();
  if (error.failed()) stop_all(error.get(), threads);
  return ledger->take();
}

void run_worker(Session& session, const std::vector<std::size_t>& units, const UnitFn& fn, const Options& options,
                int jobs) {
  std::atomic<bool> halt{false};
  FirstError error;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::int64_t> queue;                           // positions; -1 ends a thread
  std::deque<std::pair<std::int64_t, std::string>> outbox;  // finished records
  auto thread_main = [&] {
    for (;;) {
      std::int64_t position = -1;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return halt.load() || !queue.empty(); });
        if (halt.load()) return;
        position = queue.front();
        queue.pop_front();
      }
      if (position < 0) return;
      const std::size_t unit = units.at(static_cast<std::size_t>(position));
      try {
        std::string record = fn(unit, halt);
        if (halt.load()) return;
        check_record(unit, record);
        const std::lock_guard lock(mutex);
        outbox.emplace_back(position, std::move(record));
      } catch (...) {
        error.set(std::make_exception_ptr(
            std::runtime_error(describe_failure(unit, std::current_exception()))));
        halt = true;
        return;
      }
    }
  };
  std::vector<std::jthread> threads;
  for (int i = 0; i < jobs; ++i) threads.emplace_back(thread_main);
  auto leave = [&](std::exception_ptr e) {
    {
      const std::lock_guard lock(mutex);
      halt = true;
    }
    wake.notify_all();
    threads.clear();
    std::rethrow_exception(e);
  };
  for (int i = 0; i < jobs; ++i) send_bytes(0, kWork, work_message(-1, ""));
  int closed = 0;
  for (;;) {
    if (error.failed()) {
      std::string what;
      try {
        std::rethrow_exception(error.get());
      } catch (const std::exception& x) {
        what = x.what();
      }
      send_bytes(0, kFailed, what);
      leave(error.get());
    }
    if (options.stop && options.stop->load()) {
      send_bytes(0, kStopped, "");
      // Rank 0 answers with kStop unless it is gone; then rank 1 reports it.
      const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
      bool answered = false;
      while (!answered && std::chrono::steady_clock::now() < deadline) {
        int flag = 0;
        MPI_Status status;
        MPI_Iprobe(0, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &status);
        if (!flag) {
          std::this_thread::sleep_for(kIdle);
          continue;
        }
        receive(status);
        answered = status.MPI_TAG == kStop;
      }
      if (!answered) {
        if (session.rank() == 1) session.report_here();
        leave(std::make_exception_ptr(
            std::runtime_error("rank 0 stopped answering: it died or was killed")));
      }
      leave(std::make_exception_ptr(Stopped("stopped by a signal")));
    }
    bool busy = false;
    std::deque<std::pair<std::int64_t, std::string>> ready;
    {
      const std::lock_guard lock(mutex);
      ready.swap(outbox);
    }
    for (const auto& [position, record] : ready) {
      send_bytes(0, kWork, work_message(position, record));
      busy = true;
    }
    if (closed == jobs && ready.empty()) {
      const std::lock_guard lock(mutex);
      if (outbox.empty()) break;
    }
    int flag = 0;
    MPI_Status status;
    MPI_Iprobe(0, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &status);
    if (flag) {
      busy = true;
      if (status.MPI_TAG == kStop) {
        receive(status);
        send_bytes(0, kAck, "");
        leave(std::make_exception_ptr(Stopped("stopped by rank 0")));
      }
      std::int64_t position = -1;
      MPI_Recv(&position, 1, MPI_INT64_T, 0, kAssign, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      if (position < 0) ++closed;
      {
        const std::lock_guard lock(mutex);
        queue.push_back(position);
      }
      wake.notify_one();
    }
    if (!busy) std::this_thread::sleep_for(kIdle);
  }
  threads.clear();
}

}  // namespace

std::optional<std::vector<std::string>> run_mpi(Session& session,
                                                const std::vector<std::size_t>& units,
                                                const UnitFn& fn, const Options& options) {
  // Every rank learns every rank's thread count and checks they all run the same campaign.
  const int jobs = static_cast<int>(std::max(1u, options.jobs));
  const int mine[2] = {session.rank() == 0 && !options.root_works ? 0 : jobs,
                       static_cast<int>(units.size() % 1000003)};
  std::vector<int> all(2 * static_cast<std::size_t>(session.size()));
  MPI_Allgather(mine, 2, MPI_INT, all.data(), 2, MPI_INT, MPI_COMM_WORLD);
  std::vector<int> slots;
  for (int r = 0; r < session.size(); ++r) {
    slots.push_back(all[2 * static_cast<std::size_t>(r)]);
    if (all[2 * static_cast<std::size_t>(r) + 1] != mine[1]) {
      throw std::invalid_argument("rank " + std::to_string(r) +
                                  " was given another list of units than this rank");
    }
  }
  try {
    if (session.rank() == 0) return run_root(session, units, fn, options, slots);
    run_worker(session, units, fn, options, jobs);
    return std::nullopt;
  } catch (...) {
    session.abandon();
    throw;
  }
}

}  // namespace fringe::distributed::detail
