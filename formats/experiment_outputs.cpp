/*
 * Checks the paths of output files and writes an experiment's results to them in two phases.
 * OutputSet first has file contents written and plots prepared, and commit() then puts them in
 * place, so a stop or a failed write during preparation leaves nothing committed. Data files go
 * before plots, and a plot that could not be prepared is reported only once the data files are in
 * place. Standard output comes last, and its flush decides the final exit code.
 */
#include "formats/experiment_outputs.hpp"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>

#include "experiment/usage.hpp"
#include "formats/atomic_file.hpp"
#include "formats/layer.hpp"
#include "formats/panels.hpp"
#include "formats/plot.hpp"
#include "formats/staging.hpp"

namespace fringe::formats {

using namespace fringe::experiment;

namespace {

// Formats other than csv get the text report. Only the csv writer is given the stop check; the
// default, an empty one, serves the write to standard output.
void write_report(std::ostream& out, const std::string& format, const Report& report,
                  const StopCheck& stop = {}) {
  // The result file (json) is the comparison's, of the model alone (wants_algorithms).
  if (format == "csv") {
    write_csv(out, report, stop);
  } else {
    write_text(out, report);
  }
}

}  // namespace

// An empty path means the output was not asked for, and every pass skips it. The passes run from
// the plot path's own check, through writability, to clashes between outputs and with inputs. An
// output marked apart misses only the first two, and is still compared with the other paths.
void check_outputs(std::initializer_list<OutputFile> outputs, std::span<const std::string> inputs,
                   const std::string& inputs_are) {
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
  // Each pair is compared once and the later option is reported: if --out and --history name one
  // file, the message is about --history and says it names the same file as --out.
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
  check_outputs(
      {{"--out", s.out}, {"--history", s.history}, {"--plot", s.plot, OutputFile::Check::plot}});
}

int finish_standard_output() {
  // Cleared so that a value left by some earlier call is not reported as the reason for this
  // failure.
  errno = 0;
  std::cout.flush();
  // The stream's error state persists, so this also catches an earlier write to std::cout that
  // failed.
  if (!std::cout) {
    // Copied at once, because building the message may itself change errno.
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
  std::vector<RecordDigest> scratch;
  for (std::size_t i = 0; i < report.plans.size(); ++i) {
    // Appended in the order of the plans, so summaries[i] matches plans[i] as long as the list was
    // empty on entry; a second call on the same report would append them all again.
    report.summaries.push_back(summarise(run_digests(report.outcome, i, scratch),
                                         report.plans[i].problem->minimum(),
                                         report.plans[i].below_tolerance));
  }
}

}  // namespace

// Writes and finishes the file now but leaves putting it in place to commit(). The item is
// recorded only after finish() succeeds; on an exception the failure is reported and false
// returned. An empty path counts as success, with nothing recorded.
bool OutputSet::add_file(const char* option, const std::string& path,
                         const std::function<void(std::ostream&)>& write) {
  if (path.empty()) return true;
  try {
    auto file = std::make_unique<AtomicFile>(path);
    write(file->stream());
    file->finish();
    items_.push_back({option, path, std::move(file), {}});
  } catch (const std::exception& e) {
    output_failure(option, path, e);
    return false;
  }
  return true;
}

// Takes an output prepared elsewhere: the callback runs in commit(), in its turn among the files.
void OutputSet::add_staged(const char* option, const std::string& path,
                           std::function<void()> commit) {
  items_.push_back({option, path, nullptr, std::move(commit)});
}

void OutputSet::add_plot(const std::string& path,
                         const std::function<std::unique_ptr<PreparedPlot>()>& make) {
  Plot plot{path, nullptr, {}};
  try {
    plot.plot = make();
  } catch (const std::exception& e) {
    // Kept rather than reported, so that a plot that cannot be made does not keep the data files
    // from being committed.
    plot.failure = e.what();
  }
  plots_.push_back(std::move(plot));
}

// Asks for a stop once, before the first item; from then on the commits run without asking again.
// Items go in the order they were added, and the first failure returns at once, leaving earlier
// items in place and later ones uncommitted.
int OutputSet::commit(const std::function<int()>& stopped) {
  if (const int status = stopped(); status != 0) {
    print_error("interrupted; nothing written");
    return status;
  }
  for (Item& item : items_) {
    try {
      if (item.commit) item.commit();
      if (item.file) item.file->commit();
    } catch (const std::exception& e) {
      return output_failure(item.option, item.path, e);
    }
  }
  // All plots are looked at before any is committed, so one that failed in preparation keeps every
  // plot from being put in place.
  for (const Plot& p : plots_) {
    if (!p.failure.empty()) {
      print_error("--plot " + p.path + ": " + p.failure);
      return kExitFailure;
    }
  }
  for (Plot& p : plots_) {
    try {
      p.plot->commit();
    } catch (const std::exception& e) {
      return output_failure("--plot", p.path, e);
    }
  }
  return kExitDone;
}

int write_experiment_outputs(Report& report, const std::function<int()>& stopped) {
  const ExperimentSettings& s = report.settings;
  // Until every file is in place, a stop is seen at every 64 KiB of a file, between the files
  // and within 10 ms of gnuplot's drawing; what was made is dropped.
  const StopCheck stop = [&] { return stopped() != 0; };
  try {
    summarise_runs(report);
    OutputSet outputs;
    if (!outputs.add_file("--out", s.out,
                          [&](std::ostream& o) { write_report(o, s.format, report, stop); })) {
      return kExitFailure;
    }
    check_stop(stop);
    if (!outputs.add_file("--history", s.history,
                          [&](std::ostream& o) { write_history_csv(o, report, stop); })) {
      return kExitFailure;
    }
    check_stop(stop);
    if (!s.plot.empty()) {
      outputs.add_plot(s.plot, [&] {
        return std::make_unique<PreparedPlot>(plot_panels(report), s.plot, stop);
      });
    }
    if (const int status = outputs.commit(stopped); status != kExitDone) return status;
  } catch (const OutputStopped&) {
    print_error("interrupted; nothing written");
    // Asked again for the exit code, so stopped() must go on returning its nonzero status once it
    // has given it.
    return stopped();
  }
  // Without --out the report goes to standard output in the chosen format. With --out and a format
  // other than text, a text report is printed as well unless quiet is set; with --out and text,
  // the file already holds it.
  if (s.out.empty()) {
    write_report(std::cout, s.format, report);
  } else if (s.format != "text" && !s.quiet) {
    write_text(std::cout, report);
  }
  return finish_standard_output();
}

}  // namespace fringe::formats
