// The report of a campaign held in memory: 17 functions x 4 dimensions x 15 instances x 6
// algorithms x 15 runs (91,800 runs, about 110 improvements each, as the tool's runs have),
// its pages made and written to a folder. Counters: the folder's bytes and files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "benchmarks/report_campaign.hpp"
#include "report/report.hpp"

namespace {

namespace fs = std::filesystem;

std::uintmax_t folder_bytes(const fs::path& dir, std::size_t& files) {
  std::uintmax_t bytes = 0;
  files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) {
      bytes += e.file_size();
      ++files;
    }
  }
  return bytes;
}

void BM_Report(benchmark::State& state) {
  const fringe::report::ReportInput in = fringe::bench::report_campaign(
      static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::size_t improvements = 0;
  for (const auto& r : in.runs) improvements += r.trace.size();
  const fs::path out =
      fs::temp_directory_path() / ("fringe-bench-report-" + std::to_string(::getpid()));
  for (auto _ : state) {
    fringe::report::write_report(in, out.string());
  }
  std::size_t files = 0;
  state.counters["runs"] = static_cast<double>(in.runs.size());
  state.counters["improvements_per_run"] =
      static_cast<double>(improvements) / static_cast<double>(in.runs.size());
  state.counters["folder_MB"] = static_cast<double>(folder_bytes(out, files)) / 1e6;
  state.counters["files"] = static_cast<double>(files);
  fs::remove_all(out);
}
// Instances x runs: one run each, then the campaign (15 instances x 15 runs).
BENCHMARK(BM_Report)->Args({1, 1})->Args({15, 15})->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
