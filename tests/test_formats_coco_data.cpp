// COCO's bbob data from run records: the lines COCO's logger would write for a known trace
// (targets, evaluation counts, the last line, f* clamping), the .info index, and the folder read
// back by a reader with cocopp's rules, for real runs of several algorithms.
#include <gtest/gtest.h>

#include <cstdio>
#include <fringe/algorithms.hpp>
#include <fringe/bbob.hpp>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "experiment/experiment.hpp"
#include "formats/coco_data.hpp"
#include "tests/coco_reader.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe::compare;
using namespace fringe::experiment;
using namespace fringe::formats;

// Turns run records into COCO's data files with coco_files() and checks them both as text and as
// read back from disk. entry() makes a record by hand with a group of its own, file() picks one
// generated file by its path, and evaluations_of() reduces a data file to its column of evaluation
// counts. The first test compares exact lines, the second the grouping of runs by function and
// dimension, and the last sends real runs through a folder and matches what comes back with the
// records.
RunEntry entry(const std::string& function, int dim, int instance, double fopt,
               std::vector<fringe::Improvement> trace, long long evaluations) {
  auto group = std::make_shared<RunGroup>();
  group->algorithm = "ydse";
  group->function = function;
  group->dim = dim;
  group->instance = instance;
  group->known_minimum = fopt;
  group->description = "YDSE";
  // The last improvement is taken as the best, so a trace must be given in falling order. An empty
  // trace gets a huge finite value instead. This is read before the trace is moved from below.
  const double best = trace.empty() ? 1e308 : trace.back().best;
  return {std::move(group), evaluations, best, std::move(trace)};
}

// The result refers into `files`, which must outlive it. A path that was not generated throws with
// its name.
const DataFile& file(const std::vector<DataFile>& files, const std::string& path) {
  for (const DataFile& f : files) {
    if (f.path == path) return f;
  }
  throw std::runtime_error("no file " + path);
}

// Lines starting with % are headers; on the others the count is the text before the first space.
std::vector<long long> evaluations_of(const std::string& text) {
  std::vector<long long> e;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line[0] != '%') e.push_back(std::stoll(line.substr(0, line.find(' '))));
  }
  return e;
}

TEST(CocoData, LinesAsCocosLoggerWritesThem) {
  // f* = 10: errors 190 (the first evaluation: written, sets no target), 90, 89.5 (no new
  // target: ceil(20 log10 e) is 40 for both, and both round up to 1e5), 8, 7.95 (19 both),
  // 2^-30 (below 1e-8: counted as 1e-8), and a value below f* (clamped to it: error 0, counted
  // as 1e-9, a new target).
  const std::vector<RunEntry> runs{entry(
      "bbob_f3", 2, 7, 10.0,
      {{1, 200}, {2, 100}, {3, 99.5}, {5, 18}, {6, 17.95}, {9, 10 + 0x1p-30}, {30, 9.5}}, 41)};
  const std::vector<DataFile> files = coco_files(runs);
  const std::string header =
      "% f evaluations | g evaluations | best noise-free fitness - Fopt (1.000000000000e+01) + "
      "sum g_i+ | measured fitness | best measured fitness or single-digit g-values | x1 | x2...\n";
  // Evaluations 3 and 6 are missing, as they reach no new target. At 30 the measured value stays
  // 9.5 while the best is clamped to 10, and the run's end at 41 gets a line although nothing
  // improved after 30.
  EXPECT_EQ(file(files, "ydse/data_f3/bbobexp_f3_DIM2.dat").text,
            header +
                "1 0 +1.900000000e+02 +2.000000000e+02 +2.000000000e+02\n"
                "2 0 +9.000000000e+01 +1.000000000e+02 +1.000000000e+02\n"
                "5 0 +8.000000000e+00 +1.800000000e+01 +1.800000000e+01\n"
                "9 0 +9.313225746e-10 +1.000000000e+01 +1.000000000e+01\n"
                "30 0 +0.000000000e+00 +9.500000000e+00 +1.000000000e+01\n"
                "41 0 +0.000000000e+00 +1.000000000e+01 +1.000000000e+01\n");
  // floor(10^(j/20)) and 2 {1, 2, 5} 10^m, as COCO counts them, then the last evaluation.
  EXPECT_EQ(evaluations_of(file(files, "ydse/data_f3/bbobexp_f3_DIM2.tdat").text),
            (std::vector<long long>{1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 14,
                                    15, 17, 19, 20, 22, 25, 28, 31, 35, 39, 40, 41}));
  // The other two data files are made even so, with nothing but the header.
  EXPECT_EQ(file(files, "ydse/data_f3/bbobexp_f3_DIM2.rdat").text, header);
  EXPECT_EQ(file(files, "ydse/data_f3/bbobexp_f3_DIM2.mdat").text, header);
  // The last line reads as instance 7, 41 evaluations, final error 0: the best value 9.5 lies
  // below the minimum 10 and is clamped.
  EXPECT_EQ(file(files, "ydse/bbobexp_f3.info").text,
            "suite = 'bbob', funcId = 3, DIM = 2, Precision = 1.000e-08, algId = 'ydse', "
            "coco_version = 'fringe-" +
                std::string(fringe::experiment::program_version()) +
                "', logger = 'bbob', data_format = 'bbob-new2', settings = ''\n"
                "% YDSE\n"
                "data_f3/bbobexp_f3_DIM2.dat, 7:41|0.0e+00");
}

