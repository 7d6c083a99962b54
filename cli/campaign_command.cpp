#include "report/comparison_outputs.hpp"
#include "cli/campaign_command.hpp"
#include "experiment/campaign_units.hpp"
#include "experiment/record_words.hpp"
#include "experiment/run_spill.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "report/atomic_file.hpp"
#include "cli/commands.hpp"
#include "cli/compare_command.hpp"
#include "experiment/generator.hpp"
#include "report/output.hpp"
#include "report/plot.hpp"
#include "experiment/problems.hpp"
#include "experiment/seed_mix.hpp"
#include "experiment/text_input.hpp"
#include "experiment/usage.hpp"
#include "distributed/journal.hpp"
#include "distributed/run_units.hpp"
#include "distributed/shards.hpp"


namespace fringe::cli {

namespace fd = fringe::distributed;

namespace {

using Clock = std::chrono::steady_clock;

// A shard file: this header, then lines each ending in " <checksum>", the FNV-1a-64 of the
// line before it in 16 hex digits (as the journal's lines). Format 1 had no checksums.
constexpr const char* kShardHeader = "fringe-shard 2";
constexpr const char* kUncheckedShardHeader = "fringe-shard 1";

// Every unit checks the stop flag between evaluations: a launcher gives the ranks about a
// second between SIGTERM and SIGKILL, and the line naming a dead rank comes only once the
// runs in flight have stopped.
constexpr double kUnitCheckedWork = 0;


std::vector<std::string> with_out(std::vector<std::string> arguments, const std::string& out) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--") break;
    if (arguments[i] == "--out" && i + 1 < arguments.size()) {
      arguments[i + 1] = out;
      ++i;
    } else if (arguments[i].rfind("--out=", 0) == 0) {
      arguments[i] = "--out=" + out;
    }
  }
  return arguments;
}

// What a shard file tells the merge beyond check_merge's manifest.
struct ShardFile {
  fd::ShardManifest manifest;
  std::vector<std::string> arguments;  // recorded, --out as the shard had it
  int jobs = 1;                        // the shard's --jobs setting
  int jobs_used = 1;
  double wall_seconds = 0;
  std::map<std::size_t, std::string> records;
  std::map<std::size_t, std::size_t> lines;  // the line of each unit's record
};

// The settings every shard of one campaign has alike: those of the records, and the
// command line but for --out and --jobs (each shard may have its own machine).
std::vector<std::pair<std::string, std::string>> shard_settings(const ExperimentSettings& s) {
  auto fields = record_settings(s);
  std::vector<std::string> arguments;
  for (const std::string& a : with_out(recorded_arguments(s.arguments), "")) {
    if (!arguments.empty() && arguments.back() == "--jobs") {
      arguments.pop_back();
    } else if (a.rfind("--jobs=", 0) != 0) {
      arguments.push_back(a);
    }
  }
  fields.emplace_back("arguments", nlohmann::json(arguments).dump());
  return fields;
}

std::string shard_text(const ExperimentSettings& s, const fd::Shard& shard,
                       const std::vector<std::size_t>& units,
                       const std::vector<std::string>& records, int jobs_used, double wall) {
  std::string text = std::string(kShardHeader) + "\n";
  auto line = [&text](const std::string& body) {
    text += body + " " + fd::hex16(fd::fnv1a64(body)) + "\n";
  };
  line("shard " + fd::to_string(shard));
  for (const auto& [field, value] : shard_settings(s)) line("setting " + field + "=" + value);
  line("arguments " + nlohmann::json(recorded_arguments(s.arguments)).dump());
  line("jobs " + std::to_string(s.jobs) + " " + std::to_string(jobs_used));
  line("wall " + bits(wall));
  for (std::size_t i = 0; i < units.size(); ++i) {
    line("unit " + std::to_string(units[i]) + " " + records[i]);
  }
  line("end " + std::to_string(units.size()));
  return text;
}

