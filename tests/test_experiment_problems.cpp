// The tool's view of both groups: which n and instances it takes, stream names, the list,
// and instance 0 against the moved instances pooled.
#include <fringe/objectives.hpp>
#include <fringe/problem.hpp>
#include <fringe/suite.hpp>
#include <nlohmann/json.hpp>
#include <sstream>

#include "experiment/problems.hpp"
#include "experiment/seed_mix.hpp"
#include "experiment/usage.hpp"
#include "formats/function_list.hpp"
#include "formats/pooled.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::experiment;
using namespace fringe::formats;
using namespace fringe::test;

// Runs `f`; expects UsageError whose one line holds `message` (empty: no error at all).
template <class F>
void expect_refusal(F f, const std::string& message, const std::string& label) {
  // Only UsageError is caught. Any other exception leaves this function and fails the calling
  // test, so a refusal of the wrong type is not accepted.
  try {
    f();
    EXPECT_TRUE(message.empty()) << label << ": accepted";
  } catch (const UsageError& e) {
    const std::string what = e.what();
    EXPECT_FALSE(message.empty()) << label << ": refused: " << what;
    // An empty `message` is found in every text, so this line cannot notice an unwanted refusal;
    // the check above it does.
    EXPECT_NE(what.find(message), std::string::npos) << label << ": " << what;
    EXPECT_EQ(what.find('\n'), std::string::npos) << label;
  }
}

TEST(Problems, DimensionsEachRowTakes) {
  struct Case {
    const char* name;
    int n;
    const char* refusal;  // empty: taken
  };
  // The limits are tried from both sides: sphere takes 1 and 1024 but not 1025, and ellipsoid
  // refuses 1 because its range starts at 2. For a row of fixed n the refusal names a scalable row
  // to use instead, or says there is none, as for MF_f7.
  const Case cases[] = {
      {"MV_f29", 4, ""},
      {"MV_f29", 10,
       "--dim 10: MV_f29 reads 4 coordinates only; for n = 10 use the scalable row rastrigin"},
      {"MV_f29", 2, "for n = 2 use the scalable row rastrigin"},
      {"UV_f16", 5, "use the scalable row schwefel_2_22"},
      {"MF_f7", 3, "MF_f7 reads 2 coordinates only; the suite has no scalable form of it"},
      {"sphere", 1, ""},
      {"sphere", 1024, ""},
      {"sphere", 1025, "--dim 1025: sphere takes n from 1 to 1024"},
      {"ellipsoid", 1, "--dim 1: ellipsoid takes n from 2 to 1024"},
      {"rosenbrock", 2, ""},
      {"rosenbrock", 0, "takes n from 2 to 1024"},
  };
  for (const Case& c : cases) {
    const ProblemRow* row = lookup_problem_row(c.name);
    // This must be an ASSERT, since the row is dereferenced just below.
    ASSERT_NE(row, nullptr) << c.name;
    expect_refusal([&] { check_dimension(*row, c.n, "--dim"); }, c.refusal,
                   std::string(c.name) + " " + std::to_string(c.n));
  }
  // A row of fixed n defaults to that n, here 4; a scalable one has no n of its own and takes the
  // common default.
  EXPECT_EQ(default_dimension(*lookup_problem_row("MV_f29")), 4);
  EXPECT_EQ(default_dimension(*lookup_problem_row("rastrigin")), kDefaultScalableDimension);
}

TEST(Problems, InstanceRangesAndDimensionLists) {
  using Range = std::pair<long long, long long>;
  // A range is a pair of first and last, both included, so a single number gives the same value
  // twice: "7" is {7, 7}.
  const std::pair<const char*, Range> ranges[] = {
      {"0", {0, 0}}, {"7", {7, 7}}, {"1-15", {1, 15}}, {"3-3", {3, 3}}, {"0-9999", {0, 9999}}};
  for (const auto& [text, range] : ranges) EXPECT_EQ(parse_instances("--instances", text), range);
  // "0-10000" is one past the highest instance accepted above, and the last text is 2^63, one more
  // than a long long holds. Signs, open ends and reversed ranges are refused as well.
  for (const char* text : {"-1", "x", "", "1-", "-", "5-3", "1-2-3", "1--2", "+1", "1.5", "0-10000",
                           "9223372036854775808"}) {
    // The refusal has to start from the option's name, so the same parser can serve other options
    // and still tell the user which one was wrong.
    expect_refusal([&] { parse_instances("--instances", text); }, std::string("--instances "),
                   text);
  }
  EXPECT_EQ(parse_dimensions("--dims", "2,10,20"), (std::vector<int>{2, 10, 20}));
  EXPECT_EQ(parse_dimensions("--dims", "5"), (std::vector<int>{5}));
  const std::pair<const char*, const char*> bad[] = {
      {"2,,10", "comma-separated"}, {"0", "comma-separated"},     {"2,x", "comma-separated"},
      {"", "comma-separated"},      {"2,10,2", "2 listed twice"}, {"-3", "comma-separated"}};
  for (const auto& [dims, message] : bad) {
    const char* text = dims;  // clang 14 cannot capture a structured binding in a lambda
    expect_refusal([&] { parse_dimensions("--dims", text); }, message, text);
  }
}

