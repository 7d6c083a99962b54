// A parameter sweep (--sweep): its grid, the names of its points, its refusals, and the
// property a user relies on: each point's runs are a plain run's of its setting, bit for bit.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <fringe/algorithms.hpp>
#include <map>
#include <string>
#include <vector>

#include "experiment/algorithm_runs.hpp"
#include "experiment/experiment_options.hpp"
#include "experiment/model_constants.hpp"
#include "experiment/sweep.hpp"
#include "experiment/usage.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::experiment;

using Line = std::vector<std::string>;

// `line` (a campaign's options, long names and values) read as the tool reads it.
ExperimentSettings read_campaign(const Line& line) {
  TypedExperiment typed;
  typed.command = "campaign";
  for (std::size_t i = 0; i < line.size(); i += 2) set_option(typed, line[i], line.at(i + 1));
  return read_experiment(typed, line, 2);
}

std::string refusal(const Line& line) {
  try {
    read_campaign(line);
  } catch (const UsageError& e) {
    return e.what();
  }
  return "";
}

bool have(const std::string& algorithm) {
  const std::vector<std::string> all = available_algorithms();
  return std::find(all.begin(), all.end(), algorithm) != all.end();
}

TEST(Sweep, TheGridOfEachAlgorithmIsTheAxesItTakes) {
#ifndef FRINGE_HAVE_COMPARE
  GTEST_SKIP() << "the comparison is not built (Debian: libboost-math-dev)";
#endif
  struct Case {
    Line options;
    std::vector<std::string> algorithms;
  };
  std::vector<Case> cases = {
      {{"--sweep", "np=10,20,30,50"}, {"ydse@np_10", "ydse@np_20", "ydse@np_30", "ydse@np_50"}},
      // The first axis varies slowest; values are spelled as they read back.
      {{"--sweep", "np=20,40;L=1,2.50"},
       {"ydse@np_20@L_1", "ydse@np_20@L_2.5", "ydse@np_40@L_1", "ydse@np_40@L_2.5"}},
      {{"--sweep", "Int_max0=1e-19,2E-20;d=-49"},
       {"ydse@Int_max0_1e-19@d_-49", "ydse@Int_max0_2e-20@d_-49"}},
      // An algorithm without a population runs once, under its own name.
      {{"--sweep", "np=8,16", "--algorithm", "random,ydse"}, {"random", "ydse@np_8", "ydse@np_16"}},
  };
  if (have("de")) {
    // The model's constants are the model's alone; np is every population's.
    cases.push_back({{"--sweep", "np=10,20;Delta=0.3", "--algorithm", "ydse,de"},
                     {"ydse@np_10@Delta_0.3", "ydse@np_20@Delta_0.3", "de@np_10", "de@np_20"}});
  }
  for (const Case& c : cases) {
    Line line{"--objectives", "sphere", "--runs", "1", "--budget", "200"};
    line.insert(line.end(), c.options.begin(), c.options.end());
    const ExperimentSettings s = read_campaign(line);
    EXPECT_EQ(s.algorithms, c.algorithms) << c.options[1];
    for (const std::string& name : s.algorithms) {
      // Safe as a file name, a CSV field and an IOHprofiler .info value alike.
      EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                       "0123456789_.-@"),
                std::string::npos)
          << name;
      const AlgorithmId id = algorithm_id(name);
      EXPECT_EQ(id.name, name);
      if (name.find('@') == std::string::npos) {
        EXPECT_FALSE(id.is_sweep_point());
        continue;
      }
      // The name gives back the point: what runs, and each swept value.
      const SweepPoint point = *sweep_point(name);
      EXPECT_EQ(sweep_point_name(point.algorithm, point.values), name);
      EXPECT_EQ(id.base, point.algorithm);
      EXPECT_EQ(id.kind, algorithm_id(point.algorithm).kind);
      EXPECT_NE(id.description.find("sweep point"), std::string::npos) << id.description;
    }
  }
}

