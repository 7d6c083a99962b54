// The built `fringe` program's reference line (FRINGE_CLI_PATH): --reference DATA... on
// compare and report, the best of the given sets per function, n and target, drawn and
// listed but never tested, and the heading that says what differs between fringe's runs and
// each imported set. The sets are COCO folders fringe itself writes.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compare/statistics.hpp"
#include "formats/data_sets.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::test;

// fringe's runs (y.json: ydse, 2 runs on instances 1-3 of three functions at n = 2, 3), a
// competitor (rc: random on the same runs, COCO's layout) and two reference sources: ya
// (ydse again, another seed, a smaller budget, one run on instances 1-5, two functions, n = 2,
// 3, 5) and ra (random, another seed, the same problems as y.json). Written once per program.
class ReferenceProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    const std::string same =
        "campaign --objectives bbob_f1,bbob_f6,bbob_f21 --dims 2,3 --instances 1-3 --runs 2 "
        "--budget 300n --tol 1e-2 -q";
    for (const std::string& args :
         {same + " --algorithm ydse --out y.json",
          same + " --algorithm random --format coco --out rc",
          same + " --algorithm random --seed 9 --format coco --out ra",
          std::string("campaign --objectives bbob_f1,bbob_f6 --dims 2,3,5 --instances 1-5 "
                      "--runs 1 --budget 200n --tol 1e-2 --seed 5 -q --algorithm ydse "
                      "--format coco --out ya")}) {
      const Outcome o = fringe_cli(*dir_, args);
      ASSERT_EQ(o.status, 0) << args << ": " << o.err;
    }
  }
  static void TearDownTestSuite() { dir_.reset(); }
  static const TempDir& study() { return *dir_; }

 private:
  static std::unique_ptr<TempDir> dir_;
};
std::unique_ptr<TempDir> ReferenceProgram::dir_;

// The ERT of a data set's runs on (function, n) at `error`, read here from its folder.
double set_ert(const formats::DataSet& set, const std::string& function, int dim, double error) {
  std::vector<const compare::RunEntry*> own;
  for (const compare::RunEntry& r : set.runs) {
    if (r.function() == function && r.dim() == dim) own.push_back(&r);
  }
  if (own.empty()) return std::numeric_limits<double>::quiet_NaN();
  return compare::ert(compare::runtimes(own, error));
}

