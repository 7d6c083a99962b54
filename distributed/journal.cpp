/*
 * Keeps the finished units of a campaign in an append-only text file and reads them back when the
 * campaign is resumed. The constructor locks the file, parses it, compares its settings with the
 * caller's, cuts off a torn last line and only then starts two threads. From there append() puts
 * lines in memory lanes, the writer thread sweeps the lanes into single writes, and the syncer
 * thread makes groups of written lines durable. An error in either thread is stored in failure_
 * with failed_ set, and the callers' next append() or sync() throws it. mutex_ guards the threads'
 * shared state, and each lane has a mutex of its own.
 */
#include "distributed/journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

#include "numbers/numbers.hpp"

namespace fringe::distributed {
namespace {

// The two magics must keep the same length (17 bytes): parse_journal cuts both kinds of header
// with kMagic.size().
constexpr std::string_view kMagic = "fringe-journal 2 ";
constexpr std::string_view kMagicFingerprintOnly = "fringe-journal 1 ";

// The settings text in one word: '%', ' ' and control bytes as "%XX".
std::string escape_settings(std::string_view text) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    // Through unsigned char, since where char is signed a byte of 0x80 or more would be negative
    // and pass the test for control bytes.
    const auto byte = static_cast<unsigned char>(c);
    // '\n' becomes "%0a", so the header stays one line whatever the settings hold: "seed=7\n" is
    // written as "seed=7%0a". '%' is escaped too, or a value holding "%0a" would come back as a
    // line break.
    if (byte <= 0x20 || byte == 0x7f || c == '%') {
      out += '%';
      out += digits[byte >> 4];
      out += digits[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Undoes escape_settings; nothing when a '%' is not followed by two hex digits.
std::optional<std::string> unescape_settings(std::string_view word) {
  std::string out;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      out += word[i];
      continue;
    }
    // Both digits must be inside the word: in "ab%0" the '%' is at 2 and 2 + 2 >= 4 refuses it,
    // while in "%0a" 0 + 2 < 3 lets it pass.
    if (i + 2 >= word.size()) return std::nullopt;
    const std::optional<std::uint64_t> value = parse_hex(word.substr(i + 1, 2));
    if (!value) return std::nullopt;
    out += static_cast<char>(*value);
    // Skips the two digits; the loop's own ++i skips the '%'.
    i += 2;
  }
  return out;
}

// The pairs of a canonical settings text; nothing when it is not one.
std::optional<Settings> parse_settings(std::string_view text) {
  Settings settings;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto eq = text.find('=');
    // A missing '=' gives npos, which is greater than any `end`, so this also refuses a line
    // without one. The first '=' splits the line, so a value may hold more of them: "a=b=c" is
    // field "a" with value "b=c".
    if (end == std::string_view::npos || eq > end) return std::nullopt;
    settings.emplace_back(std::string(text.substr(0, eq)),
                          std::string(text.substr(eq + 1, end - eq - 1)));
    text.remove_prefix(end + 1);
  }
  return settings;
}

std::string shown(const std::string& value) { return value.empty() ? "''" : value; }

// Reads errno, so call it straight after the system call that failed.
std::string system_error(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Capital letters are refused, as the digits are compared as text with the lowercase ones written
// here.
bool is_hex16(std::string_view s) {
  if (s.size() != 16) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A decimal unit index: digits only, no sign, no leading zero but "0" itself.
bool parse_index(std::string_view s, std::size_t& out) {
  const std::optional<std::uint64_t> value = parse_canonical_whole(s);
  // Keeps the cast below from cutting off high bits where size_t is narrower than 64 bits.
  if (!value || *value > std::numeric_limits<std::size_t>::max()) return false;
  out = static_cast<std::size_t>(*value);
  return true;
}

// Parses one unit line (without its '\n'); false when it is not intact.
bool parse_unit_line(std::string_view line, std::size_t& unit, std::string_view& payload) {
  const auto first = line.find(' ');
  const auto last = line.rfind(' ');
  // With a single space there is no room for both a payload and a checksum. The first and the last
  // space are the bounds, so the payload may hold spaces or be empty: in "12 a b SUM" they are at
  // 2 and 6, and the payload is the 3 bytes "a b".
  if (first == std::string_view::npos || first == last) return false;
  const std::string_view body = line.substr(0, last);
  if (!is_hex16(line.substr(last + 1)) || hex16(fnv1a64(body)) != line.substr(last + 1)) {
    return false;
  }
  if (!parse_index(line.substr(0, first), unit)) return false;
  payload = line.substr(first + 1, last - first - 1);
  return true;
}

// Loops because write(2) may take only part of the bytes or be interrupted by a signal before
// taking any.
void write_all(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw JournalError(system_error("journal " + path + ": cannot write"));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The whole file, refused once it holds more than `limit` allows (should it grow while read).
std::string read_all(int fd, const std::string& path, const JournalLimit& limit) {
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw JournalError(system_error("journal " + path + ": cannot read"));
    }
    if (n == 0) return text;
    // Checked before the bytes are added, so `text` never holds more than the limit.
    if (text.size() + static_cast<std::size_t>(n) > limit.bytes) {
      throw JournalError("journal " + path + ": is longer than " + limit.named);
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string too_long(const std::string& name, std::size_t line_number) {
  return "journal " + name + ": line " + std::to_string(line_number) + " is longer than " +
         std::to_string(kMaxJournalLine >> 20) + " MiB: not a record";
}

// The write lock on byte `byte` of the open file `fd` (an open file description's lock, so
// two journals of one process exclude each other as two processes do): waited for, or only
// tried. False when `try_only` and another open file holds it; throws JournalError naming
// `path` when the file cannot be locked at all.
bool lock_byte(int fd, off_t byte, bool try_only, const std::string& path) {
  // Zeroed because the kernel requires l_pid to be 0 for F_OFD_ commands.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  for (;;) {
    if (::fcntl(fd, try_only ? F_OFD_SETLK : F_OFD_SETLKW, &lock) == 0) return true;
    if (errno == EINTR) continue;
    if (try_only && (errno == EAGAIN || errno == EACCES)) return false;
    throw JournalError(system_error("journal " + path + ": cannot be locked"));
  }
}

}  // namespace

std::string fingerprint(std::string_view settings) { return hex16(fnv1a64(settings)); }

bool has_line_break(std::string_view text) {
  // A plain loop: find_first_of searches its set once per character.
  for (const char c : text) {
    if (c == '\n' || c == '\r') return true;
  }
  return false;
}

// The order of the pairs counts, and so does the constructor's check on their characters: a value
// "b\nc=d" for field "a" would otherwise give the same text as the two pairs a=b and c=d.
std::string canonical_settings(const Settings& settings) {
  std::string text;
  for (const auto& [field, value] : settings) text += field + "=" + value + "\n";
  return text;
}

std::optional<SettingDifference> first_difference(const Settings& first, const Settings& second) {
  for (std::size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
    if (i < first.size() && i < second.size() && first[i] == second[i]) continue;
    if (i < first.size() && i < second.size() && first[i].first == second[i].first) {
      return SettingDifference{first[i].first, first[i].second, second[i].second};
    }
    // Two names at one place: the one the other side lacks is the difference.
    const auto has = [](const Settings& settings, const std::string& name) {
      return std::any_of(settings.begin(), settings.end(),
                         [&](const auto& field) { return field.first == name; });
    };
    // With first = {a, c} and second = {a, b, c}, position 1 compares c with b. The second side
    // does have c, so this test fails and the next line reports b as the one that is absent from
    // the first.
    if (i < first.size() && (i >= second.size() || !has(second, first[i].first))) {
      return SettingDifference{first[i].first, first[i].second, {}};
    }
    if (i < second.size()) return SettingDifference{second[i].first, {}, second[i].second};
    return SettingDifference{first[i].first, first[i].second, {}};
  }
  return std::nullopt;
}

JournalContents parse_journal(std::string_view text, const std::string& name) {
  JournalContents out;
  const auto header_end = text.find('\n');
  if (header_end == std::string_view::npos) {
    // Nothing, or a header torn on its first write: no unit was ever recorded.
    const std::string_view part = text.substr(0, kMagic.size());
    // Any prefix of either magic counts as torn, the empty text included. good_bytes then stays 0
    // and the fingerprint empty, which makes the constructor empty the file and write a new
    // header.
    if (kMagic.substr(0, part.size()) != part &&
        kMagicFingerprintOnly.substr(0, part.size()) != part) {
      throw JournalError("journal " + name + ": not a fringe journal");
    }
    out.dropped_tail = !text.empty();
    return out;
  }
  const std::string_view header = text.substr(0, header_end);
  if (header.size() > kMaxJournalLine) throw JournalError(too_long(name, 1));
  if (header.size() < kMagic.size() + 16) {
    throw JournalError("journal " + name + ": not a fringe journal");
  }
  const std::string_view magic = header.substr(0, kMagic.size());
  const std::string_view print = header.substr(kMagic.size(), 16);
  if ((magic != kMagic && magic != kMagicFingerprintOnly) || !is_hex16(print)) {
    throw JournalError("journal " + name + ": not a fringe journal");
  }
  out.fingerprint = std::string(print);
  if (magic == kMagic) {
    const std::string_view rest = header.substr(kMagic.size() + 16);
    const auto settings_text =
        rest.empty() || rest[0] != ' ' ? std::nullopt : unescape_settings(rest.substr(1));
    if (settings_text) out.settings = parse_settings(*settings_text);
    // The order of the tests matters: out.settings is set only when settings_text holds a value,
    // so the dereference is reached only then.
    if (!out.settings || fingerprint(*settings_text) != out.fingerprint) {
      throw JournalError("journal " + name +
                         ": its header (line 1) is damaged: its settings do not match its "
                         "fingerprint");
    }
  } else if (header.size() != kMagic.size() + 16) {
    throw JournalError("journal " + name + ": not a fringe journal");
  }
  std::size_t pos = header_end + 1;
  out.good_bytes = pos;
  for (std::size_t line_number = 2; pos < text.size(); ++line_number) {
    const auto end = text.find('\n', pos);
    // Tested before the torn-line rule, so an overlong last line is an error and is not dropped.
    if ((end == std::string_view::npos ? text.size() : end) - pos > kMaxJournalLine) {
      throw JournalError(too_long(name, line_number));
    }
    // A line counts as last with or without its '\n', so a complete last line whose checksum is
    // wrong is dropped like a torn one.
    const bool last = end == std::string_view::npos || end + 1 == text.size();
    std::size_t unit = 0;
    std::string_view payload;
    const bool intact = end != std::string_view::npos &&
                        parse_unit_line(text.substr(pos, end - pos), unit, payload);
    if (!intact) {
      if (last) {
        out.dropped_tail = true;
        return out;
      }
      throw JournalError("journal " + name + ": line " + std::to_string(line_number) +
                         " is corrupted (not the last line, so it was not torn by a kill)");
    }
    const auto [it, inserted] = out.units.emplace(unit, payload);
    // emplace keeps the first record; the same unit with the same payload again is accepted.
    if (!inserted && it->second != payload) {
      throw JournalError("journal " + name + ": unit " + std::to_string(unit) +
                         " is recorded twice with different records (line " +
                         std::to_string(line_number) + ")");
    }
    pos = end + 1;
    // Moves only past accepted lines, so it always marks the end of the last good one, where the
    // constructor cuts.
    out.good_bytes = pos;
  }
  return out;
}

// Lets a process waiting on the deciding lock go on, to find the in-use lock still held by this
// one. Until this call, or the closing of the file, that process stays blocked in its constructor.
// Calling it again does nothing.
void Journal::decided() {
  if (!deciding_) return;
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kDecidingByte;
  lock.l_len = 1;
  // Releasing a lock does not wait and fails only for a bad descriptor.
  while (::fcntl(fd_, F_OFD_SETLK, &lock) != 0 && errno == EINTR) {
  }
  deciding_ = false;
}

// A supplied sync_ has to behave like fdatasync: 0 for success, errno set otherwise. It can run on
// two threads at once, since the syncer calls it without mutex_ while sync() calls it from the
// caller's thread.
void Journal::sync_file() {
  if ((sync_ ? sync_(fd_) : ::fdatasync(fd_)) != 0) {
    throw JournalError(system_error("journal " + path_ + ": cannot sync"));
  }
}

Journal::Journal(const std::string& path, const Settings& settings, Mode mode,
                 std::function<int(int fd)> sync, const SettingText& shown_as,
                 const JournalLimit& limit)
    : path_(path), sync_(std::move(sync)) {
  for (const auto& [field, value] : settings) {
    if (field.find_first_of("=\n") != std::string::npos || value.find('\n') != std::string::npos) {
      throw std::invalid_argument("journal settings: a field holds '=' or a line break");
    }
  }
  const std::string text_of_settings = canonical_settings(settings);
  const std::string fp = fingerprint(text_of_settings);
  // O_CREAT only in fresh mode, so that resuming a missing file fails with ENOENT. O_APPEND puts
  // each write at the end of the file, also after the cut below. O_CLOEXEC keeps a program started
  // by this process from inheriting the descriptor, and the locks with it.
  const int flags = O_RDWR | O_APPEND | O_CLOEXEC | (mode == Mode::fresh ? O_CREAT : 0);
  fd_ = ::open(path.c_str(), flags, 0644);
  if (fd_ < 0) {
    if (mode == Mode::resume && errno == ENOENT) {
      throw JournalError("journal " + path + ": not found (nothing to resume)");
    }
    throw JournalError(system_error("journal " + path + ": cannot open for writing"));
  }
  try {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw JournalError(system_error("journal " + path));
    if (!S_ISREG(st.st_mode)) throw JournalError("journal " + path + ": not a regular file");
    // Everything below is decided under the deciding lock, which others hold only while they
    // decide: so of two processes started on one journal, one decides first and the other
    // decides after it, on what it left (the journal in use, or as it was).
    lock_byte(fd_, kDecidingByte, false, path);
    deciding_ = true;
    // Only tried, since its holder keeps it for as long as its journal is open.
    if (!lock_byte(fd_, kInUseByte, true, path)) {
      throw JournalError("journal " + path + ": in use by another process");
    }
    if (mode == Mode::fresh && st.st_size > 0) {
      throw JournalError("journal " + path +
                         ": already exists; resume it or remove it to start afresh");
    }
    if (static_cast<std::uint64_t>(st.st_size) > limit.bytes) {
      throw JournalError("journal " + path + ": is longer than " + limit.named);
    }
    const std::string text = read_all(fd_, path, limit);
    JournalContents contents = parse_journal(text, path);
    const std::string other = "journal " + path + ": written by a campaign with other settings";
    if (contents.settings) {
      // The caller's settings go first, so d->first is this campaign's value and d->second the
      // journal's.
      if (const auto d = first_difference(settings, *contents.settings)) {
        const auto value_text = [&](const std::string& value) {
          return shown(shown_as ? shown_as(d->field, value) : value);
        };
        if (d->first && d->second) {
          throw JournalError(other + ": " + d->field + " " + value_text(*d->first) +
                             ", the journal has " + value_text(*d->second));
        }
        if (d->first) {
          throw JournalError(other + ": " + d->field + " " + value_text(*d->first) +
                             ", the journal has no " + d->field);
        }
        throw JournalError(other + ": the journal has " + d->field + " " + value_text(*d->second) +
                           ", these settings have no " + d->field);
      }
    } else if (!contents.fingerprint.empty() && contents.fingerprint != fp) {
      throw JournalError(other +
                         " (its format-1 header keeps only their fingerprint, so "
                         "which setting differs is unknown)");
    }
    // Without the cut the next record would be glued to the torn fragment and make a corrupted
    // line in the middle of the file. It comes after the settings checks, so a journal of other
    // settings is left as it was.
    if (contents.good_bytes < text.size()) {
      if (::ftruncate(fd_, static_cast<off_t>(contents.good_bytes)) != 0) {
        throw JournalError(system_error("journal " + path + ": cannot cut off the torn line"));
      }
    }
    if (contents.fingerprint.empty()) {
      write_all(fd_, std::string(kMagic) + fp + " " + escape_settings(text_of_settings) + "\n",
                path);
    }
    sync_file();
    units_ = std::move(contents.units);
    dropped_tail_ = contents.dropped_tail;
    // Started last, when the members they use are set and the constructor itself has no more to
    // write.
    syncer_ = std::thread([this] { sync_in_groups(); });
    writer_ = std::thread([this] { write_in_batches(); });
  } catch (...) {
    // No destructor runs for an object whose constructor throws, and destroying a std::thread that
    // is still joinable ends the program. With writer_done_ set and nothing unsynced, the syncer
    // returns at once.
    if (syncer_.joinable()) {  // the writer could not be started
      {
        const std::lock_guard lock(mutex_);
        writer_done_ = true;
      }
      wake_syncer_.notify_all();
      syncer_.join();
    }
    ::close(fd_);
    throw;
  }
}

Journal::~Journal() {
  if (writer_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_writer_.notify_all();
    writer_.join();  // writes what still waits, then tells the syncer it is done
  }
  // Joined after the writer, as it returns only once writer_done_ is set and the last lines are
  // synced. An error in these last steps is thrown to nobody; call sync() before destruction to
  // learn of it.
  if (syncer_.joinable()) syncer_.join();
  if (fd_ >= 0) ::close(fd_);
}

void Journal::write_in_batches() {
  std::unique_lock lock(mutex_);
  std::string batch, taken;
  for (;;) {
    // Set before queued_ is read, while append() raises queued_ before it reads writer_idle_. So
    // either this thread sees the new line or append() sees it idle and wakes it.
    writer_idle_ = true;
    wake_writer_.wait(lock, [this] {
      return closing_ || flush_wanted_ > 0 || queued_.load() > taken_;
    });
    writer_idle_ = false;
    // Read before the delay: should closing_ turn true during it, this pass is not the last and
    // one more sweep follows.
    const bool last = closing_;  // no append runs any more: this pass takes every line
    if (!last) {
      // Let the lines of the next moment join this write.
      wake_writer_.wait_for(lock, kWriteDelay, [this] { return closing_ || flush_wanted_ > 0; });
    }
    const std::uint64_t pass = ++passes_started_;
    const bool failed = !failure_.empty();  // then nothing more is written
    // Released for the sweep and the write, so that sync() and the syncer are not held up by the
    // disk and mutex_ is never held together with a lane's mutex.
    lock.unlock();
    batch.clear();
    std::size_t lines = 0;
    for (Lane& lane : lanes_) {
      {
        const std::lock_guard lane_lock(lane.mutex);
        // `taken` is empty here, so the swap empties the lane and holds its mutex only briefly.
        // Lanes are emptied after a failure too, which frees threads waiting for room.
        taken.swap(lane.lines);
        lines += lane.count;
        lane.count = 0;
        if (lane.waiting > 0) lane.room.notify_all();
      }
      batch += taken;
      taken.clear();
    }
    std::string failure;
    if (!failed && !batch.empty()) {
      // An exception leaving a thread's function would end the program, so the error is carried in
      // a string.
      try {
        write_all(fd_, batch, path_);
      } catch (const JournalError& e) {
        failure = e.what();
      }
    }
    lock.lock();
    if (!failure.empty() && failure_.empty()) {
      failure_ = failure;
      failed_ = true;
    }
    // Counted even when the write failed; otherwise queued_ would stay above taken_ and the loop
    // would spin.
    taken_ += lines;
    if (failure_.empty() && lines > 0) {
      // The first line after a sync starts the clock of the next group.
      if (unsynced_ == 0) {
        first_unsynced_ = std::chrono::steady_clock::now();
        wake_syncer_.notify_one();
      }
      // Wakes the syncer only when the count crosses the threshold: were kSyncLines 100, going
      // from 90 to 110 would wake it and from 110 to 130 would not.
      if (unsynced_ < kSyncLines && unsynced_ + lines >= kSyncLines) wake_syncer_.notify_one();
      unsynced_ += lines;
    }
    // Also set when the write failed, so that sync() wakes and finds failure_.
    passes_done_ = pass;
    if (flush_wanted_ > 0) written_cv_.notify_all();
    if (last) break;
  }
  writer_done_ = true;
  wake_syncer_.notify_all();
  written_cv_.notify_all();
}

void Journal::sync_in_groups() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_syncer_.wait(lock, [this] { return writer_done_ || unsynced_ > 0; });
    if (unsynced_ == 0) return;  // the writer is done and nothing is left
    // Waits for more lines to share one sync, at most kSyncInterval from the first unsynced one.
    wake_syncer_.wait_until(lock, first_unsynced_ + kSyncInterval,
                            [this] { return closing_ || unsynced_ >= kSyncLines; });
    // Cleared before the sync and not after it: lines written while it runs may not be covered and
    // must count towards the next group.
    unsynced_ = 0;
    lock.unlock();
    std::string failure;
    try {
      sync_file();
    } catch (const JournalError& e) {
      failure = e.what();
    }
    lock.lock();
    if (failure_.empty() && !failure.empty()) {
      failure_ = failure;
      failed_ = true;
    }
  }
}

// Blocks until every line appended before the call is written and synced, or throws the first
// failure.
void Journal::sync() {
  std::unique_lock lock(mutex_);
  // The next pass of the writer starts after this point, so it takes every line appended
  // before; once it is done the file is synced, which covers them.
  const std::uint64_t pass = passes_started_ + 1;
  // A count and not a flag, as several threads may wait here at once. If pass 5 is running, it may
  // already have emptied a lane that has since gained a line, so the wait is for pass 6.
  ++flush_wanted_;
  wake_writer_.notify_all();
  written_cv_.wait(lock, [&] { return passes_done_ >= pass || writer_done_; });
  --flush_wanted_;
  if (failure_.empty()) {
    try {
      sync_file();
    } catch (const JournalError& e) {
      failure_ = e.what();
      failed_ = true;
    }
  }
  if (!failure_.empty()) throw JournalError(failure_);
}

// failed_ is set under mutex_ after failure_, so a caller that saw failed_ finds the message here.
void Journal::throw_failure() {
  const std::lock_guard lock(mutex_);
  throw JournalError(failure_);
}

// Returns once the line is queued, before it is written or synced; sync() is what waits for both.
void Journal::append(std::size_t unit, std::string_view payload) {
  if (has_line_break(payload)) {
    throw std::invalid_argument("a journal record must be one line");
  }
  if (failed_.load()) throw_failure();
  // 24 bytes hold the 20 digits of the largest 64-bit index, so to_chars cannot run out of room.
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, unit);
  (void)ec;
  const std::string_view index(digits, static_cast<std::size_t>(end - digits));
  // The checksum of "<unit> <payload>", hashed piecewise: the line is built once.
  const std::uint64_t h = fnv1a64(payload, fnv1a64(" ", fnv1a64(index)));
  char sum[17];
  static constexpr char hex[] = "0123456789abcdef";
  // Highest digit first: i = 0 shifts by 60 and i = 15 by 0. The text must equal hex16's, with
  // which parse_unit_line compares it.
  for (int i = 0; i < 16; ++i) sum[i] = hex[(h >> (60 - 4 * i)) & 15];
  sum[16] = '\n';