ShardFile read_shard_file(const std::string& path) {
  auto refuse = [&](const std::string& reason) -> void { bad("merge", path, reason); };
  std::istringstream in;
  try {
    in.str(read_text_input(path));
  } catch (const std::invalid_argument& e) {
    refuse(e.what());
  }
  ShardFile f;
  f.manifest.file = path;
  std::string line;
  if (!std::getline(in, line) || line != kShardHeader) {
    refuse(line == kUncheckedShardHeader
               ? "a shard file of format 1, whose lines carry no checksum, is not read: make "
                 "the shard again"
               : "not a shard file of fringe campaign --shard");
  }
  bool shard = false, ended = false, have_arguments = false;
  std::size_t line_number = 1;
  while (std::getline(in, line)) {
    ++line_number;
    if (ended) refuse("line " + std::to_string(line_number) + " after the end line");
    const std::size_t sum = line.rfind(' ');
    if (sum == std::string::npos || fd::hex16(fd::fnv1a64(std::string_view(line).substr(0, sum))) !=
                                        std::string_view(line).substr(sum + 1)) {
      refuse("line " + std::to_string(line_number) + " is damaged (its checksum does not match)");
    }
    line.resize(sum);
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    try {
      if (key == "shard") {
        f.manifest.shard = fd::parse_shard(rest);
        shard = true;
      } else if (key == "setting") {
        const std::size_t eq = rest.find('=');
        if (eq == std::string::npos) throw std::invalid_argument("a setting without '='");
        f.manifest.settings.emplace_back(rest.substr(0, eq), rest.substr(eq + 1));
      } else if (key == "arguments") {
        f.arguments = nlohmann::json::parse(rest).get<std::vector<std::string>>();
        have_arguments = true;
      } else if (key == "jobs") {
        std::istringstream words(rest);
        if (!(words >> f.jobs >> f.jobs_used)) throw std::invalid_argument("bad jobs line");
      } else if (key == "wall") {
        Words words(rest);
        f.wall_seconds = words.real("wall time");
      } else if (key == "unit") {
        const std::size_t gap = rest.find(' ');
        Words words(std::string_view(rest).substr(0, gap));
        const auto unit = words.whole<std::size_t>("unit");
        if (gap == std::string::npos) throw std::invalid_argument("a unit without its record");
        f.manifest.units.push_back(unit);
        f.records[unit] = rest.substr(gap + 1);
        f.lines[unit] = line_number;
      } else if (key == "end") {
        Words words(rest);
        if (words.whole<std::size_t>("unit count") != f.manifest.units.size()) {
          throw std::invalid_argument("the end line counts other units than the file holds");
        }
        ended = true;
      } else {
        throw std::invalid_argument("unknown line '" + key + "'");
      }
    } catch (const UsageError&) {
      throw;
    } catch (const std::exception& e) {
      refuse("line " + std::to_string(line_number) + ": " + e.what());
    }
  }
  if (!shard || !have_arguments || !ended) refuse("incomplete shard file (no shard, arguments or end line)");
  return f;
}

// The exit status of a stop: 128 + the signal, SIGTERM's when another rank passed it on.
int stop_status(const fd::StopSignals& signals) {
  return 128 + (signals.signal() != 0 ? signals.signal() : 15);
}

// Names where the record of a unit came from, for a refusal: "merge FILE: line N".
using RecordOrigin = std::function<std::string(std::size_t unit)>;

// Throws std::invalid_argument when a record's start of its stream is not the seed mix's
// for its run: a record changed after it was made, or made by another campaign.
void check_start(std::uint64_t recorded, std::uint64_t mixed, const char* what) {
  if (recorded != mixed) {
    throw std::invalid_argument(std::string("record's ") + what + " " + std::to_string(recorded) +
                                " is not the seed mix's " + std::to_string(mixed) + " for its run");
  }
}

