// Data sets fringe did not write, read as the field's data hold them: COCO's old and new
// .info layouts, IOHprofiler's .info and JSON indexes, folders, index files and archives;
// what cannot be used is named and left out, never guessed at.
#include "formats/data_sets.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::formats;
using fringe::test::TempDir;
using fringe::test::write_file;

namespace fs = std::filesystem;

// Finds a run by its whole key. The pointer aims into d.runs, so it is good only while d lives and
// its runs stay unchanged. If two entries shared a key, the first would win. No match gives
// nullptr, which the tests also use to check that a run was left out.
const compare::RunEntry* find_run(const DataSet& d, const std::string& algorithm,
                                  const std::string& function, int dim, int instance) {
  for (const compare::RunEntry& e : d.runs) {
    if (e.algorithm() == algorithm && e.function() == function && e.dim() == dim &&
        e.instance() == instance)
      return &e;
  }
  return nullptr;
}

// Searches for words as a substring of each line in left_out, so a test can quote just the telling
// part of a message. The match is case-sensitive and must lie within one line.
bool mentions(const DataSet& d, const std::string& words) {
  for (const std::string& line : d.left_out) {
    if (line.find(words) != std::string::npos) return true;
  }
  return false;
}

// COCO's 2009 layout: no data_format, Windows paths, three-digit exponents, an index
// without a final line break, five instances twice over (the 2009 sets' 1-5 x 3 in short).
void write_2009_set(const std::string& root) {
  // Creates root too, since the tests pass roots that do not exist yet.
  fs::create_directories(root + "/data_f2");
  // Each item after the data path is instance:evaluations|final value, so 2:20|5.0e-009 is
  // instance 2, ended at evaluation 20. The doubled backslash puts a single one in the file, as a
  // path separator the reader must accept on other systems.
  write_file(root + "/bbobexp_f2.info",
             "funcId = 2, DIM = 3, Precision = 1.000e-08, algId = 'OLD-ES'\n"
             "% a 2009 comment\n"
             "data_f2\\bbobexp_f2_DIM3.dat, 1:30|1.0e+001, 2:20|5.0e-009");
  // Each % header opens a run, and the blocks stand in the order of the index: the first ends at
  // 30 for instance 1, the second at 20 for instance 2. Column 3 is the distance to Fopt and
  // column 4 the measured value, so 50 pairs with 60 when Fopt is 10.
  write_file(root + "/data_f2/bbobexp_f2_DIM3.dat",
             "% function evaluation | noise-free fitness - Fopt (1.000000000000e+001) | best\n"
             "1 +5.000000000e+001 +5.000000000e+001 +6.0e+001 +6.0e+001\n"
             "7 +2.000000000e+001 +2.000000000e+001 +3.0e+001 +3.0e+001\n"
             "30 +1.000000000e+001 +1.000000000e+001 +2.0e+001 +2.0e+001\n"
             "% function evaluation | noise-free fitness - Fopt (1.000000000000e+001) | best\n"
             "1 +4.000000000e+000 +4.000000000e+000 +1.4e+001 +1.4e+001\n"
             "20 +5.000000000e-009 +5.000000000e-009 +1.0e+001 +1.0e+001\n");
}

