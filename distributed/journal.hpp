// The checkpoint journal: an append-only text file that keeps every finished work unit of
// a campaign, so a killed campaign resumes where it stopped.
//
//   fringe-journal 1 <fingerprint>\n          the header: which settings wrote it
//   <unit> <payload> <checksum>\n             one line per finished unit, in finishing order
//
// <unit> is the unit's index in decimal, <payload> its record (one line, no '\n'),
// <checksum> the FNV-1a-64 of "<unit> <payload>" in 16 lowercase hex digits. Each line is
// handed to the system with one write(2) and made durable with fdatasync before append()
// returns, so a kill loses at most the units still running.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fringe::distributed {

// FNV-1a, 64 bits, of `bytes`.
std::uint64_t fnv1a64(std::string_view bytes);
// `value` as 16 lowercase hex digits.
std::string hex16(std::uint64_t value);
// The fingerprint of a canonical settings string: hex16(fnv1a64(settings)).
std::string fingerprint(std::string_view settings);

// A journal that cannot be used: unwritable, written with other settings, corrupted before
// its last line, in use. what() is one line naming the file.
class JournalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Journal {
 public:
  enum class Mode {
    fresh,   // a new journal: the file must not exist or be empty; it is created
    resume,  // an existing journal: the file must exist and carry the same fingerprint
  };

  // Opens (and in fresh mode creates) the journal at `path` for the settings whose
  // fingerprint is `fingerprint`, and holds an exclusive lock on it until destruction.
  // In resume mode reads the units already finished (units()); a torn or corrupted last
  // line is dropped (dropped_tail()) and the file cut back to the last good line, so that
  // unit is redone. Throws JournalError before writing anything when the file cannot be
  // opened for appending, exists in fresh mode, is missing in resume mode, has another
  // fingerprint, is not a journal, or is corrupted before its last line.
  Journal(const std::string& path, const std::string& fingerprint, Mode mode);
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  ~Journal();

  // Appends the finished `unit` with its `payload` and makes it durable. Safe to call from
  // several threads. Throws std::invalid_argument if `payload` holds '\n' or '\r', and
  // JournalError if writing or syncing fails.
  void append(std::size_t unit, std::string_view payload);

  // The units read when the journal was opened (unit index -> payload), not those
  // appended since.
  const std::map<std::size_t, std::string>& units() const { return units_; }
  // Whether a torn or corrupted last line was dropped on opening.
  bool dropped_tail() const { return dropped_tail_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  std::mutex mutex_;
  std::map<std::size_t, std::string> units_;
  bool dropped_tail_ = false;
};

// What a journal's text holds, for readers that only inspect it (tests, tools).
struct JournalContents {
  std::string fingerprint;
  std::map<std::size_t, std::string> units;
  // Bytes up to the end of the last good line; less than the text's size when the last
  // line was torn or corrupted and dropped.
  std::size_t good_bytes = 0;
  bool dropped_tail = false;
};

// Parses a journal's whole text. Throws JournalError (naming `name` and the line) when the
// header is not a journal's, a line before the last is corrupted, or a unit appears twice
// with different payloads. Empty text, or a torn header alone, is an empty journal with
// an empty fingerprint.
JournalContents parse_journal(std::string_view text, const std::string& name);

}  // namespace fringe::distributed
