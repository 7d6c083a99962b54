/*
 * Draws panels of error curves as SVG or PNG by building a gnuplot script and piping it to a
 * gnuplot child process. PreparedPlot has gnuplot write to a temporary file, then checks the exit
 * status and that the file is whole. commit() is a separate step, reached just when the
 * constructor has not thrown; render_plot() does both in one go. The ending of the final path
 * decides the format: .svg gives SVG, and the other case is PNG.
 */
#include "formats/plot.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "formats/atomic_file.hpp"
#include "formats/layer.hpp"

namespace fringe::formats {

using namespace fringe::experiment;

namespace {

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// gnuplot reading `script` on its standard input, its end waited for and its exit status
// returned. Looks at `stop` every 10 ms while it runs: once that says so, gnuplot is killed
// and OutputStopped thrown.
int run_gnuplot(const std::string& script, const StopCheck& stop) {
  int ends[2];
  // Close-on-exec keeps the pipe's own descriptors out of gnuplot; the copy made on its standard
  // input is not affected. If gnuplot inherited the write end, it would hold its own input open
  // and wait for an end that does not come.
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot start gnuplot");
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  ::posix_spawnattr_init(&attributes);
  // gnuplot starts with no signal blocked and SIGPIPE as the default, whatever the tool set.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // A fixed program: nothing the user typed reaches a shell.
  char program[] = "gnuplot";
  char* argv[] = {program, nullptr};
  pid_t pid = -1;
  // The read end is closed here right after the spawn, whether it worked or not. While this
  // process held it open, a gnuplot that ended early would not show up as EPIPE.
  const int spawned = ::posix_spawnp(&pid, program, &actions, &attributes, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  ::close(ends[0]);
  // posix_spawnp returns its error number directly. With no child to read the script, the write
  // end is closed before throwing.
  if (spawned != 0) {
    ::close(ends[1]);
    throw std::runtime_error("cannot start gnuplot");
  }
  const auto stopped = [&] { return stop && stop(); };
  const auto end_it = [&] {
    ::kill(pid, SIGKILL);
    // The killed process must still be waited for, or it would remain as a zombie; the wait is
    // repeated if a signal interrupts it.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  };
  // The script goes in pieces as gnuplot takes them, the stop looked at between them.
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  bool written = true;
  // A pipe holds a limited amount, so a blocking write of a long script could stall while gnuplot
  // is busy, and a stop would go unseen.
  for (std::size_t done = 0; done < script.size();) {
    if (stopped()) {
      ::close(ends[1]);
      end_it();
      throw OutputStopped{};
    }
    pollfd ready{ends[1], POLLOUT, 0};
    // A timeout or an interrupted poll leads back to the stop check, with done unchanged.
    if (::poll(&ready, 1, 10) <= 0) continue;
    // A closed pipe is reported as EPIPE just while this process ignores or blocks SIGPIPE; by
    // default the signal would end it.
    const ssize_t n = ::write(ends[1], script.data() + done, script.size() - done);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      written = false;  // gnuplot ended early (EPIPE): its status says why
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(ends[1]);
  // The close above is what tells gnuplot that the script is complete, so it has to come before
  // this wait.
  int status = 0;
  while (true) {
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) throw std::runtime_error("cannot wait for gnuplot");
    if (stopped()) {
      end_it();
      throw OutputStopped{};
    }
    ::usleep(10 * 1000);
  }
  // Tested before the status is used: an interrupt that also ended gnuplot should count as a stop
  // and not as a failed plot.
  if (stopped()) throw OutputStopped{};  // Ctrl-C reaches gnuplot too
  if (!written) throw std::runtime_error("cannot write to gnuplot");
  // This is the raw wait status, which the caller takes apart with WIFEXITED and WEXITSTATUS.
  return status;
}

}  // namespace

// Inside gnuplot's single quotes a quote is written twice, so it's becomes 'it''s'. Line breaks
// are dropped because they would end the command.
std::string gnuplot_quoted(const std::string& text) {
  std::string q = "'";
  for (const char c : text) {
    if (c == '\'') q += '\'';
    if (c != '\n' && c != '\r') q += c;
  }
  return q + "'";
}

// Returns the first match in PATH order, or empty text if there is none or PATH is unset. Empty
// entries, which a shell would take as the current folder, are skipped.
std::string find_on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

void check_plot_path(const std::string& path) {
  if (!ends_with(path, ".svg") && !ends_with(path, ".png")) {
    throw std::invalid_argument("expected a file name ending in .svg or .png");
  }
  for (const char c : path) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 names
    // would be refused as control characters.
    if (c == '\'' || c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      throw std::invalid_argument(
          "the file name may not hold quotes, backslashes or control characters");
    }
  }
  struct stat info {};
  // A path that does not exist yet passes; an existing device or pipe is refused.
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    throw std::invalid_argument("a plot is written to a regular file");
  }
}

PlotGrid plot_grid(std::size_t panels) {
  PlotGrid grid;
  // Five panels give ceil(2.24) = 3 columns and (5 + 2) / 3 = 2 rows. For none or one, columns
  // keeps its default, which must not be 0 as the next line divides by it.
  if (panels > 1) grid.columns = static_cast<int>(std::ceil(std::sqrt(panels)));
  grid.rows = static_cast<int>((panels + grid.columns - 1) / grid.columns);
  return grid;
}

// output is the file gnuplot writes, while the terminal is chosen by the ending of format_path;
// the two differ when output is a temporary file.
std::string gnuplot_preamble(const std::string& output, const std::string& format_path, int width,
                             int height) {
  const std::string size = std::to_string(width) + "," + std::to_string(height);
  return (ends_with(format_path, ".svg")
              ? "set terminal svg size " + size +
                    " dynamic enhanced font 'sans,11' background '#ffffff'\n"
              : "set terminal pngcairo size " + size +
                    " enhanced font 'sans,10' background '#ffffff'\n") +
         "set output " + gnuplot_quoted(output) + "\n";
}

std::string gnuplot_script(const std::vector<PlotPanel>& panels, const std::string& output,
                           const std::string& format_path) {
  const auto [rows, columns] = plot_grid(panels.size());
  // Five panels on a grid of 3 by 2 give 1260 by 640.
  const int width = columns == 1 ? 800 : 420 * columns;
  const int height = columns == 1 ? 500 : 320 * rows;
  std::ostringstream s;
  s.precision(17);
  for (std::size_t p = 0; p < panels.size(); ++p) {
    const PlotPanel& panel = panels[p];
    // The points of each panel go into a named data block, $d0, $d1 and so on, which has to be
    // defined before the plot command that uses it.
    s << "$d" << p << " << EOD\n";
    for (std::size_t c = 0; c < panel.evaluations.size(); ++c) {
      if (std::isnan(panel.median[c])) continue;
      // The axes are logarithmic and cannot show an error of 0 or less, so small values are lifted
      // to the floor. NaN is passed on as it is.
      auto floor = [](double v) {
        return std::isnan(v) || v > kPlotErrorFloor ? v : kPlotErrorFloor;
      };
      // The plot commands below pick columns by number: 1 is evaluations, 2 the median, 3 and 4
      // the quartiles.
      s << panel.evaluations[c] << ' ' << floor(panel.median[c]) << ' ' << floor(panel.q1[c]) << ' '
        << floor(panel.q3[c]) << '\n';
    }
    s << "EOD\n";
  }
  s << gnuplot_preamble(output, format_path, width, height) << "set logscale xy\n"
    << "set format y '10^{%L}'\n"
    << "set grid\n"
    << "set key top right\n"
    << "set xlabel 'evaluations'\n"
    << "set ylabel 'best-so-far error'\n";
  if (panels.size() > 1) s << "set multiplot layout " << rows << ',' << columns << "\n";
  for (std::size_t p = 0; p < panels.size(); ++p) {
    // The terminals use enhanced text, where an underscore in a title would start a subscript;
    // noenhanced prints it as it stands. The band is drawn first so that the median line lies on
    // top.
    s << "set title " << gnuplot_quoted(panels[p].title) << " noenhanced\n"
      << "plot $d" << p << " using 1:3:4 with filledcurves fillcolor rgb '#9ecae1' "
      << "fillstyle transparent solid 0.5 noborder title 'inter-quartile range', "
      << "$d" << p << " using 1:2 with lines linewidth 2 linecolor rgb '#08519c' "
      << "title 'median'\n";
  }
  if (panels.size() > 1) s << "unset multiplot\n";
  // Without a name this closes the output file, so that gnuplot finishes writing it.
  s << "set output\n";
  return s.str();
}

bool plot_file_complete(const std::string& content, bool svg) {
  if (svg) {
    std::size_t end = content.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(content[end - 1]))) --end;
    // The root element must have been opened and its closing tag must be the last thing in the
    // file, trailing white space aside.
    return content.find("<svg") != std::string::npos && end >= 6 &&
           content.compare(end - 6, 6, "</svg>") == 0;
  }
  static const char signature[] = "\x89PNG\r\n\x1a\n";
  static const char iend[] = "\0\0\0\0IEND\xae\x42\x60\x82";
  // The lengths are given because iend begins with zero bytes, where an ordinary C string would
  // end. The minimum size keeps the subtraction from wrapping and the two compared parts from
  // overlapping.
  return content.size() >= 8 + 12 && content.compare(0, 8, signature, 8) == 0 &&
         content.compare(content.size() - 12, 12, iend, 12) == 0;
}

