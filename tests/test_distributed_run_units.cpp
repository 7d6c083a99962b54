// run_units in one process (the engine of the build without MPI, and of one rank): records
// in unit order whatever the threads, the journal kept and resumed, stops and failures.
#include "distributed/run_units.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "support.hpp"

namespace fd = fringe::distributed;
using fringe::test::read_file;
using fringe::test::TempDir;

namespace {

// Runs fd::run_units in this one process with small unit functions whose results are known in
// advance, and compares the returned records, the journal file and the errors with them. A unit
// list and the options go in, threads call the function for the units the journal does not hold,
// and the records come back in the order of the list. A stop is asked for through an atomic flag,
// set by a unit in one test and by SIGTERM in another. Two tests read the journal file afterwards
// to see what was kept.
const fd::Settings kSettings{{"test", "1"}};

// Squares differ for different units, so a record at the wrong place in the list is noticed: unit
// 12 gives 144.
std::string record_of(std::size_t unit) { return "{\"u\":" + std::to_string(unit * unit) + "}"; }

// Unit u sleeps a little, more for some units, so threads finish out of order.
std::string slow_record(std::size_t unit, const std::atomic<bool>&) {
  std::this_thread::sleep_for(std::chrono::microseconds(unit % 3 == 0 ? 3000 : 100));
  return record_of(unit);
}

// The records run_units returned, read back; nothing on a rank without them.
std::optional<std::vector<std::string>> lines(const std::optional<fd::Records>& records) {
  if (!records) return std::nullopt;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < records->size(); ++i) out.push_back((*records)[i]);
  return out;
}

// Members are initialised in the order they are declared, so argc, name and args must stay above
// session, which is built from them. args points into the object itself, so a Job is not to be
// copied.
struct Job {
  int argc = 1;
  char name[8] = "test";
  char* args[2] = {name, nullptr};
  char** argv = args;
  fd::Session session{argc, argv};
};

}  // namespace

TEST(RunUnits, ReturnsTheRecordsInTheOrderOfTheUnitsForAnyNumberOfThreads) {
  Job job;
  EXPECT_FALSE(job.session.mpi());
  EXPECT_TRUE(job.session.output_rank());
  const std::vector<std::vector<std::size_t>> lists = {
      {}, {5}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {12, 3, 7, 0, 1}};
  for (const auto& units : lists) {
    std::vector<std::string> expected;
    for (std::size_t u : units) expected.push_back(record_of(u));
    // 16 asks for more threads than the longest list has units, 13.
    for (const unsigned jobs : {1u, 3u, 16u}) {
      SCOPED_TRACE(jobs);
      fd::Options options;
      options.jobs = jobs;
      EXPECT_EQ(lines(fd::run_units(job.session, units, slow_record, options)), expected);
    }
  }
}

TEST(RunUnits, SkipsTheJournalsUnitsAndAppendsEachOneItRuns) {
  Job job;
  TempDir dir;
  const std::string path = dir / "journal";
  const std::vector<std::size_t> units = {0, 1, 2, 3, 4, 5, 6, 7};
  std::vector<std::string> expected;
  for (std::size_t u : units) expected.push_back(record_of(u));
  {
    fd::Journal journal(path, kSettings, fd::Journal::Mode::fresh);
    journal.append(2, record_of(2));
    journal.append(6, record_of(6));
  }
  fd::Journal journal(path, kSettings, fd::Journal::Mode::resume);
  std::atomic<int> calls{0};
  auto fn = [&](std::size_t u, const std::atomic<bool>& stop) {
    EXPECT_NE(u, 2u);
    EXPECT_NE(u, 6u);
    ++calls;
    return slow_record(u, stop);
  };
  fd::Options options;
  options.jobs = 3;
  options.journal = &journal;
  EXPECT_EQ(lines(fd::run_units(job.session, units, fn, options)), expected);
  EXPECT_EQ(calls.load(), 6);
  // The journal is still open here, so the lines must already be in the file when run_units
  // returns, not only once the journal is closed.
  const auto contents = fd::parse_journal(read_file(path), path);
  EXPECT_EQ(contents.units.size(), units.size());
  for (std::size_t u : units) EXPECT_EQ(contents.units.at(u), record_of(u));
}

