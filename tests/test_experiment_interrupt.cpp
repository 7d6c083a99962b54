// Interrupts: the first asks for a stop, a second ends at once; neither leaves a temporary.
#include <signal.h>
#include <unistd.h>

#include "experiment/interrupt.hpp"
#include "formats/atomic_file.hpp"
#include "formats/staging.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe::experiment;
using namespace fringe::formats;
using namespace fringe::test;

// Each expected status is 128 plus the signal's number: SIGINT is 2, so 130; SIGTERM 15, so 143;
// SIGHUP 1, so 129.
TEST(Interrupt, EachSignalStopsWithItsOwnStatus) {
  struct Case {
    int signal;
    int status;
  };
  for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}, Case{SIGHUP, 129}}) {
    install_interrupt_handlers();
    // The stop state belongs to the process, so it is cleared here. Otherwise the raise below
    // could count as a second signal and end the test program.
    clear_stop_for_testing();
    ASSERT_FALSE(interrupted());
    // In a single thread, raise() returns only after the handler has run, so the checks can follow
    // at once without waiting.
    raise(c.signal);
    EXPECT_TRUE(interrupted()) << c.signal;
    EXPECT_TRUE(stop_flag().load());
    EXPECT_EQ(interrupt_exit_status(), c.status);
    clear_stop_for_testing();
  }
}

TEST(Interrupt, SecondSignalRemovesRegisteredTemporariesAndExits) {
  const TempDir dir;
  for (const int second : {SIGINT, SIGTERM}) {
    // The second signal ends the process that gets it, so a child takes both and the parent judges
    // its exit status and what is left in the folder.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      install_interrupt_handlers();
      clear_stop_for_testing();
      AtomicFile file(dir / "out.csv");
      file.stream() << "partial" << std::flush;
      raise(SIGTERM);
      raise(second);
      // Status 99 would fail the parent's check. _exit also skips destructors, so `file` cannot
      // tidy up and hide a handler that left its temporary behind.
      _exit(99);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 143) << "the first signal's status";
    EXPECT_TRUE(dir.entries().empty()) << "temporary left by a second interrupt";
  }
}

// A folder being written (a report, a COCO or IOHprofiler folder) goes with everything in it,
// however deep, and so does a folder that holds more entries than one read of it returns.
TEST(Interrupt, SecondSignalRemovesRegisteredStagingFolders) {
  const TempDir dir;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    install_interrupt_handlers();
    clear_stop_for_testing();
    StagingFolder report(dir / "report");
    fs::create_directories(report.path() + "/fig/a/b/c");
    for (int i = 0; i < 300; ++i) {
      write_file(report.path() + "/fig/page-with-a-longish-name-" + std::to_string(i) + ".svg",
                 "x");
    }
    write_file(report.path() + "/fig/a/b/c/deep.svg", "x");
    // The link points at the folder that holds the report itself, so a removal that followed it
    // would leave the staging folder.
    fs::create_directory_symlink(dir.path(), report.path() + "/link");  // removed, not followed
    StagingFolder data(dir / "coco");
    AtomicFile file(dir / "out.csv");
    raise(SIGTERM);
    raise(SIGINT);
    _exit(99);  // not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 143);
  EXPECT_TRUE(dir.entries().empty()) << "a staging folder left by a second interrupt";
}

TEST(Interrupt, RegistrySlotsAreReused) {
  std::vector<int> slots;
  for (int i = 0; i < 16; ++i) slots.push_back(register_temporary("/tmp/x" + std::to_string(i)));
  EXPECT_EQ(std::count(slots.begin(), slots.end(), -1), 0);
  EXPECT_EQ(register_temporary("/tmp/full"), -1);
  unregister_temporary(slots[3]);
  EXPECT_EQ(register_temporary("/tmp/again"), slots[3]);
  for (const int s : slots) unregister_temporary(s);
  // The loop above has freed the slots, so this -1 comes from the path's length and not from a
  // full registry.
  EXPECT_EQ(register_temporary(std::string(100000, 'x')), -1) << "too long";
}

}  // namespace