// COCO's current layout with its .tdat, two entries for two dimensions, a .tdat that
// carries the run past its last .dat line, and one entry of another suite.
void write_new_set(const std::string& root) {
  fs::create_directories(root + "/data_f7");
  const std::string header =
      "% f evaluations | g evaluations | best noise-free fitness - Fopt (9.2e+01) | measured "
      "fitness | best measured fitness or single-digit g-values | x1 | x2...\n";
  // An entry takes three lines: the settings, a % comment and the data file with its runs. The
  // bare 2 closing the second entry has no evaluations or value, unlike 1:50|1.0e+00.
  write_file(root + "/bbobexp_f7.info",
             "suite = 'bbob', funcId = 7, DIM = 2, Precision = 1.000e-08, algId = 'NEW', "
             "coco_version = '2.6', logger = 'bbob', data_format = 'bbob-new2'\n"
             "% \n"
             "data_f7/bbobexp_f7_DIM2.dat, 3:100|2.0e+00\n"
             "suite = 'bbob', funcId = 7, DIM = 5, Precision = 1.000e-08, algId = 'NEW', "
             "coco_version = '2.6', logger = 'bbob', data_format = 'bbob-new2'\n"
             "% \n"
             "data_f7/bbobexp_f7_DIM5.dat, 1:50|1.0e+00, 2\n");
  // Stops at evaluation 40 with 3.0, while the index says 100 and 2.0. Only the .tdat below can
  // make up the difference.
  write_file(root + "/data_f7/bbobexp_f7_DIM2.dat",
             header + "1 0 +9.000000000e+00 +1.01e+02 +1.01e+02\n"
                      "40 0 +3.000000000e+00 +9.5e+01 +9.5e+01\n");
  // Evaluation 90 improves to 2.0 and evaluation 100 merely repeats it. This keeps the run's
  // length (100) apart from its last improvement (90).
  write_file(root + "/data_f7/bbobexp_f7_DIM2.tdat",
             header + "1 0 +9.000000000e+00 +1.01e+02 +1.01e+02\n"
                      "90 0 +2.000000000e+00 +9.4e+01 +9.4e+01\n"
                      "100 0 +2.000000000e+00 +9.4e+01 +9.4e+01\n");
  // The closing header has no rows under it. It is the block of unfinished instance 2, so the file
  // still holds as many blocks as the index lists runs.
  write_file(root + "/data_f7/bbobexp_f7_DIM5.dat",
             header + "1 0 +3.000000000e+00 +9.5e+01 +9.5e+01\n"
                      "50 0 +1.000000000e+00 +9.3e+01 +9.3e+01\n" +
                 header);
  write_file(root + "/bbobexp_f101.info",
             "suite = 'bbob-noisy', funcId = 101, DIM = 2, Precision = 1.000e-08, "
             "algId = 'NEW'\n% \ndata_f101/bbobexp_f101_DIM2.dat, 1:10|1.0e+00\n");
  fs::create_directories(root + "/data_f101");
  write_file(root + "/data_f101/bbobexp_f101_DIM2.dat", header + "10 0 1 1 1\n");
}

// IOHexperimenter's classic index with its five columns, and its JSON index with raw_y.
void write_ioh_set(const std::string& root) {
  fs::create_directories(root + "/data_f3_Rastrigin");
  // The comma inside the quoted algInfo must not split the field; a reader cutting at every comma
  // would go wrong here. The upper-case BBOB must still lead to the name bbob_f3.
  write_file(root + "/IOHprofiler_f3_Rastrigin.info",
             "suite = \"BBOB\", funcId = 3, funcName = \"Rastrigin\", DIM = 4, "
             "maximization = \"F\", algId = \"IOH-ALG\", algInfo = \"a, b\"\n%\n"
             "data_f3_Rastrigin/IOHprofiler_f3_DIM4.dat, 1:12|0.5, 2:8|0.25\n");
  const std::string five =
      "\"function evaluation\" \"current f(x)\" \"best-so-far f(x)\" \"current af(x)+b\" "
      "\"best af(x)+b\"\n";
  write_file(root + "/data_f3_Rastrigin/IOHprofiler_f3_DIM4.dat",
             five + "1 3 3 3 3\n5 1 1 1 1\n12 0.5 0.5 0.5 0.5\n" + five + "1 2 2 2 2\n8 0.25 0.25 0.25 0.25\n");
  fs::create_directories(root + "/data_f1_Sphere");
  // Here the index gives the instance and evaluation count as JSON fields, and the attributes list
  // names the columns of the data file.
  write_file(root + "/IOHprofiler_f1_Sphere.json",
             R"({"version": "0.3.5", "suite": "BBOB", "function_id": 1, "function_name": "Sphere",
                 "maximization": false, "algorithm": {"name": "JSON-ALG", "info": ""},
                 "attributes": ["evaluations", "raw_y"],
                 "scenarios": [{"dimension": 2, "path": "data_f1_Sphere/IOHprofiler_f1_DIM2.dat",
                   "runs": [{"instance": 4, "evals": 6, "best": {"evals": 6, "y": 0.5}}]}]})");
  // The values go 4, 9, 0.5, so the middle row is worse than the first. The best so far is 4, 4,
  // 0.5, which leaves two trace points, at evaluations 1 and 6.
  write_file(root + "/data_f1_Sphere/IOHprofiler_f1_DIM2.dat",
             "\"evaluations\" \"raw_y\"\n1 4\n3 9\n6 0.5\n");
  // This entry has a matching data file, so its run is not dropped for want of data. It must not
  // count among the runs, since maximization is "T".
  write_file(root + "/IOHprofiler_f5_Max.info",
             "suite = \"PBO\", funcId = 5, funcName = \"Max\", DIM = 4, maximization = \"T\", "
             "algId = \"IOH-ALG\"\n%\ndata_f5/IOHprofiler_f5_DIM4.dat, 1:3|9\n");
  fs::create_directories(root + "/data_f5");
  write_file(root + "/data_f5/IOHprofiler_f5_DIM4.dat", five + "3 9 9 9 9\n");
}

