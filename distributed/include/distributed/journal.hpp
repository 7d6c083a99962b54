// The checkpoint journal: an append-only text file that keeps every finished work unit of
// a campaign, so a killed campaign resumes where it stopped.
//
//   fringe-journal 2 <fingerprint> <settings>\n   the header: which settings wrote it
//   <unit> <payload> <checksum>\n                 one line per finished unit, in no set order
//
// <settings> is the canonical settings text (canonical_settings) with '%', the space and
// every control byte written as '%' and two hex digits; <fingerprint> is fingerprint() of
// that text before escaping, so the header checks itself. Journals of format 1 carry the
// fingerprint alone ("fringe-journal 1 <fingerprint>") and are still resumed.
// <unit> is the unit's index in decimal, <payload> its record (one line, no '\n'),
// <checksum> the FNV-1a-64 of "<unit> <payload>" in 16 lowercase hex digits.
//
// append() only queues its line; one writer thread hands the queued lines to the system
// in one write(2) per batch, kWriteDelay after the first of them (later only on a machine
// too busy to run the writer), and sync() (which a campaign calls before it writes any
// output) returns once every line appended before it is written and synced. So a unit counts as
// done in a campaign's output only after its line is in the file; a killed process (SIGKILL) loses
// the lines still queued, those of about its last kWriteDelay, and their units are redone, bit for
// bit, on resume; a stopped one (SIGTERM, SIGINT: the journal is destroyed) writes them first and
// loses nothing. A batch is written whole or, when killed in the middle, cut: only the last line
// can be torn, and a resume drops it. The lines are made durable (fdatasync) in groups, at most
// kSyncInterval after a line is written or as soon as kSyncLines lines wait, so a crash of the
// machine loses at most the units of that last interval.
//
// Two locks (write locks of the open file, fcntl F_OFD_SETLK, on one byte each) keep two
// processes from using one journal: a process holds the deciding lock (byte 0) while it
// decides whether it may use the journal, waiting for it while another decides, and the
// in-use lock (byte 1) from then on for as long as it uses it. Deciding takes the in-use
// lock first: when another process holds it, the journal is in use and refused. So of two
// processes started at once on one journal exactly one uses it (or neither, when the journal
// refuses them both: a fresh start on a journal that exists), whatever their timing.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <fringe/random.hpp>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "numbers/numbers.hpp"

namespace fringe::distributed {

// FNV-1a, 64 bits, of `bytes`: the library's.
using ::fringe::fnv1a64;
// `value` as 16 lowercase hex digits: the one writer of them.
using ::fringe::hex16;
// Whether `text` holds '\n' or '\r': it cannot be one line of a journal.
bool has_line_break(std::string_view text);
// The fingerprint of a canonical settings string: hex16(fnv1a64(settings)).
std::string fingerprint(std::string_view settings);

// A campaign's settings as (field, value) pairs, in a fixed order: what a journal's header
// and a shard file's manifest record.
using Settings = std::vector<std::pair<std::string, std::string>>;

// The canonical text of `settings` ("field=value\n" for each pair, in order), the string
// whose fingerprint() a journal carries.
std::string canonical_settings(const Settings& settings);

// The first field in which two lists of settings differ, compared pair by pair: its name
// and its value in each list (nothing where that list lacks the field).
struct SettingDifference {
  std::string field;
  std::optional<std::string> first, second;
};
std::optional<SettingDifference> first_difference(const Settings& first, const Settings& second);

// How a message shows the value of a setting: the caller, who knows its fields, may give a
// form a person reads better than the one recorded (reals kept as the hex of their bits in
// decimal). Empty: the value as recorded.
using SettingText = std::function<std::string(const std::string& field, const std::string& value)>;

// A journal that cannot be used: unwritable, written with other settings, corrupted before
// its last line, in use. what() is one line naming the file.
class JournalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The longest line a journal may hold, the record of one unit, as the tool's other readers
// take: a run with its trace of some two and a half million improvements.
inline constexpr std::size_t kMaxJournalLine = std::size_t{64} << 20;

// The most a journal opened to resume may hold, and the words that name that bound when it
// holds more: "64 GiB (the most fringe reads of one file)".
struct JournalLimit {
  std::uint64_t bytes = std::uint64_t{64} << 30;
  std::string named = "64 GiB (the most fringe reads of one file)";
};

class Journal {
 public:
  enum class Mode {
    fresh,   // a new journal: the file must not exist or be empty; it is created
    resume,  // an existing journal: the file must exist and carry the same settings
  };

  // The longest a written line waits to be made durable, and the most lines that wait.
  static constexpr std::chrono::milliseconds kSyncInterval{100};
  static constexpr std::size_t kSyncLines = 1000;
  // The longest an appended line waits to be written, unless sync() is called; append()
  // blocks while kMostQueuedBytes wait (a disk slower than the runs).
  static constexpr std::chrono::milliseconds kWriteDelay{1};
  static constexpr std::size_t kMostQueuedBytes = std::size_t{1} << 24;
  // The bytes of the file the deciding and the in-use locks cover.
  static constexpr long kDecidingByte = 0;
  static constexpr long kInUseByte = 1;