// Fills the outcome of `report` from the records of `units` (positions match). Throws
// std::invalid_argument "ORIGIN: reason" for a record that cannot be one or whose start
// state is not the seed mix's.
void take_records(Report& report, const std::vector<CampaignUnit>& all,
                  const std::vector<std::size_t>& units, const std::vector<std::string>& records,
                  const RecordOrigin& origin) {
  const std::size_t plans = report.plans.size();
  std::vector<std::string> streams;
  for (const ObjectivePlan& plan : report.plans) streams.push_back(stream_name(*plan.problem));
  // Decoded on the campaign's threads, each a stretch of the units, straight into the
  // record's place among its plan's (in the order of `units`): where each stretch starts in
  // each plan is counted first. The first refusal (by position) is reported, as one thread
  // would.
  const std::size_t threads =
      std::clamp<std::size_t>(static_cast<std::size_t>(std::max(1, report.settings.jobs)), 1,
                              std::max<std::size_t>(1, units.size() / 1024));
  auto stretch_begin = [&](std::size_t t) { return units.size() * t / threads; };
  std::vector<std::vector<std::size_t>> starts(threads, std::vector<std::size_t>(plans, 0));
  std::vector<std::size_t> per_plan(plans, 0);
  for (std::size_t t = 0; t < threads; ++t) {
    starts[t] = per_plan;
    for (std::size_t i = stretch_begin(t); i < stretch_begin(t + 1); ++i) {
      ++per_plan[all[units[i]].plan];
    }
  }
  report.outcome.records.assign(plans, {});
  report.outcome.run_seconds.assign(plans, 0.0);
  for (std::size_t p = 0; p < plans; ++p) report.outcome.records[p].resize(per_plan[p]);
  std::vector<double> seconds(units.size(), 0.0);
  std::vector<std::size_t> refused(threads, units.size());
  std::vector<std::string> reasons(threads);
  std::vector<std::exception_ptr> failures(threads);
  auto decode = [&](std::size_t t) {
    std::vector<std::size_t>& slot = starts[t];
    for (std::size_t i = stretch_begin(t); i < stretch_begin(t + 1); ++i) {
      const CampaignUnit& u = all[units[i]];
      try {
        RunRecord& record = report.outcome.records[u.plan][slot[u.plan]++];
        record = decode_record(records[i], u.run, seconds[i]);
        const auto key = static_cast<std::uint64_t>(u.run);
        const std::uint64_t seed = report.settings.seed;
        check_start(record.start_state,
                    report.plans[u.plan].generator == Generator::mt64
                        ? run_seed(seed, streams[u.plan], key)
                        : std::uint64_t{run_start_state(seed, streams[u.plan], key)},
                    "start state");
      } catch (const std::invalid_argument& e) {
        refused[t] = i;
        reasons[t] = e.what();
        return;
      } catch (...) {  // out of memory: passed on from the calling thread
        refused[t] = i;
        failures[t] = std::current_exception();
        return;
      }
    }
  };
  {
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(decode, t);
    decode(0);
  }
  for (std::size_t t = 0; t < threads; ++t) {
    if (failures[t]) std::rethrow_exception(failures[t]);
    if (refused[t] < units.size()) {
      throw std::invalid_argument(origin(units[refused[t]]) + ": " + reasons[t]);
    }
  }
  for (std::size_t i = 0; i < units.size(); ++i) {
    report.outcome.run_seconds[all[units[i]].plan] += seconds[i];
  }
}

// Checks the comparison's runs in the records of `units` (positions match): each must be the
// run of its unit, of its algorithm, from the seed mix's seed; throws as take_records.
void check_runs(const ComparisonFrame& frame, const ExperimentSettings& s,
                const std::vector<std::size_t>& units, const std::vector<std::string>& records,
                const RecordOrigin& origin) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::size_t u = units[i];
    const TaskPlace at = frame.place(static_cast<long long>(u));
    const AlgorithmId& algorithm = frame.algorithms[at.algorithm];
    try {
      const AlgorithmRun run = decode_algorithm_run(records[i]);
      if (run.run != at.run || run.record.algorithm != algorithm.name) {
        throw std::invalid_argument("unit " + std::to_string(u) + " holds another run");
      }
      const ObjectivePlan& plan = frame.plans[at.plan];
      const std::string stream = stream_name(*plan.problem);
      const auto k = static_cast<std::uint64_t>(at.run);
      // The model starts as run_comparison_task starts it: its LCG's state, or on mt64 its
      // stream's seed.
      const std::uint64_t mixed =
          !algorithm.is_model() ? algorithm_run_seed(s.seed, stream, algorithm.name, k)
          : plan.generator == Generator::mt64 ? run_seed(s.seed, stream, k)
                                              : std::uint64_t{run_start_state(s.seed, stream, k)};
      check_start(run.seed, mixed, algorithm.is_model() ? "start state" : "seed");
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument(origin(u) + ": " + e.what());
    }
  }
}

}  // namespace

bool uses_units(const ExperimentSettings& s) {
  return s.command == "campaign" &&
         (!s.checkpoint.empty() || !s.shard.empty() || fd::started_by_mpi_launcher());
}

