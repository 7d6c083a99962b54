// The report's folder over runs of several algorithms, functions, dimensions and instances:
// every figure well-formed and drawing every algorithm in one colour throughout, every link
// and image there, the tables' best and marks as their numbers say, the origin page naming
// the algorithm that only works at the origin and telling the shift's effect from the
// rotation's, the sensitivity page of a sweep, and the folder written whole or not at all.
#include <sys/resource.h>
#include <sys/stat.h>

#include <array>
#include <csignal>
#include <map>
#include <regex>

#include "compare/table.hpp"
#include "experiment/targets.hpp"
#include "formats/curve_points.hpp"
#include "report/folder.hpp"
#include "report/report.hpp"
#include "report_support.hpp"
#include "support.hpp"

namespace fringe::test {
namespace {

// A run whose error falls by `rate` decades per n evaluations from 10^2, to the floor
// `floor` (an error), over `budget` evaluations; improvements every n evaluations.
compare::RunEntry synthetic_run(const std::string& algorithm, const std::string& function, int id,
                                int dim, int instance, double rate, double floor, long long budget,
                                double jitter) {
  auto group = std::make_shared<compare::RunGroup>();
  group->algorithm = algorithm;
  group->function = function;
  group->function_id = id;
  group->dim = dim;
  group->instance = instance;
  group->known_minimum = 0.5;
  compare::RunEntry r;
  r.group = std::move(group);
  r.evaluations = budget;
  double last = std::numeric_limits<double>::infinity();
  for (long long e = 1; e <= budget; e += dim) {
    const double error = std::max(floor, std::pow(10.0, 2 - rate * jitter * e / dim));
    if (error < last) {
      r.trace.push_back({e, r.known_minimum() + error});
      last = error;
    }
  }
  r.best_value = r.known_minimum() + last;
  return r;
}

// alpha converges everywhere, beta slower and to 1e-3 only, gamma fast on the plain
// function (instance 0) and never below 1 on the moved ones (1, 2).
report::ReportInput synthetic_input() {
  report::ReportInput in;
  in.algorithms = {"alpha", "beta", "gamma"};
  in.ladder = fringe::experiment::default_target_ladder();
  in.tol = 1e-8;
  in.budget = 2000;
  in.runs_per_problem = 4;
  in.plain_instance = 0;
  in.sources = {"synthetic.json"};
  const std::vector<std::tuple<std::string, int, std::vector<int>>> functions = {
      {"sphere", 101, {2, 5}}, {"rastrigin", 103, {2, 5}}, {"UF_f1", 1, {2}}};
  for (const auto& [name, id, dims] : functions) {
    for (const int n : dims) {
      for (int instance = 0; instance <= 2; ++instance) {
        for (int k = 0; k < in.runs_per_problem; ++k) {
          const double jitter = 0.8 + 0.1 * k;
          in.runs.push_back(
              synthetic_run("alpha", name, id, n, instance, 0.5, 0, in.budget, jitter));
          in.runs.push_back(
              synthetic_run("beta", name, id, n, instance, 0.1, 1e-3, in.budget, jitter));
          in.runs.push_back(synthetic_run("gamma", name, id, n, instance,
                                          instance == 0 ? 1.0 : 0.05, instance == 0 ? 0 : 1,
                                          in.budget, jitter));
        }
      }
    }
  }
  return in;
}

// The digest keeps of each run what the pages read of its trace: its evaluations to each
// table target, its error at every curve point, and the ECDF's (run, target) pairs.
TEST(ReportDigest, GivesWhatTheTracesSay) {
  const report::ReportInput in = synthetic_input();
  report::ReportDigest digest(in.algorithms, in.ladder, in.tol);
  // In reverse: the digest puts each group's runs back in the order given.
  for (std::size_t i = in.runs.size(); i-- > 0;) digest.add(in.runs[i], static_cast<long long>(i));
  ASSERT_EQ(digest.size(), in.runs.size());
  std::size_t seen = 0;
  for (std::size_t a = 0; a < in.algorithms.size(); ++a) {
    for (const auto& [key, group] : digest.groups()[a]) {
      std::vector<const compare::RunEntry*> own;
      for (const compare::RunEntry& r : in.runs) {
        if (r.algorithm() == in.algorithms[a] && r.function() == key.first && r.dim() == key.second)
          own.push_back(&r);
      }
      const auto runs = digest.runs(group);
      ASSERT_EQ(runs->size(), own.size()) << key.first << " n " << key.second;
      EXPECT_EQ(group.runs, own.size());
      long long pairs = 0;
      for (const auto& [step, count] : group.ecdf) pairs += count.first;
      long long reached = 0;
      for (std::size_t k = 0; k < own.size(); ++k) {
        const compare::RunEntry& r = *own[k];
        const report::DigestRun& d = (*runs)[k];
        EXPECT_EQ(d.instance, r.instance());
        EXPECT_EQ(d.evaluations, r.evaluations);
        for (std::size_t t = 0; t < digest.table_targets().size(); ++t) {
          EXPECT_EQ(d.hits[t], compare::first_hit(r, digest.table_targets()[t]).value_or(-1));
        }
        for (const double e : in.ladder) reached += compare::first_hit(r, e).has_value();
        EXPECT_TRUE(same_bits(d.tail, compare::error_at(r, r.evaluations)));
        for (int i = 0; formats::curve_grid(i) < d.trace_end; ++i) {
          EXPECT_TRUE(same_bits((*digest.curve(group))[d.curve + static_cast<std::size_t>(i)],
                                compare::error_at(r, formats::curve_grid(i))))
              << key.first << " n " << key.second << " run " << k << " point " << i;
        }
      }
      EXPECT_EQ(pairs, reached) << key.first << " n " << key.second;
      seen += own.size();
    }
  }
  EXPECT_EQ(seen, in.runs.size());
}

std::map<std::string, std::string> by_path(const std::vector<report::ReportFile>& files) {
  std::map<std::string, std::string> out;
  for (const auto& f : files) EXPECT_TRUE(out.emplace(f.path, f.content).second) << f.path;
  return out;
}

TEST(Report, EveryFigureIsWellFormedAndDrawsEveryAlgorithmInOneColour) {
  const report::ReportInput in = synthetic_input();
  const auto files = by_path(report::report_files(in));
  for (const char* page : {"index.html", "scaling.html", "functions.html", "tables.html",
                           "origin.html", "style.css", "tables/ert-n2.tex", "tables/ert-n5.csv"}) {
    EXPECT_TRUE(files.contains(page)) << page;
  }
  // Per dimension, per group (the catalogue's unimodal row beside the suite at n = 2), per
  // function and dimension, and the scaling of the functions run at both n.
  for (const char* figure : {"fig/ecdf-n2.svg", "fig/ecdf-n5.svg", "fig/ecdf-n2-unimodal.svg",
                             "fig/ecdf-n2-scalable-suite.svg", "fig/conv-UF_f1-n2.svg",
                             "fig/ecdf-rastrigin-n5.svg", "fig/scaling-sphere-1e-8.svg"}) {
    EXPECT_TRUE(files.contains(figure)) << figure;
  }
  EXPECT_FALSE(files.contains("fig/ecdf-n5-unimodal.svg"));  // one group only at n = 5
  const std::set<std::string> all(in.algorithms.begin(), in.algorithms.end());
  std::map<std::string, std::set<std::string>> colours;
  static const std::regex stroke(
      R"re(class="curve" data-algorithm="([^"]*)" d="[^"]*" fill="none" stroke="([^"]*)")re");
  int svgs = 0;
  for (const auto& [path, content] : files) {
    if (!path.ends_with(".svg")) continue;
    ++svgs;
    EXPECT_EQ(xml_fault(content), "") << path;
    EXPECT_EQ(legend_of(content), all) << path;
    // Curves of every algorithm wherever each has points: the ECDFs and convergence always.
    if (path.starts_with("fig/ecdf-") || path.starts_with("fig/conv-")) {
      EXPECT_EQ(curves_of(content), all) << path;
    }
    for (auto m = std::sregex_iterator(content.begin(), content.end(), stroke);
         m != std::sregex_iterator(); ++m)
      colours[(*m)[1]].insert((*m)[2]);
  }
  EXPECT_GT(svgs, 20);
  for (const std::string& a : in.algorithms) EXPECT_EQ(colours[a].size(), 1u) << a;
  // beta never reaches 1e-8: its scaling figure at that target has no curve of it.
  EXPECT_FALSE(curves_of(files.at("fig/scaling-sphere-1e-8.svg")).contains("beta"));
}

TEST(Report, EveryLinkAndImageOfEveryPageIsThere) {
  const auto files = by_path(report::report_files(synthetic_input()));
  for (const auto& [path, content] : files) {
    if (!path.ends_with(".html")) continue;
    EXPECT_EQ(content.find("http"), std::string::npos) << path << ": nothing from the network";
    for (const std::string& ref : references_of(content)) {
      if (ref.starts_with("data:")) continue;
      const std::size_t hash = ref.find('#');
      const std::string file = hash == 0 ? path : ref.substr(0, hash);
      ASSERT_TRUE(files.contains(file)) << path << " refers to " << ref;
      if (hash != std::string::npos) {
        EXPECT_TRUE(ids_of(files.at(file)).contains(ref.substr(hash + 1))) << path << ": " << ref;
      }
    }
  }
}

TEST(Report, TablesMarkTheLowestErtAndAgreeAcrossHtmlLatexAndCsv) {
  const report::ReportInput in = synthetic_input();
  const auto files = by_path(report::report_files(in));
  for (const int n : {2, 5}) {
    const std::string name = "tables/ert-n" + std::to_string(n);
    const std::vector<std::string> rows = lines_of(files.at(name + ".csv"));
    const std::size_t functions = n == 2 ? 3 : 2, targets = 4;  // 1e1, 1e-1, 1e-4, 1e-8
    ASSERT_EQ(rows.size(), 1 + functions * targets * in.algorithms.size()) << name;
    std::map<std::string, std::vector<std::vector<std::string>>> per_row;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      const auto fields = split(rows[i]);
      per_row[fields[0] + "/" + fields[2]].push_back(fields);
    }
    int best = 0, worse = 0;
    for (const auto& [key, cells] : per_row) {
      double lowest = std::numeric_limits<double>::infinity();
      for (const auto& c : cells) lowest = std::min(lowest, std::stod(c[4]));
      for (const auto& c : cells) {
        if (c[11] == "1") {
          ++best;
          EXPECT_EQ(std::stod(c[4]), lowest) << key;
        }
        if (c[13] == "1") {
          ++worse;
          EXPECT_LT(std::stod(c[12]), 0.05) << key;
        }
      }
      // At 1e-8 beta never succeeds: 0 of 12, marked worse than the best.
      if (key.ends_with("/1e-08")) {
        EXPECT_EQ(cells[1][7], "0") << key;
        EXPECT_EQ(cells[1][13], "1") << key;
      }
    }
    const std::string tex = files.at(name + ".tex");
    for (const char* rule :
         {"\\toprule", "\\midrule", "\\bottomrule", "\\begin{tabular}", "\\end{tabular}"}) {
      EXPECT_NE(tex.find(rule), std::string::npos) << name << ": " << rule;
    }
    std::size_t bold = 0, daggers = 0;
    for (std::size_t at = 0; (at = tex.find("\\textbf{", at)) != std::string::npos; ++at) ++bold;
    for (std::size_t at = 0; (at = tex.find("$^\\dagger$", at)) != std::string::npos; ++at)
      ++daggers;
    EXPECT_EQ(bold, static_cast<std::size_t>(best)) << name;
    EXPECT_EQ(daggers, static_cast<std::size_t>(worse)) << name;
    if (n == 2) {
      EXPECT_NE(tex.find("UF\\_f1"), std::string::npos) << "underscores escaped";
    }
  }
}

// The table's verdict is the comparison's: "none" never reaches the target but stops early
// with a small error, so the ranks (at the common budget) favour it while the ERT favours
// "slow". No mark then, where the report once marked "none" significantly worse; "fast"
// beats both by ranks and ERT, and "fast better" is both outputs' verdict.
TEST(Report, MarksAnAlgorithmWorseOnlyWhereTheComparisonsVerdictDoes) {
  for (const bool with_fast : {false, true}) {
    SCOPED_TRACE(with_fast ? "fast, slow, none" : "slow, none");
    report::ReportInput in;
    in.algorithms = with_fast ? std::vector<std::string>{"fast", "slow", "none"}
                              : std::vector<std::string>{"slow", "none"};
    in.ladder = {10, 1e-8};
    in.tol = 1e-8;
    in.budget = 400;
    in.runs_per_problem = 10;
    const auto run = [](const std::string& algorithm, std::vector<Improvement> trace,
                        long long evaluations) {
      auto group = std::make_shared<compare::RunGroup>();
      group->algorithm = algorithm;
      group->function = "sphere";
      group->function_id = 101;
      group->dim = 2;
      group->instance = 1;
      group->budget = 400;
      compare::RunEntry r;
      r.group = std::move(group);
      r.evaluations = evaluations;
      r.best_value = trace.back().best;
      r.trace = std::move(trace);
      return r;
    };
    for (int k = 0; k < 10; ++k) {
      if (with_fast) in.runs.push_back(run("fast", {{1, 9.0}, {100 + k, 1e-9}}, 100 + k));
      in.runs.push_back(run("slow", {{1, 9.0}, {300 + 7 * k, 1e-12}}, 300 + 7 * k));
      in.runs.push_back(run("none", {{1, 9.0}, {150, 1e-6}}, 200));
    }
    const compare::ComparisonStatistics stats = compare::comparison_statistics(in.runs);
    const std::string csv = by_path(report::report_files(in)).at("tables/ert-n2.csv");
    const std::string best = in.algorithms.front();
    int compared = 0;
    for (const std::string& line : lines_of(csv)) {
      const std::vector<std::string> fields = split(line);
      if (fields[0] != "sphere" || std::stod(fields[2]) != 1e-8) continue;
      if (fields[3] == best) {
        // COCO's dispersion of the same runs, as the comparison's table gives it.
        for (const compare::PooledRow& row : stats.rows) {
          if (row.algorithm == best) {
            EXPECT_EQ(std::stod(fields[15]), row.dispersion.half_range()) << line;
            EXPECT_EQ(std::stod(fields[17]), row.dispersion.p90) << line;
          }
        }
        continue;
      }
      const std::size_t open = line.find('"');
      const std::string verdict = line.substr(open + 1, line.rfind('"') - open - 1);
      for (const compare::PairTest& t : stats.tests) {
        if ((t.first == best && t.second == fields[3]) ||
            (t.second == best && t.first == fields[3])) {
          EXPECT_EQ(verdict, t.verdict) << line;
          ++compared;
        }
      }
      EXPECT_EQ(fields[13], std::string(verdict == best + " better" ? "1" : "0")) << line;
    }
    EXPECT_EQ(compared, with_fast ? 2 : 1);
    for (const compare::PairTest& t : stats.tests) {
      EXPECT_EQ(t.verdict, t.first == "fast" ? "fast better"
                                             : "no verdict: ranks favour none, ERT favours slow");
    }
  }
}

TEST(Report, OriginPageNamesTheAlgorithmThatOnlyWorksAtTheOrigin) {
  report::ReportInput in = synthetic_input();
  const auto files = by_path(report::report_files(in));
  const std::string& origin = files.at("origin.html");
  const std::size_t at = origin.find("<p class=\"verdict\">");
  ASSERT_NE(at, std::string::npos);
  const std::string verdict = origin.substr(at, origin.find("</p>", at) - at);
  // sphere's instances only shift: gamma is drawn to the origin there. The others rotate, and
  // without their one-move rows shift and rotation are not told apart.
  EXPECT_NE(verdict.find("Drawn to the origin: <b>gamma</b> at n = 2 on sphere (1 of 1 function "
                         "tested), at n = 5 on sphere"),
            std::string::npos)
      << verdict;
  EXPECT_NE(verdict.find("Better on the plain function (shift and rotation not separated): "
                         "<b>gamma</b> at n = 2 on UF_f1, rastrigin"),
            std::string::npos)
      << verdict;
  EXPECT_EQ(verdict.find("alpha"), std::string::npos) << verdict;
  EXPECT_EQ(verdict.find("beta"), std::string::npos) << verdict;
  EXPECT_NE(files.at("index.html").find("<b>gamma</b>"), std::string::npos);
  // Without the plain function, or without moved instances, there is nothing to compare.
  for (const bool plain : {true, false}) {
    report::ReportInput one = in;
    std::erase_if(one.runs,
                  [&](const compare::RunEntry& r) { return (r.instance() == 0) != plain; });
    EXPECT_FALSE(by_path(report::report_files(one)).contains("origin.html")) << plain;
  }
}

// drawn does well wherever the optimum is unshifted, turned wherever it is unrotated, steady
// the same everywhere, on the four cells of each function: the plain function (instance 0),
// its moved instances (1-3: shifted and rotated where it rotates), and shifted_NAME and
// rotated_NAME (1-3). schwefel's moved instances are another landscape.
report::ReportInput designed_input() {
  report::ReportInput in;
  in.algorithms = {"drawn", "turned", "steady"};
  in.ladder = fringe::experiment::default_target_ladder();
  in.tol = 1e-8;
  in.budget = 2000;
  in.runs_per_problem = 4;
  in.plain_instance = 0;
  in.sources = {"designed.json"};
  struct Cell {
    std::string function;
    bool shifted, rotated;
    std::vector<int> instances;
  };
  const std::vector<std::string> rotating = {"ellipsoid", "rastrigin", "schwefel"};
  std::vector<Cell> cells = {{"sphere", false, false, {0}}, {"sphere", true, false, {1, 2, 3}}};
  for (const std::string& f : rotating) {
    cells.push_back({f, false, false, {0}});
    cells.push_back({f, true, true, {1, 2, 3}});
    cells.push_back({"shifted_" + f, true, false, {1, 2, 3}});
    cells.push_back({"rotated_" + f, false, true, {1, 2, 3}});
  }
  for (const int n : {2, 5}) {
    for (const Cell& c : cells) {
      for (const int instance : c.instances) {
        for (int k = 0; k < in.runs_per_problem; ++k) {
          const double jitter = 0.8 + 0.1 * k;
          for (const auto& [algorithm, good] :
               {std::pair{"drawn", !c.shifted}, std::pair{"turned", !c.rotated},
                std::pair{"steady", true}}) {
            in.runs.push_back(synthetic_run(algorithm, c.function, 1, n, instance,
                                            good ? 1.0 : 0.05, good ? 0 : 1, in.budget, jitter));
          }
        }
      }
    }
  }
  return in;
}

// Per algorithm, function and n, each effect where the design makes it: the shift effect of
// drawn, the rotation effect of turned, neither for steady, nothing for schwefel, which is
// named as left out.
TEST(Report, OriginPageTellsTheShiftEffectFromTheRotationEffect) {
  const auto files = by_path(report::report_files(designed_input()));
  std::map<std::string, std::string> verdicts;  // "algorithm function n effect" -> verdict
  const std::vector<std::string> rows = lines_of(files.at("tables/origin.csv"));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0],
            "algorithm,function,n,effect,strata,compared,a,magnitude,z,p,holm_p,family,verdict");
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto f = split(rows[i]);
    ASSERT_EQ(f.size(), 13u) << rows[i];
    EXPECT_TRUE(verdicts.emplace(f[0] + " " + f[1] + " " + f[2] + " " + f[3], f[12]).second);
  }
  const std::string none = "no clear effect", drawn = "drawn to the origin",
                    hurt = "hurt by rotation", flat = "not tested: its instances do not rotate";
  for (const std::string n : {"2", "5"}) {
    const std::map<std::string, std::string> expected = {
        {"drawn sphere " + n + " shift", drawn},    {"drawn sphere " + n + " rotation", flat},
        {"drawn ellipsoid " + n + " shift", drawn}, {"drawn ellipsoid " + n + " rotation", none},
        {"drawn rastrigin " + n + " shift", drawn}, {"drawn rastrigin " + n + " rotation", none},
        {"turned sphere " + n + " shift", none},    {"turned sphere " + n + " rotation", flat},
        {"turned ellipsoid " + n + " shift", none}, {"turned ellipsoid " + n + " rotation", hurt},
        {"turned rastrigin " + n + " shift", none}, {"turned rastrigin " + n + " rotation", hurt},
        {"steady sphere " + n + " shift", none},    {"steady sphere " + n + " rotation", flat},
        {"steady ellipsoid " + n + " shift", none}, {"steady ellipsoid " + n + " rotation", none},
        {"steady rastrigin " + n + " shift", none}, {"steady rastrigin " + n + " rotation", none}};
    for (const auto& [key, verdict] : expected) {
      ASSERT_TRUE(verdicts.contains(key)) << key;
      EXPECT_EQ(verdicts.at(key), verdict) << key;
    }
  }
  EXPECT_EQ(verdicts.size(), 36u) << "schwefel and the one-move rows have no lines of their own";
  const std::string& origin = files.at("origin.html");
  const std::size_t at = origin.find("<p class=\"verdict\">");
  const std::string verdict = origin.substr(at, origin.find("</p>", at) - at);
  EXPECT_NE(verdict.find("Drawn to the origin: <b>drawn</b> at n = 2 on ellipsoid, rastrigin, "
                         "sphere (3 of 3 functions tested)"),
            std::string::npos)
      << verdict;
  EXPECT_NE(verdict.find("Hurt by rotation: <b>turned</b> at n = 2 on ellipsoid, rastrigin (2 of "
                         "2 functions tested)"),
            std::string::npos)
      << verdict;
  EXPECT_NE(verdict.find("Left out: schwefel (instance 0 is CEC&#39;s bounded form"),
            std::string::npos)
      << verdict;
  EXPECT_EQ(verdict.find("steady"), std::string::npos) << verdict;
}

TEST(Report, GroupsAreTheSuitesOwn) {
  const std::pair<const char*, const char*> cases[] = {
      {"bbob_f1", "separable"},
      {"bbob_f7", "moderate"},
      {"bbob_f12", "ill-conditioned"},
      {"bbob_f15", "multi-modal with adequate global structure"},
      {"bbob_f24", "multi-modal with weak global structure"},
      {"UF_f1", "unimodal"},
      {"MV_f29", "multimodal"},
      {"rastrigin", "scalable suite"},
      {"shifted_MV_f29", "multimodal"},
      {"rotated_UF_f1", "unimodal"},
      {"rotated_rastrigin", "scalable suite"},
  };
  for (const auto& [function, group] : cases) {
    EXPECT_EQ(report::function_group(function), group) << function;
  }
}

TEST(Report, FisherExactMatchesReferenceValues) {
  struct Case {
    int a, n, b, m;
    double p;
  };
  // Two-sided p as scipy.stats.fisher_exact gives it for [[a, n - a], [b, m - b]].
  const Case cases[] = {{8, 10, 1, 6, 0.034965034965034965},
                        {1, 10, 11, 14, 0.0027594561852200836},
                        {0, 20, 20, 20, 1.4508889103849953e-11},
                        {3, 10, 3, 10, 1.0},
                        {0, 5, 0, 7, 1.0}};
  for (const Case& c : cases) {
    EXPECT_NEAR(report::fisher_exact(c.a, c.n, c.b, c.m), c.p, c.p * 1e-9)
        << c.a << "/" << c.n << " vs " << c.b << "/" << c.m;
    EXPECT_NEAR(report::fisher_exact(c.b, c.m, c.a, c.n), c.p, c.p * 1e-9) << "symmetric";
  }
}

TEST(ReportFolder, RefusesAFolderThatIsNotAReportAndReplacesAPreviousReportWhole) {
  TempDir dir;
  const report::ReportInput in = synthetic_input();
  const std::string other = dir / "mine";
  fs::create_directory(other);
  write_file(other + "/notes.txt", "keep");
  EXPECT_THROW(report::write_report(in, other), report::Refused);
  EXPECT_EQ(read_file(other + "/notes.txt"), "keep");
  write_file(dir / "file", "x");
  EXPECT_THROW(report::write_report(in, dir / "file"), report::Refused);
  EXPECT_THROW(report::write_report(in, dir / "no/such/folder"), report::Refused);

  const std::string out = dir / "report";
  report::write_report(in, out);
  EXPECT_TRUE(fs::exists(out + "/index.html"));
  write_file(out + "/stale.svg", "old");
  report::write_report(in, out + "/");  // a trailing slash names the same folder
  EXPECT_FALSE(fs::exists(out + "/stale.svg"));
  EXPECT_TRUE(fs::exists(out + "/" + report::kMarkerName));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"file", "mine", "report"}));
}

