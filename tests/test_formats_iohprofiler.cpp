// IOHprofiler data: the folder written from real runs, parsed back by the reader and checked
// against the records; the layout's names; the folder written whole or not at all; and the
// reader refusing files that break the format's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fringe/objectives.hpp>
#include <fringe/problem.hpp>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "formats/iohprofiler.hpp"
#include "tests/support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace fringe::compare;
using namespace fringe::experiment;
using namespace fringe::formats;

// A file that cannot be opened gives an empty string rather than an error here, so a missing file
// shows up in the caller's check of the text.
std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the whole file, or creates it in a folder that already exists. The temporary stream is
// closed at the end of the statement, so the text can be read back at once.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Runs of every algorithm this build has on Goldstein-Price (MF_f7, id 8, n = 2) and the
// sphere (id 101, n = 3 and 2), instances 0 (the plain function) to 2 (moved, each with an
// offset of its own value).
std::vector<RunEntry> some_runs() {
  // Instance is the outer loop over functions, so the runs of one algorithm, function and
  // dimension stand in instance order 0, 1, 2. The tests below match runs by position and rely on
  // that.
  std::vector<RunEntry> runs;
  for (const std::string& algorithm : fringe::available_algorithms()) {
    for (int instance = 0; instance <= 2; ++instance) {
      // The seeds are 7, 1007 and 2007, fixed by the instance alone, so nothing here varies the
      // settings from one call to the next.
      const auto seed = static_cast<std::uint64_t>(instance * 1000 + 7);
      // The budget also stands in the text ", 1:613|" that the refusal test replaces in an .info
      // file: change both together.
      const fringe::AlgorithmSettings settings{.budget = 613, .np = 12, .seed = seed};
      for (const auto& [name, id, dim] : std::vector<std::tuple<std::string, int, int>>{
               {"MF_f7", 8, 2}, {"sphere", 101, 3}, {"sphere", 101, 2}}) {
        const fringe::Problem problem(name, dim, instance);
        // The box's function holds this evaluator by reference, so the run has to end within this
        // iteration, before the evaluator goes.
        fringe::ProblemEvaluator evaluate(problem);
        const fringe::BoxProblem box =
            fringe::box_problem([&](std::span<const double> x) { return evaluate(x); }, dim,
                                problem.lower(), problem.upper(), problem.minimum());
        fringe::AlgorithmRecord record = fringe::run_algorithm(algorithm, box, settings);
        auto group = std::make_shared<fringe::compare::RunGroup>();
        group->algorithm = algorithm;
        group->function = name;
        group->function_id = id;
        group->dim = dim;
        group->instance = instance;
        group->known_minimum = problem.minimum();
        group->offset = problem.offset();
        group->description = record.description;
        group->pagmo_version = record.pagmo_version;
        group->parameters = record.parameters;
        // Only the trace is moved out of the record; the description, version and parameters were
        // copied into the group before.
        runs.push_back(
            {std::move(group), record.evaluations, record.best_value, std::move(record.trace)});
      }
    }
  }
  return runs;
}