// The report's tables, per n, list the reference as a row of each (function, target): its ERT
// is the smaller of its two sources' ERTs there, over two functions, two n and three targets.
TEST_F(ReferenceProgram, ReferenceIsEachTargetsSmallestErtOfItsSources) {
  const TempDir& dir = study();
  const Outcome o = fringe_cli(dir, "report y.json --reference ya ra --out rep");
  ASSERT_EQ(o.status, 0) << o.err;
  const formats::DataSet ya = formats::read_data_set((dir.path() / "ya").string());
  const formats::DataSet ra = formats::read_data_set((dir.path() / "ra").string());
  std::set<std::string> sources;
  int rows = 0;
  for (const int dim : {2, 3}) {
    const std::vector<std::string> csv = csv_records(
        read_file((dir.path() / ("rep/tables/ert-n" + std::to_string(dim) + ".csv")).string()));
    for (const std::string& record : csv) {
      // The reference's name holds a comma, in quotes.
      const std::string name = "\"best of ydse, random\"";
      const std::size_t at = record.find(name);
      if (at == std::string::npos) continue;
      const std::vector<std::string> cell =
          split(record.substr(0, at) + "REFERENCE" + record.substr(at + name.size()));
      ++rows;
      const double target = std::stod(cell[2]);
      const double got = std::stod(cell[4]);
      const double a = set_ert(ya, cell[0], dim, target);
      const double b = set_ert(ra, cell[0], dim, target);
      EXPECT_EQ(got, std::min(a, b)) << cell[0] << " n = " << dim << " target " << target;
      sources.insert(a <= b ? "ydse" : "random");
      EXPECT_EQ(cell[11], "0") << "never the row's best";
      EXPECT_EQ(cell[12], "") << "no test";
      EXPECT_NE(record.find("reference: " + std::string(a <= b ? "ydse" : "random") + "'s runs"),
                std::string::npos)
          << record;
    }
  }
  EXPECT_EQ(rows, 2 * 2 * 3) << "bbob_f1 and bbob_f6 (f21 is not in ya), targets 10, 0.1, 0.01";
  EXPECT_EQ(sources.size(), 2u) << "each source is the best somewhere";
  // Every runtime ECDF draws it, and the legend names it.
  int ecdfs = 0;
  for (const auto& f : fs::directory_iterator(dir.path() / "rep/fig")) {
    if (!f.path().filename().string().starts_with("ecdf-")) continue;
    ++ecdfs;
    EXPECT_NE(read_file(f.path().string()).find("best of ydse, random"), std::string::npos)
        << f.path();
  }
  EXPECT_GT(ecdfs, 4);
  // compare lists it in the table at --tol, a row after each (function, n), and its plot draws
  // it in every ECDF panel.
  const Outcome c = fringe_cli(dir, "compare y.json --reference ya ra --plot p.svg");
  ASSERT_EQ(c.status, 0) << c.err;
  for (const char* problem :
       {"bbob_f1       2", "bbob_f1       3", "bbob_f6       2", "bbob_f6       3"}) {
    EXPECT_NE(c.out.find(std::string(problem) + "    best of ydse, random"), std::string::npos)
        << c.out;
  }
  EXPECT_NE(read_file(dir / "p.svg").find("best of ydse, random"), std::string::npos);
  // A result file is a source as a COCO folder is (and may be compared too): the best of
  // ydse's runs alone has their ERT.
  const auto erts = [](const std::string& text, const std::string& algorithm, std::size_t at) {
    std::map<std::string, std::string> got;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("bbob_f") || line.find("  " + algorithm + "  ") == std::string::npos)
        continue;
      std::istringstream words(line);
      std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
      got.emplace(w[0] + " " + w[1], w.at(at));  // the ERT table's, before the others
    }
    return got;
  };
  const Outcome own = fringe_cli(dir, "compare y.json");
  const Outcome as_reference = fringe_cli(dir, "compare y.json --reference y.json");
  ASSERT_EQ(as_reference.status, 0) << as_reference.err;
  EXPECT_NE(
      as_reference.out.find("y.json (result file, reference) against fringe's runs: the same"),
      std::string::npos)
      << as_reference.out;
  const auto want = erts(own.out, "ydse", 5);
  EXPECT_EQ(want.size(), 6u);
  EXPECT_NE(want.at("bbob_f1 2"), "inf");
  EXPECT_EQ(erts(as_reference.out, "best of ydse", 7), want);
}

// The reference is in no test: beside a competitor on the same problems, the tests and their
// Holm family are those without it, and so are the report's verdicts.
TEST_F(ReferenceProgram, ReferenceNeverEntersTheRankTests) {
  const TempDir& dir = study();
  const Outcome without = fringe_cli(dir, "compare y.json rc");
  const Outcome with = fringe_cli(dir, "compare y.json rc --reference ra");
  ASSERT_EQ(without.status, 0) << without.err;
  ASSERT_EQ(with.status, 0) << with.err;
  const auto tests = [](const std::string& text) {
    const std::size_t from = text.find("Rank-sum tests");
    return text.substr(from, text.find("\nERT at error", from) - from);
  };
  ASSERT_NE(without.out.find("Rank-sum tests"), std::string::npos) << without.out;
  EXPECT_EQ(tests(with.out), tests(without.out));
  EXPECT_EQ(tests(with.out).find("best of"), std::string::npos);
  EXPECT_NE(with.out.find("best of random"), std::string::npos) << with.out;
  ASSERT_EQ(fringe_cli(dir, "report y.json rc --out r1").status, 0);
  ASSERT_EQ(fringe_cli(dir, "report y.json rc --reference ra --out r2").status, 0);
  for (const int dim : {2, 3}) {
    const std::string table = "/tables/ert-n" + std::to_string(dim) + ".csv";
    std::vector<std::string> kept;
    for (const std::string& r : csv_records(read_file((dir.path() / ("r2" + table)).string())))
      if (r.find("best of") == std::string::npos) kept.push_back(r);
    EXPECT_EQ(kept, csv_records(read_file((dir.path() / ("r1" + table)).string())));
  }
}