TEST(ReportFolder, AFullDiskLeavesNothingHalfWritten) {
  TempDir dir;
  const report::ReportInput in = synthetic_input();
  const std::string out = dir / "report";
  report::write_report(in, out);
  const std::string before = read_file(out + "/tables.html");
  const std::string fresh = dir / "fresh";
  // Files past 4 KiB fail as on a full disk (EFBIG instead of ENOSPC).
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string fresh_error, replace_error;
  try {
    report::write_report(in, fresh);
  } catch (const std::runtime_error& e) {
    fresh_error = e.what();
  }
  try {
    report::write_report(in, out);
  } catch (const std::runtime_error& e) {
    replace_error = e.what();
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_NE(fresh_error, "");
  EXPECT_EQ(fresh_error.find('\n'), std::string::npos);
  EXPECT_NE(replace_error, "");
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(read_file(out + "/tables.html"), before);  // the previous report stays whole
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"report"}));  // no staging folder left
}

// A stop, wherever it comes (before the first figure, in the pages, between the files, at
// the last moment before the rename), leaves neither a new folder, nor a staging folder, nor
// a previous report other than it was.
TEST(ReportFolder, AStopLeavesNothingAndThePreviousReportAsItWas) {
  TempDir dir;
  const report::ReportInput in = synthetic_input();
  report::ReportDigest digest(in.algorithms, in.ladder, in.tol);
  for (const compare::RunEntry& r : in.runs) digest.add(r);
  report::write_report(in, digest, dir / "old");
  const std::string before = read_file(dir / "old/index.html");
  int checks = 0;  // how often a whole report looks at the stop
  report::write_report(in, digest, dir / "counted", [&] { return ++checks < 0; });
  fs::remove_all(dir / "counted");
  ASSERT_GT(checks, 20);
  for (const int k : {0, 1, checks / 3, checks / 2, checks - 2, checks - 1}) {
    for (const char* destination : {"new", "old"}) {
      int seen = 0;
      EXPECT_THROW(report::write_report(in, digest, dir / destination, [&] { return seen++ >= k; }),
                   formats::OutputStopped)
          << destination << ", stopped at check " << k;
      EXPECT_EQ(seen, k + 1) << "looked at again after the stop";
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"old"}) << destination << " " << k;
      EXPECT_EQ(read_file(dir / "old/index.html"), before);
    }
  }
}

