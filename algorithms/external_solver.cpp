#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fringe/external_solver.hpp>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "algorithms/recorder.hpp"

extern char** environ;

namespace fringe {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait for the solver looks at the run's stop flag.
constexpr int kPollMilliseconds = 20;
// The longest line a solver may write: a point of a million coordinates fits.
constexpr std::size_t kMaxLine = std::size_t{64} << 20;

[[noreturn]] void fail(const std::string& message) { throw SolverFailed(message); }

std::string real_text(double value) {
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return {text.data(), end};
}

std::string seconds_text(double seconds) { return real_text(seconds) + " s"; }

// Whether `program` names a file this process may execute, on PATH when it has no '/'.
bool executable(const std::string& program) {
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir.push_back('.');
    dir += '/';
    dir += program;
    if (::access(dir.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    dirs.remove_prefix(colon + 1);
  }
}

// A file descriptor, closed with its owner.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }
  [[nodiscard]] int get() const noexcept { return fd_; }
  void close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// One run's solver process: started in a process group of its own, its standard input a
// socket (written without SIGPIPE, whatever the caller's disposition of it), its standard
// output a pipe. The destructor kills the group of a process not yet waited for and waits for
// it, so that no process outlives a run that failed or was stopped.
class SolverProcess {
 public:
  SolverProcess(const std::string& who, const std::vector<std::string>& argv,
                double timeout_seconds, const ProblemView& view)
      : who_(who), timeout_(timeout_seconds), view_(view) {
    int input[2];
    int output[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
      fail(who_ + ": cannot make its input: " + std::strerror(errno));
    }
    to_ = std::make_unique<Descriptor>(input[0]);
    const Descriptor child_input(input[1]);
    if (::pipe2(output, O_CLOEXEC) != 0)
      fail(who_ + ": cannot make its output: " + std::strerror(errno));
    from_ = std::make_unique<Descriptor>(output[0]);
    const Descriptor child_output(output[1]);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, child_input.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, child_output.get(), STDOUT_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Nothing else of this process's: no other run's pipes, journal or output files.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int error = ::posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
      pid_ = -1;
      fail(who_ + ": cannot start " + argv[0] + ": " + std::strerror(error));
    }
  }
  SolverProcess(const SolverProcess&) = delete;
  SolverProcess& operator=(const SolverProcess&) = delete;
  ~SolverProcess() {
    to_.reset();
    from_.reset();
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }

  // Writes `line` and its '\n'. False when the solver no longer reads (it closed its input
  // or ended): what it did then is told by its output and its exit.
  bool send(std::string line) {
    line += '\n';
    std::string_view rest = line;
    const Clock::time_point deadline = deadline_from_now();
    while (!rest.empty()) {
      wait_for(to_->get(), POLLOUT, deadline,
               who_ + ": read nothing for " + seconds_text(timeout_) + "; killed");
      const ssize_t n = ::send(to_->get(), rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return false;
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Ends the solver's input: it reads the end of the file.
  void close_input() { to_.reset(); }

  // The next line the solver writes (without its '\n'; a last line without one counts), or
  // nothing at the end of its output. Throws `silence` when none comes within the timeout.
  std::optional<std::string> read_line(const std::string& silence) {
    const Clock::time_point deadline = deadline_from_now();
    while (true) {
      const std::size_t newline = buffer_.find('\n', scanned_);
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        scanned_ = 0;
        return line;
      }
      scanned_ = buffer_.size();
      if (ended_) {
        if (buffer_.empty()) return std::nullopt;
        std::string line = std::move(buffer_);
        buffer_.clear();
        scanned_ = 0;
        return line;
      }
      if (buffer_.size() > kMaxLine) fail(who_ + ": wrote a line longer than 64 MiB");
      wait_for(from_->get(), POLLIN, deadline, silence);
      std::array<char, 65536> chunk{};
      const ssize_t n = ::read(from_->get(), chunk.data(), chunk.size());
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        fail(who_ + ": cannot read its output: " + std::strerror(errno));
      }
      if (n == 0) {
        ended_ = true;
      } else {
        buffer_.append(chunk.data(), static_cast<std::size_t>(n));
      }
    }
  }

  // "<who>: did not exit within T s<when>; killed".
  [[nodiscard]] std::string no_exit(const std::string& when) const {
    return who_ + ": did not exit within " + seconds_text(timeout_) + when + "; killed";
  }
  // "<who>: wrote no line for T s; killed".
  [[nodiscard]] std::string no_line() const {
    return who_ + ": wrote no line for " + seconds_text(timeout_) + "; killed";
  }

  // Waits for the solver to exit, and throws unless it exited with status 0. `when` says
  // when in the run ("", " after the run ended").
  void wait_exit(const std::string& when) {
    const Clock::time_point deadline = deadline_from_now();
    int status = 0;
    while (true) {
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (done < 0 && errno != EINTR) fail(who_ + ": cannot wait for it: " + std::strerror(errno));
      view_.check_stop();
      if (Clock::now() >= deadline) fail(no_exit(when));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pid_ = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      fail(who_ + ": exited with status " + std::to_string(WEXITSTATUS(status)) + when);
    }
    if (WIFSIGNALED(status)) {
      const char* name = ::strsignal(WTERMSIG(status));
      fail(who_ + ": killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
           (name != nullptr ? name : "unknown") + ")" + when);
    }
  }

 private:
  [[nodiscard]] Clock::time_point deadline_from_now() const {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_));
  }