TEST(IohProfiler, FolderReadsBackAsTheRecords) {
  const std::vector<RunEntry> runs = some_runs();
  fringe::test::TempDir temp;
  const fs::path dir = temp.path() / "data";
  // The "data" folder does not exist yet: write_folder makes it.
  write_folder(dir.string(), iohprofiler_files(runs));

  // The layout: a folder per algorithm, an .info per function, a .dat per dimension.
  EXPECT_TRUE(fs::exists(dir / "ydse" / "IOHprofiler_f8_MF_f7.info"));
  EXPECT_TRUE(fs::exists(dir / "ydse" / "data_f8_MF_f7" / "IOHprofiler_f8_DIM2.dat"));
  EXPECT_TRUE(fs::exists(dir / "random" / "IOHprofiler_f101_sphere.info"));
  EXPECT_TRUE(fs::exists(dir / "random" / "data_f101_sphere" / "IOHprofiler_f101_DIM3.dat"));
  // The header that goes with an .info index (IOHanalyzer refuses "evaluations" "raw_y"
  // there).
  const std::string dat = read_text(dir / "ydse" / "data_f8_MF_f7" / "IOHprofiler_f8_DIM2.dat");
  // With position 0, rfind can match only at the very start, so this asks whether the text begins
  // with the header.
  EXPECT_EQ(dat.rfind("\"function evaluation\" \"best-so-far f(x)\"\n", 0), 0u);
  const std::string info = read_text(dir / "ydse" / "IOHprofiler_f8_MF_f7.info");
  // The compared prefix stops at the opening quote of algInfo, since the description after it
  // differs by algorithm.
  EXPECT_EQ(info.rfind("suite = \"fringe\", funcId = 8, funcName = \"MF_f7\", DIM = 2, "
                       "maximization = \"F\", algId = \"ydse\", algInfo = \"",
                       0),
            0u)
      << info;

  const std::vector<IohBlock> blocks = read_iohprofiler(dir.string());
  const std::size_t algorithms = fringe::available_algorithms().size();
  // A block is one dimension of one function, not one .info file: the sphere's n = 3 and n = 2
  // share an .info but give two blocks, which with MF_f7 makes three per algorithm.
  ASSERT_EQ(blocks.size(), algorithms * 3);
  std::size_t runs_seen = 0;
  std::set<double> offsets;
  for (const RunEntry& run : runs) offsets.insert(run.offset());
  // Were every offset zero, a writer that forgot to subtract it would still pass the checks below.
  ASSERT_GE(offsets.size(), 3u) << "moved instances with offsets of their own";
  for (const IohBlock& block : blocks) {
    SCOPED_TRACE(block.info_path + " DIM " + std::to_string(block.dim));
    EXPECT_EQ(block.attributes.at("maximization"), "F");
    EXPECT_EQ(block.layout, "two-column");
    EXPECT_EQ(block.attributes.at("funcName"), block.function_id == 8 ? "MF_f7" : "sphere");
    // Commas separate the key and value pairs of the .info line, so a description holding one
    // could be split by a reader.
    EXPECT_EQ(block.attributes.at("algInfo").find(','), std::string::npos);
    std::vector<const RunEntry*> expected;
    for (const RunEntry& run : runs) {
      if (run.algorithm() == block.algorithm && run.function_id() == block.function_id &&
          run.dim() == block.dim) {
        expected.push_back(&run);
      }
    }
    // The runs are compared by index next, so a differing count has to end the test here.
    ASSERT_EQ(block.runs.size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) {
      const RunEntry& record = *expected[r];
      const IohRun& run = block.runs[r];
      // The instance's own number; the value less its offset, so that the function's minimum
      // is the same on every instance.
      const double offset = expected[r]->offset();
      EXPECT_EQ(run.instance, expected[r]->instance());
      EXPECT_EQ(run.evaluations, record.evaluations);
      // Exact equality is meant: both sides come from the same subtraction on doubles, so the text
      // in the file has to carry every bit.
      EXPECT_EQ(run.best, record.best_value - offset);
      const double plain_minimum = block.function_id == 8 ? 3.0 : 0.0;
      // Taking an offset away rounds, by an amount that grows with the offset, so the tolerance
      // does too: an offset of 100 allows about 1e-10.
      EXPECT_NEAR(run.best - plain_minimum, record.best_value - expected[r]->known_minimum(),
                  1e-12 * (1 + std::abs(offset)));
      // One row per improvement, then the last evaluation (unless it improved).
      std::vector<std::pair<long long, double>> rows;
      for (const auto& step : record.trace) rows.emplace_back(step.evaluation, step.best - offset);
      // If the last improvement came at evaluation 580 of 613, a closing row for 613 repeats the
      // best value. If evaluation 613 itself improved, its row is already there and must not
      // appear twice.
      if (rows.back().first != record.evaluations)
        rows.emplace_back(record.evaluations, record.best_value - offset);
      EXPECT_EQ(run.rows, rows);
      ++runs_seen;
    }
  }
  // The loop visits only runs that have a block. This total catches a run whose function or
  // dimension got none.
  EXPECT_EQ(runs_seen, runs.size());
}