// Written through a link, the report replaces the folder the link leads to and keeps the
// link; through a link to a new name, it makes that folder. Every folder and file takes the
// umask, as every other output does.
TEST(ReportFolder, ALinkIsFollowedAndKeptAndTheUmaskTaken) {
  TempDir dir;
  const report::ReportInput in = synthetic_input();
  fs::create_directory(dir / "real");
  report::write_report(in, dir / "real/report");
  write_file(dir / "real/report/stale.svg", "old");
  fs::create_directory_symlink("real/report", dir / "link");
  fs::create_symlink("real/fresh", dir / "dangling");
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{002}}) {
    const mode_t saved = umask(mask);
    report::write_report(in, dir / "link");
    report::write_report(in, dir / "dangling/");
    umask(saved);
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_FALSE(fs::exists(dir / "real/report/stale.svg")) << "the previous report stays";
    for (const char* folder : {"real/report", "real/fresh"}) {
      for (const auto& [path, mode] : std::vector<std::pair<std::string, mode_t>>{
               {"", 0777}, {"/fig", 0777}, {"/index.html", 0666}, {"/fig/ecdf-n2.svg", 0666}}) {
        const fs::perms got = fs::status(dir / (folder + path)).permissions();
        EXPECT_EQ(static_cast<mode_t>(got) & 0777, mode & ~mask)
            << folder << path << ", umask " << std::oct << mask;
      }
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"dangling", "link", "real"}));
    std::vector<std::string> real;
    for (const auto& e : fs::directory_iterator(dir / "real")) {
      real.push_back(e.path().filename().string());
    }
    std::sort(real.begin(), real.end());
    EXPECT_EQ(real, (std::vector<std::string>{"fresh", "report"})) << "a staging folder left";
    fs::remove_all(dir / "real/fresh");
  }
}

