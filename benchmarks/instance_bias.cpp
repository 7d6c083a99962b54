// How much the optimizer owes to the plain functions' optimum at or near the origin: for each
// function and n, `runs` runs on instance 0 and `runs` runs on each of instances 1..15, and
// the success rate (final error <= threshold) and median final error of each group, as a
// Markdown table on standard output.
//
//   fringe_instance_bias [--functions sphere,rastrigin,rosenbrock,ellipsoid] [--dims 2,10,20]
//                        [--runs 15] [--evals 30000] [--np 30] [--threshold 1e-8] [--jobs 4]
//
// Run r of instance k starts the model's stream at the low 32 bits of
// mix(instance_key(name, n, k) + r), so the table is the same on every execution.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fringe/problem.hpp>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The defaults apply to each flag left out. A run whose error equals threshold counts as a
// success.
struct Options {
  std::vector<std::string> functions{"sphere", "rastrigin", "rosenbrock", "ellipsoid"};
  std::vector<int> dims{2, 10, 20};
  int runs = 15;
  long long evals = 30000;
  int np = 30;
  double threshold = 1e-8;
  int jobs = 4;
};

// Keeps empty items: "a,,b" gives three, and an empty text gives one empty item. In --dims such an
// item makes std::stoi throw, which main reports.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // For "2,10" the first pass takes one character from 0, and the second starts at 2, finds no
    // comma and takes the rest, since npos as a length means up to the end.
    items.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    // Checked before the flag's name, so an unknown flag in last place is reported as lacking a
    // value.
    if (i + 1 >= argc) throw std::invalid_argument(flag + " needs a value");
    const std::string value = argv[++i];
    if (flag == "--functions") {
      o.functions = split(value);
    } else if (flag == "--dims") {
      // The given list replaces the defaults instead of adding to them; a repeated flag likewise
      // leaves only its last value.
      o.dims.clear();
      for (const std::string& d : split(value)) o.dims.push_back(std::stoi(d));
    } else if (flag == "--runs") {
      o.runs = std::stoi(value);
    } else if (flag == "--evals") {
      o.evals = std::stoll(value);
    } else if (flag == "--np") {
      o.np = std::stoi(value);
    } else if (flag == "--threshold") {
      o.threshold = std::stod(value);
    } else if (flag == "--jobs") {
      o.jobs = std::stoi(value);
    } else {
      throw std::invalid_argument("unknown option " + flag);
    }
  }
  // At least one run keeps both groups non-empty, which median and rate need. jobs is the stride
  // of the work loop, so zero would never advance.
  if (o.runs < 1 || o.evals < 1 || o.jobs < 1) throw std::invalid_argument("bad count");
  return o;
}

// Takes a copy, because sorting must not disturb the caller's order. v must not be empty. With 15
// values it returns v[7], with 4 the mean of v[1] and v[2].
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  try {
    o = parse(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "fringe_instance_bias: " << e.what() << "\n";
    return 2;
  }
  constexpr int kInstances = 16;  // 0, then 1..15
  std::printf(
      "| function | n | instance 0: success | median error | instances 1-15: success "
      "| median error |\n|---|---|---|---|---|---|\n");
  for (const std::string& name : o.functions) {
    for (int n : o.dims) {
      // All instances are built before the threads start, which then only read them. A failure
      // here ends the program after the header and any earlier rows are printed.
      std::vector<fringe::Problem> problems;
      try {
        for (int k = 0; k < kInstances; ++k) problems.emplace_back(name, n, k);
      } catch (const std::exception& e) {
        std::cerr << "fringe_instance_bias: " << e.what() << "\n";
        return 2;
      }
      const std::size_t total = static_cast<std::size_t>(kInstances * o.runs);
      std::vector<double> errors(total);
      auto work = [&](int job) {
        // Job j takes every jobs-th task: with 4 jobs, job 1 does 1, 5, 9 and so on. Each errors
        // slot thus has one writer, and no lock is needed.
        for (std::size_t t = static_cast<std::size_t>(job); t < total;
             t += static_cast<std::size_t>(o.jobs)) {
          // Tasks are ordered by instance, then run: with 15 runs, t = 37 is run 7 of instance 2.
          const fringe::Problem& p = problems[t / static_cast<std::size_t>(o.runs)];
          const long long r = static_cast<long long>(t % static_cast<std::size_t>(o.runs));
          // The two extra iterations let the budget end the run, not the iteration limit. With
          // 30000 evaluations and NP 30 the limit is 1002, enough for 30060.
          const fringe::RunSettings s{.Max_iter = static_cast<int>(o.evals / o.np + 2),
                                      .NP = o.np,
                                      .Dim = n,
                                      .LB = p.lower(),
                                      .UB = p.upper(),
                                      .budget = o.evals};
          // The seed depends on the task and not on the thread, so --jobs changes the time taken
          // but not the table.
          const std::uint64_t key = fringe::instance_key(p.name(), n, p.instance());
          fringe::RandomStream rng(static_cast<std::uint32_t>(
              fringe::InstanceStream::mix(key + static_cast<std::uint64_t>(r))));
          errors[t] = p.run(s, rng).best_fitness - p.minimum();
        }
      };
      std::vector<std::thread> threads;
      for (int j = 0; j < o.jobs; ++j) threads.emplace_back(work, j);
      // errors is complete only once all threads have joined; the statistics below read it.
      for (std::thread& t : threads) t.join();
      // Instance 0 fills the first runs slots, so by default the groups hold 15 and 225 errors.
      const auto split_at = errors.begin() + o.runs;
      const std::vector<double> plain(errors.begin(), split_at), moved(split_at, errors.end());
      auto rate = [&](const std::vector<double>& v) {
        return 100.0 *
               static_cast<double>(
                   std::count_if(v.begin(), v.end(), [&](double e) { return e <= o.threshold; })) /
               static_cast<double>(v.size());
      };
      std::printf("| %s | %d | %.0f%% | %.3g | %.0f%% | %.3g |\n", name.c_str(), n, rate(plain),
                  median(plain), rate(moved), median(moved));
      // Shows each finished row at once, even when the output is buffered into a file or pipe.
      std::fflush(stdout);
    }
  }
  return 0;
}