int campaign_units_command(const ExperimentSettings& settings) {
  Report report;
  report.settings = settings;
  report.settings.arguments = recorded_arguments(settings.arguments);
  // With --algorithm the units are the comparison's runs. Bad settings: refused alike on
  // every rank.
  std::optional<ComparisonRequest> comparison;
  if (wants_algorithms(report.settings)) {
    comparison = prepare_comparison(report.settings);
    report.settings = comparison->settings;
    report.plans = comparison->plans;
  } else {
    report.plans = make_plans(settings);
  }
  const ExperimentSettings& s = report.settings;
  const std::string plot_path = comparison ? comparison->plot_path : s.plot;
  const std::vector<CampaignUnit> all =
      comparison ? std::vector<CampaignUnit>{} : campaign_units(report.plans.size(), s.runs);
  ComparisonFrame frame;
  if (comparison) frame = comparison_frame(*comparison);
  const std::size_t unit_count =
      comparison ? static_cast<std::size_t>(frame.tasks()) : all.size();
  std::optional<fd::Shard> shard;
  if (!s.shard.empty()) {
    try {
      shard = fd::parse_shard(s.shard);
    } catch (const std::invalid_argument& e) {
      bad("--shard", s.shard, e.what());
    }
    if (s.out.empty()) bad("--shard", s.shard, "needs --out FILE, the shard's file for merge");
    if (!s.history.empty() || !plot_path.empty()) {
      bad("--shard", s.shard, "--history and --plot are not made per shard");
    }
  }
  std::vector<std::size_t> units;
  if (shard) {
    units = fd::shard_units(unit_count, *shard);
  } else {
    units.resize(unit_count);
    for (std::size_t u = 0; u < units.size(); ++u) units[u] = u;
  }

  fd::StopSignals signals;  // before MPI starts its threads
  int argc = 1;
  char name[] = "fringe";
  char* arguments[] = {name, nullptr};
  char** argv = arguments;
  fd::Session session(argc, argv);

  // The output rank checks the outputs and opens the journal; every rank leaves together
  // when one of them is refused, before any run.
  std::optional<fd::Journal> journal;
  std::string problem;
  if (session.output_rank()) {
    try {
      auto writable = [](const char* option, const std::string& path) {
        if (path.empty()) return;
        try {
          AtomicFile::check_writable(path);
        } catch (const std::exception& e) {
          bad(option, path, e.what());
        }
      };
      if (comparison && !shard) {
        check_comparison_outputs(*comparison);
      } else {
        if (!s.plot.empty()) {
          try {
            check_plot_path(s.plot);
          } catch (const std::exception& e) {
            bad("--plot", s.plot, e.what());
          }
        }
        writable("--out", s.out);
        writable("--history", s.history);
        writable("--plot", s.plot);
      }
      const std::pair<const char*, const std::string*> files[] = {
          {"--out", &s.out}, {"--history", &s.history}, {"--plot", &plot_path},
          {"--checkpoint", &s.checkpoint}};
      for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = i + 1; j < 4; ++j) {
          const std::string& a = *files[i].second;
          const std::string& b = *files[j].second;
          if (!a.empty() && !b.empty() && AtomicFile::same_file(a, b)) {
            bad(files[j].first, b, std::string("names the same file as ") + files[i].first);
          }
        }
      }
      if (!s.checkpoint.empty()) {
        auto fields = record_settings(s);
        fields.emplace_back("shard", shard ? fd::to_string(*shard) : "1/1");
        try {
          journal.emplace(s.checkpoint, fields,
                          s.resume ? fd::Journal::Mode::resume : fd::Journal::Mode::fresh);
        } catch (const fd::JournalError& e) {
          std::string reason = e.what();
          const std::string prefix = "journal " + s.checkpoint + ": ";
          if (reason.rfind(prefix, 0) == 0) reason.erase(0, prefix.size());
          bad(s.resume ? "--resume --checkpoint" : "--checkpoint", s.checkpoint, reason);
        }
        // A record read back must be one this campaign made: refused now, before any run.
        std::vector<std::size_t> kept_units;
        std::vector<std::string> kept_records;
        const std::set<std::size_t> mine(units.begin(), units.end());
        for (const auto& [unit, record] : journal->units()) {
          if (mine.count(unit) != 0) kept_units.push_back(unit), kept_records.push_back(record);
        }
        const RecordOrigin in_journal = [](std::size_t unit) {
          return "unit " + std::to_string(unit);
        };
        try {
          if (comparison) {
            check_runs(frame, s, kept_units, kept_records, in_journal);
          } else {
            Report scratch;
            scratch.settings = s;
            scratch.plans = report.plans;
            take_records(scratch, all, kept_units, kept_records, in_journal);
          }
        } catch (const std::invalid_argument& e) {
          bad("--resume --checkpoint", s.checkpoint, e.what());
        }
        if (journal->dropped_tail() && !s.quiet) {
          print_error("--checkpoint " + s.checkpoint +
                      ": its torn last line was dropped; that run is made again");
        }
      }
    } catch (const UsageError& e) {
      problem = e.what();
    }
  }
  if (!session.all(problem.empty())) {
    if (session.output_rank()) print_error(problem);
    return kExitUsage;
  }

  auto run_unit = [&](std::size_t unit, const std::atomic<bool>& stop) -> std::string {
    if (comparison) {
      try {
        return encode_algorithm_run(
            run_comparison_task(s, frame, static_cast<long long>(unit), stop));
      } catch (const RunStopped&) {
        return {};  // thrown away: the campaign is stopping
      }
    }
    const CampaignUnit& u = all[unit];
    const ObjectivePlan& plan = report.plans[u.plan];
    const Clock::time_point start = Clock::now();
    try {
      const auto key = static_cast<std::uint64_t>(u.run);
      const std::string stream = stream_name(*plan.problem);
      const RunRecord record =
          run_one(plan, u.run,
                  plan.generator == Generator::mt64
                      ? run_seed(s.seed, stream, key)
                      : std::uint64_t{run_start_state(s.seed, stream, key)},
                  &stop, kUnitCheckedWork);
      return encode_record(record,
                           std::chrono::duration<double>(Clock::now() - start).count());
    } catch (const RunStopped&) {
      return {};  // thrown away: the campaign is stopping
    }
  };
  fd::Options options;
  options.jobs = static_cast<unsigned>(std::max(1, s.jobs));
  options.journal = journal ? &*journal : nullptr;
  options.stop = &signals.flag();
  options.check = &signals.check_flag();
  const Clock::time_point start = Clock::now();
  std::optional<std::vector<std::string>> records;
  try {
    records = fd::run_units(session, units, run_unit, options);
  } catch (const fd::Stopped&) {
    session.abandon();
    if (session.reports()) {
      print_error("campaign: stopped; nothing written" +
                  (journal ? "; the finished runs are kept in " + s.checkpoint : std::string()));
    }
    return stop_status(signals);
  } catch (const std::exception& e) {
    session.abandon();
    if (session.reports()) print_error(std::string("campaign: ") + e.what());
    return kExitFailure;
  }
  if (!records) return kExitDone;  // a worker rank: the output rank writes

  report.outcome.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  report.outcome.jobs = static_cast<int>(options.jobs) * session.size();
  const RecordOrigin origin = [](std::size_t unit) { return "unit " + std::to_string(unit); };
  try {
    if (comparison) {
      check_runs(frame, s, units, *records, origin);
    } else {
      take_records(report, all, units, *records, origin);
    }
  } catch (const std::exception& e) {
    print_error(std::string("campaign: ") + e.what());
    return kExitFailure;
  }
  if (shard) {
    try {
      AtomicFile file(s.out);
      file.stream() << shard_text(s, *shard, units, *records, report.outcome.jobs,
                                  report.outcome.wall_seconds);
      if (signals.flag().load()) {
        print_error("campaign: stopped; nothing written");
        return stop_status(signals);
      }
      file.commit();
    } catch (const std::exception& e) {
      print_error("--out " + s.out + ": " + e.what());
      return kExitFailure;
    }
    return kExitDone;
  }
  if (comparison) {
    const RecordLines runs(*records);
    return write_comparison_outputs(
        s, frame, runs, {report.outcome.wall_seconds, report.outcome.jobs, false}, plot_path,
        [&] { return signals.flag().load() ? stop_status(signals) : 0; });
  }
  return write_experiment_outputs(
      report, [&] { return signals.flag().load() ? stop_status(signals) : 0; });
}

