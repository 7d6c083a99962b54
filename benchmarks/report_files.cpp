// Writes the report benchmark's campaign (benchmarks/report_campaign.hpp) as result files
// of `campaign --algorithm`, one per algorithm (DIR/ydse.json, ...), in the layout the tool
// writes: manifest, a summary per (algorithm, function), the comparison, then every run with
// its position, ladder hits and trace. The summary's figures are placeholders of the right
// size; the runs are the campaign's. Usage: fringe_report_files DIR [INSTANCES RUNS]
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "benchmarks/report_campaign.hpp"

namespace {

struct Closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

void real(std::FILE* out, double v) { std::fprintf(out, "%.17g", v); }

void write_file(const std::string& path, const fringe::report::ReportInput& in,
                const std::string& algorithm) {
  const std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "wb"));
  if (!file) throw std::runtime_error("cannot write " + path);
  std::FILE* out = file.get();
  std::fprintf(out,
               "{\"program\": \"fringe\", \"version\": \"0.1.0\", \"kind\": \"algorithm "
               "comparison\", \"command\": \"campaign\", \"arguments\": [], \"settings\": "
               "{\"runs\": %d, \"np\": 30, \"generator\": \"lcg\", \"max_iter\": 1000, \"seed\": "
               "1, \"budget\": %lld, \"tol\": 1e-08}, \"ladder\": [",
               in.runs_per_problem, in.budget);
  for (std::size_t t = 0; t < in.ladder.size(); ++t) {
    if (t) std::fputs(", ", out);
    real(out, in.ladder[t]);
  }
  std::fprintf(out, "], \"algorithms\": [{\"name\": \"%s\", \"parameters\": {}}], \"functions\": [",
               algorithm.c_str());
  // The functions in the order of the runs: (function, n, instance).
  std::map<std::tuple<int, int, int>, std::string> functions;
  for (const auto& r : in.runs) functions.emplace(std::tuple{r.function_id, r.dim, r.instance}, r.function);
  bool first = true;
  for (const auto& [key, name] : functions) {
    const auto& [id, n, instance] = key;
    std::fprintf(out,
                 "%s{\"name\": \"%s\", \"function_id\": %d, \"dim\": %d, \"instance\": %d, "
                 "\"lower\": -5.0, \"upper\": 5.0, \"known_minimum\": 0.0, \"budget\": %lld, "
                 "\"ydse_max_iter\": 3334, \"ydse_budget\": %lld}",
                 first ? "" : ", ", name.c_str(), id, n, instance, in.budget, in.budget);
    first = false;
  }
  std::fputs("], \"summary\": [", out);
  first = true;
  for (const auto& [key, name] : functions) {
    const auto& [id, n, instance] = key;
    std::fprintf(out,
                 "%s{\"algorithm\": \"%s\", \"function\": \"%s\", \"n\": %d, \"instance\": %d, "
                 "\"runs\": %d, \"successes\": 0, \"ladder\": [",
                 first ? "" : ", ", algorithm.c_str(), name.c_str(), n, instance,
                 in.runs_per_problem);
    first = false;
    for (std::size_t t = 0; t < in.ladder.size(); ++t) {
      std::fprintf(out, "%s{\"error\": ", t ? ", " : "");
      real(out, in.ladder[t]);
      std::fputs(", \"successes\": 15, \"ert\": 1234.5678901234567, \"ert_lower\": "
                 "1000.1234567890123, \"ert_upper\": 1500.9876543210987}",
                 out);
    }
    std::fputs("]}", out);
  }
  std::fputs("], \"comparison\": {\"pooled\": [], \"tests\": {\"tests\": []}}, \"runs\": [", out);
  first = true;
  for (const auto& [key, name] : functions) {
    const auto& [id, n, instance] = key;
    int k = 0;
    for (const auto& r : in.runs) {
      if (r.algorithm != algorithm || r.function_id != id || r.dim != n || r.instance != instance)
        continue;
      std::fprintf(out,
                   "%s{\"algorithm\": \"%s\", \"function\": \"%s\", \"n\": %d, \"instance\": %d, "
                   "\"run\": %d, \"seed\": %d, \"best_fitness\": ",
                   first ? "" : ", ", algorithm.c_str(), name.c_str(), n, instance, k,
                   1000003 * k + 17);
      first = false;
      real(out, r.record.best_value);
      std::fputs(", \"error\": ", out);
      real(out, r.record.best_value);
      std::fputs(", \"best_position\": [", out);
      for (int c = 0; c < n; ++c) {
        std::fputs(c ? ", " : "", out);
        real(out, 0.123456789012345 * (c + 1));
      }
      std::fprintf(out, "], \"evaluations\": %lld, \"target_evaluations\": null, \"stop\": "
                        "\"budget\", \"parameters\": {}, \"ladder_evaluations\": [",
                   r.record.evaluations);
      for (std::size_t t = 0; t < in.ladder.size(); ++t) {
        const auto hit = fringe::compare::first_hit(r, in.ladder[t]);
        std::fputs(t ? ", " : "", out);
        if (hit) {
          std::fprintf(out, "%lld", *hit);
        } else {
          std::fputs("null", out);
        }
      }
      std::fputs("], \"trace_evaluations\": [", out);
      for (std::size_t i = 0; i < r.record.trace.size(); ++i)
        std::fprintf(out, "%s%lld", i ? ", " : "", r.record.trace[i].evaluation);
      std::fputs("], \"trace_best\": [", out);
      for (std::size_t i = 0; i < r.record.trace.size(); ++i) {
        std::fputs(i ? ", " : "", out);
        real(out, r.record.trace[i].best);
      }
      std::fputs("]}", out);
      ++k;
    }
  }
  std::fputs("]}\n", out);
  if (std::ferror(out)) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fputs("usage: fringe_report_files DIR [INSTANCES RUNS]\n", stderr);
    return 2;
  }
  const int instances = argc == 4 ? std::stoi(argv[2]) : 15;
  const int runs = argc == 4 ? std::stoi(argv[3]) : 15;
  const fringe::report::ReportInput in = fringe::bench::report_campaign(instances, runs);
  std::filesystem::create_directories(argv[1]);
  try {
    for (const std::string& a : in.algorithms) {
      write_file((std::filesystem::path(argv[1]) / (a + ".json")).string(), in, a);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fringe_report_files: %s\n", e.what());
    return 1;
  }
  return 0;
}