TEST(CocoData, EntriesPerFunctionAndDimension) {
  std::vector<RunEntry> runs;
  for (int dim : {2, 5}) {
    for (int instance : {1, 2}) {
      runs.push_back(entry("bbob_f1", dim, instance, 1.5, {{1, 3.5}, {4, 2.5}}, 10));
      runs.push_back(entry("bbob_f24", dim, instance, -2, {{1, 3.5}}, 12));
    }
  }
  runs.push_back(entry("bbob_f24", 3, 1, -2, {}, 0));  // no evaluations: no trace at all
  const std::vector<DataFile> files = coco_files(runs);
  const std::string info = file(files, "ydse/bbobexp_f24.info").text;
  // Dimensions 2 and 5 take three lines each, and the last has no line break: 6 - 1 = 5. The run
  // without evaluations at dimension 3 adds none.
  EXPECT_EQ(std::count(info.begin(), info.end(), '\n'), 5);
  // The error is 3.5 - (-2) = 5.5 for both instances, which share one line.
  EXPECT_NE(info.find("\ndata_f24/bbobexp_f24_DIM5.dat, 1:12|5.5e+00, 2:12|5.5e+00"),
            std::string::npos);
  EXPECT_EQ(info.find("DIM = 3"), std::string::npos);
  // A function outside the bbob names has no number to file it under, so the whole call is
  // refused.
  EXPECT_THROW(coco_files(std::vector<RunEntry>{entry("sphere", 2, 1, 0, {{1, 1}}, 1)}),
               std::invalid_argument);

  const fringe::test::TempDir dir;
  write_folder(dir / "out", files);
  const auto entries = fringe::test::read_coco_folder(dir / "out");
  // Two functions at two dimensions; the empty run at dimension 3 is not among them.
  ASSERT_EQ(entries.size(), 4u);
  for (const auto& e : entries) {
    ASSERT_EQ(e.runs.size(), 2u);
    EXPECT_EQ(e.runs[0].instance, 1);
    EXPECT_EQ(e.runs[1].instance, 2);
  }
}

// Real runs of every algorithm this build has on bbob problems, read back with cocopp's rules:
// the final errors and evaluations are the records'.
TEST(CocoData, RealRunsReadBack) {
  std::vector<RunEntry> runs;
  for (const std::string& algorithm : fringe::available_algorithms()) {
    for (int f : {1, 15, 21}) {
      for (int dim : {2, 10}) {
        for (int instance : {1, 71}) {
          const fringe::BbobProblem problem(f, dim, instance);
          std::vector<double> work(problem.work_size());
          const fringe::BoxProblem box = fringe::box_problem(
              [&](std::span<const double> x) { return problem.evaluate(x.data(), work.data()); },
              dim, -5, 5, problem.best_value());
          // The instance is added to the budget so that the two runs of a group can differ in
          // length: at dimension 2, up to 101 and 171 evaluations. Swapped instances would then
          // show in the counts.
          const fringe::AlgorithmSettings settings{
              .budget = 50 * dim + instance, .np = 12, .seed = static_cast<std::uint64_t>(f)};
          fringe::AlgorithmRecord record = fringe::run_algorithm(algorithm, box, settings);
          auto group = std::make_shared<RunGroup>();
          group->algorithm = algorithm;
          group->function = "bbob_f" + std::to_string(f);
          group->dim = dim;
          group->instance = instance;
          group->known_minimum = problem.best_value();
          group->description = record.description;
          runs.push_back(
              {std::move(group), record.evaluations, record.best_value, std::move(record.trace)});
        }
      }
    }
  }
  const fringe::test::TempDir dir;
  write_folder(dir / "out", coco_files(runs));
  const auto entries = fringe::test::read_coco_folder(dir / "out");
  // Three functions at two dimensions for each algorithm; the two instances are runs inside one
  // entry.
  ASSERT_EQ(entries.size(), fringe::available_algorithms().size() * 3 * 2);
  for (const auto& e : entries) {
    ASSERT_EQ(e.runs.size(), 2u);
    for (const auto& r : e.runs) {
      // Runs are matched by algorithm, function, dimension and instance, so the order in which the
      // reader lists them does not matter.
      const auto found = std::find_if(runs.begin(), runs.end(), [&](const RunEntry& x) {
        return x.algorithm() == e.algorithm &&
               x.function() == "bbob_f" + std::to_string(e.function) && x.dim() == e.dim &&
               x.instance() == r.instance;
      });
      ASSERT_NE(found, runs.end());
      EXPECT_EQ(r.evaluations, found->evaluations);
      // The file holds the error in ten digits, so the comparison allows a rounding difference,
      // which grows with the size of the best value it was subtracted from.
      EXPECT_NEAR(r.dat.back().error, found->best_value - found->known_minimum(),
                  1e-9 * std::max(1.0, std::fabs(found->best_value)));
      // The minimum is stored as text with 12 decimals. Passing the record's value through the
      // same format gives it the same rounding, so the two can be compared exactly.
      char fopt[64];
      std::snprintf(fopt, sizeof fopt, "%13.12e", found->known_minimum());
      EXPECT_EQ(r.fopt, std::stod(fopt));
    }
  }
}

}  // namespace