TEST(DataSets, CocoLayoutsOfEveryYearReadAsTheirRuns) {
  const TempDir dir;
  write_2009_set(dir.path().string() + "/old");
  // The extra folder level checks that indexes are found below the top folder, and that both
  // layouts merge into one data set.
  write_new_set(dir.path().string() + "/new/deeper");
  const DataSet d = read_data_set(dir.path().string());
  EXPECT_EQ(d.format, "COCO");
  EXPECT_EQ(d.algorithms, (std::vector<std::string>{"NEW", "OLD-ES"}));
  // The four are f2 in dimension 3 with instances 1 and 2, f7 in dimension 2 with instance 3, and
  // f7 in dimension 5 with instance 1. ASSERT stops here on a mismatch and prints left_out, which
  // tells why a run is absent.
  ASSERT_EQ(d.runs.size(), 4u) << ::testing::PrintToString(d.left_out);

  const compare::RunEntry* old = find_run(d, "OLD-ES", "bbob_f2", 3, 2);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->known_minimum(), 0.0);  // values are f - f*, column 3
  EXPECT_EQ(old->evaluations, 20);
  EXPECT_EQ(old->best_value, 5e-9);
  ASSERT_EQ(old->trace.size(), 2u);
  EXPECT_EQ(old->trace[0].evaluation, 1);

  // The .tdat's last line ends the run (as cocopp takes it), its better value included.
  const compare::RunEntry* longer = find_run(d, "NEW", "bbob_f7", 2, 3);
  ASSERT_NE(longer, nullptr);
  EXPECT_EQ(longer->evaluations, 100);
  EXPECT_EQ(longer->best_value, 2.0);
  // Evaluation 100 brought no better value, so it sets the length of the run but adds no trace
  // point.
  EXPECT_EQ(longer->trace.back().evaluation, 90);

  // Left out, each named: an unfinished run (a bare instance, as a crashed run leaves it)
  // and a suite fringe does not have.
  EXPECT_NE(find_run(d, "NEW", "bbob_f7", 5, 1), nullptr);
  EXPECT_EQ(find_run(d, "NEW", "bbob_f7", 5, 2), nullptr);
  EXPECT_TRUE(mentions(d, "NEW on bbob_f7 n = 5 instance 2: the run was not finished"));
  EXPECT_TRUE(mentions(d, "suite 'bbob-noisy'"));
}

TEST(DataSets, IohprofilerIndexesOfBothKindsRead) {
  const TempDir dir;
  write_ioh_set(dir.path());
  const DataSet d = read_data_set(dir.path().string());
  EXPECT_EQ(d.format, "IOHprofiler");
  // Two instances of f3 and one of f1; the f5 entry is left out.
  ASSERT_EQ(d.runs.size(), 3u) << ::testing::PrintToString(d.left_out);
  const compare::RunEntry* r = find_run(d, "IOH-ALG", "bbob_f3", 4, 2);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->evaluations, 8);
  EXPECT_EQ(r->best_value, 0.25);
  // raw_y is each evaluation's value: the best so far is taken here.
  const compare::RunEntry* j = find_run(d, "JSON-ALG", "bbob_f1", 2, 4);
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->evaluations, 6);
  ASSERT_EQ(j->trace.size(), 2u);
  EXPECT_EQ(j->trace[1].best, 0.5);
  EXPECT_TRUE(mentions(d, "maximisation"));
}