TEST(Problems, StreamNamesKeepTheModelsRecordsAndSeparateEveryOtherProblem) {
  // A model function at its own n and without an instance keeps its bare name. Elsewhere the n and
  // the instance are added, as in MV_f29:4:3, and a scalable row carries them even for instance 0.
  EXPECT_EQ(stream_name(Problem("MF_f7", 2)), "MF_f7");
  EXPECT_EQ(stream_name(Problem("MV_f29", 4, 3)), "MV_f29:4:3");
  EXPECT_EQ(stream_name(Problem("rastrigin", 10)), "rastrigin:10:0");
  EXPECT_EQ(stream_name(Problem("rastrigin", 10, 3)), "rastrigin:10:3");
  // Different n or instance: different start states for the same run index.
  EXPECT_NE(run_start_state(1, stream_name(Problem("sphere", 2, 1)), 0),
            run_start_state(1, stream_name(Problem("sphere", 2, 2)), 0));
  // The seed and the run index are the same on both sides, so a difference can only come from the
  // n in the stream name.
  EXPECT_NE(run_start_state(1, stream_name(Problem("sphere", 2, 1)), 0),
            run_start_state(1, stream_name(Problem("sphere", 3, 1)), 0));
}

TEST(Problems, ListHoldsBothGroupsInEveryFormat) {
  std::ostringstream text, csv, json_text;
  write_function_list(text, "text");
  write_function_list(csv, "csv");
  write_function_list(json_text, "json");
  const std::size_t rows = problem_rows().size();
  ASSERT_EQ(rows, catalogue().size() + suite().size());

  const std::size_t bbob = bbob_problem_rows().size();
  ASSERT_EQ(bbob, 24u);
  const std::vector<std::string> lines = lines_of(csv.str());
  // One header line, then one line per row, so row i is found at lines[1 + i] and, without a
  // header, at doc[i].
  ASSERT_EQ(lines.size(), 1 + rows + bbob);
  EXPECT_EQ(lines[0],
            "group,name,known_as,min_n,max_n,lower,upper,minimum,minimum_per_coordinate,"
            "instances,scalable_form,source");
  const nlohmann::json doc = nlohmann::json::parse(json_text.str());
  ASSERT_EQ(doc.size(), rows + bbob);
  for (std::size_t i = 0; i < rows; ++i) {
    const ProblemRow& row = problem_rows()[i];
    const nlohmann::json& item = doc[i];
    EXPECT_EQ(item["name"], row.name);
    EXPECT_EQ(item["group"], row.scalable ? "scalable" : "model");
    EXPECT_EQ(item["min_n"], row.min_n);
    EXPECT_EQ(item["max_n"], row.max_n);
    EXPECT_EQ(item["lower"].get<double>(), row.lower);
    EXPECT_EQ(item["upper"].get<double>(), row.upper);
    // The listed minimum gives f* at every n the row takes.
    for (const int n : {row.min_n, row.max_n}) {
      // A row gives its minimum either as one number or per coordinate, with null in the field not
      // used. A per-coordinate value is multiplied by n before it is compared.
      const double listed = item["minimum"].is_null()
                                ? item["minimum_per_coordinate"].get<double>() * n
                                : item["minimum"].get<double>();
      // The tolerance grows with n because the rounding of a sum over coordinates does: about 1e-6
      // at n = 1024.
      EXPECT_NEAR(listed, Problem(row.name, n).minimum(), 1e-9 * n) << row.name << " n " << n;
    }
    EXPECT_TRUE(starts_with(lines[1 + i], std::string(row.scalable ? "scalable," : "model,") +
                                              std::string(row.name) + ","))
        << lines[1 + i];
    // The space after the name matters where one name begins another; without it MV_f4 would be
    // found inside MV_f40.
    EXPECT_NE(text.str().find(std::string(row.name) + " "), std::string::npos) << row.name;
  }
  // The bbob rows follow, in order f1..f24, with their group; f* is the instance's f_opt.
  for (std::size_t i = 0; i < bbob; ++i) {
    // These rows come after all the others, so their place in the list is shifted by `rows`, and
    // by one more in the CSV for its header.
    const ProblemRow& row = bbob_problem_rows()[i];
    const nlohmann::json& item = doc[rows + i];
    EXPECT_EQ(item["name"], row.name);
    EXPECT_EQ(item["group"], "bbob");
    EXPECT_EQ(item["bbob_group"], bbob_group_name(row.bbob->group));
    EXPECT_TRUE(item["minimum"].is_null());
    EXPECT_EQ(item["min_n"], 2);
    EXPECT_EQ(item["max_n"], 44);
    EXPECT_TRUE(starts_with(lines[1 + rows + i], "bbob," + std::string(row.name) + ","))
        << lines[1 + rows + i];
    EXPECT_NE(text.str().find(std::string(row.name) + " "), std::string::npos) << row.name;
  }
  // The index counts from zero, so rows + 19 is the twentieth bbob row.
  EXPECT_EQ(doc[rows + 19]["bbob_group"], "multi-modal with weak global structure");  // f20
  EXPECT_EQ(doc[13]["scalable_form"], "rastrigin");                                   // MV_f29
  EXPECT_NE(text.str().find("Scalable functions"), std::string::npos);
  // A row's fine print is in the text list: both of Dixon-Price's minimisers, and what moved
  // schwefel instances evaluate outside the cube.
  EXPECT_NE(text.str().find("dixon_price: two global minimisers"), std::string::npos);
  EXPECT_NE(text.str().find("instances k >= 1 keep the plain term"), std::string::npos);
}