// A budget per (function, n), as one per coordinate gives: each caption says its own, the
// ECDFs mark it.
TEST(Report, CaptionsSayEachFunctionsOwnBudget) {
  report::ReportInput in = synthetic_input();
  in.budgets[{"sphere", 5}] = 1000;
  const auto files = by_path(report::report_files(in));
  const std::string& functions = files.at("functions.html");
  const std::size_t sphere5 = functions.find("fig/conv-sphere-n5.svg");
  const std::size_t rastrigin5 = functions.find("fig/conv-rastrigin-n5.svg");
  ASSERT_NE(sphere5, std::string::npos);
  ASSERT_NE(rastrigin5, std::string::npos);
  EXPECT_EQ(functions.find("Budget 1000 evaluations per run", sphere5),
            functions.find("Budget", sphere5));
  EXPECT_EQ(functions.find("Budget 2000 evaluations per run", rastrigin5),
            functions.find("Budget", rastrigin5));
  EXPECT_NE(files.at("index.html").find("Budgets 1000 to 2000 evaluations per run"),
            std::string::npos);
  // The budget marker of the ECDF of sphere at n = 5 sits at 1000 / 5 = 200 evaluations / n,
  // left of the one at 2000 / 5 of rastrigin.
  const auto marker_x = [&](const std::string& svg) {
    const auto xs = captures(svg, R"re(<line class="marker" x1="([0-9.]+)")re");
    return xs.empty() ? -1.0 : std::stod(xs.front());
  };
  EXPECT_LT(marker_x(files.at("fig/ecdf-sphere-n5.svg")),
            marker_x(files.at("fig/ecdf-rastrigin-n5.svg")));
}

