// The checkpoint journal: what survives a kill, what is refused, and the file's format.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "distributed/journal.hpp"
#include "support.hpp"

namespace fd = fringe::distributed;
using fringe::test::read_file;
using fringe::test::TempDir;
using fringe::test::write_file;

namespace {

// Opens fd::Journal on files in a temporary folder and checks the bytes on disk, the units read
// back and the text of refusals against values built by hand. The helpers spell out the header and
// record lines themselves, so a change of format shows up here instead of being written and read
// back unnoticed. A journal is often put in an inner scope, because leaving it writes the queued
// lines and gives up the lock before the file is read or reopened. The later tests race threads on
// one file or one journal, and replace the sync call to count it and make it fail.
const fd::Settings kSettings{{"units", "10"}, {"cost", "1"}};
// This text must stay in step with kSettings and with the literal in header(): the fingerprint
// covers the settings in canonical form, one name=value line each, in the order given.
const std::string kPrint = fd::fingerprint("units=10\ncost=1\n");

// The checksum covers the index, one space and the payload, but neither the space before the
// checksum nor the newline. An empty payload keeps both spaces, so unit 0 with no record gives 0,
// two spaces, then 16 hex digits.
std::string unit_line(std::size_t unit, const std::string& payload) {
  const std::string body = std::to_string(unit) + " " + payload;
  return body + " " + fd::hex16(fd::fnv1a64(body)) + "\n";
}

// The header names the settings: escaped canonical text after their fingerprint.
std::string header() { return "fringe-journal 2 " + kPrint + " units=10%0acost=1%0a\n"; }
// A journal of format 1 keeps the fingerprint alone.
std::string fingerprint_only_header(const std::string& print = kPrint) {
  return "fringe-journal 1 " + print + "\n";
}

}  // namespace

TEST(Checksum, MatchesThePublishedFnv1a64Values) {
  EXPECT_EQ(fd::hex16(fd::fnv1a64("")), "cbf29ce484222325");
  EXPECT_EQ(fd::hex16(fd::fnv1a64("a")), "af63dc4c8601ec8c");
  EXPECT_EQ(fd::hex16(fd::fnv1a64("foobar")), "85944171f73967e8");
  EXPECT_EQ(fd::fingerprint("x=1\n"), fd::hex16(fd::fnv1a64("x=1\n")));
}

TEST(Journal, KeepsEveryAppendedUnitAcrossReopeningInTheDocumentedFormat) {
  TempDir dir;
  const std::string path = dir / "j";
  {
    fd::Journal j(path, kSettings, fd::Journal::Mode::fresh);
    EXPECT_TRUE(j.units().empty());
    // The indices go in as 7, 0, 3: the file keeps that order, while units() gives them sorted.
    // This payload holds a space, which must not be taken for the one before the checksum.
    j.append(7, R"({"a": "b c"})");
    j.append(0, "");
    j.append(3, "x");
  }
  EXPECT_EQ(read_file(path), header() + unit_line(7, R"({"a": "b c"})") + unit_line(0, "") +
                                 unit_line(3, "x"));
  fd::Journal j(path, kSettings, fd::Journal::Mode::resume);
  EXPECT_FALSE(j.dropped_tail());
  const std::map<std::size_t, std::string> expected{{0, ""}, {3, "x"}, {7, R"({"a": "b c"})"}};
  EXPECT_EQ(j.units(), expected);
  // A newline inside a record would end its line early and leave two broken lines, so the record
  // is refused as a bad argument, not as a journal error.
  EXPECT_THROW(j.append(1, "two\nlines"), std::invalid_argument);
}

