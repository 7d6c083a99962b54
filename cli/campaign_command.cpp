#include "cli/campaign_command.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "cli/command_line.hpp"
#include "cli/compare_command.hpp"
#include "cli/layer.hpp"
#include "cli/options.hpp"
#include "cli/run_command.hpp"
#include "cli/shard_file.hpp"
#include "distributed/journal.hpp"
#include "distributed/run_units.hpp"
#include "distributed/shards.hpp"
#include "experiment/experiment_options.hpp"
#include "experiment/generator.hpp"
#include "experiment/problems.hpp"
#include "experiment/record_words.hpp"
#include "experiment/run_spill.hpp"
#include "experiment/seed_mix.hpp"
#include "experiment/text_input.hpp"
#include "experiment/usage.hpp"
#include "formats/atomic_file.hpp"
#include "formats/comparison_outputs.hpp"
#include "formats/experiment_outputs.hpp"

namespace fringe::cli {

using namespace fringe::experiment;
using namespace fringe::formats;

namespace fd = fringe::distributed;

namespace {

using Clock = std::chrono::steady_clock;

// Every unit checks the stop flag between evaluations: a launcher gives the ranks about a
// second between SIGTERM and SIGKILL, and the line naming a dead rank comes only once the
// runs in flight have stopped.
constexpr double kUnitCheckedWork = 0;

const char* kCampaignExamples =
    "\nExamples:\n"
    "  fringe campaign\n"
    "  fringe campaign --objectives MF_f7,MF_f21 --runs 10 --out c.csv\n"
    "  fringe campaign --objectives all --budget 10000 --plot all.svg\n"
    "  fringe campaign --algorithm ydse,de --budget 4000 --format iohprofiler --out ioh\n"
    "  fringe campaign --objectives sphere,rastrigin --dims 2,10,20 --instances 0-15\n"
    "  fringe campaign --objectives bbob --dims 2,5 --budget 1e3n --sweep 'np=10,20,40' "
    "--out sweep.json\n";

// --checkpoint, --resume and --shard: how a campaign survives a kill and spreads over
// machines (experiment/campaign_units.hpp).
void add_cluster_options(CLI::App& app, TypedExperiment& o) {
  app.add_option("--checkpoint", o.checkpoint,
                 "keep every finished run in the journal FILE (a new one, unless --resume)")
      ->type_name("FILE");
  app.add_flag("--resume", o.resume, "continue the campaign kept in the --checkpoint journal");
  app.add_option("--shard", o.shard,
                 "run only the I-th of N fixed shares (1 <= I <= N); merge "
                 "the N files with fringe merge")
      ->type_name("I/N");
}

// The exit status of a stop: 128 + the signal, SIGTERM's when another rank passed it on.
int stop_status(const fd::StopSignals& signals) {
  return 128 + (signals.signal() != 0 ? signals.signal() : 15);
}

// Throws std::invalid_argument when a record's start of its stream is not the seed mix's
// for its run: a record changed after it was made, or made by another campaign.
void check_start(std::uint64_t recorded, std::uint64_t mixed, const char* what) {
  if (recorded != mixed) {
    throw std::invalid_argument(std::string("record's ") + what + " " + std::to_string(recorded) +
                                " is not the seed mix's " + std::to_string(mixed) + " for its run");
  }
}

// Where the t-th of `threads` stretches of `size` units begins.
std::size_t stretch_begin(std::size_t size, std::size_t threads, std::size_t t) {
  return size * t / threads;
}

// Where each of `threads` stretches of `units` starts among each plan's records, the records
// of a plan in the order of `units`; `per_plan` (one count per plan, zero) is left holding
// the records of each plan.
std::vector<std::vector<std::size_t>> stretch_starts(const std::vector<CampaignUnit>& all,
                                                     const std::vector<std::size_t>& units,
                                                     std::size_t threads,
                                                     std::vector<std::size_t>& per_plan) {
  std::vector<std::vector<std::size_t>> starts(threads);
  for (std::size_t t = 0; t < threads; ++t) {
    starts[t] = per_plan;
    for (std::size_t i = stretch_begin(units.size(), threads, t);
         i < stretch_begin(units.size(), threads, t + 1); ++i) {
      ++per_plan[all[units[i]].plan];
    }
  }
  return starts;
}

}  // namespace

void take_records(Report& report, const std::vector<CampaignUnit>& all,
                  const std::vector<std::size_t>& units, const fd::Records& records,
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
  std::vector<std::size_t> per_plan(plans, 0);
  std::vector<std::vector<std::size_t>> starts = stretch_starts(all, units, threads, per_plan);
  report.outcome.records.assign(plans, {});
  report.outcome.run_seconds.assign(plans, 0.0);
  for (std::size_t p = 0; p < plans; ++p) report.outcome.records[p].resize(per_plan[p]);
  std::vector<double> seconds(units.size(), 0.0);
  std::vector<std::size_t> refused(threads, units.size());
  std::vector<std::string> reasons(threads);
  std::vector<std::exception_ptr> failures(threads);
  auto decode = [&](std::size_t t) {
    std::vector<std::size_t>& slot = starts[t];
    for (std::size_t i = stretch_begin(units.size(), threads, t);
         i < stretch_begin(units.size(), threads, t + 1); ++i) {
      const CampaignUnit& u = all[units[i]];
      try {
        RunRecord& record = report.outcome.records[u.plan][slot[u.plan]++];
        RunLine line = decode_run(records[i], u.run, report.plans[u.plan].checkpoints);
        if (line.record.run != u.run || line.algorithm != kModelAlgorithm) {
          throw std::invalid_argument("record holds another run");
        }
        record = std::move(line.record);
        seconds[i] = line.seconds;
        const auto key = static_cast<std::uint64_t>(u.run);
        const std::uint64_t seed = report.settings.seed;
        check_start(record.seed,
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
                const std::vector<std::size_t>& units, const fd::Records& records,
                const RecordOrigin& origin) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::size_t u = units[i];
    const TaskPlace at = frame.place(static_cast<long long>(u));
    const AlgorithmId& algorithm = frame.algorithms[at.algorithm];
    try {
      const RunLine line = decode_run(records[i], at.run, {});
      const RunRecord& run = line.record;
      if (run.run != at.run || line.algorithm != algorithm.name) {
        throw std::invalid_argument("unit " + std::to_string(u) + " holds another run");
      }
      const ObjectivePlan& plan = frame.plans[at.plan];
      const std::string stream = stream_name(*plan.problem);
      const auto k = static_cast<std::uint64_t>(at.run);
      // The model starts as run_comparison_task starts it: its LCG's state, or on mt64 its
      // stream's seed.
      const std::uint64_t mixed =
          !algorithm.is_model() ? algorithm_run_seed(s.seed, stream, algorithm.base, k)
          : plan.generator == Generator::mt64 ? run_seed(s.seed, stream, k)
                                              : std::uint64_t{run_start_state(s.seed, stream, k)};
      check_start(run.seed, mixed, algorithm.is_model() ? "start state" : "seed");
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument(origin(u) + ": " + e.what());
    }
  }
}

namespace {

// A campaign through the units as every rank knows it before any run.
struct UnitCampaign {
  Report report;  // the settings and plans; the outcome, once the records are taken
  // With --algorithm the units are the comparison's runs, laid out by `frame`.
  std::optional<ComparisonRequest> comparison;
  ComparisonFrame frame;
  std::vector<CampaignUnit> all;  // the model's units
  std::optional<fd::Shard> shard;
  std::vector<std::size_t> units;  // those this campaign (its shard) makes
  std::string plot_path;
};

// The shard of --shard, refused (UsageError) where a shard's file cannot be made.
std::optional<fd::Shard> checked_shard(const ExperimentSettings& s, const std::string& plot_path) {
  if (s.shard.empty()) return std::nullopt;
  std::optional<fd::Shard> shard;
  try {
    shard = fd::parse_shard(s.shard);
  } catch (const std::invalid_argument& e) {
    bad("--shard", s.shard, e.what());
  }
  if (s.out.empty()) bad("--shard", s.shard, "needs --out FILE, the shard's file for merge");
  if (!s.history.empty() || !plot_path.empty()) {
    bad("--shard", s.shard, "--history and --plot are not made per shard");
  }
  if (!s.coco_out.empty() || !s.iohprofiler_out.empty()) {
    bad("--shard", s.shard,
        "--coco and --iohprofiler are not made per shard; merge writes them from the shards");
  }
  return shard;
}

// The campaign of `settings`: its plans and units. Bad settings are refused (UsageError)
// alike on every rank.
void plan_unit_campaign(UnitCampaign& c, const ExperimentSettings& settings) {
  Report& report = c.report;
  report.settings = settings;
  report.settings.arguments = recorded_arguments(settings.arguments);
  std::optional<ComparisonRequest>& comparison = c.comparison;
  if (wants_algorithms(report.settings)) {
    comparison = prepare_comparison(report.settings);
    report.settings = comparison->settings;
    report.plans = comparison->plans;
  } else {
    report.plans = make_plans(settings);
  }
  const ExperimentSettings& s = report.settings;
  c.plot_path = comparison ? comparison->plot_path : s.plot;
  if (!comparison) c.all = campaign_units(report.plans.size(), s.runs);
  if (comparison) c.frame = comparison_frame(*comparison);
  const std::string note = budget_shortfall_note(comparison ? c.frame.plans : report.plans);
  if (!note.empty()) print_error(note);
  const std::size_t unit_count =
      comparison ? static_cast<std::size_t>(c.frame.tasks()) : c.all.size();
  c.shard = checked_shard(s, c.plot_path);
  if (c.shard) {
    c.units = fd::shard_units(unit_count, *c.shard);
  } else {
    c.units.resize(unit_count);
    for (std::size_t u = 0; u < c.units.size(); ++u) c.units[u] = u;
  }
}

// A resumed campaign may find its --out folder in place: put there, whole, when it was
// killed before it ended. It is compared with what the campaign writes (every run is then in
// the journal, checked by check_held_folder).
HeldFolder held_folder(const ExperimentSettings& s) {
  return s.resume ? HeldFolder::compared : HeldFolder::refused;
}

// Refuses (UsageError) outputs that cannot be written, and two of them, or one and the
// journal, that name the same file.
void check_unit_outputs(const UnitCampaign& c) {
  const ExperimentSettings& s = c.report.settings;
  // A comparison's whole outputs are checked by it; a shard writes one file and makes no
  // plot.
  using Check = OutputFile::Check;
  const bool own = c.comparison && !c.shard;
  if (own) check_comparison_outputs(*c.comparison, held_folder(s));
  check_outputs({{"--out", s.out, own ? Check::apart : Check::file},
                 {"--history", s.history, own ? Check::apart : Check::file},
                 {"--plot", c.plot_path, own ? Check::apart : Check::plot},
                 {"--coco", s.coco_out, Check::apart},
                 {"--iohprofiler", s.iohprofiler_out, Check::apart},
                 {"--checkpoint", s.checkpoint, Check::apart}});
}

// Opens the --checkpoint journal into `journal` (new, or kept with --resume) and checks
// that every record it keeps of this campaign's units is one this campaign made: refused
// (UsageError) now, before any run.
void open_journal(const UnitCampaign& c, std::optional<fd::Journal>& journal) {
  const ExperimentSettings& s = c.report.settings;
  auto fields = record_settings(s);
  fields.emplace_back("shard", c.shard ? fd::to_string(*c.shard) : "1/1");
  // A resumed campaign keeps every unit its journal holds: no more than the machine can hold.
  static_assert(fd::kMaxJournalLine == kMaxInputLine, "a journal's lines are a shard's");
  const InputBound bound = kept_input_bound();
  try {
    journal.emplace(s.checkpoint, fields,
                    s.resume ? fd::Journal::Mode::resume : fd::Journal::Mode::fresh,
                    std::function<int(int)>{}, setting_text,
                    fd::JournalLimit{bound.bytes, bound.named});
  } catch (const fd::JournalError& e) {
    std::string reason = e.what();
    const std::string prefix = "journal " + s.checkpoint + ": ";
    if (reason.rfind(prefix, 0) == 0) reason.erase(0, prefix.size());
    bad(s.resume ? "--resume --checkpoint" : "--checkpoint", s.checkpoint, reason);
  }
  std::vector<std::size_t> kept_units;
  if (!journal->units().empty()) {
    // Sorted, 8 bytes a unit: a campaign of 10^6 runs resumes without a tree of them.
    std::vector<std::size_t> mine = c.units;
    std::sort(mine.begin(), mine.end());
    for (const auto& [unit, record] : journal->units()) {
      if (std::binary_search(mine.begin(), mine.end(), unit)) kept_units.push_back(unit);
    }
  }
  fd::Records kept_records(kept_units.size());
  for (std::size_t i = 0; i < kept_units.size(); ++i) {
    kept_records.put(i, journal->units().at(kept_units[i]));
  }
  const RecordOrigin in_journal = [](std::size_t unit) { return "unit " + std::to_string(unit); };
  try {
    if (c.comparison) {
      check_runs(c.frame, s, kept_units, kept_records, in_journal);
    } else {
      Report scratch;
      scratch.settings = s;
      scratch.plans = c.report.plans;
      take_records(scratch, c.all, kept_units, kept_records, in_journal);
    }
  } catch (const std::invalid_argument& e) {
    bad("--resume --checkpoint", s.checkpoint, e.what());
  }
  if (journal->dropped_tail() && !s.quiet) {
    print_error("--checkpoint " + s.checkpoint +
                ": its torn last line was dropped; that run is made again");
  }
}

// Refuses (UsageError) a --out folder that holds files when the journal lacks a run of the
// campaign: the campaign puts its folder in place only once every run is in its journal, so
// that folder is not its output.
void check_held_folder(const UnitCampaign& c, const fd::Journal& journal) {
  const ExperimentSettings& s = c.report.settings;
  if (!c.comparison || c.shard || !out_folder_holds_files(s)) return;
  const auto& kept = journal.units();
  for (const std::size_t unit : c.units) {
    if (kept.count(unit) != 0) continue;
    // The first folder that holds files names the refusal.
    for (const auto& [option, dir] : {std::pair{"--out", &s.out}, std::pair{"--coco", &s.coco_out},
                                      std::pair{"--iohprofiler", &s.iohprofiler_out}}) {
      std::error_code error;
      if (!dir->empty() && std::filesystem::is_directory(*dir, error) &&
          !std::filesystem::is_empty(*dir, error)) {
        bad(option, *dir, "is a folder that is not empty");
      }
    }
  }
}

// Makes unit `unit` of the campaign and returns its record; empty when `stop` stopped it
// (the record is thrown away: the campaign is stopping).
std::string run_unit(const UnitCampaign& c, std::size_t unit, const std::atomic<bool>& stop) {
  const ExperimentSettings& s = c.report.settings;
  if (c.comparison) {
    try {
      const TaskPlace at = c.frame.place(static_cast<long long>(unit));
      return encode_run(c.frame.algorithms[at.algorithm].name,
                        run_comparison_task(s, c.frame, static_cast<long long>(unit), stop), 0);
    } catch (const RunStopped&) {
      return {};  // thrown away: the campaign is stopping
    }
  }
  const CampaignUnit& u = c.all[unit];
  const ObjectivePlan& plan = c.report.plans[u.plan];
  const Clock::time_point start = Clock::now();
  try {
    const auto key = static_cast<std::uint64_t>(u.run);
    const std::string stream = stream_name(*plan.problem);
    const RunRecord record = run_one(plan, u.run,
                                     plan.generator == Generator::mt64
                                         ? run_seed(s.seed, stream, key)
                                         : std::uint64_t{run_start_state(s.seed, stream, key)},
                                     &stop, kUnitCheckedWork);
    return encode_run(kModelAlgorithm, record,
                      std::chrono::duration<double>(Clock::now() - start).count());
  } catch (const RunStopped&) {
    return {};  // thrown away: the campaign is stopping
  }
}

// Writes the shard's file of the campaign's records, unless a stop came first.
int write_shard(const UnitCampaign& c, const fd::Records& records, fd::StopSignals& signals) {
  const ExperimentSettings& s = c.report.settings;
  try {
    AtomicFile file(s.out);
    write_shard_text(file.stream(), s, *c.shard, c.units, records, c.report.outcome.jobs,
                     c.report.outcome.wall_seconds);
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

// On the output rank once every unit is made: takes the records into the campaign's outcome
// and writes its outputs, or the shard's file.
int write_unit_campaign(UnitCampaign& c, const fd::Records& records, fd::StopSignals& signals) {
  Report& report = c.report;
  const ExperimentSettings& s = report.settings;
  const RecordOrigin origin = [](std::size_t unit) { return "unit " + std::to_string(unit); };
  try {
    if (c.comparison) {
      check_runs(c.frame, s, c.units, records, origin);
    } else {
      take_records(report, c.all, c.units, records, origin);
    }
  } catch (const std::exception& e) {
    print_error(std::string("campaign: ") + e.what());
    return kExitFailure;
  }
  if (c.shard) return write_shard(c, records, signals);
  const auto stopped = [&] { return signals.flag().load() ? stop_status(signals) : 0; };
  if (c.comparison) {
    // Checked: the outputs need only the store of the records.
    c.units.clear();
    c.units.shrink_to_fit();
    const RecordLines runs(records.size(), [&records](std::size_t i) { return records[i]; });
    return write_comparison_outputs(s, c.frame, runs,
                                    {report.outcome.wall_seconds, report.outcome.jobs, false},
                                    c.plot_path, stopped, held_folder(s));
  }
  return write_experiment_outputs(report, stopped);
}

}  // namespace

Subcommand add_campaign_command(CLI::App& app, ParsedCommand&) {
  auto typed = std::make_shared<TypedExperiment>();
  typed->command = "campaign";
  CLI::App* campaign =
      app.add_subcommand("campaign", "the same runs on many objectives, a row each");
  campaign
      ->add_option("--objectives", typed->objectives,
                   "all (the model's nineteen), scalable (the suite), bbob (COCO's 24), or a "
                   "comma-separated list of names and groups (bbob,MF_f7)")
      ->type_name("LIST")
      ->capture_default_str();
  add_experiment_options(*campaign, *typed, true);
  campaign
      ->add_option("--sweep", typed->sweep,
                   "run every value (every point of the grid of several) as an algorithm of "
                   "its own, e.g. 'np=10,20,30' or 'np=20,40;L=1,2': np and the model's "
                   "constants (Int_max0, L, d, I, Lambda, Delta)")
      ->type_name("NAME=LIST[;...]");
  add_cluster_options(*campaign, *typed);
  campaign->footer(kCampaignExamples);
  return {campaign, read_settings(typed, CommandKind::campaign)};
}

bool uses_units(const ExperimentSettings& s) {
  return s.command == "campaign" &&
         (!s.checkpoint.empty() || !s.shard.empty() || fd::started_by_mpi_launcher());
}

int campaign_command(const ExperimentSettings& settings) {
  return uses_units(settings) ? campaign_units_command(settings) : experiment_command(settings);
}

int campaign_units_command(const ExperimentSettings& settings) {
  UnitCampaign c;
  plan_unit_campaign(c, settings);
  const ExperimentSettings& s = c.report.settings;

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
      check_unit_outputs(c);
      if (!s.checkpoint.empty()) {
        open_journal(c, journal);
        check_held_folder(c, *journal);
      }
    } catch (const UsageError& e) {
      problem = e.what();
    }
  }
  if (!session.all(problem.empty())) {
    if (session.output_rank()) print_error(problem);
    return kExitUsage;
  }

  fd::Options options;
  options.jobs = static_cast<unsigned>(std::max(1, s.jobs));
  options.journal = journal ? &*journal : nullptr;
  options.stop = &signals.flag();
  options.check = &signals.check_flag();
  const Clock::time_point start = Clock::now();
  std::optional<fd::Records> records;
  try {
    records = fd::run_units(
        session, c.units,
        [&c](std::size_t unit, const std::atomic<bool>& stop) { return run_unit(c, unit, stop); },
        options);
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

  c.report.outcome.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  c.report.outcome.jobs = static_cast<int>(options.jobs) * session.size();
  return write_unit_campaign(c, *records, signals);
}

}  // namespace fringe::cli
