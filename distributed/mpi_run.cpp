// The MPI engine of run_units. Rank 0 owns the ledger (and the journal) and answers each
// request with a batch of units; every other rank runs `jobs` threads, and its main thread
// alone talks MPI. It keeps units waiting in a local queue so that no thread waits on a
// message: one per thread while units are long; while they are short (under 50 ms on
// average), as many as take about 20 ms, three at least, so that a message carries many
// units and the last units stay spread evenly. It asks again once half of them are done,
// with one request in flight at a time, and sends back the records finished since its last
// message in one message.
//
//   worker -> 0   kWork     int64 records, int64 wanted (units asked for, 0: none), then
//                           per record int64 position, int64 length and its bytes
//   0 -> worker   kAssign   int64 positions to run (at most those wanted), then -1 when
//                           nothing is left
//   worker -> 0   kDone     nothing left, every record sent: this rank has finished
//   worker -> 0   kStopped  a signal stopped this rank
//   worker -> 0   kFailed   a unit failed; the bytes say how
//   0 -> worker   kStop     stop now
//   worker -> 0   kAck      stopping, as told
//
// Both sides poll (MPI_Iprobe, then a short sleep), so they notice the stop flag and use
// next to no processor time while they wait; a worker's sleep is also what gathers its
// records into one message. Rank 0, stopping, waits briefly for every rank to say it is
// leaving (kDone, kStopped, kFailed or kAck): one that stays silent has died, and is named.
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <span>
#include <thread>

#include "detail.hpp"

namespace fringe::distributed::detail {
namespace {

enum Tag : int { kWork = 1, kAssign, kDone, kStopped, kFailed, kStop, kAck, kPing, kPong };

constexpr auto kIdle = std::chrono::microseconds(200);
// How long rank 0, stopping, waits for every rank to answer; below the second Open MPI's
// mpirun gives the ranks between SIGTERM and SIGKILL.
constexpr auto kAnswerTime = std::chrono::milliseconds(300);
// Units waiting per thread: kShortAhead while units take less than kShortUnit on average
// (the messages' round trip, a few wake-ups of loaded processors, is then not negligible),
// one otherwise.
constexpr std::size_t kShortAhead = 3;
constexpr double kShortUnit = 0.05;  // seconds
// Work kept waiting per thread while units are short, and at most that many units.
constexpr double kAheadTime = 0.02;  // seconds
constexpr std::size_t kMostAhead = 4096;
// The records of one message at most, in bytes; more go in several.
constexpr std::size_t kMostMessage = std::size_t{8} << 20;

// The wait between two polls of a main loop: short after a message, doubling while nothing
// comes, up to 1 ms (the units waiting in the queues hide it).
class Backoff {
 public:
  void busy() { wait_ = kShortest; }
  void idle() {
    std::this_thread::sleep_for(wait_);
    wait_ = std::min(wait_ * 2, kLongest);
  }