int merge_command(const MergeRequest& request) {
  std::vector<ShardFile> files;
  for (const std::string& path : request.files) files.push_back(read_shard_file(path));
  // The merged output records the command line of the lowest shard given.
  const ShardFile& first = *std::min_element(
      files.begin(), files.end(), [](const ShardFile& a, const ShardFile& b) {
        return a.manifest.shard.index < b.manifest.shard.index;
      });

  // The campaign the shards came from, from its own command line with the merge's --out.
  std::vector<std::string> arguments = with_out(first.arguments, request.out);
  ExperimentSettings settings;
  try {
    const ParsedCommand parsed = parse_command_line(arguments, std::cerr, first.jobs);
    if (parsed.kind != CommandKind::campaign) throw UsageError("not a campaign's command line");
    settings = parsed.experiment;
  } catch (const UsageError& e) {
    bad("merge", first.manifest.file, std::string("its command line is refused: ") + e.what());
  }
  if (!request.format.empty()) {
    // The shards decide what is merged: the model's records, or a comparison's runs (which
    // stay one when another format is asked for).
    if (wants_algorithms(settings)) {
      if (settings.algorithms.empty()) settings.algorithms = {std::string(kModelAlgorithm)};
    } else if (request.format == "iohprofiler" || request.format == "coco") {
      bad("--format", request.format,
          "the shards hold the model's own campaign (text, csv or json); a comparison's "
          "shards (--algorithm) merge to an IOHprofiler or COCO folder");
    }
    settings.format = request.format;
  }
  std::vector<fd::ShardManifest> manifests;
  for (const ShardFile& f : files) manifests.push_back(f.manifest);
  Report report;
  std::optional<ComparisonRequest> comparison;
  if (wants_algorithms(settings)) {
    comparison = prepare_comparison(settings);
    settings = comparison->settings;
    report.plans = comparison->plans;
  } else {
    report.plans = make_plans(settings);
  }
  report.settings = settings;
  const std::vector<CampaignUnit> all =
      comparison ? std::vector<CampaignUnit>{} : campaign_units(report.plans.size(), settings.runs);
  const ComparisonFrame frame = comparison ? comparison_frame(*comparison) : ComparisonFrame{};
  const std::size_t unit_count = comparison ? static_cast<std::size_t>(frame.tasks()) : all.size();
  if (const auto problem = fd::check_merge(manifests, unit_count)) {
    throw UsageError("merge: " + *problem);
  }
  // check_merge compared the settings with the first file's; they must also be these.
  if (const auto d = fd::first_difference(first.manifest.settings, shard_settings(settings))) {
    bad("merge", first.manifest.file,
        "its settings do not match its command line: " + d->field + " " +
            d->first.value_or("(none)") + ", the command line gives " +
            d->second.value_or("(none)"));
  }
  if (comparison) {
    check_comparison_outputs(*comparison);
  } else {
    try {
      AtomicFile::check_writable(request.out);
    } catch (const std::exception& e) {
      bad("--out", request.out, e.what());
    }
  }
  for (const std::string& path : request.files) {
    if (AtomicFile::same_file(path, request.out)) {
      bad("--out", request.out, "is one of the shard files");
    }
  }
  std::vector<std::size_t> units(unit_count);
  std::vector<std::string> records(unit_count);
  for (std::size_t u = 0; u < unit_count; ++u) units[u] = u;
  std::vector<const ShardFile*> source(unit_count, nullptr);
  for (const ShardFile& f : files) {
    for (const auto& [unit, record] : f.records) records[unit] = record, source[unit] = &f;
    report.outcome.wall_seconds = std::max(report.outcome.wall_seconds, f.wall_seconds);
    report.outcome.jobs += f.jobs_used;
  }
  const RecordOrigin origin = [&](std::size_t unit) {
    return "merge " + source[unit]->manifest.file + ": line " +
           std::to_string(source[unit]->lines.at(unit));
  };
  if (comparison) {
    try {
      check_runs(frame, settings, units, records, origin);
    } catch (const std::invalid_argument& e) {
      throw UsageError(e.what());
    }
    const RecordLines runs(records);
    return write_comparison_outputs(settings, frame, runs,
                                    {report.outcome.wall_seconds, report.outcome.jobs, false},
                                    comparison->plot_path, [] { return 0; });
  }
  try {
    take_records(report, all, units, records, origin);
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
  return write_experiment_outputs(report, [] { return 0; });
}


}  // namespace fringe::cli