TEST(Sweep, BadValuesAreRefusedInOneLine) {
#ifndef FRINGE_HAVE_COMPARE
  GTEST_SKIP() << "the comparison is not built (Debian: libboost-math-dev)";
#endif
  const std::pair<std::string, std::string> cases[] = {
      {"np=3", "--sweep np=3: np must be a whole number from 4 to 32768, got '3'"},
      {"np=10,x", "--sweep np=10,x: np must be a whole number from 4 to 32768, got 'x'"},
      {"np=40000", "--sweep np=40000: np must be a whole number from 4 to 32768, got '40000'"},
      {"foo=1", "--sweep foo=1: 'foo' cannot be swept (np, Int_max0, L, d, I, Lambda, Delta can)"},
      {"np=10,10", "--sweep np=10,10: np value 10 given twice"},
      {"L=1,1.0", "--sweep L=1,1.0: L value 1 given twice"},
      {"L=1;L=2", "--sweep L=1;L=2: L swept twice"},
      {"np=",
       "--sweep np=: expected NAME=V1,V2,... with NAME one of np, Int_max0, L, d, I, "
       "Lambda, Delta, got 'np='"},
      {"np=10;",
       "--sweep np=10;: expected NAME=V1,V2,... with NAME one of np, Int_max0, L, d, "
       "I, Lambda, Delta, got ''"},
      {"L=0", "--sweep L=0: L must be a finite real of magnitude from 1e-100 to 1e100"},
      {"L=nan", "--sweep L=nan: L must be a finite decimal number, got 'nan'"},
  };
  // A grid past the bound is refused before any point is named: 64 x 64 x 2 points.
  std::string values;
  for (int np = 4; np < 68; ++np) values += (np > 4 ? "," : "") + std::to_string(np);
  std::string constants;
  for (int i = 1; i <= 64; ++i) constants += (i > 1 ? "," : "") + std::to_string(i);
  const std::string huge = "np=" + values + ";L=" + constants + ";d=1,2";
  EXPECT_EQ(refusal({"--objectives", "sphere", "--sweep", huge}),
            "--sweep " + huge + ": a grid of more than 4096 points");
  EXPECT_EQ(refusal({"--objectives", "sphere", "--sweep", "np=" + values + ";L=" + constants,
                     "--runs", "1"}),
            "");
  for (const auto& [sweep, expected] : cases) {
    EXPECT_EQ(refusal({"--objectives", "sphere", "--sweep", sweep}), expected);
  }
  EXPECT_EQ(refusal({"--objectives", "sphere", "--sweep", "L=1,2", "--algorithm", "random"}),
            "--sweep L=1,2: no algorithm of the campaign takes L (a constant of ydse's, which is "
            "not run)");
  EXPECT_EQ(refusal({"--objectives", "sphere", "--sweep", "np=8", "--algorithm", "random"}),
            "--sweep np=8: no algorithm of the campaign takes np (none has a population)");
  // A run has no sweep.
  TypedExperiment run;
  run.command = "run";
  EXPECT_THROW(set_option(run, "--sweep", "np=10"), UsageError);
}

TEST(Sweep, NamesThatAreNoPointAreRefusedOrPlain) {
  EXPECT_FALSE(sweep_point("ydse").has_value());
  EXPECT_FALSE(sweep_point("de").has_value());
  for (const char* name : {"@np_10", "ydse@np10", "ydse@np_3", "ydse@foo_1", "ydse@np_010",
                           "ydse@L_1.0", "ydse@np_10@np_20", "ydse@"}) {
    EXPECT_THROW(sweep_point(name), std::invalid_argument) << name;
    // Read from a file, such a name is an algorithm like any other.
    EXPECT_FALSE(algorithm_id(name).is_sweep_point()) << name;
  }
}

// Every field of a run's record.
void expect_same_run(const RunRecord& a, const RunRecord& b, const std::string& what) {
  EXPECT_EQ(a.seed, b.seed) << what;
  EXPECT_EQ(std::memcmp(&a.best_fitness, &b.best_fitness, sizeof(double)), 0) << what;
  EXPECT_EQ(a.best_position, b.best_position) << what;
  EXPECT_EQ(a.evaluations, b.evaluations) << what;
  EXPECT_EQ(a.target_evaluations, b.target_evaluations) << what;
  EXPECT_EQ(a.repaired, b.repaired) << what;
  EXPECT_EQ(a.iterations, b.iterations) << what;
  EXPECT_EQ(a.end_state, b.end_state) << what;
  EXPECT_EQ(a.stop, b.stop) << what;
  EXPECT_EQ(a.parameters, b.parameters) << what;
  ASSERT_EQ(a.trace.size(), b.trace.size()) << what;
  for (std::size_t i = 0; i < a.trace.size(); ++i) {
    EXPECT_EQ(a.trace[i].evaluation, b.trace[i].evaluation) << what;
    EXPECT_EQ(std::memcmp(&a.trace[i].best, &b.trace[i].best, sizeof(double)), 0) << what;
  }
}

// Every run of a comparison read from `line`, by (algorithm name, task place), with the
// parameters each states.
struct Made {
  ComparisonFrame frame;
  std::map<std::string, std::vector<RunRecord>> runs;  // by algorithm, in task order
};