  // Waits until `fd` is ready for `events`, looking at the run's stop flag meanwhile;
  // throws `silence` at `deadline`.
  void wait_for(int fd, short events, Clock::time_point deadline, const std::string& silence) {
    while (true) {
      view_.check_stop();
      pollfd p{fd, events, 0};
      const int ready = ::poll(&p, 1, kPollMilliseconds);
      if (ready > 0) return;  // ready, or an error or hang-up the next call reports
      if (ready < 0 && errno != EINTR) fail(who_ + ": cannot wait for it: " + std::strerror(errno));
      if (Clock::now() >= deadline) fail(silence);
    }
  }

  std::string who_;
  double timeout_;
  const ProblemView& view_;
  pid_t pid_ = -1;
  std::unique_ptr<Descriptor> to_, from_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // buffer_'s first characters, looked through for a '\n'
  bool ended_ = false;       // the end of the solver's output was read
};

// The point of `line`, the solver's `evaluation`-th (from 1); throws with one line unless it
// is dim finite reals.
std::vector<double> read_point(const std::string& who, std::string_view line, int dim,
                               long long evaluation) {
  const std::string at = who + ": point " + std::to_string(evaluation);
  std::vector<double> x;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i == line.size()) break;
    std::size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    const std::string word(line.substr(i, end - i));
    double value = 0;
    const char* first = word.c_str();
    char* last = nullptr;
    errno = 0;
    value = std::strtod(first, &last);
    if (last != first + word.size() || word.empty()) {
      fail(at + ": '" + (word.size() > 40 ? word.substr(0, 40) + "..." : word) +
           "' is not a number");
    }
    if (std::isnan(value)) fail(at + ": coordinate " + std::to_string(x.size()) + " is NaN");
    x.push_back(value);
    i = end;
  }
  if (x.size() != static_cast<std::size_t>(dim)) {
    fail(at + " has " + std::to_string(x.size()) + " coordinates; the problem has " +
         std::to_string(dim));
  }
  return x;
}