// A kill during an append leaves the last line torn; other damage to the last line looks
// the same to the reader. Each is dropped, the file cut back, and appending goes on.
TEST(Journal, DropsADamagedLastLineAndCutsTheFileBackToTheLastGoodOne) {
  const std::string good = header() + unit_line(1, "one") + unit_line(2, "two");
  // The whole line is 24 characters: 5 five, a space, 16 hex digits and the newline. Cutting one
  // leaves a record whose checksum still matches, and it is dropped all the same; cutting six
  // leaves 11 of the 16 digits; keeping four leaves 5 fi.
  const std::string last = unit_line(5, "five");
  struct Case {
    const char* what;
    std::string tail;
  } cases[] = {
      {"torn before its newline", last.substr(0, last.size() - 1)},
      {"torn inside the record", last.substr(0, 4)},
      {"torn inside the checksum", last.substr(0, last.size() - 6)},
      {"a changed record", "5 fivE" + last.substr(6)},
      {"a changed checksum",
       last.substr(0, last.size() - 2) + (last[last.size() - 2] == '0' ? "1\n" : "0\n")},
      {"no checksum", "5 five\n"},
      {"a bad index", "x" + last.substr(1)},
      {"blank", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir / "j";
    write_file(path, good + c.tail);
    {
      fd::Journal j(path, kSettings, fd::Journal::Mode::resume);
      EXPECT_TRUE(j.dropped_tail());
      EXPECT_EQ(j.units().size(), 2u);
      // The cut has happened by the time the constructor returns. Without it the append below
      // would run on from a torn tail, so 5 fi would be followed by 5 five on one line and both
      // would be lost.
      EXPECT_EQ(read_file(path), good);
      j.append(5, "five");
    }
    EXPECT_EQ(read_file(path), good + last);
    const auto contents = fd::parse_journal(read_file(path), path);
    EXPECT_FALSE(contents.dropped_tail);
    EXPECT_EQ(contents.units.size(), 3u);
  }
}

TEST(Journal, RefusesDamageBeforeTheLastLineAndLeavesTheFileAlone) {
  TempDir dir;
  const std::string path = dir / "j";
  std::string damaged = unit_line(1, "one");
  damaged[2] = 'X';
  const std::string text = header() + damaged + unit_line(2, "two");
  write_file(path, text);
  try {
    fd::Journal j(path, kSettings, fd::Journal::Mode::resume);
    FAIL() << "a journal damaged in the middle was accepted";
  } catch (const fd::JournalError& e) {
    EXPECT_EQ(std::string(e.what()),
              "journal " + path + ": line 2 is corrupted (not the last line, so it was not "
                                  "torn by a kill)");
  }
  // A refused file keeps its bytes: cutting it at the damage would also throw away unit 2, which
  // is intact.
  EXPECT_EQ(read_file(path), text);
}

TEST(Journal, RefusesWhatItMustNotContinueBeforeWritingAnything) {
  TempDir dir;
  const std::string existing = dir / "existing";
  const std::string text = header() + unit_line(1, "one");
  write_file(existing, text);
  write_file(dir / "plain", "not a journal\n");
  write_file(dir / "old", fingerprint_only_header() + unit_line(1, "one"));
  std::string forged = header();
  // Only the settings text changes, from 10 to 11 units; the fingerprint before it is still that
  // of 10, so the header contradicts itself.
  forged.replace(forged.find("units=10"), 8, "units=11");
  write_file(dir / "forged", forged + unit_line(1, "one"));
  write_file(dir / "twice", header() + unit_line(1, "one") + unit_line(1, "uno") + "\n");
  const std::string other = "journal " + existing + ": written by a campaign with other settings";
  constexpr auto resume = fd::Journal::Mode::resume;
  // The cases on the existing journal cover a value changed, a value emptied (shown as ''), a
  // setting added and one left out, each named with what the journal holds. The format-1 file
  // differs too, but its message can only say so.
  struct Case {
    std::string path;
    fd::Settings settings;
    fd::Journal::Mode mode;
    std::string message;
  } cases[] = {
      {existing,
       {{"units", "11"}, {"cost", "1"}},
       resume,
       other + ": units 11, the journal has 10"},
      {existing, {{"units", "10"}, {"cost", ""}}, resume, other + ": cost '', the journal has 1"},
      {existing,
       {{"units", "10"}, {"cost", "1"}, {"shard", "1/2"}},
       resume,
       other + ": shard 1/2, the journal has no shard"},
      {existing,
       {{"units", "10"}},
       resume,
       other + ": the journal has cost 1, these settings have no cost"},
      {dir / "old",
       {{"units", "11"}},
       resume,
       "journal " + dir / "old" +
           ": written by a campaign with other settings (its format-1 header keeps only their "
           "fingerprint, so which setting differs is unknown)"},
      {dir / "forged", kSettings, resume,
       "journal " + dir / "forged" +
           ": its header (line 1) is damaged: its settings do not match its fingerprint"},
      {existing, kSettings, fd::Journal::Mode::fresh,
       "journal " + existing + ": already exists; resume it or remove it to start afresh"},
      {dir / "missing", kSettings, fd::Journal::Mode::resume,
       "journal " + dir / "missing" + ": not found (nothing to resume)"},
      {dir / "no-folder/j", kSettings, fd::Journal::Mode::fresh,
       "journal " + dir / "no-folder/j" + ": cannot open for writing: No such file or directory"},
      {existing + "/j", kSettings, fd::Journal::Mode::fresh,
       "journal " + existing + "/j: cannot open for writing: Not a directory"},
      {dir.path().string(), kSettings, fd::Journal::Mode::resume,
       "journal " + dir.path().string() + ": cannot open for writing: Is a directory"},
      {dir / "plain", kSettings, fd::Journal::Mode::resume,
       "journal " + dir / "plain" + ": not a fringe journal"},
      {dir / "twice", kSettings, fd::Journal::Mode::resume,
       "journal " + dir / "twice" + ": unit 1 is recorded twice with different records (line 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      fd::Journal j(c.path, c.settings, c.mode);
      ADD_FAILURE() << "accepted";
    } catch (const fd::JournalError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(c.message.find('\n'), std::string::npos);
    }
  }
  EXPECT_EQ(read_file(existing), text);
  // Resuming a path that does not exist must not create it on the way to failing.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(Journal, IsHeldByOneWriterAtATime) {
  TempDir dir;
  const std::string path = dir / "j";
  fd::Journal first(path, kSettings, fd::Journal::Mode::fresh);
  // Without this call the first journal would still be deciding, and the next line would wait for
  // it; as both are on this thread, the test would hang.
  first.decided();
  EXPECT_THROW(fd::Journal(path, kSettings, fd::Journal::Mode::resume), fd::JournalError);
}

// While one journal decides (from opening to decided()), another on the same file waits for
// it, then decides on what the first left: the file as it was when the first let go without
// using it, the journal in use once the first decided to use it.
TEST(Journal, WaitsForAnotherThatIsDecidingAndDecidesOnWhatItLeft) {
  TempDir dir;
  const std::string path = dir / "j";
  write_file(path, header() + unit_line(1, "one"));
  for (const bool first_uses_it : {false, true}) {
    SCOPED_TRACE(first_uses_it ? "the first uses it" : "the first lets go");
    std::optional<fd::Journal> first;
    first.emplace(path, kSettings, fd::Journal::Mode::resume);
    std::string second_said;
    // Stays 0 until the thread has stored its own id, which names its folder under
    // /proc/self/task; atomic because the loop below reads it meanwhile.
    std::atomic<pid_t> second_task{0};
    std::thread second([&] {
      second_task = static_cast<pid_t>(::syscall(SYS_gettid));
      try {
        fd::Journal j(path, kSettings, fd::Journal::Mode::resume);
        second_said = "used it, with " + std::to_string(j.units().size()) + " unit";
      } catch (const fd::JournalError& e) {
        second_said = e.what();
      }
    });
    // Until the second waits (the bound keeps a fault from hanging the test).
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The first journal may let go only once the second is seen waiting for the lock. Otherwise
    // the second might arrive late, find the file free and pass without having waited.
    while ((second_task == 0 || !fringe::test::waits_for_file_lock(
                                    "/proc/self/task/" + std::to_string(second_task.load()))) &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (first_uses_it) {
      first->decided();
    } else {
      first.reset();
    }
    // The join comes before second_said is read, since the string is written without a lock. It
    // also means that the second journal is closed before the next round opens the file.
    second.join();
    EXPECT_EQ(second_said, first_uses_it ? "journal " + path + ": in use by another process"
                                         : "used it, with 1 unit");
  }
}

// Two journals opened at once on one file, in every pairing a job script can make: exactly
// one is used; the other is refused, in use or (a fresh start where a journal is) existing.
TEST(Journal, OfTwoOpenedAtOnceExactlyOneIsUsed) {
  constexpr auto fresh = fd::Journal::Mode::fresh, resume = fd::Journal::Mode::resume;
  const struct {
    const char* what;
    bool exists;
    fd::Journal::Mode a, b;
  } cases[] = {
      {"fresh beside resume", true, fresh, resume},
      {"resume beside fresh", true, resume, fresh},
      {"resume beside resume", true, resume, resume},
      {"fresh beside fresh, no file", false, fresh, fresh},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir / "j";
    const std::string refusals[] = {
        "journal " + path + ": in use by another process",
        "journal " + path + ": already exists; resume it or remove it to start afresh"};
    for (int round = 0; round < 200; ++round) {
      std::filesystem::remove(path);
      if (c.exists) write_file(path, header() + unit_line(1, "one"));
      std::barrier tried(2);
      std::string said[2];
      auto open = [&](int k, fd::Journal::Mode mode) {
        // Declared outside the try block so that it outlives it: a winner that closed its journal
        // before the barrier would let the other open the file too, and both would say used.
        std::optional<fd::Journal> j;
        try {
          j.emplace(path, kSettings, mode);
          j->decided();
          said[k] = "used";
        } catch (const fd::JournalError& e) {
          said[k] = e.what();
        }
        tried.arrive_and_wait();  // the one that uses it holds it until both have tried
      };
      std::thread a(open, 0, c.a);
      open(1, c.b);
      a.join();
      ASSERT_EQ((said[0] == "used") + (said[1] == "used"), 1) << said[0] << " / " << said[1];
      const std::string& refused = said[0] == "used" ? said[1] : said[0];
      EXPECT_TRUE(refused == refusals[0] || refused == refusals[1]) << refused;
      const auto contents = fd::parse_journal(read_file(path), path);
      // The loser must leave the file as the winner has it: one unit where a journal existed, a
      // header with no units where both started afresh.
      EXPECT_EQ(contents.units.size(), c.exists ? 1u : 0u);
      EXPECT_FALSE(contents.dropped_tail);
    }
  }
}

TEST(Journal, TakesAHeaderTornOnItsFirstWriteForAnEmptyJournal) {
  TempDir dir;
  const std::string path = dir / "j";
  // Nine characters of the header, fringe-jo, with no newline: what a kill during the very first
  // write can leave. A complete first line that is not a header, as in the plain file above, is
  // refused instead.
  write_file(path, header().substr(0, 9));
  {
    fd::Journal j(path, kSettings, fd::Journal::Mode::resume);
    EXPECT_TRUE(j.units().empty());
    j.append(4, "four");
  }
  EXPECT_EQ(read_file(path), header() + unit_line(4, "four"));
}

TEST(Journal, AcceptsAUnitRecordedTwiceWithTheSameRecord) {
  const auto contents =
      fd::parse_journal(header() + unit_line(1, "one") + unit_line(1, "one"), "j");
  EXPECT_EQ(contents.units.size(), 1u);
  EXPECT_EQ(contents.fingerprint, kPrint);
}

// Journals written before the header named its settings are still resumed; the settings a
// header names are read back as they were given, whatever bytes they hold.
TEST(Journal, ResumesAFingerprintOnlyJournalAndReadsBackAnyNamedSettings) {
  TempDir dir;
  const std::string path = dir / "j";
  write_file(path, fingerprint_only_header() + unit_line(1, "one"));
  {
    fd::Journal j(path, kSettings, fd::Journal::Mode::resume);
    EXPECT_EQ(j.units().size(), 1u);
    j.append(2, "two");
  }
  // Resuming keeps the old header as it is: the file stays in format 1 although the settings are
  // known by now.
  EXPECT_EQ(read_file(path), fingerprint_only_header() + unit_line(1, "one") + unit_line(2, "two"));
  EXPECT_FALSE(fd::parse_journal(read_file(path), path).settings);

  // These values hold what could upset the header line: spaces, which separate its fields, the
  // percent sign, which starts an escape, control characters and an empty value.
  const fd::Settings odd{{"objectives", "a b,100%"}, {"x", "tab\tand\x7f"}, {"empty", ""}};
  const std::string other = dir / "odd";
  { fd::Journal j(other, odd, fd::Journal::Mode::fresh); }
  const std::string text = read_file(other);
  // The canonical text has one newline per setting, three here, but they are escaped as %0a and
  // the one left ends the header.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  const auto contents = fd::parse_journal(text, other);
  ASSERT_TRUE(contents.settings);
  EXPECT_EQ(*contents.settings, odd);
  EXPECT_EQ(contents.fingerprint, fd::fingerprint(fd::canonical_settings(odd)));
  EXPECT_NO_THROW(fd::Journal(other, odd, fd::Journal::Mode::resume));
  EXPECT_THROW(fd::Journal(dir / "never", {{"x", "two\nlines"}}, fd::Journal::Mode::fresh),
               std::invalid_argument);
}

// Lines appended at once by several threads go to the file in shared writes: each is whole,
// once, and in the file soon after its append returns, with no sync() asked for (what a
// killed process leaves: all but the lines of its last moment).
TEST(Journal, KeepsEveryLineWholeWhenManyThreadsAppendAtOnce) {
  TempDir dir;
  const std::string path = dir / "j";
  constexpr std::size_t kThreads = 8, kEach = 2000;
  {
    fd::Journal j(path, kSettings, fd::Journal::Mode::fresh);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
      threads.emplace_back([&j, &path, t] {
        for (std::size_t i = 0; i < kEach; ++i) {
          // Each thread has its own range of 2,000 units, so no unit is appended twice: thread 3
          // at i = 5 writes unit 6005.
          const std::size_t unit = t * kEach + i;
          j.append(unit, "record of " + std::to_string(unit) + std::string(unit % 300, 'x'));
          // Four units per thread, at i = 0, 500, 1000 and 1500, are looked for in the file while
          // other threads may still be appending.
          if (i % 500 == 0) {
            const std::string line =
                unit_line(unit, "record of " + std::to_string(unit) + std::string(unit % 300, 'x'));
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (read_file(path).find(line) == std::string::npos &&
                   std::chrono::steady_clock::now() < until) {
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_NE(read_file(path).find(line), std::string::npos) << unit;
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    // No sync(): closing the journal writes what is still queued (a stopped campaign).
  }
  const auto contents = fd::parse_journal(read_file(path), path);
  EXPECT_FALSE(contents.dropped_tail);
  ASSERT_EQ(contents.units.size(), kThreads * kEach);
  for (const auto& [unit, payload] : contents.units) {
    EXPECT_EQ(payload, "record of " + std::to_string(unit) + std::string(unit % 300, 'x'));
  }
}

// Lines are made durable in groups (at most every 1,000 lines or 100 ms), not one by one,
// and all of them by the time sync() returns; a sync that fails is reported by sync() and
// by every append after it.
TEST(Journal, SyncsInGroupsAndReportsAFailedSync) {
  TempDir dir;
  const std::string path = dir / "j";
  std::atomic<int> syncs{0};
  std::atomic<bool> fail{false};
  // Takes the place of the sync call and keeps its contract: 0 on success, or -1 with errno set,
  // which the expected message below puts into words.
  auto counted = [&](int fd) {
    ++syncs;
    if (fail) {
      errno = EIO;
      return -1;
    }
    return ::fdatasync(fd);
  };
  fd::Journal j(path, kSettings, fd::Journal::Mode::fresh, counted);
  const int at_open = syncs.load();
  const auto start = std::chrono::steady_clock::now();
  constexpr int kLines = 5000;
  for (int i = 0; i < kLines; ++i) j.append(static_cast<std::size_t>(i), "x");
  j.sync();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int made = syncs.load() - at_open;
  EXPECT_GE(made, 1);
  // For a run of 0.25 s the bound is 5000 / 1000 = 5 syncs for the lines, 2 for the time and 2 to
  // spare, 9 in all; one sync per line would make 5,000.
  EXPECT_LE(made, kLines / 1000 + static_cast<int>(seconds / 0.1) + 2) << seconds << " s";
  EXPECT_EQ(fd::parse_journal(read_file(path), path).units.size(),
            static_cast<std::size_t>(kLines));

  fail = true;
  j.append(kLines, "x");
  try {
    j.sync();
    ADD_FAILURE() << "a failed sync was not reported";
  } catch (const fd::JournalError& e) {
    EXPECT_EQ(std::string(e.what()), "journal " + path + ": cannot sync: Input/output error");
  }
  // The failure sticks: this append is refused although no new sync has been asked for.
  EXPECT_THROW(j.append(kLines + 1, "x"), fd::JournalError);
}