// A sweep of np and L (each point an algorithm named by its values) beside a plain
// algorithm, on a separable and a multimodal bbob function at n = 2: each run reaches every
// target at once after `at` evaluations or none, so that the page's numbers are known.
report::ReportInput sweep_input() {
  report::ReportInput in;
  in.ladder = fringe::experiment::default_target_ladder();
  in.tol = 1e-8;
  in.budget = 1000;
  in.runs_per_problem = 4;
  in.plain_instance = -1;
  in.sources = {"sweep.json"};
  // (algorithm, function) -> evaluations at which runs 0, 1, 2, 3 reach the optimum; 0: never.
  const std::map<std::pair<std::string, std::string>, std::array<long long, 4>> reach = {
      {{"ydse@np_10@L_1", "bbob_f1"}, {100, 100, 100, 100}},
      {{"ydse@np_10@L_1", "bbob_f15"}, {100, 100, 100, 100}},
      {{"ydse@np_10@L_2", "bbob_f1"}, {100, 100, 100, 100}},
      {{"ydse@np_10@L_2", "bbob_f15"}, {0, 0, 0, 0}},
      {{"ydse@np_20@L_1", "bbob_f1"}, {200, 200, 0, 0}},
      {{"ydse@np_20@L_1", "bbob_f15"}, {200, 200, 0, 0}},
      {{"ydse@np_20@L_2", "bbob_f1"}, {0, 0, 0, 0}},
      {{"ydse@np_20@L_2", "bbob_f15"}, {0, 0, 0, 0}},
      {{"random", "bbob_f1"}, {50, 50, 50, 50}},
      {{"random", "bbob_f15"}, {50, 50, 50, 50}},
  };
  in.algorithms = {"ydse@np_10@L_1", "ydse@np_10@L_2", "ydse@np_20@L_1", "ydse@np_20@L_2",
                   "random"};
  for (const auto& [key, at] : reach) {
    const auto& [algorithm, function] = key;
    for (int k = 0; k < 4; ++k) {
      auto group = std::make_shared<compare::RunGroup>();
      group->algorithm = algorithm;
      group->function = function;
      group->function_id = function == "bbob_f1" ? 1 : 15;
      group->dim = 2;
      group->instance = 1 + k;
      group->known_minimum = 0.5;
      group->budget = in.budget;
      compare::RunEntry r;
      r.group = std::move(group);
      r.evaluations = in.budget;
      r.trace.push_back({1, 1000.5});
      if (at[k] > 0) r.trace.push_back({at[k], 0.5});
      r.best_value = r.trace.back().best;
      in.runs.push_back(std::move(r));
    }
  }
  return in;
}