 private:
  static constexpr std::chrono::microseconds kShortest{50};
  static constexpr std::chrono::microseconds kLongest{1000};
  std::chrono::microseconds wait_ = kShortest;
};

void send_bytes(int to, Tag tag, const std::string& bytes) {
  MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_CHAR, to, tag, MPI_COMM_WORLD);
}

constexpr std::size_t kHeader = 2 * sizeof(std::int64_t);

void append_int64(std::string& bytes, std::int64_t value) {
  char raw[sizeof value];
  std::memcpy(raw, &value, sizeof value);
  bytes.append(raw, sizeof raw);
}

std::int64_t int64_at(const std::string& bytes, std::size_t offset) {
  std::int64_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// A kWork message: `records` (position, record) and `wanted` units asked for.
std::string work_message(std::span<const std::pair<std::int64_t, std::string>> records,
                         std::size_t wanted) {
  std::size_t size = kHeader;
  for (const auto& r : records) size += kHeader + r.second.size();
  std::string bytes;
  bytes.reserve(size);
  append_int64(bytes, static_cast<std::int64_t>(records.size()));
  append_int64(bytes, static_cast<std::int64_t>(wanted));
  for (const auto& [position, record] : records) {
    append_int64(bytes, position);
    append_int64(bytes, static_cast<std::int64_t>(record.size()));
    bytes += record;
  }
  return bytes;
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

// Rank 0's answers to requests for units, one in flight per rank at most, sent without
// waiting (MPI_Isend): the rank asked may be sending its records to rank 0 at that moment,
// and a long message waits for its receiver, so two blocking sends would wait on each other.
class Answers {
 public:
  explicit Answers(int size)
      : requests_(static_cast<std::size_t>(size), MPI_REQUEST_NULL),
        bytes_(static_cast<std::size_t>(size)) {}
  Answers(const Answers&) = delete;
  Answers& operator=(const Answers&) = delete;
  // Waits for every answer to be taken, as they are once every rank has finished; a job
  // that is stopping (an exception on its way, ranks that died take none) leaves at once.
  ~Answers() {
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
    for (;;) {
      if (std::uncaught_exceptions() > 0) return;
      int done = 0;
      MPI_Testall(static_cast<int>(requests_.size()), requests_.data(), &done,
                  MPI_STATUSES_IGNORE);
      if (done || std::chrono::steady_clock::now() > deadline) return;
      std::this_thread::sleep_for(kIdle);
    }
  }
  void send(int to, std::string bytes) {
    const auto r = static_cast<std::size_t>(to);
    // The rank took the previous answer before it asked again.
    MPI_Wait(&requests_[r], MPI_STATUS_IGNORE);
    bytes_[r] = std::move(bytes);
    MPI_Isend(bytes_[r].data(), static_cast<int>(bytes_[r].size()), MPI_CHAR, to, kAssign,
              MPI_COMM_WORLD, &requests_[r]);
  }

 private:
  std::vector<MPI_Request> requests_;
  std::vector<std::string> bytes_;
};

std::string what_of(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown failure";
  }
}

Records run_root(const Session& session, const std::vector<std::size_t>& units, const UnitFn& fn,
                 const Options& options) {
  const int size = session.size();
  const auto at = [](int r) { return static_cast<std::size_t>(r); };
  std::atomic<bool> halt{false};
  FirstError error;
  Answers answers(size);
  std::optional<Ledger> ledger;
  try {
    ledger.emplace(units, options.journal);
  } catch (...) {
    error.set(std::current_exception());
  }
  // Ranks that said they are leaving or have finished.
  std::vector<bool> answered(at(size), false);
  std::vector<std::jthread> threads;
  // Stops every other rank and leaves with `e`, or, when a rank does not answer, with one
  // line naming it: a rank that died makes the launcher stop the others with SIGTERM.
  auto stop_all = [&](std::exception_ptr e) {
    halt = true;
    for (int r = 1; r < size; ++r) {
      if (!answered[at(r)]) send_bytes(r, kStop, "");
    }
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
    auto silent = [&] {
      for (int r = 1; r < size; ++r) {
        if (!answered[at(r)]) return r;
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
      if (status.MPI_TAG != kWork && status.MPI_TAG != kPong) answered[at(status.MPI_SOURCE)] = true;
    }
    threads.clear();
    if (const int r = silent()) {
      throw std::runtime_error("rank " + std::to_string(r) +
                               " stopped answering: it died or was killed");
    }
    std::rethrow_exception(e);
  };
  if (error.failed()) stop_all(error.get());

  const unsigned local = options.root_works ? std::max(1u, options.jobs) : 0;
  for (unsigned i = 0; i < local; ++i) {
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
  int finished = 0;  // workers that sent kDone
  // A check of which ranks still answer: the pings not answered, and until when they may be.
  std::vector<bool> pinged(at(size), false);
  std::optional<std::chrono::steady_clock::time_point> ping_deadline;
  Backoff backoff;
  while (!(ledger->complete() && finished == size - 1)) {
    if (error.failed()) stop_all(error.get());
    if (options.stop && options.stop->load()) {
      stop_all(std::make_exception_ptr(Stopped("stopped by a signal")));
    }
    if (options.check && options.check->exchange(false) && !ping_deadline) {
      for (int r = 1; r < size; ++r) {
        if (answered[at(r)]) continue;
        pinged[at(r)] = true;
        send_bytes(r, kPing, "");
      }
      ping_deadline = std::chrono::steady_clock::now() + kAnswerTime;
    }
    if (ping_deadline && std::chrono::steady_clock::now() > *ping_deadline) {
      ping_deadline.reset();
      for (int r = 1; r < size; ++r) {
        if (pinged[at(r)] && !answered[at(r)]) {
          stop_all(std::make_exception_ptr(std::runtime_error(
              "rank " + std::to_string(r) + " stopped answering: it died or was killed")));
        }
      }
    }
    int flag = 0;
    MPI_Status status;
    MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &status);
    if (!flag) {
      backoff.idle();
      continue;
    }
    backoff.busy();
    const int from = status.MPI_SOURCE;
    const std::string bytes = receive(status);
    const std::string who = "rank " + std::to_string(from);
    if (status.MPI_TAG == kPong) {
      pinged[at(from)] = false;
      continue;
    }
    if (status.MPI_TAG != kWork) answered[at(from)] = true;
    if (status.MPI_TAG == kDone) {
      ++finished;
    } else if (status.MPI_TAG == kStopped) {
      stop_all(std::make_exception_ptr(Stopped(who + " was stopped by a signal")));
    } else if (status.MPI_TAG == kFailed) {
      stop_all(std::make_exception_ptr(std::runtime_error(who + ": " + bytes)));
    } else if (status.MPI_TAG == kWork && bytes.size() >= kHeader) {
      const std::int64_t records = int64_at(bytes, 0);
      const std::int64_t wanted = int64_at(bytes, sizeof(std::int64_t));
      std::size_t at_byte = kHeader;
      for (std::int64_t i = 0; i < records; ++i) {
        if (bytes.size() - at_byte < kHeader) {
          stop_all(std::make_exception_ptr(std::runtime_error(who + ": a torn message")));
        }
        const std::int64_t position = int64_at(bytes, at_byte);
        const auto length = static_cast<std::size_t>(int64_at(bytes, at_byte + sizeof(std::int64_t)));
        at_byte += kHeader;
        if (position < 0 || length > bytes.size() - at_byte) {
          stop_all(std::make_exception_ptr(std::runtime_error(who + ": a torn message")));
        }
        try {
          ledger->finish(static_cast<std::size_t>(position), bytes.substr(at_byte, length));
        } catch (const std::exception& x) {
          stop_all(std::make_exception_ptr(std::runtime_error(who + ": " + x.what())));
        }
        at_byte += length;
      }
      if (wanted > 0) {
        std::string positions;
        for (std::int64_t i = 0; i < wanted; ++i) {
          const auto next = ledger->next();
          if (!next) {
            append_int64(positions, -1);
            break;
          }
          append_int64(positions, static_cast<std::int64_t>(*next));
        }
        answers.send(from, std::move(positions));
      }
    }
  }
  threads.clear();
  if (error.failed()) stop_all(error.get());
  return ledger->take();
}

void run_worker(Session& session, const std::vector<std::size_t>& units, const UnitFn& fn,
                const Options& options, int jobs) {
  std::atomic<bool> halt{false};
  FirstError error;
  std::mutex mutex;
  std::condition_variable wake;
  // Under `mutex`: units handed to this rank and not started (positions; -1 ends a thread),
  // records not yet sent, units running, and the mean time of a unit so far.
  std::deque<std::int64_t> queue;
  std::deque<std::pair<std::int64_t, std::string>> outbox;
  std::size_t running = 0;
  double seconds_per_unit = 0;
  std::size_t timed = 0;
  auto thread_main = [&] {
    for (;;) {
      std::int64_t position = -1;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return halt.load() || !queue.empty(); });
        if (halt.load()) return;
        position = queue.front();
        queue.pop_front();
        if (position < 0) return;
        ++running;
      }
      const std::size_t unit = units.at(static_cast<std::size_t>(position));
      const auto start = std::chrono::steady_clock::now();
      try {
        std::string record = fn(unit, halt);
        if (halt.load()) return;
        try {
          check_record(unit, record);
        } catch (...) {
          error.set(std::current_exception());
          halt = true;
          return;
        }
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::lock_guard lock(mutex);
        outbox.emplace_back(position, std::move(record));
        --running;
        seconds_per_unit += (took - seconds_per_unit) / static_cast<double>(++timed);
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

  bool asking = false;     // a request for units not answered yet
  bool exhausted = false;  // rank 0 said nothing is left
  Backoff backoff;
  for (;;) {
    if (error.failed()) {
      send_bytes(0, kFailed, what_of(error.get()));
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
    std::vector<std::pair<std::int64_t, std::string>> ready;
    std::size_t here = 0;  // units running or waiting on this rank
    std::size_t ahead = 1;
    {
      const std::lock_guard lock(mutex);
      ready.assign(std::make_move_iterator(outbox.begin()), std::make_move_iterator(outbox.end()));
      outbox.clear();
      here = running + queue.size();
      if (timed > 0 && seconds_per_unit < kShortUnit) {
        constexpr auto kMost = static_cast<double>(kMostAhead);
        const double wanted_ahead =
            seconds_per_unit > kAheadTime / kMost ? kAheadTime / seconds_per_unit : kMost;
        ahead = std::clamp<std::size_t>(static_cast<std::size_t>(wanted_ahead), kShortAhead,
                                        kMostAhead);
      }
    }
    const bool idle = here == 0;
    // Units wanted: one running and `ahead` waiting per thread; asked for once half are done.
    const std::size_t target = static_cast<std::size_t>(jobs) * (1 + ahead);
    const std::size_t wanted = !exhausted && !asking && here <= target / 2 ? target - here : 0;
    if (!ready.empty() || wanted > 0) {
      // The records in messages of at most kMostMessage bytes, the request in the last.
      std::size_t first = 0;
      do {
        std::size_t last = first, bytes = 0;
        while (last < ready.size() && (last == first || bytes + ready[last].second.size() <=
                                                            kMostMessage)) {
          bytes += ready[last++].second.size();
        }
        const bool final = last == ready.size();
        send_bytes(0, kWork,
                   work_message(std::span(ready).subspan(first, last - first),
                                final ? wanted : 0));
        first = last;
      } while (first < ready.size());
      asking = asking || wanted > 0;
    }
    if (exhausted && !asking && idle && ready.empty()) break;
    bool answered = false;
    int flag = 0;
    MPI_Status status;
    MPI_Iprobe(0, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &status);
    if (flag) {
      answered = true;
      const std::string bytes = receive(status);
      if (status.MPI_TAG == kStop) {
        send_bytes(0, kAck, "");
        leave(std::make_exception_ptr(Stopped("stopped by rank 0")));
      }
      if (status.MPI_TAG == kPing) {
        send_bytes(0, kPong, "");
        continue;
      }
      asking = false;
      std::size_t given = 0;
      {
        const std::lock_guard lock(mutex);
        for (std::size_t at_byte = 0; at_byte + sizeof(std::int64_t) <= bytes.size();
             at_byte += sizeof(std::int64_t)) {
          const std::int64_t position = int64_at(bytes, at_byte);
          if (position < 0) {
            exhausted = true;
            break;
          }
          queue.push_back(position);
          ++given;
        }
      }
      if (given == 1) {
        wake.notify_one();
      } else if (given > 1) {
        wake.notify_all();
      }
    }
    // Only an answer makes the loop poll again at once: records wait for the next message.
    if (answered) {
      backoff.busy();
    } else {
      backoff.idle();
    }
  }
  {
    const std::lock_guard lock(mutex);
    for (int i = 0; i < jobs; ++i) queue.push_back(-1);
  }
  wake.notify_all();
  threads.clear();
  send_bytes(0, kDone, "");
}

}  // namespace

std::optional<Records> run_mpi(Session& session, const std::vector<std::size_t>& units,
                               const UnitFn& fn, const Options& options) {
  // Every rank checks that all run the same campaign.
  const int mine = static_cast<int>(units.size() % 1000003);
  std::vector<int> all(static_cast<std::size_t>(session.size()));
  MPI_Allgather(&mine, 1, MPI_INT, all.data(), 1, MPI_INT, MPI_COMM_WORLD);
  for (int r = 0; r < session.size(); ++r) {
    if (all[static_cast<std::size_t>(r)] != mine) {
      throw std::invalid_argument("rank " + std::to_string(r) +
                                  " was given another list of units than this rank");
    }
  }
  try {
    if (session.rank() == 0) return run_root(session, units, fn, options);
    run_worker(session, units, fn, options, static_cast<int>(std::max(1u, options.jobs)));
    return std::nullopt;
  } catch (...) {
    session.abandon();
    throw;
  }
}

}  // namespace fringe::distributed::detail
