// The tool's output, apart from its runs: one real formatted the way printf did it against
// std::to_chars and nlohmann's serializer, and each writer on 100,000 records made up in
// memory (run results as the tool's, no run made), to a stream that discards what it gets.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fringe/objectives.hpp>
#include <fringe/problem.hpp>
#include <memory>
#include <ostream>
#include <random>
#include <streambuf>
#include <vector>

#include "experiment/history.hpp"
#include "experiment/number_format.hpp"
#include "formats/output.hpp"

namespace {

using namespace fringe::experiment;
using namespace fringe::formats;

// Reals like the tool's: best fitness values near a minimum, errors, coordinates.
std::vector<double> sample_reals() {
  // The fixed seed gives every benchmark in this program the same values, so the three formatters
  // are timed on equal input.
  std::mt19937_64 bits(7);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> values;
  // Each round appends three values, 3072 in all, and their order matters: made_up_report picks by
  // index modulo 3, 0 for a fitness near 3 and 2 for a coordinate in [-2, 2).
  for (int i = 0; i < 1024; ++i) {
    values.push_back(3 + unit(bits) * 1e-8);
    values.push_back(unit(bits) * 1e-8);
    values.push_back(-2 + 4 * unit(bits));
  }
  return values;
}

void BM_Real17_snprintf(benchmark::State& state) {
  const std::vector<double> values = sample_reals();
  char buffer[64];
  std::size_t i = 0;
  for (auto _ : state) {
    // The index wraps round, so the loop may run longer than the sample. Seventeen significant
    // digits are enough to read the same double back, and the longest such text, 24 characters,
    // fits the buffer.
    std::snprintf(buffer, sizeof buffer, "%.17g", values[i++ % values.size()]);
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(BM_Real17_snprintf);

void BM_Real17_to_chars(benchmark::State& state) {
  const std::vector<double> values = sample_reals();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(general_text(values[i++ % values.size()], 17));
}
BENCHMARK(BM_Real17_to_chars);

void BM_JsonReal(benchmark::State& state) {
  const std::vector<double> values = sample_reals();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(json_real_text(values[i++ % values.size()]));
}
BENCHMARK(BM_JsonReal);

// A stream that takes every character and keeps none.
class Discard : public std::streambuf {
 protected:
  // Claiming all n characters keeps the stream good; a smaller count would set badbit, and the
  // writers' later output would be skipped instead of timed.
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  // With no put area set, single characters arrive here. not_eof keeps the result from ever
  // equalling eof, which would signal failure.
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

// 100,000 records of MF_f7 with the default run (NP 30, Max_iter 1000) and its checkpoints.
Report made_up_report() {
  constexpr int kRuns = 100'000;
  Report report;
  report.settings.command = "run";
  report.settings.arguments = {"run", "MF_f7", "--runs", "100000"};
  report.settings.objectives = {"MF_f7"};
  report.settings.runs = kRuns;
  ObjectivePlan plan;
  plan.problem = std::make_shared<const fringe::Problem>("MF_f7", 2);
  plan.settings.Dim = 2;
  plan.settings.LB = -2;
  plan.settings.UB = 2;
  plan.settings.target = 3 + 1e-8;
  plan.checkpoints = checkpoints(30, 1000, std::nullopt);
  const std::vector<double> reals = sample_reals();
  std::vector<RunRecord> records(kRuns);
  for (int k = 0; k < kRuns; ++k) {
    RunRecord& r = records[static_cast<std::size_t>(k)];
    r.run = k;
    r.seed = 2551562885u + static_cast<std::uint32_t>(k);
    // 3072 is a multiple of 3, so wrapping keeps the kind of value: run 1024 gives index 3072 %
    // 3072 = 0, the first fitness again.
    r.best_fitness = reals[static_cast<std::size_t>(3 * k) % reals.size()];
    r.best_position = {reals[static_cast<std::size_t>(3 * k + 2) % reals.size()], -1};
    r.evaluations = 7000 + k % 1000;
    r.target_evaluations = r.evaluations;
    r.repaired = 2000 + k % 700;
    r.iterations = 250;
    r.stop = fringe::StopReason::target;
    std::vector<double> at;
    // One value per checkpoint, falling as a best fitness does: 4, 3.5, 3.333... for run 0. The
    // term in k sets the runs' traces apart.
    for (std::size_t c = 0; c < plan.checkpoints.size(); ++c) {
      at.push_back(3 + 1.0 / static_cast<double>(c + 1) + 1e-9 * k);
    }
    r.trace = checkpoint_steps(at, r.evaluations, plan.checkpoints);
  }
  // The summary has to be taken before the records are moved away below; plan goes last because
  // its problem and checkpoints are read until here.
  report.summaries.push_back(summarise(records, plan.problem->minimum()));
  report.outcome.records.push_back(std::move(records));
  report.outcome.run_seconds.push_back(1.5);
  report.outcome.wall_seconds = 0.1;
  report.plans.push_back(std::move(plan));
  return report;
}

template <void (*Write)(std::ostream&, const Report&)>
void BM_Write100000Runs(benchmark::State& state) {
  // Built before the loop, so making the records is not timed.
  const Report report = made_up_report();
  Discard discard;
  std::ostream out(&discard);
  for (auto _ : state) Write(out, report);
}
BENCHMARK(BM_Write100000Runs<write_text>)
    ->Name("BM_Write100000Runs/text")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write100000Runs<write_csv>)
    ->Name("BM_Write100000Runs/csv")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write100000Runs<write_history_csv>)
    ->Name("BM_Write100000Runs/history")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
