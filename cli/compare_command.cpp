/*
 * Compares optimisation algorithms either by running them now or from saved results, and prints
 * the list of algorithms that can be run. The live path prepares a request, runs its tasks into a
 * spill on disk and writes the outputs from that spill. The path over saved results reads result
 * files and data sets, spills their runs under sort keys, narrows them to the functions and
 * dimensions held in common, and builds the table and an optional plot. Bad input leaves as a
 * UsageError, while a failing spill is printed and returned as an exit status.
 */
#include "cli/compare_command.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fringe/algorithms.hpp>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "cli/layer.hpp"
#include "cli/progress.hpp"
#include "compare/table.hpp"
#include "experiment/algorithm_runs.hpp"
#include "experiment/interrupt.hpp"
#include "experiment/number_format.hpp"
#include "experiment/run_spill.hpp"
#include "experiment/targets.hpp"
#include "experiment/text_input.hpp"
#include "experiment/usage.hpp"
#include "formats/atomic_file.hpp"
#include "formats/coco_data.hpp"
#include "formats/comparison_outputs.hpp"
#include "formats/comparison_reporters.hpp"
#include "formats/ecdf_panels.hpp"
#include "formats/experiment_outputs.hpp"
#include "formats/iohprofiler.hpp"
#include "formats/output.hpp"
#include "formats/plot.hpp"
#include "formats/result_files.hpp"
#include "formats/spilled_runs.hpp"
#include "numbers/numbers.hpp"
#include "report/report.hpp"

namespace fringe::cli {

using namespace fringe::experiment;
using namespace fringe::formats;

namespace {

using json = nlohmann::json;

// The groups of `all` whose (function, dim) is in `shared`, and the algorithms that ran one
// of them, in their order in `all`.
class SharedRunGroups : public compare::RunGroups {
 public:
  // Both arguments are kept by reference and must outlive this object. `shared` must be complete
  // before construction: the algorithm list is worked out here once, while for_each consults the
  // set again at each walk.
  SharedRunGroups(const compare::RunGroups& all, const std::set<std::pair<std::string, int>>& shared)
      : all_(all), shared_(shared) {
    std::set<std::string> ran;
    for_each([&](std::span<const compare::RunEntry* const> group) {
      for (const compare::RunEntry* r : group) ran.insert(r->algorithm());
    });
    // The set `ran` is sorted by name, so walking the full list instead is what keeps the original
    // order.
    for (const std::string& a : all_.algorithms()) {
      if (ran.contains(a)) algorithms_.push_back(a);
    }
  }
  std::vector<std::string> algorithms() const override { return algorithms_; }
  void for_each(const std::function<void(std::span<const compare::RunEntry* const>)>& visit)
      const override {
    all_.for_each([&](std::span<const compare::RunEntry* const> group) {
      // The first entry speaks for its whole group, which relies on a group holding one function
      // and one dimension. The empty test must come first, since front() of an empty span is
      // undefined.
      if (!group.empty() && shared_.contains({group.front()->function(), group.front()->dim()}))
        visit(group);
    });
  }

