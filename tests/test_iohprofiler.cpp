// IOHprofiler data: the folder written from real runs, parsed back by the reader and checked
// against the records; the layout's names; the folder written whole or not at all; and the
// reader refusing files that break the format's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fringe/objectives.hpp>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compare/iohprofiler.hpp"
#include "tests/support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace fringe::compare;

// A file that can't be opened gives an empty string rather than an error, so a missing file shows
// up as a failed comparison in the caller.
std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces whatever the file held. The temporary stream is destroyed at the end of the statement,
// so the text is flushed and closed before a reader opens the file.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Runs of every algorithm this build has on Goldstein-Price (id 7, dimension 2) and a sphere
// (id 101, dimensions 2 and 3), two instances each.
std::vector<RunEntry> some_runs() {
  std::vector<RunEntry> runs;
  for (const std::string& algorithm : fringe::available_algorithms()) {
    for (int instance = 1; instance <= 2; ++instance) {
      const auto seed = static_cast<std::uint64_t>(instance * 1000 + 7);
      // 613 is 51 * 12 + 1, so the budget is not a multiple of np. The seed depends on the
      // instance alone (1007 and 2007), so every algorithm gets the same two.
      const fringe::AlgorithmSettings settings{.budget = 613, .np = 12, .seed = seed};
      const fringe::BoxProblem gp = fringe::box_problem(
          [](std::span<const double> x) { return fringe::MF_f7(x.data()); }, 2, -2, 2, 3.0);
      runs.push_back({algorithm, "MF_f7", 7, 2, instance, 3.0,
                      fringe::run_algorithm(algorithm, gp, settings)});
      // Dimension 3 comes before 2, and both sit inside the instance loop, so runs that share a
      // block are never next to each other in the list. The writer has to group them by itself.
      for (int dim : {3, 2}) {
        const fringe::BoxProblem sphere = fringe::box_problem(
            [](std::span<const double> x) {
              // The minimum is 0, reached where every coordinate is 0.5, which agrees with the 0.0
              // given to the problem and to the run entry.
              double sum = 0;
              for (double v : x) sum += (v - 0.5) * (v - 0.5);
              return sum;
            },
            dim, -5, 5, 0.0);
        runs.push_back({algorithm, "sphere shifted", 101, dim, instance, 0.0,
                        fringe::run_algorithm(algorithm, sphere, settings)});
      }
    }
  }
  return runs;
}

TEST(IohProfiler, FolderReadsBackAsTheRecords) {
  const std::vector<RunEntry> runs = some_runs();
  fringe::test::TempDir temp;
  const fs::path dir = temp.path() / "data";
  write_folder(dir.string(), iohprofiler_files(runs));

  // The layout: a folder per algorithm, an .info per function, a .dat per dimension.
  EXPECT_TRUE(fs::exists(dir / "ydse" / "IOHprofiler_f7_MF_f7.info"));
  EXPECT_TRUE(fs::exists(dir / "ydse" / "data_f7_MF_f7" / "IOHprofiler_f7_DIM2.dat"));
  EXPECT_TRUE(fs::exists(dir / "random" / "IOHprofiler_f101_sphere_shifted.info"));
  EXPECT_TRUE(
      fs::exists(dir / "random" / "data_f101_sphere_shifted" / "IOHprofiler_f101_DIM3.dat"));
  const std::string dat = read_text(dir / "ydse" / "data_f7_MF_f7" / "IOHprofiler_f7_DIM2.dat");
  // rfind with position 0 can match only at the very start, so this is a "starts with" test.
  EXPECT_EQ(dat.rfind("\"evaluations\" \"raw_y\"\n", 0), 0u);
  const std::string info = read_text(dir / "ydse" / "IOHprofiler_f7_MF_f7.info");
  // The expected prefix stops right after algInfo's opening quote, which leaves the text of
  // algInfo free.
  EXPECT_EQ(info.rfind("suite = \"fringe\", funcId = 7, funcName = \"MF_f7\", DIM = 2, "
                       "maximization = \"F\", algId = \"ydse\", algInfo = \"",
                       0),
            0u)
      << info;

  const std::vector<IohBlock> blocks = read_iohprofiler(dir.string());
  const std::size_t algorithms = fringe::available_algorithms().size();
  // Three blocks per algorithm: f7 in dimension 2, and f101 in dimensions 2 and 3.
  ASSERT_EQ(blocks.size(), algorithms * 3);
  std::size_t runs_seen = 0;
  for (const IohBlock& block : blocks) {
    SCOPED_TRACE(block.info_path + " DIM " + std::to_string(block.dim));
    EXPECT_EQ(block.attributes.at("maximization"), "F");
    // The function's name keeps its space here, while the file and folder names checked above have
    // an underscore in its place.
    EXPECT_EQ(block.attributes.at("funcName"), block.function_id == 7 ? "MF_f7" : "sphere shifted");
    // Commas separate the attributes on the .info line, so the free text of algInfo is held to
    // contain none.
    EXPECT_EQ(block.attributes.at("algInfo").find(','), std::string::npos);
    // Collected in the order of the run list, instance 1 before 2. The loop below pairs by index,
    // so a block must keep its runs in the order they were given.
    std::vector<const RunEntry*> expected;
    for (const RunEntry& run : runs) {
      if (run.algorithm == block.algorithm && run.function_id == block.function_id &&
          run.dim == block.dim) {
        expected.push_back(&run);
      }
    }
    ASSERT_EQ(block.runs.size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) {
      const fringe::AlgorithmRecord& record = expected[r]->record;
      const IohRun& run = block.runs[r];
      EXPECT_EQ(run.instance, expected[r]->instance);
      EXPECT_EQ(run.evaluations, record.evaluations);
      // Compared exactly, with no tolerance: the decimal text in the files must read back to the
      // same double.
      EXPECT_EQ(run.best, record.best_value);
      // One row per improvement, then the last evaluation (unless it improved).
      std::vector<std::pair<long long, double>> rows;
      for (const auto& step : record.trace) rows.emplace_back(step.evaluation, step.best);
      // With improvements at evaluations 1 and 40 out of 613, the rows are 1, 40 and 613. If the
      // last improvement came at 613, nothing is added. The trace must hold at least one step for
      // back() to be valid.
      if (rows.back().first != record.evaluations)
        rows.emplace_back(record.evaluations, record.best_value);
      EXPECT_EQ(run.rows, rows);
      ++runs_seen;
    }
  }
  // A block whose key fits no record would pass above as empty against empty. The total would then
  // fall short here.
  EXPECT_EQ(runs_seen, runs.size());
}