TEST(IohProfiler, FolderIsWrittenWholeOrNotAtAll) {
  const std::vector<RunEntry> runs = some_runs();
  const std::vector<DataFile> files = iohprofiler_files(runs);
  fringe::test::TempDir temp;
  // An existing empty folder is filled; a folder with something in it is refused as it is.
  fs::create_directory(temp.path() / "empty");
  // The trailing slash checks that a path written that way names the same folder.
  write_folder((temp.path() / "empty").string() + "/", files);
  EXPECT_FALSE(read_iohprofiler((temp.path() / "empty").string()).empty());
  fs::create_directory(temp.path() / "full");
  write_text(temp.path() / "full" / "notes.txt", "mine\n");
  EXPECT_THROW(write_folder((temp.path() / "full").string(), files), std::runtime_error);
  // One entry, the notes file, is left: the refused write added nothing beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path() / "full"), fs::directory_iterator()),
            1);
  // A file that cannot be made (a path through a regular file) leaves nothing behind.
  std::vector<DataFile> broken = files;
  broken.push_back({"de/notes.txt/inside", "x"});
  broken.push_back({"de/notes.txt", "x"});
  // The rotation brings "de/notes.txt" to the front and leaves "de/notes.txt/inside" last. Taken
  // in list order, the regular file is made first, and the failure comes only after all the real
  // files.
  std::rotate(broken.begin(), broken.end() - 1, broken.end());
  EXPECT_THROW(write_folder((temp.path() / "partial").string(), broken), std::runtime_error);
  std::vector<std::string> left;
  // The parent folder is listed, not "partial" alone, so that a temporary folder left beside it
  // would be seen too.
  for (const auto& entry : fs::directory_iterator(temp.path()))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"empty", "full"}));
}