TEST(DataSets, ArchivesReadAsTheirFolders) {
  const TempDir dir;
  write_2009_set(dir.path().string() + "/set/OLD");
  write_new_set(dir.path().string() + "/set/NEW");
  const std::string folder = dir.path().string() + "/set";
  const DataSet plain = read_data_set(folder);
  // The first command packs the contents of set at the top of the archive, the others keep the set
  // folder as a prefix. Both shapes must read alike. The archives are written beside set, not in
  // it, so no later one packs an earlier one.
  struct Case {
    std::string name, command;
  } cases[] = {
      {"set.tgz", "tar czf set.tgz -C set ."},
      {"set.tar.gz", "tar czf set.tar.gz set"},
      {"set.tar", "tar cf set.tar set"},
      {"set.zip", "python3 -m zipfile -c set.zip set"},
  };
  for (const Case& c : cases) {
    // Needs a shell with tar, gzip and python3. If a command fails, that case is marked as failed
    // and the loop goes on to the next.
    if (std::system(("cd '" + dir.path().string() + "' && " + c.command + " >/dev/null 2>&1").c_str()) !=
        0) {
      ADD_FAILURE() << "could not make " << c.name;
      continue;
    }
    const DataSet packed = read_data_set(dir.path().string() + "/" + c.name);
    // Must be an ASSERT: the loop below indexes packed.runs with the positions of plain.runs and
    // would run past the end if packed were shorter. Comparing by position also demands the same
    // order of runs from an archive as from its folder.
    ASSERT_EQ(packed.runs.size(), plain.runs.size()) << c.name;
    for (std::size_t i = 0; i < plain.runs.size(); ++i) {
      const compare::RunEntry& a = plain.runs[i];
      const compare::RunEntry& b = packed.runs[i];
      EXPECT_EQ(a.algorithm(), b.algorithm()) << c.name;
      EXPECT_EQ(a.function(), b.function()) << c.name;
      EXPECT_EQ(a.instance(), b.instance()) << c.name;
      EXPECT_EQ(a.evaluations, b.evaluations) << c.name;
      EXPECT_EQ(a.trace.size(), b.trace.size()) << c.name;
    }
  }
}

TEST(DataSets, WhatIsNotDataIsRefusedInOneLine) {
  const TempDir dir;
  fs::create_directories(dir.path().string() + "/empty");
  write_file(dir.path().string() + "/empty/notes.txt", "nothing here\n");
  write_file(dir.path().string() + "/broken.tgz", "not gzip at all");
  fs::create_directories(dir.path().string() + "/cut/data_f1");
  // The index lists instances 1 and 2, but the data file written next has a single header block.
  // The counts, 2 against 1, are what the expected message quotes.
  write_file(dir.path().string() + "/cut/bbobexp_f1.info",
             "funcId = 1, DIM = 2, algId = 'CUT'\n% \ndata_f1/bbobexp_f1_DIM2.dat, 1:5|1e0, 2:5|1e0\n");
  write_file(dir.path().string() + "/cut/data_f1/bbobexp_f1_DIM2.dat", "% header\n1 0 2 2 2\n5 0 1 1 1\n");
  const struct {
    std::string path, words;
  } cases[] = {
      {dir.path().string() + "/empty", "holds no .info or IOHprofiler_*.json index"},
      {dir.path().string() + "/broken.tgz", "cut short or corrupt"},
      {dir.path().string() + "/cut", "2 runs in the index, 1 in its data files"},
      {dir.path().string() + "/missing", "cannot be read"},
  };
  for (const auto& c : cases) {
    try {
      read_data_set(c.path);
      // Reached only when read_data_set returns without throwing, which is itself the failure.
      ADD_FAILURE() << c.path << " was read";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.words), std::string::npos) << c.path << ": " << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
  // A folder passes even though read_data_set refuses this one: the check does not ask whether an
  // index is inside. The next two paths are not created by the test, so the file name decides, and
  // .json alone is not enough.
  EXPECT_TRUE(is_data_set_path(dir.path().string() + "/empty"));
  EXPECT_TRUE(is_data_set_path("x/IOHprofiler_f1_Sphere.json"));
  EXPECT_FALSE(is_data_set_path("study.json"));
}

}  // namespace
