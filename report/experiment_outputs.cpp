#include "report/experiment_outputs.hpp"
#include "report/layer.hpp"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>

#include "experiment/usage.hpp"
#include "report/atomic_file.hpp"
#include "report/panels.hpp"
#include "report/plot.hpp"

namespace fringe::report {

namespace {

void write_report(std::ostream& out, const std::string& format, const Report& report) {
  if (format == "csv") {
    write_csv(out, report);
  } else if (format == "json") {
    write_json(out, report);
  } else {
    write_text(out, report);
  }
}

void check_output_path(const char* option, const std::string& path) {
  if (path.empty()) return;
  try {
    AtomicFile::check_writable(path);
  } catch (const std::exception& e) {
    bad(option, path, e.what());
  }
}

}  // namespace

void check_distinct_files(std::span<const NamedFile> files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      const std::string& a = *files[i].second;
      const std::string& b = *files[j].second;
      if (!a.empty() && !b.empty() && AtomicFile::same_file(a, b)) {
        bad(files[j].first, b, std::string("names the same file as ") + files[i].first);
      }
    }
  }
}

void check_writable_outputs(const ExperimentSettings& s) {
  if (!s.plot.empty()) {
    try {
      check_plot_path(s.plot);
    } catch (const std::exception& e) {
      bad("--plot", s.plot, e.what());
    }
  }
  check_output_path("--out", s.out);
  check_output_path("--history", s.history);
  check_output_path("--plot", s.plot);
}

void check_experiment_outputs(const ExperimentSettings& s) {
  check_writable_outputs(s);
  const NamedFile outputs[] = {{"--out", &s.out}, {"--history", &s.history}, {"--plot", &s.plot}};
  check_distinct_files(outputs);
}

int finish_standard_output() {
  errno = 0;
  std::cout.flush();
  if (!std::cout) {
    const int error = errno;
    print_error("standard output: write failed" +
                (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
    return kExitFailure;
  }
  return kExitDone;
}

namespace {

// The summary of every objective's runs, into report.summaries.
void summarise_runs(Report& report) {
  std::vector<RunDigest> scratch;
  for (std::size_t i = 0; i < report.plans.size(); ++i) {
    report.summaries.push_back(summarise(run_digests(report.outcome, i, scratch),
                                         report.plans[i].problem->minimum(),
                                         report.plans[i].below_tolerance));
  }
}

// The file at `path` made in full by `write` and finished (so that a full disk shows now),
// not committed; none for an empty path. Throws what making it threw.
std::unique_ptr<AtomicFile> made_file(const std::string& path,
                                      const std::function<void(std::ostream&)>& write) {
  if (path.empty()) return nullptr;
  auto file = std::make_unique<AtomicFile>(path);
  write(file->stream());
  file->finish();
  return file;
}

// Commits `file` when there is one. Returns kExitDone, or kExitFailure with one line on
// standard error naming `option` and `path`.
template <typename File>
int commit_output(const char* option, const std::string& path, File* file) {
  if (file == nullptr) return kExitDone;
  try {
    file->commit();
  } catch (const std::exception& e) {
    return output_failure(option, path, e);
  }
  return kExitDone;
}

}  // namespace

int write_experiment_outputs(Report& report, const std::function<int()>& stopped) {
  const ExperimentSettings& s = report.settings;
  summarise_runs(report);
  // Every file is made in full and committed only once all are made, so a failure or an
  // interrupt leaves none of them.
  std::unique_ptr<AtomicFile> out, history;
  try {
    out = made_file(s.out, [&](std::ostream& o) { write_report(o, s.format, report); });
  } catch (const std::exception& e) {
    return output_failure("--out", s.out, e);
  }
  try {
    history = made_file(s.history, [&](std::ostream& o) { write_history_csv(o, report); });
  } catch (const std::exception& e) {
    return output_failure("--history", s.history, e);
  }
  // A plot that cannot be drawn (no gnuplot) fails the command, but the runs' records are
  // still written: they may have taken hours.
  std::unique_ptr<PreparedPlot> plot;
  std::string plot_failure;
  if (!s.plot.empty()) {
    try {
      plot = std::make_unique<PreparedPlot>(plot_panels(report), s.plot);
    } catch (const std::exception& e) {
      plot_failure = e.what();
    }
  }
  if (const int status = stopped(); status != 0) {
    print_error("interrupted; nothing written");
    return status;
  }
  if (const int status = commit_output("--out", s.out, out.get()); status != kExitDone) {
    return status;
  }
  if (const int status = commit_output("--history", s.history, history.get());
      status != kExitDone) {
    return status;
  }
  if (!plot_failure.empty()) {
    print_error("--plot " + s.plot + ": " + plot_failure);
    return kExitFailure;
  }
  if (const int status = commit_output("--plot", s.plot, plot.get()); status != kExitDone) {
    return status;
  }
  if (s.out.empty()) {
    write_report(std::cout, s.format, report);
  } else if (s.format != "text" && !s.quiet) {
    write_text(std::cout, report);
  }
  return finish_standard_output();
}

}  // namespace fringe::report