// One run of the solver: its header, then each point it writes answered with its value
// until the run ends (the recorder's exceptions pass on) or the solver exits.
void run_solver(const std::string& name, const std::vector<std::string>& argv,
                double timeout_seconds, ProblemView& view) {
  const std::string who = "solver " + name;
  SolverProcess solver(who, argv, timeout_seconds, view);
  std::string header = "fringe-solver " + std::to_string(kSolverProtocolVersion) + " " +
                       std::to_string(view.dim()) + " " + std::to_string(view.budget()) + " " +
                       std::to_string(view.seed());
  for (const std::span<const double> side : {view.lower(), view.upper()}) {
    for (const double bound : side) {
      header += ' ';
      header += real_text(bound);
    }
  }
  bool reading = solver.send(header);

  // Tells the solver the run ended, then sees it exit without writing again.
  const auto finish = [&](const char* reason) {
    if (reading) solver.send(std::string("end ") + reason);
    solver.close_input();
    while (const std::optional<std::string> line =
               solver.read_line(solver.no_exit(" after the run ended"))) {
      if (line->find_first_not_of(" \t\r") != std::string::npos) {
        fail(who + ": wrote a point after the run ended (" +
             (std::strcmp(reason, "budget") == 0
                  ? "its budget of " + std::to_string(view.budget()) + " evaluations spent"
                  : std::string("its target reached")) +
             ")");
      }
    }
    solver.wait_exit(" after the run ended");
  };

  for (long long evaluation = 1;; ++evaluation) {
    const std::optional<std::string> line = solver.read_line(solver.no_line());
    if (!line) {
      // The solver ended the run itself.
      solver.close_input();
      solver.wait_exit(view.remaining() > 0 ? " with " + std::to_string(view.remaining()) +
                                                  " of its evaluations left"
                                            : std::string());
      return;
    }
    if (view.remaining() == 0) {
      finish("budget");
      view.check_stop();
      return;
    }
    const std::vector<double> x = read_point(who, *line, view.dim(), evaluation);
    double value = 0;
    try {
      value = view.evaluate(x);
    } catch (const detail::Recorder::TargetsReached&) {
      finish("target");
      throw;
    } catch (const detail::Recorder::BudgetSpent&) {
      finish("budget");
      throw;
    } catch (const std::invalid_argument& e) {
      fail(e.what());  // a point outside the box
    }
    if (reading) reading = solver.send(real_text(value));
  }
}

}  // namespace

std::vector<std::string> split_command(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\'') {
      const std::size_t close = command.find('\'', i + 1);
      if (close == std::string_view::npos) {
        throw std::invalid_argument("the command has an open ' quote");
      }
      word.append(command.substr(i + 1, close - i - 1));
      i = close;
    } else if (c == '"') {
      std::size_t j = i + 1;
      for (; j < command.size() && command[j] != '"'; ++j) {
        if (command[j] == '\\' && j + 1 < command.size() &&
            (command[j + 1] == '"' || command[j + 1] == '\\')) {
          ++j;
        }
        word += command[j];
      }
      if (j == command.size()) throw std::invalid_argument("the command has an open \" quote");
      i = j;
    } else if (c == '\\') {
      if (i + 1 == command.size()) throw std::invalid_argument("the command ends in a backslash");
      word += command[++i];
    } else {
      word += c;
    }
  }
  if (in_word) words.push_back(std::move(word));
  if (words.empty()) throw std::invalid_argument("the command is empty");
  return words;
}

UserAlgorithm external_solver(std::string name, std::string command, double timeout_seconds) {
  std::vector<std::string> argv = split_command(command);
  if (!executable(argv.front())) {
    throw std::invalid_argument("no program '" + argv.front() + "' to run" +
                                (argv.front().find('/') == std::string::npos ? " on PATH" : "") +
                                " (missing or not executable)");
  }
  if (!(timeout_seconds > 0) || !std::isfinite(timeout_seconds)) {
    throw std::invalid_argument("the solver's timeout must be a positive number of seconds");
  }
  UserAlgorithm solver;
  solver.name = name;
  solver.description = "external solver: " + command;
  solver.parameters = {{"command", command}, {"protocol", std::to_string(kSolverProtocolVersion)}};
  solver.run = [name, argv = std::move(argv), timeout_seconds](ProblemView& view, long long,
                                                               std::mt19937_64&) {
    run_solver(name, argv, timeout_seconds, view);
  };
  return solver;
}

}  // namespace fringe