TEST(IohProfiler, FolderIsWrittenWholeOrNotAtAll) {
  const std::vector<RunEntry> runs = some_runs();
  const std::vector<DataFile> files = iohprofiler_files(runs);
  fringe::test::TempDir temp;
  // An existing empty folder is filled; a folder with something in it is refused as it is.
  fs::create_directory(temp.path() / "empty");
  // The trailing slash is deliberate: the folder must be accepted in that spelling too.
  write_folder((temp.path() / "empty").string() + "/", files);
  EXPECT_FALSE(read_iohprofiler((temp.path() / "empty").string()).empty());
  fs::create_directory(temp.path() / "full");
  write_text(temp.path() / "full" / "notes.txt", "mine\n");
  EXPECT_THROW(write_folder((temp.path() / "full").string(), files), std::runtime_error);
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path() / "full"), fs::directory_iterator()),
            1);
  // A file that cannot be made (a path through a regular file) leaves nothing behind.
  std::vector<DataFile> broken = files;
  broken.push_back({"de/notes.txt/inside", "x"});
  broken.push_back({"de/notes.txt", "x"});
  // Moves the last entry to the front. The regular file de/notes.txt now leads, the real files
  // follow, and the path through it comes last, so a writer going in order fails only after the
  // rest has been made.
  std::rotate(broken.begin(), broken.end() - 1, broken.end());
  EXPECT_THROW(write_folder((temp.path() / "partial").string(), broken), std::runtime_error);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(temp.path()))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  // Listing the parent catches both a half-made "partial" and any temporary left beside it. The
  // names are sorted because directory iteration has no fixed order.
  EXPECT_EQ(left, (std::vector<std::string>{"empty", "full"}));
}

TEST(IohProfiler, ReaderRefusesFilesBreakingTheRules) {
  const std::vector<DataFile> files = iohprofiler_files(some_runs());
  const std::string info_path = "ydse/IOHprofiler_f7_MF_f7.info";
  const std::string dat_path = "ydse/data_f7_MF_f7/IOHprofiler_f7_DIM2.dat";
  // The path must name one of the files, because the iterator is dereferenced straight away.
  auto text_of = [&](const std::string& path) {
    return std::find_if(files.begin(), files.end(),
                        [&](const DataFile& f) { return f.path == path; })
        ->text;
  };
  const std::string info = text_of(info_path);
  const std::string dat = text_of(dat_path);
  // Changes the first match only, and returns the text as it was when there is none. The ASSERT_NE
  // in the loop catches that second case.
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  // The last row of the second run dropped: the .dat block no longer ends at the last
  // evaluation. The first row's separator is the only tab: mixed separators.
  std::string no_last = dat;
  // Starting at size - 2 steps over the final newline, so the search finds the one before the last
  // row. For "h\na\nb\n" it finds index 3 and erases from 4, leaving "h\na\n".
  no_last.erase(no_last.find_last_of('\n', no_last.size() - 2) + 1);
  std::string tabbed = dat;
  // The inner find gives the end of the header line, so the outer one lands on the first data
  // row's separator and not on the space between the column names.
  tabbed[tabbed.find(' ', tabbed.find('\n'))] = '\t';
  struct Case {
    const char* name;
    std::string file, text, message;
  };
  const std::vector<Case> cases{
      {"last row missing", dat_path, no_last, "does not end at its last evaluation"},
      {"single quotes", dat_path, replaced(dat, "\"raw_y\"", "'raw_y'"), "not in double quotes"},
      {"mixed separators", dat_path, tabbed, "separator changes"},
      {"incomplete row", dat_path, replaced(dat, "\n1 ", "\n1\n"), "incomplete row"},
      {"no funcId", info_path, replaced(info, "funcId = 7, ", ""), "mandatory key funcId"},
      {"no percent line", info_path, replaced(info, "\n%\n", "\n#\n"), "not '%'"},
      {"run missing from .info", info_path, replaced(info, ", 2:", "; 2:"), "not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An edit that matched nothing would leave a valid file, and the case would test nothing.
    ASSERT_NE(c.text, c.file == dat_path ? dat : info);
    fringe::test::TempDir temp;
    const fs::path dir = temp.path() / "data";
    // Each case starts from a complete, valid folder and spoils one file, so the refusal can come
    // only from that edit.
    write_folder(dir.string(), files);
    write_text(dir / c.file, c.text);
    try {
      read_iohprofiler(dir.string());
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