namespace {

std::string suffix_of(const std::string& path) { return ends_with(path, ".svg") ? ".svg" : ".png"; }

}  // namespace

PreparedPlot::PreparedPlot(const std::vector<PlotPanel>& panels, const std::string& path,
                           const StopCheck& stop)
    : PreparedPlot(
          [&](const std::string& output, const std::string& format_path) {
            return gnuplot_script(panels, output, format_path);
          },
          path, stop) {}

PreparedPlot::PreparedPlot(
    const std::function<std::string(const std::string&, const std::string&)>& make_script,
    const std::string& path, const StopCheck& stop)
    : file_(path, suffix_of(path), /*open_stream=*/false) {
  if (find_on_path("gnuplot").empty()) {
    throw std::runtime_error(
        "gnuplot not found; install the Debian package gnuplot-nox (scripts/install-deps)");
  }
  // The script names the temporary file as its output, while the final path is passed along for
  // the format.
  const std::string script = make_script(file_.temporary_path(), path);
  const int status = run_gnuplot(script, stop);
  if (status != 0) {
    throw std::runtime_error("gnuplot failed (status " +
                             std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : status) +
                             ")");
  }
  std::ifstream in(file_.temporary_path(), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  // A zero exit status alone is not taken as proof that the whole picture was written.
  if (!plot_file_complete(content.str(), suffix_of(path) == ".svg")) {
    throw std::runtime_error("gnuplot left an incomplete file");
  }
}

void render_plot(const std::vector<PlotPanel>& panels, const std::string& path) {
  PreparedPlot plot(panels, path);
  plot.commit();
}

}  // namespace fringe::formats
