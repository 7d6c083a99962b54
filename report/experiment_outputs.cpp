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

// Any format other than csv and json is written as text.
void write_report(std::ostream& out, const std::string& format, const Report& report) {
  if (format == "csv") {
    write_csv(out, report);
  } else if (format == "json") {
    write_json(out, report);
  } else {
    write_text(out, report);
  }
}

}  // namespace

void check_outputs(std::initializer_list<OutputFile> outputs,
                   std::span<const std::string> inputs, const std::string& inputs_are) {
  using Check = OutputFile::Check;
  for (const OutputFile& o : outputs) {
    if (o.check != Check::plot || o.path.empty()) continue;
    try {
      check_plot_path(o.path);
    } catch (const std::exception& e) {
      bad(o.option, o.path, e.what());
    }
  }
  for (const OutputFile& o : outputs) {
    if (o.check == Check::apart || o.path.empty()) continue;
    try {
      AtomicFile::check_writable(o.path);
    } catch (const std::exception& e) {
      bad(o.option, o.path, e.what());
    }
  }
  for (auto a = outputs.begin(); a != outputs.end(); ++a) {
    for (auto b = a + 1; b != outputs.end(); ++b) {
      if (!a->path.empty() && !b->path.empty() && AtomicFile::same_file(a->path, b->path)) {
        bad(b->option, b->path, std::string("names the same file as ") + a->option);
      }
    }
  }
  for (const OutputFile& o : outputs) {
    for (const std::string& input : inputs) {
      if (!o.path.empty() && AtomicFile::same_file(input, o.path)) {
        bad(o.option, o.path, "is one of " + inputs_are);
      }
    }
  }
}

void check_experiment_outputs(const ExperimentSettings& s) {
  check_outputs({{"--out", s.out}, {"--history", s.history},
                 {"--plot", s.plot, OutputFile::Check::plot}});
}

int finish_standard_output() {
  // Cleared so that an error left by an earlier call is not given as the reason. If errno is still
  // 0 after a failure, the message goes without a reason.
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
  // One vector is lent to run_digests for every plan. Summaries are appended, so summaries[i]
  // matches plans[i] only if the list was empty on entry.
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