  // Opens (and in fresh mode creates) the journal at `path` for `settings`, waits for the
  // deciding lock and takes the in-use lock, held until destruction (the deciding lock until
  // decided()). In resume mode reads the units already
  // finished (units()); a torn or corrupted last line is dropped (dropped_tail()) and the
  // file cut back to the last good line, so that unit is redone. Throws JournalError
  // before writing anything when the file cannot be opened for appending, exists in fresh
  // mode, is missing in resume mode, is in use by another process ("in use by another
  // process") or cannot be locked, was written with other settings (naming the first
  // that differs and both values), is not a journal, or is corrupted before its last line;
  // std::invalid_argument when a field holds '=' or a line break, or a value a line break.
  //
  // `sync` makes the file durable (fdatasync when empty; tests count or fail the calls): it
  // returns 0, or -1 with errno set. `shown` writes the values of a setting that differs. A
  // journal longer than `limit` is refused (JournalError) before it is read, one with a line
  // longer than kMaxJournalLine as it is parsed.
  Journal(const std::string& path, const Settings& settings, Mode mode,
          std::function<int(int fd)> sync = {}, const SettingText& shown = {},
          const JournalLimit& limit = {});
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  // Writes the lines still queued and makes them durable (a failure then goes
  // unreported: call sync()).
  ~Journal();

  // Lets another process decide on the journal (it then finds it in use): the caller is done
  // deciding whether to use it, having checked all it checks of the units it read. Once
  // is enough; run_units calls it as its units start.
  void decided();

  // Queues the finished `unit` with its `payload`: written within kWriteDelay, made
  // durable within kSyncInterval after. Safe to call from several threads. Throws
  // std::invalid_argument if `payload` holds '\n' or '\r', and JournalError if an earlier
  // write or sync failed.
  void append(std::size_t unit, std::string_view payload);

  // Writes every line appended so far and makes it durable before returning. Throws
  // JournalError if writing or syncing fails, now or in the background since opening.
  void sync();

  // The units read when the journal was opened (unit index -> payload), not those
  // appended since.
  const std::map<std::size_t, std::string>& units() const { return units_; }
  // Whether a torn or corrupted last line was dropped on opening.
  bool dropped_tail() const { return dropped_tail_; }
  const std::string& path() const { return path_; }

 private:
  // The writer thread: writes the queued lines in batches until closing_ and the queue
  // is empty, then sets writer_done_.
  void write_in_batches();
  // The syncer thread: syncs what was written kSyncInterval after its first line, or
  // when kSyncLines lines wait, until writer_done_ and nothing is left.
  void sync_in_groups();

  // Makes the file durable; throws JournalError naming the file when that fails.
  void sync_file();

  std::string path_;
  int fd_ = -1;
  std::function<int(int)> sync_;
  std::map<std::size_t, std::string> units_;
  bool dropped_tail_ = false;
  bool deciding_ = false;  // the deciding lock is held
  // Throws JournalError with failure_.
  [[noreturn]] void throw_failure();

  // Where appends queue their lines: one per thread, as far as the lanes go. Guarded by its
  // mutex: its lines, their count, how many append() wait for room.
  static constexpr std::size_t kLanes = 16;
  struct alignas(64) Lane {
    std::mutex mutex;
    std::condition_variable room;
    std::string lines;
    std::size_t count = 0;
    std::size_t waiting = 0;
  };
  std::array<Lane, kLanes> lanes_;
  std::atomic<std::uint64_t> queued_{0};  // lines appended since opening
  std::atomic<bool> writer_idle_{false};  // the writer sleeps, waiting for lines
  std::atomic<bool> failed_{false};       // failure_ is set
  // Guarded by mutex_: the lines the writer took, its passes over the lanes started and
  // done, how many sync() wait for a pass; the lines written but not yet synced and when
  // the first of them was written; the first failure to write or sync; whether the journal
  // is closing and the writer done.
  std::mutex mutex_;
  std::condition_variable wake_writer_, wake_syncer_, written_cv_;
  std::uint64_t taken_ = 0;
  std::uint64_t passes_started_ = 0, passes_done_ = 0;
  std::size_t flush_wanted_ = 0;
  std::size_t unsynced_ = 0;
  std::chrono::steady_clock::time_point first_unsynced_;
  std::string failure_;
  bool closing_ = false;
  bool writer_done_ = false;
  std::thread syncer_, writer_;  // last: started once the members above exist
};

// What a journal's text holds, for readers that only inspect it (tests, tools).
struct JournalContents {
  std::string fingerprint;
  // The settings the header names; nothing for a format-1 journal (fingerprint alone) or
  // an empty one.
  std::optional<Settings> settings;
  std::map<std::size_t, std::string> units;
  // Bytes up to the end of the last good line; less than the text's size when the last
  // line was torn or corrupted and dropped.
  std::size_t good_bytes = 0;
  bool dropped_tail = false;
};

// Parses a journal's whole text. Throws JournalError (naming `name` and the line) when the
// header is not a journal's or does not match its fingerprint, a line is longer than
// kMaxJournalLine, a line before the last is corrupted, or a unit appears twice
// with different payloads. Empty text, or a torn header alone, is an empty journal with
// an empty fingerprint.
JournalContents parse_journal(std::string_view text, const std::string& name);

}  // namespace fringe::distributed