TEST(Report, SensitivityPageShowsEachSweptValuePerGroupAndOnlyWithASweep) {
  EXPECT_FALSE(by_path(report::report_files(synthetic_input())).contains("sensitivity.html"));
  const auto files = by_path(report::report_files(sweep_input()));
  ASSERT_TRUE(files.contains("sensitivity.html"));
  EXPECT_NE(files.at("index.html").find("href=\"sensitivity.html\""), std::string::npos);
  // Against each swept parameter, per n and group (and all functions): a line per algorithm
  // with the other swept values held; the plain algorithm is none of them.
  for (const char* parameter : {"np", "L"}) {
    for (const char* group : {"all", "separable", "multi-modal-with-adequate-global-structure"}) {
      for (const char* what : {"solved", "ert"}) {
        const std::string path =
            std::string("fig/sweep-") + parameter + "-n2-" + group + "-" + what + ".svg";
        ASSERT_TRUE(files.contains(path)) << path;
        EXPECT_EQ(xml_fault(files.at(path)), "") << path;
        const std::set<std::string> lines =
            parameter == std::string("np")
                ? std::set<std::string>{"ydse, L = 1", "ydse, L = 2"}
                : std::set<std::string>{"ydse, np = 10", "ydse, np = 20"};
        EXPECT_EQ(legend_of(files.at(path)), lines) << path;
      }
    }
  }
  // A table row: n, functions, line, value, solved fraction of (run, target) pairs, ERT to the
  // final target pooled over the group's runs.
  const std::string& page = files.at("sensitivity.html");
  const auto row = [&](const std::string& functions, const std::string& line,
                       const std::string& value) {
    const std::string head =
        "<tr><td>2</td><td>" + functions + "</td><td>" + line + "</td><td>" + value + "</td><td>";
    const std::size_t at = page.find(head);
    if (at == std::string::npos) return std::string("(none)");
    return page.substr(at + head.size(), page.find("</tr>", at) - at - head.size());
  };
  const std::string separable = "separable functions";
  const std::string multimodal = "multi-modal with adequate global structure functions";
  const std::tuple<std::string, std::string, std::string, std::string> rows[] = {
      {"all functions", "ydse, L = 1", "10", "100%</td><td>100</td>"},
      // Half the runs reach the target after 200 evaluations, half use all 1000.
      {"all functions", "ydse, L = 1", "20", "50%</td><td>1200</td>"},
      {"all functions", "ydse, L = 2", "10", "50%</td><td>1100</td>"},
      {separable, "ydse, L = 2", "10", "100%</td><td>100</td>"},
      {multimodal, "ydse, L = 2", "10", "0%</td><td>inf</td>"},
      {"all functions", "ydse, L = 2", "20", "0%</td><td>inf</td>"},
      {"all functions", "ydse, np = 10", "2", "50%</td><td>1100</td>"},
      {multimodal, "ydse, np = 20", "1", "50%</td><td>1200</td>"},
  };
  for (const auto& [functions, line, value, expected] : rows) {
    EXPECT_EQ(row(functions, line, value), expected) << functions << ", " << line << " " << value;
  }
  EXPECT_EQ(row("all functions", "random", "10"), "(none)");
}

TEST(Report, SameInputGivesTheSameBytes) {
  const report::ReportInput in = synthetic_input();
  const auto a = report::report_files(in), b = report::report_files(in);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].path, b[i].path);
    EXPECT_TRUE(a[i].content == b[i].content) << a[i].path;
  }
}

}  // namespace
}  // namespace fringe::test
