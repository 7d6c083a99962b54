// What the tests share: a temporary folder, reading a file, splitting lines and fields,
// comparing reals and run results bit for bit, running the built `fringe` program, random
// points, and small objectives with ties, NaN and infinities where a run must stay exact.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fringe/random.hpp>
#include <fringe/ydse.hpp>

namespace fringe::test {

namespace fs = std::filesystem;

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Equal bit for bit (so NaN equals the same NaN and 0 differs from -0).
inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "fringe-cli-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  // The names in the folder, sorted (hidden ones too: a temporary left behind shows).
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::vector<std::string> split(const std::string& line, char sep = ',') {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, sep)) fields.push_back(field);
  if (!line.empty() && line.back() == sep) fields.emplace_back();
  return fields;
}

inline bool starts_with(const std::string& text, const std::string& head) {
  return text.rfind(head, 0) == 0;
}

// Whether the task of `proc` ("/proc/PID", "/proc/self/task/TID") is in fcntl(F_OFD_SETLKW),
// waiting for a lock of an open file: a test knows that what it started waits for a lock it
// holds (/proc/PID/syscall: the call's number, then its arguments in hex).
inline bool waits_for_file_lock(const std::string& proc) {
  std::istringstream call(read_file(proc + "/syscall"));
  std::string number, fd, command;
  call >> number >> fd >> command;
  return number == std::to_string(SYS_fcntl) && !command.empty() &&
         std::stoull(command, nullptr, 16) == static_cast<unsigned long long>(F_OFD_SETLKW);
}

struct Outcome {
  int status = -1;  // exit status; -1 if killed by a signal
  std::string out, err;
};

// Runs `command` through the shell, its standard output discarded, its standard error kept.
inline Outcome run_shell(const std::string& command) {
  const std::string err_path =
      (fs::temp_directory_path() / ("fringe-test-stderr-" + std::to_string(getpid()))).string();
  const int status = std::system((command + " >/dev/null 2>'" + err_path + "'").c_str());
  Outcome o;
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.err = read_file(err_path);
  fs::remove(err_path);
  return o;
}

#ifdef FRINGE_CLI_PATH
// Runs `fringe ARGS` in `dir` through the shell, with `env` (e.g. "PATH=/nowhere") before it.
// Runs `command` through the shell: its standard output and exit status (standard error as
// the command sends it).
inline Outcome shell_output(const std::string& command) {
  Outcome o;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return o;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    o.out.append(buffer, n);
  const int status = pclose(pipe);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

inline Outcome fringe_cli(const TempDir& dir, const std::string& args,
                          const std::string& env = "") {
  const std::string err_path =
      (dir.path().parent_path() / (dir.path().filename().string() + ".stderr")).string();
  const std::string command = "cd '" + dir.path().string() + "' && " +
                              (env.empty() ? "" : "env " + env + " ") + FRINGE_CLI_PATH + " " +
                              args + " 2>'" + err_path + "'";
  Outcome o = shell_output(command);
  o.err = read_file(err_path);
  fs::remove(err_path);
  return o;
}

// Starts `fringe ARGS` in `dir` with standard error to `err_path` (/dev/null by default) and
// waits until its interrupt handlers are installed (SIGINT among the caught signals, or among
// the blocked ones where a thread waits for it, as a campaign's does). Returns its pid.
inline pid_t start_and_wait_for_handlers(const TempDir& dir, std::vector<std::string> args,
                                         const std::string& err_path = "/dev/null") {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(99);
    std::freopen(err_path.c_str(), "w", stderr);
    std::freopen("/dev/null", "w", stdout);
    std::vector<char*> argv{const_cast<char*>(FRINGE_CLI_PATH)};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(FRINGE_CLI_PATH, argv.data());
    _exit(98);
  }
  const std::string status_path = "/proc/" + std::to_string(pid) + "/status";
  bool caught = false;
  for (int attempt = 0; attempt < 2000 && !caught; ++attempt) {
    for (const std::string& line : lines_of(read_file(status_path))) {
      if (starts_with(line, "SigCgt:") || starts_with(line, "SigBlk:"))
        caught = caught || (std::stoull(line.substr(7), nullptr, 16) & 2u) != 0;
    }
    if (!caught) usleep(10 * 1000);
  }
  return pid;
}

// The exit status of `pid`, or -1 if it is still running after `seconds` (it is then killed).
inline int exit_status_within(pid_t pid, int seconds) {
  for (int waited = 0; waited < seconds * 100; ++waited) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    usleep(10 * 1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// The per-run lines of a CSV output (not the "# " manifest).
inline std::vector<std::string> csv_records(const std::string& csv) {
  std::vector<std::string> records;
  for (const std::string& line : lines_of(csv)) {
    if (line.rfind("# ", 0) != 0) records.push_back(line);
  }
  return records;
}
#endif

// n coordinates drawn uniformly from [lower, upper] on `rng`.
inline std::vector<double> random_point(fringe::RandomStream& rng, int n, double lower,
                                        double upper) {
  std::vector<double> x(static_cast<std::size_t>(n));
  for (double& v : x) v = lower + rng.unit() * (upper - lower);
  return x;
}

// Every field of two run results equal, reals bit for bit.
inline void expect_same_result(const RunResult& got, const RunResult& want) {
  EXPECT_TRUE(same_bits(got.best_fitness, want.best_fitness))
      << got.best_fitness << " vs " << want.best_fitness;
  ASSERT_EQ(got.best_position.size(), want.best_position.size());
  for (std::size_t j = 0; j < want.best_position.size(); ++j) {
    EXPECT_TRUE(same_bits(got.best_position[j], want.best_position[j])) << "coordinate " << j;
  }
  EXPECT_EQ(got.evaluations, want.evaluations);
  EXPECT_EQ(got.repaired, want.repaired);
  EXPECT_EQ(got.iterations, want.iterations);
  EXPECT_EQ(got.stop, want.stop);
  EXPECT_EQ(got.target_evaluations, want.target_evaluations);
  ASSERT_EQ(got.history.size(), want.history.size());
  for (std::size_t t = 0; t < want.history.size(); ++t) {
    EXPECT_TRUE(same_bits(got.history[t], want.history[t])) << "history entry " << t;
  }
}

inline double sphere(std::span<const double> x) {
  double sum = 0;
  for (double v : x) sum += v * v;
  return sum;
}
// Coarse values: many ties, so the ranking's order among equals matters.
inline double terraced(std::span<const double> x) { return std::floor(sphere(x) * 4); }
// NaN on part of the box, +inf on another: NaN must rank after every number.
inline double holed(std::span<const double> x) {
  if (x[0] > 0.5) return std::numeric_limits<double>::quiet_NaN();
  if (x.size() > 1 && x[1] > 1) return std::numeric_limits<double>::infinity();
  return sphere(x);
}

}  // namespace fringe::test