TEST(IohProfiler, ReaderRefusesWhatIohAnalyzerRefuses) {
  const std::vector<RunEntry> runs = some_runs();
  const std::vector<DataFile> files = iohprofiler_files(runs);
  const std::string info_path = "ydse/IOHprofiler_f8_MF_f7.info";
  const std::string dat_path = "ydse/data_f8_MF_f7/IOHprofiler_f8_DIM2.dat";
  const std::string other_dat = "ydse/data_f101_sphere/IOHprofiler_f101_DIM3.dat";
  // An unknown path gives an empty string. The cases that add a new file depend on it, as their
  // text then differs from what was there.
  auto text_of = [&](const std::string& path) {
    const auto found =
        std::find_if(files.begin(), files.end(), [&](const DataFile& f) { return f.path == path; });
    return found == files.end() ? std::string() : found->text;
  };
  const std::string info = text_of(info_path);
  const std::string dat = text_of(dat_path);
  // Changes the first occurrence only, and returns the text as it was if there is none; the loop
  // over the cases checks that something did change.
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  const std::string header = "\"function evaluation\" \"best-so-far f(x)\"";
  // The last row of the second run dropped: the .dat block no longer ends at the last
  // evaluation. The first row's separator a tab.
  std::string no_last = dat;
  // Starting at size - 2 steps over the final newline, so the search finds the one before the last
  // row. "1 5\n613 3\n" becomes "1 5\n".
  no_last.erase(no_last.find_last_of('\n', no_last.size() - 2) + 1);
  std::string tabbed = dat;
  // The search starts at the end of the header line, whose own spaces must stay as they are.
  tabbed[tabbed.find(' ', tabbed.find('\n'))] = '\t';
  // Another .dat file in the classic five columns, the folder's others in two.
  std::string classic;
  {
    std::istringstream lines(text_of(other_dat));
    for (std::string line; std::getline(lines, line);) {
      if (line == header) {
        classic +=
            "\"function evaluation\" \"current f(x)\" \"best-so-far f(x)\" "
            "\"current af(x)+b\" \"best af(x)+b\"\n";
      } else {
        // The row "5 2.5" becomes "5 2.5 2.5 2.5 2.5": the line already holds the first two
        // columns, and its value is repeated for the other three.
        const std::string y = line.substr(line.find(' ') + 1);
        classic += line + " " + y + " " + y + " " + y + "\n";
      }
    }
  }
  struct Case {
    const char* name;
    std::string file, text, message;
  };
  // Each case spoils one file of a good folder and names part of the expected message. The
  // "another header later" pattern begins with a newline so that it passes over the header at the
  // start of the file and changes a later run's.
  const std::vector<Case> cases{
      {"last row missing", dat_path, no_last, "does not end at its last evaluation"},
      {"the JSON index's header", dat_path, replaced(dat, header, "\"evaluations\" \"raw_y\""),
       "does not start with \"function"},
      {"single quotes", dat_path, replaced(dat, "\"best-so-far f(x)\"", "'best-so-far f(x)'"),
       "not in double quotes"},
      {"another header later", dat_path,
       replaced(dat, "\n" + header + "\n", "\n" + header + " \"x0\"\n"), "differs from the first"},
      {"a tab", dat_path, tabbed, "a tab separates"},
      {"incomplete row", dat_path, replaced(dat, "\n1 ", "\n1\n"), "incomplete row"},
      {"two layouts", other_dat, classic, "IOHanalyzer takes one format per folder"},
      {"no funcId", info_path, replaced(info, "funcId = 8, ", ""), "mandatory key funcId"},
      {"a version", info_path, replaced(info, "funcId = 8, ", "funcId = 8, version = \"0.3.5\", "),
       "a version key"},
      {"no percent line", info_path, replaced(info, "\n%\n", "\n#\n"), "not '%'"},
      {"an empty line", info_path, replaced(info, "\n%\n", "\n%\n\n"), "an empty line"},
      {"run missing from .info", info_path, replaced(info, ", 1:", "; 1:"), "not a number"},
      {"a run of no evaluations", info_path, replaced(info, ", 1:613|", ", 1:0|"),
       "no evaluations"},
      {"a JSON index", "ydse/IOHprofiler_f8_MF_f7.json", "{}", "JSON index"},
      {"a text file", "notes.txt", "mine", "another data format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Guards against a replacement that found nothing, which would leave a good folder and test no
    // refusal.
    ASSERT_NE(c.text, text_of(c.file));
    fringe::test::TempDir temp;
    const fs::path dir = temp.path() / "data";
    // The folder is written afresh for each case, so just one file in it is at fault.
    write_folder(dir.string(), files);
    write_text(dir / c.file, c.text);
    try {
      read_iohprofiler(dir.string());
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      // Matching the message shows that the reader refused for the intended reason and not for
      // some other.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // The classic layout alone is read, its third column as the best-so-far value.
  std::vector<RunEntry> sphere_3;
  // One algorithm, function and dimension give a single .dat file, so no two-column file stands
  // beside the classic one; the mixture is refused above.
  for (const RunEntry& run : runs) {
    if (run.algorithm() == "ydse" && run.function() == "sphere" && run.dim() == 3)
      sphere_3.push_back(run);
  }
  std::vector<DataFile> alone = iohprofiler_files(sphere_3);
  for (DataFile& f : alone) {
    if (f.path == other_dat) f.text = classic;
  }
  fringe::test::TempDir temp;
  write_folder((temp.path() / "data").string(), alone);
  const std::vector<IohBlock> blocks = read_iohprofiler((temp.path() / "data").string());
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].layout, "classic");
  ASSERT_EQ(blocks[0].runs.size(), sphere_3.size());
  // Index 1 is instance 1, a moved one, so the offset matters here.
  EXPECT_EQ(blocks[0].runs[1].best, sphere_3[1].best_value - sphere_3[1].offset());
}

}  // namespace