// A report of `runs` runs on each (name, n, instance), with errors `error(instance, k)` and
// a success where the error is at most 1e-8.
Report pooled_report(const std::vector<std::tuple<const char*, int, long long>>& problems, int runs,
                     double (*error)(long long instance, int k)) {
  // The report is filled in by hand and nothing is run, so each error is known in advance.
  Report report;
  report.settings.runs = runs;
  for (const auto& [name, n, instance] : problems) {
    ObjectivePlan plan;
    plan.problem = std::make_shared<const Problem>(name, n, instance);
    report.plans.push_back(plan);
    std::vector<RunRecord> records(static_cast<std::size_t>(runs));
    for (int k = 0; k < runs; ++k) {
      RunRecord& r = records[static_cast<std::size_t>(k)];
      // The record holds a fitness, not an error, so whoever reads it has to subtract the minimum
      // again. For a moved instance that can lose the last digits.
      r.best_fitness = plan.problem->minimum() + error(instance, k);
      // Setting target_evaluations marks the run as a success; a run that misses keeps the field's
      // initial value.
      if (error(instance, k) <= 1e-8) r.target_evaluations = 1;
    }
    // Records go in once for each plan and in the same order, since nothing but the position links
    // a list of runs to its problem.
    report.outcome.records.push_back(records);
  }
  return report;
}

TEST(Problems, InstanceZeroAgainstTheMovedInstancesPooled) {
  // Instance 0 errs 0, 1, 2; instance k >= 1 errs 10 k + run, so the moved pool is
  // {10, 11, 12, 20, 21, 22, 30, 31, 32} with median 21.
  auto error = [](long long instance, int k) {
    return instance == 0 ? static_cast<double>(k) : 10.0 * static_cast<double>(instance) + k;
  };
  // This makes four pools: sphere at n = 2 gives one for instance 0 and one for instances 1 to 3,
  // then sphere at n = 5 and MF_f7 give one each. Pools keep the order of the plans.
  const Report report = pooled_report({{"sphere", 2, 0},
                                       {"sphere", 2, 1},
                                       {"sphere", 2, 2},
                                       {"sphere", 2, 3},
                                       {"sphere", 5, 0},
                                       {"MF_f7", 2, 0}},
                                      3, error);
  const std::vector<InstancePool> pools = instance_pools(report);
  ASSERT_EQ(pools.size(), 4u);
  EXPECT_EQ(pools[0].name, "sphere");
  EXPECT_EQ(pools[0].n, 2);
  EXPECT_EQ(pools[0].first, 0);
  EXPECT_EQ(pools[0].instances, 1);
  EXPECT_EQ(pools[0].runs, 3);
  // Of the errors 0, 1 and 2 only the first is within 1e-8, so one run of the three succeeds.
  EXPECT_EQ(pools[0].successes, 1);
  EXPECT_EQ(pools[0].error.median, 1);
  EXPECT_EQ(pools[1].first, 1);
  EXPECT_EQ(pools[1].last, 3);
  EXPECT_EQ(pools[1].instances, 3);
  // Three instances with three runs each are counted as nine runs, and the median is taken over
  // all nine, not over one median per instance.
  EXPECT_EQ(pools[1].runs, 9);
  EXPECT_EQ(pools[1].successes, 0);
  EXPECT_NEAR(pools[1].error.median, 21, 1e-12);  // f* + 21 - f* rounds with the offset
  EXPECT_EQ(pools[2].n, 5);
  EXPECT_EQ(pools[3].name, "MF_f7");
  std::ostringstream out;
  write_instance_pools(out, report);
  // The exact spacing is part of what is checked, so a change to the column widths has to be made
  // here too.
  EXPECT_NE(out.str().find("sphere       2        1-3     9"), std::string::npos) << out.str();

  // One instance per function and n: nothing to pool.
  const Report plain = pooled_report({{"sphere", 2, 0}, {"rastrigin", 2, 4}}, 3, error);
  // Each function appears with a single instance here, even though one of them is the moved
  // instance 4. Having a moved instance is not enough; there must be several to compare.
  EXPECT_TRUE(instance_pools(plain).empty());
  std::ostringstream none;
  write_instance_pools(none, plain);
  // With no pools the writer prints nothing at all, not even a heading.
  EXPECT_EQ(none.str(), "");
}

}  // namespace
