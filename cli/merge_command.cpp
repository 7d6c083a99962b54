#include "cli/merge_command.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <tuple>
#include <iostream>
#include <optional>

#include "cli/campaign_command.hpp"
#include "cli/command_line.hpp"
#include "cli/compare_command.hpp"
#include "cli/layer.hpp"
#include "cli/options.hpp"
#include "cli/shard_file.hpp"
#include "distributed/shards.hpp"
#include "experiment/interrupt.hpp"
#include "experiment/run_spill.hpp"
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

const char* kMergeExamples =
    "\nExamples:\n"
    "  fringe campaign --runs 100 --shard 1/2 --out part-1; fringe campaign --runs 100 "
    "--shard 2/2 --out part-2\n"
    "  fringe merge part-1 part-2 --out campaign.csv\n"
    "  fringe campaign --runs 100 --shard 1/2 --out part-1 --format json; ... "
    "--shard 2/2 --out part-2 --format json\n"
    "  fringe merge part-1 part-2 --out campaign.json\n"
    "  fringe merge part-1 part-2 --out campaign.json --coco coco --iohprofiler ioh\n";

void check_merge_request(const MergeRequest& m) {
  if (m.out.empty()) bad("--out", m.out, "empty file name");
  for (const auto& [option, dir, format] :
       {std::tuple{"--coco", &m.coco, "coco"}, std::tuple{"--iohprofiler", &m.iohprofiler,
                                                          "iohprofiler"}}) {
    if (dir->empty()) continue;
    if (m.format == format) {
      bad(option, *dir, std::string("--format ") + format + " already writes that folder to --out");
    }
  }
  if (!m.format.empty() && m.format != "text" && m.format != "csv" && m.format != "json" &&
      m.format != "iohprofiler" && m.format != "coco") {
    bad("--format", m.format, "expected text, csv, json, iohprofiler or coco");
  }
}

// The settings of the campaign the shards came from: its own command line, recorded by the
// lowest shard given (`first`), with the merge's --out and --format.
ExperimentSettings campaign_settings(const ShardFile& first, const MergeRequest& request) {
  std::vector<std::string> arguments = with_out(first.arguments, request.out);
  ExperimentSettings settings;
  try {
    const ParsedCommand parsed =
        parse_command_line(arguments, std::cerr, first.jobs, request.registry);
    if (parsed.kind != CommandKind::campaign) throw UsageError("not a campaign's command line");
    settings = parsed.experiment;
  } catch (const UsageError& e) {
    bad("merge", first.manifest.file, std::string("its command line is refused: ") + e.what());
  }
  if (!request.format.empty()) settings.format = request.format;
  settings.coco_out = request.coco;
  settings.iohprofiler_out = request.iohprofiler;
  // The shards decide what is merged: the model's records, or a comparison's runs with their
  // traces (which stay one when another format is asked for).
  const fd::Settings& made = first.manifest.settings;
  const bool runs_with_traces = std::any_of(made.begin(), made.end(), [](const auto& field) {
    return field.first == "algorithms";
  });
  if (runs_with_traces) {
    if (settings.algorithms.empty()) settings.algorithms = {std::string(kModelAlgorithm)};
  } else if (!request.coco.empty() || !request.iohprofiler.empty()) {
    const bool coco = !request.coco.empty();
    bad(coco ? "--coco" : "--iohprofiler", coco ? request.coco : request.iohprofiler,
        "the shards hold the model's own campaign (text or csv), without the traces a data "
        "folder keeps; a comparison's shards (--algorithm, or --format json) merge to one");
  } else if (wants_algorithms(settings)) {
    const std::string option = request.format.empty() ? "--out" : "--format";
    bad(option, request.format.empty() ? request.out : request.format,
        settings.format == "json"
            ? "the shards hold the model's runs for a text or CSV output, without the traces a "
              "result file keeps; run them with --format json to merge them to one, or merge "
              "them to a .csv or text file"
            : "the shards hold the model's own campaign (text or csv); a comparison's shards "
              "(--algorithm, or --format json) merge to an IOHprofiler or COCO folder");
  }
  return settings;
}

// Refuses (UsageError) shards that are not every one of `unit_count` units of one campaign
// once, or whose settings are not those of `settings`, the command line of `first`.
void check_shards(const std::vector<ShardFile>& files, const ShardFile& first,
                  const ExperimentSettings& settings, std::size_t unit_count) {
  std::vector<fd::ShardManifest> manifests;
  for (const ShardFile& f : files) manifests.push_back(f.manifest);
  if (const auto problem = fd::check_merge(manifests, unit_count, setting_text)) {
    throw UsageError("merge: " + *problem);
  }
  // check_merge compared the settings with the first file's; they must also be these.
  if (const auto d = fd::first_difference(first.manifest.settings, shard_settings(settings))) {
    bad("merge", first.manifest.file,
        "its settings do not match its command line: " + d->field + " " +
            (d->first ? setting_text(d->field, *d->first) : "(none)") +
            ", the command line gives " +
            (d->second ? setting_text(d->field, *d->second) : "(none)"));
  }
}