// The heading says, per imported set, what differs from fringe's runs, and the tables keep
// only the (function, n) every source holds, naming the others.
TEST_F(ReferenceProgram, HeadingStatesWhatDiffersAndTablesKeepWhatIsShared) {
  const TempDir& dir = study();
  const Outcome o = fringe_cli(dir, "compare y.json rc --reference ya ra");
  ASSERT_EQ(o.status, 0) << o.err;
  for (const char* line :
       {"\nrc (COCO data) against fringe's runs: the same functions, n, instances, runs and "
        "budget\n",
        "\nra (COCO data, reference) against fringe's runs: the same functions",
        "\nya (COCO data, reference) against fringe's runs: budget at n = 2: up to 400 "
        "evaluations a run against 600, n = 3: up to 600 evaluations a run against 900 (a "
        "smaller budget's ERTs are not extrapolated); instances 1-5 against 1-3; 1 runs an "
        "instance against 2; functions not here: bbob_f21; n only here: 5\n",
        "\nleft out of the joint tables, not held by every source: bbob_f1 n = 5; bbob_f21 n = "
        "2-3; bbob_f6 n = 5\n"}) {
    EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n---\n" << o.out;
  }
  const std::string table = o.out.substr(o.out.find("\nfunction "));
  EXPECT_EQ(table.find("\nbbob_f21 "), std::string::npos) << table;
  EXPECT_EQ(table.find("\nbbob_f1       5 "), std::string::npos) << table;
  EXPECT_NE(table.find("\nbbob_f6       3    random"), std::string::npos) << table;
  // The report's overview says the same.
  ASSERT_EQ(fringe_cli(dir, "report y.json rc --reference ya ra --out rh").status, 0);
  const std::string index = read_file((dir.path() / "rh/index.html").string());
  EXPECT_NE(index.find("left out of the joint tables"), std::string::npos);
  EXPECT_NE(index.find("ya (COCO data, reference) against fringe&#39;s runs: budget"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "rh/fig/ecdf-bbob_f21-n2.svg"));
}

// A reference that is not data, one algorithm in two reference sets, or a reference that
// shares no problem with fringe's runs is refused in one line, exit 2, nothing written.
TEST_F(ReferenceProgram, AReferenceThatIsNotDataIsRefusedInOneLine) {
  const TempDir& dir = study();
  fs::create_directories(dir.path() / "empty");
  write_file(dir / "notes.txt", "not data\n");
  ASSERT_EQ(fringe_cli(dir,
                       "campaign --objectives bbob_f2 --dims 2 --instances 1 --runs 1 "
                       "--budget 50n -q --algorithm random --format coco --out f2")
                .status,
            0);
  struct Case {
    std::string args, says;
  };
  for (const Case& c : std::vector<Case>{
           {"compare y.json --reference notes.txt", "compare --reference notes.txt: "},
           {"report y.json --reference ra notes.txt --out bad", "report --reference notes.txt: "},
           {"compare y.json --reference ra/random/data_f1/bbobexp_f1_DIM2.dat",
            "compare --reference ra/random/data_f1/bbobexp_f1_DIM2.dat: "},
           {"compare y.json --reference empty", "compare --reference empty: "},
           {"report y.json --reference ra ra --out bad",
            "report --reference: algorithm random is in ra and in ra"},
           {"report y.json --reference f2 --out bad",
            "report: fringe's runs, f2 (COCO data, reference) share no function at any n; "
            "nothing to compare"},
       }) {
    const Outcome o = fringe_cli(dir, c.args);
    EXPECT_EQ(o.status, 2) << c.args;
    EXPECT_EQ(o.out, "") << c.args;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.args << ": " << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << c.args << ": " << o.err;
    EXPECT_FALSE(fs::exists(dir.path() / "bad")) << c.args;
  }
}

}  // namespace
