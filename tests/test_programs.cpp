// The built programs, run end to end as a user runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Execution {
  std::string out;
  int status = -1;
};

Execution execute(const std::string& command) {
  Execution e;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return e;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) e.out.append(buffer, n);
  const int raw = pclose(pipe);
  e.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return e;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// The text after `prefix` when `line` starts with it, or nothing.
std::optional<std::string> after(const std::string& line, const std::string& prefix) {
  if (line.rfind(prefix, 0) != 0) return std::nullopt;
  return line.substr(prefix.size());
}

// A real as the stream's default format writes it: the whole text parses as one number.
bool is_number(const std::string& text) {
  if (text.empty()) return false;
  std::size_t used = 0;
  try {
    (void)std::stod(text, &used);
  } catch (const std::exception&) {
    return false;
  }
  return used == text.size();
}

// The output with the one value that may vary, the elapsed time, masked.
std::string mask_elapsed(const std::string& text) {
  std::string masked;
  for (const std::string& line : lines(text)) {
    masked += after(line, "Elapsed time: ") ? "Elapsed time: <masked> seconds" : line;
    masked += "\n";
  }
  return masked;
}

TEST(FringeBench, PrintsThirtyReportsThenTheTimeAndASortedSummary) {
  const Execution run = execute(FRINGE_BENCH_PATH);
  ASSERT_EQ(run.status, 0);
  const std::vector<std::string> l = lines(run.out);
  // 30 reports of three lines: empty, "Best Fring: x0 x1 ", "Best Fringe Fitness: f".
  ASSERT_GE(l.size(), 90u + 2 + 2 + 30 + 4);
  std::vector<std::string> reported;
  for (int r = 0; r < 30; ++r) {
    EXPECT_EQ(l[3 * r], "");
    const auto position = after(l[3 * r + 1], "Best Fring: ");
    ASSERT_TRUE(position && position->back() == ' ') << l[3 * r + 1];
    std::istringstream coordinates(*position);
    std::string x0, x1, extra;
    coordinates >> x0 >> x1;
    EXPECT_TRUE(is_number(x0) && is_number(x1) && !(coordinates >> extra)) << l[3 * r + 1];
    const auto fitness = after(l[3 * r + 2], "Best Fringe Fitness: ");
    ASSERT_TRUE(fitness && is_number(*fitness)) << l[3 * r + 2];
    reported.push_back(*fitness);
  }
  std::size_t k = 90;
  EXPECT_EQ(l[k++], "");
  EXPECT_EQ(l[k++], "");
  const auto elapsed = after(l[k++], "Elapsed time: ");
  ASSERT_TRUE(elapsed && elapsed->size() > 8 && elapsed->ends_with(" seconds"));
  EXPECT_TRUE(is_number(elapsed->substr(0, elapsed->size() - 8))) << *elapsed;
  EXPECT_EQ(l[k++], "");
  EXPECT_EQ(l[k++], "Fitness summary");

  std::vector<std::string> summary(l.begin() + static_cast<long>(k),
                                   l.begin() + static_cast<long>(k) + 30);
  k += 30;
  std::vector<double> values;
  for (const std::string& s : summary) values.push_back(std::stod(s));
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  // Each summary value is one report's fitness, as printed.
  std::vector<std::string> a = summary, b = reported;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);

  EXPECT_EQ(l[k++], "");
  EXPECT_EQ(l[k++], "Best fitness: " + summary.front());
  EXPECT_EQ(l[k++], "Worst Fitness: " + summary.back());
  const auto average_text = after(l[k], "Average Fitness: ");
  ASSERT_TRUE(average_text && is_number(*average_text));
  const double average = std::stod(*average_text);
  EXPECT_GE(average, values.front());
  EXPECT_LE(average, values.back());
  double sum = 0;
  for (double v : values) sum += v;
  EXPECT_NEAR(average, sum / 30, 1e-5 * std::abs(average));  // printed to six digits
  EXPECT_EQ(l.size(), k + 1);
}

TEST(FringeBench, IsReproducibleToTheLastPrintedDigit) {
  // Two executions differ in the elapsed time only, and both match the recorded output,
  // which pins every draw and every rounding of the optimizer.
  const Execution first = execute(FRINGE_BENCH_PATH);
  const Execution second = execute(FRINGE_BENCH_PATH);
  EXPECT_EQ(mask_elapsed(first.out), mask_elapsed(second.out));
  std::ifstream golden(FRINGE_GOLDEN_DIR "/fringe_bench.txt");
  ASSERT_TRUE(golden) << "missing golden file";
  std::stringstream expected;
  expected << golden.rdbuf();
  EXPECT_EQ(mask_elapsed(first.out), expected.str());
}

TEST(FringeInit, PrintsNothingAndSucceeds) {
  const Execution run = execute(FRINGE_INIT_PATH " ignored arguments");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
}

}  // namespace