 private:
  const compare::RunGroups& all_;
  const std::set<std::pair<std::string, int>>& shared_;
  std::vector<std::string> algorithms_;
};

}  // namespace

// Returns the exit status of a live comparison. The outputs are checked before the first run
// starts, so a problem found there costs no computing time.
int algorithm_experiment_command(const ExperimentSettings& settings) {
  const ComparisonRequest request = prepare_comparison(settings);
  check_comparison_outputs(request);
  // From here on the settings are those held in the prepared request, not the caller's argument.
  const ExperimentSettings& s = request.settings;
  const ComparisonFrame frame = comparison_frame(request);
  if (const std::string note = budget_shortfall_note(frame.plans); !note.empty()) print_error(note);
  // An optional lets the spill be built inside the try block and still live until the outputs are
  // written from it.
  std::optional<RunSpill> spill;
  try {
    spill.emplace(spill_folder(s.out), frame.tasks());
  } catch (const std::runtime_error& e) {
    print_error(s.command + ": " + e.what());
    return kExitFailure;
  }
  install_interrupt_handlers();
  ComparisonEnd end;
  {
    // The enclosing block ends the display's life before the messages and outputs further down. It
    // draws only when not quiet and when standard error is a terminal, so redirected logs stay
    // free of it.
    ProgressDisplay progress(std::cerr, !s.quiet && ::isatty(STDERR_FILENO) == 1);
    try {
      end = run_comparison(
          s, frame,
          [&](long long index, RunRecord&& run) {
            // A finished run arrives with just its task index; the frame maps that index back to
            // the algorithm whose name is stored with the run.
            spill->put(index, frame.algorithms[frame.place(index).algorithm].name, run);
          },
          [&](const ProgressState& state) { progress(state); }, [] { return interrupted(); });
    } catch (const std::runtime_error& e) {
      // The display is still alive inside this handler, so it is finished by hand before the error
      // goes to the same stream.
      progress.finish();
      print_error(s.command + ": " + e.what());
      return kExitFailure;
    }
  }
  // Both tests are needed: the first covers a comparison that was cut short, the second a signal
  // that came too late for the run loop to report.
  if (end.interrupted || interrupted()) {
    print_error("interrupted; nothing written");
    return interrupt_exit_status();
  }
  // The callback lets the writer ask about an interrupt as it works: 0 means go on, another value
  // is the exit status to stop with.
  return write_comparison_outputs(s, frame, *spill, end, request.plot_path,
                                  [] { return interrupted() ? interrupt_exit_status() : 0; });
}

namespace {

// The algorithms of a source, for the check that no two sources hold one.
std::vector<std::string> algorithms_of(const ResultFile& f) { return f.algorithms; }
std::vector<std::string> algorithms_of(const DataSet& d) { return d.algorithms; }

// A run the spill file could not take (a full disk): a failed operation, not bad input, so
// not a std::exception that the readers would name their file's fault.
struct SpillFailed {
  std::string what;
};

// "1-5, 7, 31-40": the distinct numbers in increasing order as ranges.
std::string ranges(std::vector<long long> v) {
  // std::unique drops only neighbouring equals, so the sort must come first: 7, 2, 7, 1 becomes 1,
  // 2, 7. The vector is taken by value, so the caller's numbers keep their order.
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return ranges_text(v, ", ");
}

}  // namespace

// Paths that are not data sets are skipped without a message, because read_sources handles them as
// result files. A read error is rethrown as a UsageError that names the command and the path.
std::vector<DataSet> read_data_sets(const std::vector<std::string>& paths,
                                    const std::string& command) {
  std::vector<DataSet> sets;
  for (const std::string& path : paths) {
    if (!is_data_set_path(path)) continue;
    try {
      sets.push_back(read_data_set(path));
    } catch (const std::runtime_error& e) {
      throw UsageError(command + " " + path + ": " + e.what());
    }
    // What the reader left out of a set is reported but does not stop the command.
    for (const std::string& line : sets.back().left_out) print_error(command + ": " + line);
  }
  return sets;
}

ComparisonSources read_sources(const std::vector<std::string>& paths, const std::string& command) {
  // An empty callback selects the branch of the other overload that leaves the runs inside the
  // returned files.
  return read_sources(paths, command, SourceRun());
}

// Result files are read first, then data sets, and the check for repeated algorithms comes last.
// on_run may therefore have seen many runs before this throws. It is called for runs of result
// files alone; those of data sets stay in the returned sets.
ComparisonSources read_sources(const std::vector<std::string>& paths, const std::string& command,
                               const SourceRun& on_run) {
  ComparisonSources sources;
  std::vector<std::string> result_paths;
  for (const std::string& path : paths) {
    if (!is_data_set_path(path)) result_paths.push_back(path);
  }
  if (!result_paths.empty() && on_run) {
    std::size_t read = 0;  // files whose manifest was read
    sources.files = read_agreeing_files(
        result_paths, command, [&](const ResultFile&) { ++read; },
        [&](compare::RunEntry&& e, const RunPlace& place) {
          // This relies on the reader announcing a manifest before that file's runs: the first
          // manifest makes `read` 1, so its runs go out as file 0. The number counts result files,
          // not paths, so a data set given between two result files leaves no gap.
          on_run(read - 1, std::move(e), place);
        });
  } else if (!result_paths.empty()) {
    sources.files = read_agreeing_files(result_paths, command);
  }
  sources.data = read_data_sets(paths, command);
  // Maps an algorithm to the path of the first source that claimed it.
  std::map<std::string, std::string> owner;
  auto claim = [&](const auto& source) {
    for (const std::string& a : algorithms_of(source)) {
      // try_emplace leaves an existing owner in place, so the message can name both paths.
      const auto [it, added] = owner.try_emplace(a, source.path);
      if (!added) {
        throw UsageError(command + ": algorithm " + a + " is in " + it->second + " and in " +
                         source.path + "; give each algorithm once");
      }
    }
  };
  for (const ResultFile& f : sources.files) claim(f);
  for (const DataSet& d : sources.data) claim(d);
  return sources;
}

// References have an owner map of their own, so an algorithm may be in a compared source and in a
// reference, but not in two references.
std::vector<DataSet> read_reference_sets(const std::vector<std::string>& paths,
                                         const std::string& command) {
  std::vector<DataSet> sets;
  std::map<std::string, std::string> owner;
  for (const std::string& path : paths) {
    try {
      if (is_data_set_path(path)) {
        sets.push_back(read_data_set(path));
      } else {
        // A result file of fringe's: its runs, as a data set holds them.
        ResultFile f = read_result_file(path);
        // The format text "result file" is also a marker: source_label compares against it to
        // leave out the word "data". The last member, left_out, is empty, so the loop below prints
        // nothing for such a set.
        sets.push_back({path, "result file", std::move(f.algorithms), std::move(f.runs), {}});
      }
    } catch (const std::runtime_error& e) {
      throw UsageError(command + " --reference " + path + ": " + e.what());
    }
    for (const std::string& line : sets.back().left_out) print_error(command + ": " + line);
    for (const std::string& a : sets.back().algorithms) {
      const auto [it, added] = owner.try_emplace(a, path);
      if (!added) {
        throw UsageError(command + " --reference: algorithm " + a + " is in " + it->second +
                         " and in " + path + "; give each algorithm once");
      }
    }
  }
  return sets;
}

// For path p, format "result file" and a reference this gives "p (result file, reference)"; for a
// compared set of format X it gives "p (X data)".
std::string source_label(const DataSet& set, bool reference) {
  const std::string kind = set.format == "result file" ? set.format : set.format + " data";
  return set.path + " (" + kind + (reference ? ", reference)" : ")");
}

// Overwrites `shared` with the problems that `ours` and all the sets hold, and returns the text on
// differences. With ours {f1 2, f1 3} and one set {f1 3, f2 3}, shared becomes {f1 3} and the text
// lists "f1 n = 2; f2 n = 3" as left out. Throws a UsageError when nothing is shared.
std::string shared_problems(const compare::RunsHeld& ours, const std::string& ours_name,
                            const std::vector<ImportedRuns>& sets,
                            std::set<std::pair<std::string, int>>& shared,
                            const std::string& command) {
  std::ostringstream text;
  shared = ours.problems;
  std::set<std::pair<std::string, int>> all = ours.problems;
  for (const ImportedRuns& set : sets) {
    const std::string differs = compare::differences_text(set.held, ours);
    text << "\n"
         << set.label << " against " << ours_name << ": "
         << (differs.empty() ? "the same functions, n, instances, runs and budget" : differs);
    std::erase_if(shared, [&](const auto& p) { return !set.held.problems.contains(p); });
    all.insert(set.held.problems.begin(), set.held.problems.end());
  }
  // The problems left out, a function's dimensions together: "bbob_f2 n = 2, 3; bbob_f5 n = 5".
  std::string left;
  // The set is ordered by function and then dimension, so a function's entries are neighbours. The
  // inner loop advances the iterator past them, at least one each time, which is why the outer
  // loop has no step of its own.
  for (auto p = all.begin(); p != all.end();) {
    const std::string& function = p->first;
    std::vector<long long> dims;
    for (; p != all.end() && p->first == function; ++p) {
      if (!shared.contains(*p)) dims.push_back(p->second);
    }
    if (dims.empty()) continue;
    left += (left.empty() ? "" : "; ") + function + " n = " + ranges(dims);
  }
  if (shared.empty()) {
    std::string labels;
    for (const ImportedRuns& set : sets) labels += ", " + set.label;
    throw UsageError(command + ": " + ours_name + labels +
                     " share no function at any n; nothing to compare");
  }
  if (!left.empty()) text << "\nleft out of the joint tables, not held by every source: " << left;
  return text.str();
}

// Moves the runs out of `sets` and empties them, so whatever else needs those runs must read them
// before this call. A null `shared` keeps the runs of every problem; otherwise runs outside it are
// dropped.
ReferenceLine reference_line(std::vector<DataSet>& sets,
                             const std::set<std::pair<std::string, int>>* shared,
                             std::span<const double> errors) {
  std::vector<compare::RunEntry> runs;
  std::vector<std::string> paths;
  for (DataSet& d : sets) {
    paths.push_back(d.path);
    for (compare::RunEntry& e : d.runs) {
      if (shared == nullptr || shared->contains({e.function(), e.dim()}))
        runs.push_back(std::move(e));
    }
    d.runs.clear();
  }
  // The heading is filled in afterwards because it quotes the name that best_of gave the
  // reference.
  ReferenceLine line{compare::best_of(runs, errors), {}};
  line.heading = "\nreference: " + line.reference.name + " (" + joined(paths) +
                 "): per function, n and target the smallest ERT of its sources, as cocopp's "
                 "best 2009 algorithm; drawn in the ECDFs and listed in the table, in no test";
  return line;
}

// Reads the runs themselves, so it must be called while the sets still hold them. Functions are
// listed once, in order of first appearance; dimensions and instances may repeat here, since
// ranges removes duplicates.
std::string data_set_heading(const std::vector<DataSet>& data) {
  std::ostringstream text;
  for (const DataSet& d : data) {
    std::vector<std::string> functions;
    std::vector<long long> dims, instances;
    long long longest = 0;
    for (const compare::RunEntry& e : d.runs) {
      if (std::find(functions.begin(), functions.end(), e.function()) == functions.end())
        functions.push_back(e.function());
      dims.push_back(e.dim());
      instances.push_back(e.instance());
      longest = std::max(longest, e.evaluations);
    }
    text << "\nimported: " << d.path << " (" << d.format << " data): " << joined(d.algorithms)
         << "; " << d.runs.size() << " runs on " << functions.size()
         << (functions.size() == 1 ? " function" : " functions") << ", n = " << ranges(dims)
         << ", instances " << ranges(instances) << ", up to " << longest << " evaluations a run";
  }
  return text.str();
}

// The order of steps matters: sources are spilled as they are read, headings and differences are
// taken while data sets still hold their runs, and only then are those runs released. The table
// text is complete before the plot is written, and is printed last.
int compare_command(const CompareRequest& request) {
  std::vector<DataSet> reference_sets = read_reference_sets(request.reference, "compare");
  // The runs wait on disk for the table, read back a function and dimension at a time; the
  // plot, which draws every run at once, keeps them in memory too.
  std::optional<SpilledRuns> spill;
  try {
    spill.emplace(spill_folder(""));
  } catch (const std::runtime_error& e) {
    print_error(std::string("compare: ") + e.what());
    return kExitFailure;
  }
  const bool plotted = !request.plot.empty();
  using Order = std::pair<std::uint64_t, std::uint64_t>;
  std::vector<std::pair<Order, compare::RunEntry>> held;
  // The largest size_t equals no real file number, so the first held run sets the bound.
  std::size_t bounded_file = static_cast<std::size_t>(-1);
  std::uint64_t held_before = 0, held_in_file = 0;  // bytes of held runs: earlier files, this
  InputBound bound;
  ComparisonSources sources;
  compare::RunsHeld ours;  // what the result files' runs hold, for the differences
  try {
    sources = read_sources(
        request.files, "compare",
        [&](std::size_t file, compare::RunEntry&& e, const RunPlace& place) {
          // The counting and the spilling both read the entry, so they must come before it is
          // moved into `held`.
          ours.add(e);
          // Packs four numbers into two so that pairs sort by file, algorithm, function and run.
          // File 1 with algorithm 2 gives 4294967296 + 2 = 4294967298. The cast to 32 bits keeps
          // the run number out of the function's half.
          const Order order{
              (std::uint64_t{file} << 32) | place.algorithm,
              std::uint64_t{place.function} << 32 | static_cast<std::uint32_t>(place.run)};
          try {
            spill->put(e, order);
          } catch (const std::runtime_error& failed) {
            throw SpillFailed{failed.what()};
          }
          if (!plotted) return;
          // Held runs are bounded as the readers bound what they keep.
          if (file != bounded_file) {
            // A new file turns the previous one's bytes into part of the running total and gets a
            // fresh bound from it. If the first two files held 10 MB and 20 MB, the third starts
            // with held_before at 30 MB and held_in_file at 0.
            bounded_file = file;
            held_before += held_in_file;
            held_in_file = 0;
            bound = kept_input_bound(held_before);
          }
          // The trace counts by capacity, not size, because reserved but unused room takes memory
          // too.
          held_in_file += sizeof(compare::RunEntry) + 2 * sizeof(std::size_t) +
                          e.trace.capacity() * sizeof(Improvement);
          if (held_in_file > bound.bytes) {
            throw std::runtime_error("keeping its runs for the comparison would take more than " +
                                     bound.named);
          }
          held.emplace_back(order, std::move(e));
        });
  } catch (const SpillFailed& failed) {
    print_error("compare: " + failed.what);
    return kExitFailure;
  }
  std::vector<ResultFile>& files = sources.files;
  check_outputs({{"--plot", request.plot, OutputFile::Check::plot}});
  std::vector<compare::RunEntry> entries;  // for the plot
  // Puts the runs into key order for the plot, whatever order the reader delivered them in. Only
  // the keys are compared.
  std::stable_sort(held.begin(), held.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  for (auto& [order, e] : held) entries.push_back(std::move(e));
  held.clear();
  held.shrink_to_fit();
  std::vector<std::string> algorithms;
  for (const ResultFile& f : files) {
    algorithms.insert(algorithms.end(), f.algorithms.begin(), f.algorithms.end());
  }
  // Must come before the loop below that clears the data sets' runs, which the heading counts.
  std::string imported = data_set_heading(sources.data);
  // Beside fringe's runs, each imported set (and the reference's) says what differs, and the
  // tables keep what every one of them holds.
  std::vector<ImportedRuns> others;
  // With result files present, `ours` describes their runs and each data set is measured against
  // it.
  if (!files.empty()) {
    for (const DataSet& d : sources.data)
      others.push_back({source_label(d, false), compare::runs_held(d.runs)});
  }
  for (const DataSet& d : reference_sets)
    others.push_back({source_label(d, true), compare::runs_held(d.runs)});
  // Without result files the data sets together form `ours`, so they are not narrowed against one
  // another; only references can then narrow the tables.
  if (files.empty()) {
    for (const DataSet& d : sources.data) {
      for (const compare::RunEntry& e : d.runs) ours.add(e);
    }
  }
  for (std::size_t d = 0; d < sources.data.size(); ++d) {
    DataSet& set = sources.data[d];
    algorithms.insert(algorithms.end(), set.algorithms.begin(), set.algorithms.end());
    try {
      for (std::size_t i = 0; i < set.runs.size(); ++i) {
        // Data sets continue the file numbering after the result files: with two result files, the
        // first set uses 2 in the upper half. The second key is the run's place in its set.
        spill->put(set.runs[i], {std::uint64_t{files.size() + d} << 32, i});
      }
    } catch (const std::runtime_error& e) {
      print_error(std::string("compare: ") + e.what());
      return kExitFailure;
    }
    // Moved only after the spill has written them. Appending here keeps the plot's runs in the
    // same sequence as the keys.
    if (plotted) std::move(set.runs.begin(), set.runs.end(), std::back_inserter(entries));
    set.runs.clear();
    set.runs.shrink_to_fit();
  }
  std::set<std::pair<std::string, int>> shared;
  std::optional<SharedRunGroups> kept;  // the spill's groups that every source holds
  if (!others.empty()) {
    imported += shared_problems(ours, files.empty() ? "the compared runs" : "fringe's runs", others,
                                shared, "compare");
    // The plot's runs are cut to the same problems as the table's groups, so both show the same
    // data. `kept` refers to the spill and to `shared`, which are declared earlier and so outlive
    // it.
    std::erase_if(entries, [&](const compare::RunEntry& e) {
      return !shared.contains({e.function(), e.dim()});
    });
    kept.emplace(*spill, shared);
  }
  // Without a result file, the targets are COCO's: its 51 errors from 100 to 1e-8, success
  // at its final precision 1e-8.
  double tol = 1e-8;
  std::vector<double> ladder = default_target_ladder();
  std::ostringstream heading;
  if (!files.empty()) {
    // Tolerance, ladder, functions, runs, budget and seed come from the first manifest alone,
    // while NP and the generator are asked of all the files.
    const json& first = files.front().manifest;
    tol = first["tol"].get<double>();
    ladder = first["ladder"].get<std::vector<double>>();
    std::vector<std::string> names;
    for (const auto& f : first["functions"]) names.push_back(f["name"].get<std::string>());
    // A count as the tables of run and campaign write it.
    const auto count_of = [](const json& value) {
      return value.is_number_integer() ? count_text(value.get<long long>()) : value.dump();
    };
    heading << "compare: " << joined(names)
            << (first.contains("year") ? " (" + first["year"].get<std::string>() + ")" : "")
            << "; algorithms " << joined(algorithms) << "; " << first["runs"].dump()
            << " runs, budget "
            << (first.contains("budget_per_n") ? count_of(first["budget_per_n"]) + " n"
                                               : count_of(first["budget"]))
            << " evaluations, NP " << setting_of(files, "np")
            << (generator_shown(files) ? ", generator " + setting_of(files, "generator") : "")
            << ", seed " << first["seed"].dump() << "; success: error <= " << shortest_text(tol);
  } else {
    heading << "compare: algorithms " << joined(algorithms) << "; success: error <= "
            << shortest_text(tol);
  }
  std::optional<ReferenceLine> reference;
  if (!reference_sets.empty()) {
    std::vector<double> errors = ladder;
    // The reference also needs a value at the success tolerance. It is added to a copy when the
    // ladder lacks that exact number, so the table and plot keep the ladder as it was.
    if (std::find(errors.begin(), errors.end(), tol) == errors.end()) errors.push_back(tol);
    // A reference set makes `others` non-empty, so `shared` has been filled by now. The sets' runs
    // are used up here, after runs_held has read them.
    reference = reference_line(reference_sets, &shared, errors);
    imported += reference->heading;
  }
  // Points into the optional above, or is null without a reference; both the table and the plot
  // use it.
  const compare::Reference* best = reference ? &reference->reference : nullptr;
  heading << imported;
  std::string text;
  try {
    // The cast gives both arms one type, as the two group classes are unrelated except through
    // their base. It also binds a reference, so nothing is copied.
    const compare::RunGroups& groups =
        kept ? static_cast<const compare::RunGroups&>(*kept) : *spill;
    text = comparison_text(heading.str(), groups, tol, ladder, request.ranksum == "cocopp", best);
  } catch (const std::runtime_error& e) {
    print_error(std::string("compare: ") + e.what());
    return kExitFailure;
  }
  if (!request.plot.empty()) {
    try {
      PreparedPlot plot(
          [&](const std::string& output, const std::string& format_path) {
            return comparison_script(entries, ladder, output, format_path, best);
          },
          request.plot);
      plot.commit();
    } catch (const std::exception& e) {
      // A failed plot does not lose the finished table: it is still printed, and the exit status
      // then reports the plot's failure.
      std::cout << text;
      finish_standard_output();
      return output_failure("--plot", request.plot, e);
    }
  }
  std::cout << text;
  return finish_standard_output();
}

// `registry` may be null, in which case only the built-in names are listed.
int list_algorithms_command(const AlgorithmRegistry* registry) {
  const std::vector<std::string> available = available_algorithms();
  const std::string pagmo = pagmo_version();
  std::cout << "algorithm            from\n";
  for (const std::string& name : known_algorithms()) {
    const bool ours = algorithm_id(name).kind != AlgorithmKind::pagmo;
    const bool here = std::find(available.begin(), available.end(), name) != available.end();
    std::string from =
        !here  ? "not in this build (built without pagmo2: install libpagmo-dev and rebuild)"
        : ours ? "fringe " + std::string(program_version())
               : "pagmo2 " + pagmo;
    std::string padded = name;
    // Pads to 21 characters but leaves at least one space: a name of 5 becomes 21 wide, one of 25
    // becomes 26.
    padded.resize(std::max<std::size_t>(padded.size() + 1, 21), ' ');
    std::cout << padded << from << '\n';
    // Parameters are shown just for algorithms that this build can run.
    if (here) {
      for (const auto& [key, value] : algorithm_parameters(name)) {
        std::cout << "    " << key << ": " << value << '\n';
      }
    }
  }
  if (registry != nullptr) {
    for (const UserAlgorithm& a : registry->algorithms()) {
      std::string padded = a.name;
      padded.resize(std::max<std::size_t>(padded.size() + 1, 21), ' ');
      std::cout << padded << "this program: " << a.description << '\n';
      for (const auto& [key, value] : algorithm_parameters(a.name, registry)) {
        std::cout << "    " << key << ": " << value << '\n';
      }
    }
  }
  // Passing 1 prints the bare factor that is applied to the smallest error; passing 1e-8 prints
  // the value for the default tolerance.
  std::cout << "stopping tolerance (ftol, xtol, stop_range): " << real6(stopping_tolerance(1))
            << " of the smallest error measured (--tol and the --targets ladder), "
            << real6(stopping_tolerance(1e-8)) << " by default, 0 for an error of 0\n";
  return finish_standard_output();
}

}  // namespace fringe::cli