TEST(RunUnits, StopsPromptlyKeepingOnlyTheUnitsThatFinished) {
  Job job;
  TempDir dir;
  const std::string path = dir / "journal";
  std::atomic<bool> stop{false};
  std::vector<std::size_t> units(100);
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = i;
  {
    fd::Journal journal(path, kSettings, fd::Journal::Mode::fresh);
    // Units from 10 on run until stopped and return a record that must not be kept.
    auto fn = [&](std::size_t u, const std::atomic<bool>& halt) -> std::string {
      if (u < 10) return record_of(u);
      if (u == 12) stop = true;
      while (!halt.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Returned only after the stop, so it must reach neither the journal nor the count of 10
      // below.
      return "cut short";
    };
    fd::Options options;
    // Units 10, 11 and 12 each hold a thread until the stop, and only 12 asks for it. With units
    // taken in list order, fewer than three threads would never reach 12 and the test would hang.
    options.jobs = 4;
    options.journal = &journal;
    options.stop = &stop;
    EXPECT_THROW(fd::run_units(job.session, units, fn, options), fd::Stopped);
  }
  const auto contents = fd::parse_journal(read_file(path), path);
  EXPECT_FALSE(contents.dropped_tail);
  EXPECT_EQ(contents.units.size(), 10u);
  for (const auto& [u, r] : contents.units) EXPECT_EQ(r, record_of(u));
}

TEST(RunUnits, ReportsAFailedUnitByNameAndRefusesBadInput) {
  Job job;
  fd::Options options;
  options.jobs = 2;
  auto failing = [](std::size_t u, const std::atomic<bool>&) -> std::string {
    if (u == 3) throw std::runtime_error("diverged");
    return record_of(u);
  };
  try {
    fd::run_units(job.session, {0, 1, 2, 3, 4}, failing, options);
    FAIL() << "a failed unit went unreported";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "unit 3: diverged");
  }
  auto two_lines = [](std::size_t, const std::atomic<bool>&) { return std::string("a\nb"); };
  try {
    fd::run_units(job.session, {0}, two_lines, options);
    FAIL() << "a record of two lines was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), "unit 0: its record is more than one line");
  }
  // Units listed twice, among close indices and among far apart ones; the unit is named.
  for (const std::vector<std::size_t>& units :
       {std::vector<std::size_t>{0, 1, 0}, std::vector<std::size_t>{7, 1u << 30, 3, 1u << 30}}) {
    try {
      fd::run_units(job.session, units, slow_record, options);
      ADD_FAILURE() << "a unit listed twice was accepted";
    } catch (const std::invalid_argument& e) {
      // The repeated unit is the last in both lists, 0 and 1073741824. The second value is far too
      // large for a check that needs a slot for every index up to the highest.
      EXPECT_EQ(std::string(e.what()), "unit " + std::to_string(units.back()) + " is listed twice");
    }
  }
}

TEST(RunUnits, RefusesAJournalHoldingUnitsOfAnotherCampaign) {
  Job job;
  TempDir dir;
  const std::string path = dir / "journal";
  { fd::Journal(path, kSettings, fd::Journal::Mode::fresh).append(9, record_of(9)); }
  fd::Journal journal(path, kSettings, fd::Journal::Mode::resume);
  fd::Options options;
  options.journal = &journal;
  // The settings match, so the journal opens; it is refused here because its unit 9 is not among
  // 0, 1 and 2.
  EXPECT_THROW(fd::run_units(job.session, {0, 1, 2}, slow_record, options), fd::JournalError);
}

TEST(StopSignals, TurnsSigtermIntoTheStopFlag) {
  fd::StopSignals signals;
  EXPECT_FALSE(signals.flag().load());
  // signals must exist by now: without it the default action of SIGTERM would end the test
  // process.
  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  for (int i = 0; i < 500 && !signals.flag().load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(signals.flag().load());
  EXPECT_EQ(signals.signal(), SIGTERM);
}