// Refuses (UsageError) an output that cannot be written or that is one of the shards.
void check_merge_outputs(const MergeRequest& request,
                         const std::optional<ComparisonRequest>& comparison) {
  if (comparison) check_comparison_outputs(*comparison);
  check_outputs(
      {{"--out", request.out, comparison ? OutputFile::Check::apart : OutputFile::Check::file},
       {"--coco", request.coco, OutputFile::Check::apart},
       {"--iohprofiler", request.iohprofiler, OutputFile::Check::apart}},
      request.files, "the shard files");
}

// Every unit in unit order, the longest wall time and the threads of all shards; the records
// themselves wait in the merge's store.
struct MergedRecords {
  std::vector<std::size_t> units;
  double wall_seconds = 0;
  int jobs = 0;
};

MergedRecords merged_records(const std::vector<ShardFile>& files, std::size_t unit_count) {
  MergedRecords m;
  m.units.resize(unit_count);
  for (std::size_t u = 0; u < unit_count; ++u) m.units[u] = u;
  for (const ShardFile& f : files) {
    m.wall_seconds = std::max(m.wall_seconds, f.wall_seconds);
    m.jobs += f.jobs_used;
  }
  return m;
}

}  // namespace

Subcommand add_merge_command(CLI::App& app, ParsedCommand& parsed) {
  CLI::App* merge = app.add_subcommand(
      "merge", "the shard files of one campaign (--shard) into the campaign's one output");
  merge->add_option("files", parsed.merge.files, "the shard files, each once")
      ->type_name("FILE")
      ->required();
  merge->add_option("--out", parsed.merge.out, "the output, as the unsharded campaign's --out")
      ->type_name("FILE")
      ->required();
  merge
      ->add_option("--format", parsed.merge.format,
                   "text, csv or json [by the --out extension]; iohprofiler, or coco for bbob "
                   "functions (a folder) for a comparison's shards")
      ->type_name("FORMAT");
  merge->add_option("--coco", parsed.merge.coco, "also write COCO's data folder to DIR")
      ->type_name("DIR");
  merge->add_option("--iohprofiler", parsed.merge.iohprofiler,
                    "also write the IOHprofiler folder to DIR")
      ->type_name("DIR");
  merge->footer(kMergeExamples);
  return {merge, [](ParsedCommand& p, const CommandLine&) {
            p.kind = CommandKind::merge;
            check_merge_request(p.merge);
          }};
}

int merge_command(const MergeRequest& request) {
  // An interrupt stops the merge as it stops a campaign: nothing is put in place. The
  // shards' records wait in a spill file in the temporary folder, by unit, read back in the
  // order the outputs take them.
  install_interrupt_handlers();
  const auto stopped = [] { return interrupted() ? interrupt_exit_status() : 0; };
  fd::Records records(0);
  std::vector<ShardFile> files;
  std::uint64_t bytes = 0;
  for (const std::string& path : request.files) {
    if (stopped() != 0) {
      print_error("interrupted; nothing written");
      return stopped();
    }
    files.push_back(read_shard_file(path, kept_input_bound(bytes), records));
    bytes += files.back().bytes;
  }
  // The merged output records the command line of the lowest shard given.
  const ShardFile& first =
      *std::min_element(files.begin(), files.end(), [](const ShardFile& a, const ShardFile& b) {
        return a.manifest.shard.index < b.manifest.shard.index;
      });
  ExperimentSettings settings = campaign_settings(first, request);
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
  check_shards(files, first, settings, unit_count);
  check_merge_outputs(request, comparison);
  MergedRecords merged = merged_records(files, unit_count);
  records.grow(unit_count);
  report.outcome.wall_seconds = merged.wall_seconds;
  report.outcome.jobs = merged.jobs;
  // Where a refused record is, looked for only then.
  const RecordOrigin origin = [&files](std::size_t unit) {
    for (const ShardFile& f : files) {
      const auto& units = f.manifest.units;
      const auto at = std::find(units.begin(), units.end(), unit);
      if (at != units.end()) {
        return "merge " + f.manifest.file + ": line " +
               std::to_string(f.lines[static_cast<std::size_t>(at - units.begin())]);
      }
    }
    return "unit " + std::to_string(unit);
  };
  // Once the records are checked, only the store of them is needed for the outputs.
  const auto checked = [&] {
    files.clear();
    files.shrink_to_fit();
    merged.units.clear();
    merged.units.shrink_to_fit();
  };
  if (comparison) {
    try {
      check_runs(frame, settings, merged.units, records, origin);
    } catch (const std::invalid_argument& e) {
      throw UsageError(e.what());
    }
    checked();
    const RecordLines runs(records.size(), [&records](std::size_t i) { return records[i]; });
    return write_comparison_outputs(settings, frame, runs,
                                    {report.outcome.wall_seconds, report.outcome.jobs, false},
                                    comparison->plot_path, stopped);
  }
  try {
    take_records(report, all, merged.units, records, origin);
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
  checked();
  return write_experiment_outputs(report, stopped);
}

}  // namespace fringe::cli