Made run_all(const Line& line) {
  const ComparisonRequest request = prepare_comparison(read_campaign(line));
  Made m;
  m.frame = comparison_frame(request);
  std::vector<RunRecord> all(static_cast<std::size_t>(m.frame.tasks()));
  std::atomic<bool> stop{false};
  for (long long i = 0; i < m.frame.tasks(); ++i) {
    all[static_cast<std::size_t>(i)] = run_comparison_task(request.settings, m.frame, i, stop);
  }
  for (long long i = 0; i < m.frame.tasks(); ++i) {
    const TaskPlace at = m.frame.place(i);
    const AlgorithmId& id = m.frame.algorithms[at.algorithm];
    RunRecord run = all[static_cast<std::size_t>(i)];
    // What the outputs state of it: the model's parameters follow from its plan.
    if (id.is_model()) {
      run.parameters = stated_parameters(id, m.frame.plan_of(id, m.frame.plans[at.plan]), run);
    }
    m.runs[id.name].push_back(std::move(run));
  }
  return m;
}

TEST(Sweep, EachPointsRunsArePlainRunsOfItsSetting) {
#ifndef FRINGE_HAVE_COMPARE
  GTEST_SKIP() << "the comparison is not built (Debian: libboost-math-dev)";
#endif
  std::vector<std::string> algorithms{"ydse", "random"};
  if (have("de")) algorithms.push_back("de");
  if (have("pso")) algorithms.push_back("pso");
  std::string list;
  for (const std::string& a : algorithms) list += (list.empty() ? "" : ",") + a;
  // Functions of both groups and several n; with and without a budget (then --np times
  // --max-iter, the same for every point); another base --np and constant beside the sweep.
  const Line base{"--objectives", "bbob_f1,bbob_f15,rastrigin",
                  "--dims",       "2,5",
                  "--runs",       "2",
                  "--algorithm",  list};
  struct Case {
    Line common;                // beside the algorithms
    std::string np, constants;  // --np and --model-constants of the campaign; "" for none
    std::string sweep;
  };
  const Case cases[] = {
      {{"--budget", "600"}, "", "", "np=10,24;I=0.01,0.2"},
      {{"--max-iter", "15"}, "12", "", "np=7,12"},
      {{"--budget", "40n"}, "", "Lambda=-50", "d=-30,-49;np=9"},
      {{"--budget", "500", "--generator", "mt64"}, "", "", "Delta=0.5"},
  };
  for (const Case& c : cases) {
    const auto line = [&](const std::string& names, const std::string& np,
                          const std::string& constants) {
      Line l = base;
      l.back() = names;
      l.insert(l.end(), c.common.begin(), c.common.end());
      if (!np.empty()) l.insert(l.end(), {"--np", np});
      if (!constants.empty()) l.insert(l.end(), {"--model-constants", constants});
      return l;
    };
    const ExperimentSettings campaign = read_campaign(line(list, c.np, c.constants));
    Line swept = line(list, c.np, c.constants);
    swept.insert(swept.end(), {"--sweep", c.sweep});
    const Made sweep = run_all(swept);
    std::size_t points = 0;
    for (const AlgorithmId& id : sweep.frame.algorithms) {
      if (!id.is_sweep_point()) continue;
      ++points;
      // The plain run of this point's setting: --np V, --model-constants with the point's,
      // and the sweep's budget (--np times --max-iter of the campaign where none is given).
      int np = campaign.np;
      ModelConstants constants = campaign.constants;
      apply_sweep_point(*sweep_point(id.name), np, constants);
      std::string constants_text = model_constants_text(constants);
      std::replace(constants_text.begin(), constants_text.end(), ';', ',');
      Line plain = line(id.base, std::to_string(np), constants_text);
      if (!campaign.budget && !campaign.budget_per_n) {
        plain.insert(plain.end(), {"--budget", std::to_string(static_cast<long long>(campaign.np) *
                                                              campaign.iters)});
      }
      const Made alone = run_all(plain);
      const std::vector<RunRecord>& mine = sweep.runs.at(id.name);
      const std::vector<RunRecord>& theirs = alone.runs.at(id.base);
      ASSERT_EQ(mine.size(), theirs.size()) << id.name;
      for (std::size_t r = 0; r < mine.size(); ++r) {
        expect_same_run(mine[r], theirs[r],
                        id.name + " (" + c.sweep + ") task " + std::to_string(r));
      }
    }
    EXPECT_GT(points, 0u) << c.sweep;
  }
}

}  // namespace