  // Threads append to their own lane (by a hash of their id), so that they seldom wait for
  // each other; the writer takes every lane in one pass.
  const std::size_t lane_index =
      splitmix64(std::hash<std::thread::id>{}(std::this_thread::get_id())) % kLanes;
  Lane& lane = lanes_[lane_index];
  {
    std::unique_lock lane_lock(lane.mutex);
    // Holds back callers that outrun the disk. The size is tested before adding, so a lane may
    // pass its share by one line.
    if (lane.lines.size() >= kMostQueuedBytes / kLanes) {
      ++lane.waiting;
      lane.room.wait(lane_lock, [&] {
        return lane.lines.size() < kMostQueuedBytes / kLanes || failed_.load();
      });
      --lane.waiting;
      if (failed_.load()) {
        // The lane is released first because throw_failure() takes mutex_.
        lane_lock.unlock();
        throw_failure();
      }
    }
    lane.lines.append(index).append(1, ' ').append(payload).append(1, ' ').append(sum, 17);
    ++lane.count;
  }
  ++queued_;
  if (writer_idle_.load()) {
    // Taking mutex_ keeps the wake-up from falling between the writer's test of its condition and
    // its sleep, where it would be lost.
    const std::lock_guard lock(mutex_);
    wake_writer_.notify_one();
  }
}

}  // namespace fringe::distributed
