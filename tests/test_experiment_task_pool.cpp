// The pool's default number of threads (experiment/task_pool.hpp), in the library and in the built
// program (FRINGE_CLI_PATH), which starts with it when no --jobs is given.
#include <sched.h>

#include <algorithm>
#include <thread>

#include "experiment/settings.hpp"
#include "experiment/task_pool.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe::experiment;
using namespace fringe::test;

// Narrows the calling thread's affinity mask to its first `count` CPUs while alive; the
// programs it starts inherit the narrowed mask.
class NarrowedAffinity {
 public:
  explicit NarrowedAffinity(int count) {
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < count; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &narrowed);
        ++kept;
      }
    }
    sched_setaffinity(0, sizeof narrowed, &narrowed);
  }
  NarrowedAffinity(const NarrowedAffinity&) = delete;
  NarrowedAffinity& operator=(const NarrowedAffinity&) = delete;
  ~NarrowedAffinity() { sched_setaffinity(0, sizeof saved_, &saved_); }

 private:
  cpu_set_t saved_;
};

int cpus_in_mask() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  sched_getaffinity(0, sizeof mask, &mask);
  return CPU_COUNT(&mask);
}

int machine_cpus() { return static_cast<int>(std::max(1U, std::thread::hardware_concurrency())); }

TEST(UsableCores, FollowTheAffinityMaskAndTheShareOfTheMachine) {
  const int mask = std::min(cpus_in_mask(), kMaxJobs);
  const int machine = machine_cpus();
  struct Case {
    int processes_on_node;
    int want;
  };
  for (const Case& c :
       {Case{1, mask}, Case{0, mask}, Case{-3, mask}, Case{machine, 1}, Case{machine * 4, 1}}) {
    EXPECT_EQ(usable_cores(c.processes_on_node), c.want) << c.processes_on_node;
  }
  if (machine >= 2) {
    EXPECT_EQ(usable_cores(2), std::min(mask, machine / 2));
  }
  {
    const NarrowedAffinity one(1);
    EXPECT_EQ(usable_cores(), 1);
  }
  if (mask >= 2) {
    const NarrowedAffinity two(2);
    EXPECT_EQ(usable_cores(), 2);
    EXPECT_EQ(usable_cores(machine), 1);  // the share is smaller than the mask
  }
  EXPECT_EQ(usable_cores(), mask);  // the mask is back
}

// Without --jobs the program runs as many threads as its mask holds, and the ranks an MPI
// launcher says it started on this node share the machine.
TEST(UsableCores, AreWhatTheProgramRunsWithoutJobs) {
  const TempDir dir;
  // The CSV's manifest states the --jobs the run took ("# setting,jobs,N").
  const auto jobs_setting = [&](const std::string& env) {
    const Outcome o = fringe_cli(dir, "run MF_f7 --runs 4 --max-iter 5 --format csv", env);
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string line = "# setting,jobs,";
    for (const std::string& l : lines_of(o.out)) {
      if (starts_with(l, line)) return std::stoi(l.substr(line.size()));
    }
    ADD_FAILURE() << "no jobs setting in " << o.out;
    return -1;
  };
  EXPECT_EQ(jobs_setting(""), std::min(cpus_in_mask(), kMaxJobs));
  EXPECT_EQ(jobs_setting("OMPI_COMM_WORLD_LOCAL_SIZE=" + std::to_string(machine_cpus())), 1);
  EXPECT_EQ(jobs_setting("MPI_LOCALNRANKS=" + std::to_string(machine_cpus())), 1);
  const NarrowedAffinity one(1);
  EXPECT_EQ(jobs_setting(""), 1);
}

}  // namespace
