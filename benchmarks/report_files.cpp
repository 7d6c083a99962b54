// Writes the report benchmark's campaign (benchmarks/report_campaign.hpp) as result files
// of `campaign --algorithm`, one per algorithm (DIR/ydse.json, ...), in the layout the tool
// writes (indented as dump(2)): manifest, a summary per (algorithm, function), the
// comparison, then every run with its position, ladder hits and trace. The summary's figures are
// placeholders of the right size; the runs are the campaign's. Usage: fringe_report_files DIR
// [INSTANCES RUNS]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "benchmarks/report_campaign.hpp"

namespace {

using ordered_json = nlohmann::ordered_json;

// `value` as dump(2) writes it `depth` levels down.
std::string indented(const ordered_json& value, int depth) {
  // The text dump returns starts without a newline, so its first line is padded up front and the
  // others after each newline. Newlines inside JSON strings come out escaped, so each raw one here
  // ends a line of the layout. Depth 2 pads by four spaces.
  std::string text = value.dump(2), out;
  const std::string pad(static_cast<std::size_t>(2 * depth), ' ');
  out.reserve(text.size() * 5 / 4);
  out += pad;
  for (const char c : text) {
    out += c;
    if (c == '\n') out += pad;
  }
  return out;
}

// Only the manifest and one run at a time exist as JSON, which keeps memory low however many runs
// there are. `algorithm` is matched by name against the runs; a name that none of them carries
// yields an empty "runs" array.
void write_file(const std::string& path, const fringe::report::ReportInput& in,
                const std::string& algorithm) {
  std::ofstream out(path, std::ios::binary);
  // The functions in the order of the runs: (function, n, instance).
  std::map<std::tuple<int, int, int>, std::string> functions;
  for (const auto& r : in.runs) {
    // The runs of all algorithms pass through here, and emplace ignores a key already present. The
    // map sorts by id, dimension and instance, the same order as the campaign's nested loops.
    functions.emplace(std::tuple{r.function_id(), r.dim(), r.instance()}, r.function());
  }
  ordered_json doc;
  doc["program"] = "fringe";
  doc["version"] = "0.1.0";
  doc["kind"] = "algorithm comparison";
  doc["command"] = "campaign";
  doc["settings"] = {{"runs", in.runs_per_problem},
                     {"np", 30},
                     {"generator", "lcg"},
                     {"max_iter", 1000},
                     {"seed", 1},
                     {"budget", in.budget},
                     {"tol", in.tol}};
  doc["ladder"] = in.ladder;
  doc["algorithms"] = {{{"name", algorithm}, {"parameters", ordered_json::object()}}};
  ordered_json listed = ordered_json::array(), summary = ordered_json::array();
  for (const auto& [key, name] : functions) {
    const auto& [id, n, instance] = key;
    // The Max_iter of 3334 is the budget over the population, rounded up: 100000 / 30 = 3333.3.
    listed.push_back({{"name", name},
                      {"function_id", id},
                      {"dim", n},
                      {"instance", instance},
                      {"lower", -5.0},
                      {"upper", 5.0},
                      {"known_minimum", 0.0},
                      {"budget", in.budget},
                      {"ydse_max_iter", 3334},
                      {"ydse_budget", in.budget}});
    ordered_json ladder = ordered_json::array();
    for (const double e : in.ladder) {
      // The same figures stand at every target, so the summary does not agree with the runs below
      // it.
      ladder.push_back({{"error", e},
                        {"successes", 15},
                        {"ert", 1234.5678901234567},
                        {"ert_lower", 1000.1234567890123},
                        {"ert_upper", 1500.9876543210987}});
    }
    summary.push_back({{"algorithm", algorithm},
                       {"function", name},
                       {"n", n},
                       {"instance", instance},
                       {"runs", in.runs_per_problem},
                       {"ladder", std::move(ladder)}});
  }
  doc["functions"] = std::move(listed);
  doc["summary"] = std::move(summary);
  doc["comparison"] = {{"pooled", ordered_json::array()}, {"tests", ordered_json::object()}};
  // The manifest whole, then the runs one at a time.
  std::string head = doc.dump(2);
  // Dropping the closing newline and brace leaves the object open, so "runs" can follow as its
  // last key; the final write closes both the array and the object.
  head.resize(head.size() - 2);  // "\n}"
  out << head << ",\n  \"runs\": [\n";
  bool first = true;
  // Each function scans every run again. With the defaults that is 1020 functions times 91800
  // runs, about 94 million checks per file.
  for (const auto& [key, name] : functions) {
    const auto& [id, n, instance] = key;
    // Counts the matching runs only, so run indices start at 0 again for each function.
    int k = 0;
    for (const auto& r : in.runs) {
      if (r.algorithm() != algorithm || r.function_id() != id || r.dim() != n ||
          r.instance() != instance)
        continue;
      ordered_json j;
      j["algorithm"] = algorithm;
      j["function"] = name;
      j["n"] = n;
      j["instance"] = instance;
      j["run"] = k;
      j["seed"] = 1000003 * k + 17;
      j["best_fitness"] = r.best_value;
      // The error equals the best value because the manifest gives every function a known minimum
      // of 0.
      j["error"] = r.best_value;
      std::vector<double> position;
      // The largest coordinate, at dimension 20, is about 2.47, inside the listed box of -5 to 5.
      for (int c = 0; c < n; ++c) position.push_back(0.123456789012345 * (c + 1));
      j["best_position"] = position;
      j["evaluations"] = r.evaluations;
      j["target_evaluations"] = nullptr;
      j["stop"] = "budget";
      j["parameters"] = ordered_json::object();
      ordered_json hits = ordered_json::array();
      for (const double e : in.ladder) {
        // A target the run never reached becomes null instead of being left out, so entry i still
        // belongs to ladder error i.
        const auto hit = fringe::compare::first_hit(r, e);
        hits.push_back(hit ? ordered_json(*hit) : ordered_json(nullptr));
      }
      j["ladder_evaluations"] = std::move(hits);
      ordered_json at = ordered_json::array(), best = ordered_json::array();
      // The trace becomes two parallel arrays; the same index in both is one improvement.
      for (const auto& step : r.trace) {
        at.push_back(step.evaluation);
        best.push_back(step.best);
      }
      j["trace_evaluations"] = std::move(at);
      j["trace_best"] = std::move(best);
      // The separator goes before each run but the first, so no comma trails the last one.
      out << (first ? "" : ",\n") << indented(j, 2);
      first = false;
      ++k;
    }
  }
  out << "\n  ]\n}\n";
  // The stream does not throw by itself, so a failed open or write surfaces only here.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fputs("usage: fringe_report_files DIR [INSTANCES RUNS]\n", stderr);
    return 2;
  }
  // The defaults make 17 x 4 x 15 x 15 = 15300 runs per algorithm.
  const int instances = argc == 4 ? std::stoi(argv[2]) : 15;
  const int runs = argc == 4 ? std::stoi(argv[3]) : 15;
  const fringe::report::ReportInput in = fringe::bench::report_campaign(instances, runs);
  std::filesystem::create_directories(argv[1]);
  try {
    // The campaign is built once and shared; each pass picks out one algorithm's runs. A failure
    // ends the loop, and files already written stay.
    for (const std::string& a : in.algorithms) {
      write_file((std::filesystem::path(argv[1]) / (a + ".json")).string(), in, a);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fringe_report_files: %s\n", e.what());
    return 1;
  }
  return 0;
}
