// COCO's bbob data from the runs' records. The rules, as COCO 2.8's bbob logger applies them
#include "formats/layer.hpp"
// and cocopp reads them:
//
// .info: three lines per (function, dimension) entry, entries separated by one line break and
// no line break at the end of the file: the header "suite = 'bbob', funcId = F, DIM = D,
// Precision = 1.000e-08, algId = 'A', coco_version = 'fringe-V', logger = 'bbob', data_format =
// 'bbob-new2', settings = ''"; a comment line "% " and the algorithm's description; the .dat
// file's path relative to the .info file, then ", K:EVALS|DF" per run (K the instance, EVALS
// the run's evaluations, DF its final best f minus f* with %.1e). A run without evaluations
// leaves no trace at all.
//
// Data files: every run starts with the header line "% f evaluations | g evaluations | best
// noise-free fitness - Fopt (F*) + sum g_i+ | ..." (F* with %13.12e), in all four files; then
// lines "E 0 DF F BEST" (%lu %lu %+10.9e %+10.9e %+10.9e): the evaluation count, constraint
// evaluations (none for bbob), best-so-far f minus f*, the evaluation's own f and best-so-far
// f, where best-so-far f is max(f, f*) so that DF is never negative.
//  - .dat: at the first evaluation, and at each later strict improvement that reaches a new
//    target: a new ceil(20 log10(DF)) (DF below 1e-8 counted as 1e-8, DF = 0 as 1e-9), or a new
//    DF rounded up to a multiple of 1e5. The first evaluation does not set the targets.
//  - .tdat: at evaluation counts floor(10^(j/20)), j = 0, 1, ... and D {1, 2, 5} 10^m.
//  - both: a last line at the run's last evaluation, with the best f, unless a line was
//    written there.
// COCO also writes the evaluation's x (for n < 7) after these columns; the records keep only
// improvements and the final best position, so no x is written, and on a .tdat line at an
// evaluation that did not improve the best, the evaluation's own f (not kept either) is given
// as the best-so-far f. cocopp reads columns 1 and 3 only.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "experiment/experiment.hpp"
#include "formats/coco_data.hpp"
#include "numbers/numbers.hpp"

namespace fringe::formats {

std::string coco_version_label() { return "fringe-" + std::string(experiment::program_version()); }

using namespace fringe::experiment;

namespace {

// The bbob function number of `name` ("bbob_f7" -> 7), or 0.
int bbob_number(std::string_view name) {
  constexpr std::string_view prefix = "bbob_f";
  if (name.substr(0, prefix.size()) != prefix) return 0;
  return static_cast<int>(parse_whole(name.substr(prefix.size()), 1, 24).value_or(0));
}

std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string header(double fopt) {
  return "% f evaluations | g evaluations | best noise-free fitness - Fopt (" +
         formatted("%13.12e", fopt) +
         ") + sum g_i+ | measured fitness | best measured fitness or single-digit g-values | x1 "
         "| x2...\n";
}

std::string line(long long evaluation, double fopt, double measured, double best) {
  char text[160];
  std::snprintf(text, sizeof text, "%lld 0 %+10.9e %+10.9e %+10.9e\n", evaluation, best - fopt,
                measured, best);
  return text;
}

// COCO's rounding up of `value` to a multiple of `precision`, with its tolerance of 1e-12.
double round_up(double value, double precision) {
  const double up = std::ceil(value / precision) * precision;
  const double nearest = std::floor(value / precision + 0.5) * precision;
  if (std::fabs(nearest - up) < precision) return up;
  if (std::fabs(value - nearest - 0) < 1e-12) return nearest;
  return up;
}

// The .dat targets: logarithmic (20 per decade down to 1e-8) and linear (multiples of 1e5).
struct Targets {
  int exponent = INT32_MAX;
  double linear = DBL_MAX;
  bool reached(double df) {
    const double v = df == 0 ? 1e-8 / 10.0 : df < 1e-8 ? 1e-8 : df;
    const int e = static_cast<int>(std::ceil(std::log10(v) * 20.0));
    const bool by_log = e < exponent;
    if (by_log) exponent = e;
    const double r = round_up(df, 1e5);
    const bool by_linear = r < linear;
    if (by_linear) linear = r;
    return by_log || by_linear;
  }
};

// The .tdat evaluation counts, in increasing order.
struct Counts {
  long long dimension;
  long long first = 1;  // floor(10^(j / 20))
  int j = 0;
  long long second;  // dimension * {1, 2, 5}[base] * 10^m
  int base = 0;
  int m = 0;
  explicit Counts(long long d) : dimension(d), second(d) {}
  static long long decade(int j) {
    return static_cast<long long>(std::floor(std::pow(10, static_cast<double>(j) / 20.0)));
  }
  long long next() const { return std::min(first, second); }
  // Moves past `evaluation`, which reached next().
  void pass(long long evaluation) {
    if (evaluation >= first) {
      while (decade(j) <= first) ++j;
      first = decade(j);
    }
    if (evaluation >= second) {
      constexpr long long kBase[] = {1, 2, 5};
      if (base < 2) {
        ++base;
      } else {
        base = 0;
        ++m;
      }
      second =
          static_cast<long long>(std::pow(10, static_cast<double>(m)) *
                                 static_cast<double>(dimension) * static_cast<double>(kBase[base]));
    }
  }
};

struct RunText {
  std::string dat, tdat;
};

RunText run_text(const RunEntry& run) {
  const RunEntry& r = run;
  const double fopt = run.known_minimum();
  RunText out;
  out.dat = header(fopt);
  out.tdat = header(fopt);
  const std::vector<Improvement>& trace = r.trace;
  // .dat: the improvements as COCO's logger sees them, best values clamped at f*.
  Targets targets;
  double best = DBL_MAX;
  long long last_dat = 0;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const double value = std::max(trace[i].best, fopt);
    if (i == 0) {
      best = value;
      out.dat += line(trace[i].evaluation, fopt, trace[i].best, best);
      last_dat = trace[i].evaluation;
    } else if (value < best) {
      best = value;
      if (targets.reached(best - fopt)) {
        out.dat += line(trace[i].evaluation, fopt, trace[i].best, best);
        last_dat = trace[i].evaluation;
      }
    }
  }
  if (r.evaluations != last_dat) out.dat += line(r.evaluations, fopt, best, best);
  // .tdat: the best so far at each count; the evaluation's own value where it improved.
  Counts counts(run.dim());
  std::size_t i = 0;
  double so_far = DBL_MAX;
  long long last_tdat = 0;
  for (long long e = counts.next(); e <= r.evaluations; e = counts.next()) {
    double measured = DBL_MAX;
    bool improved = false;
    while (i < trace.size() && trace[i].evaluation <= e) {
      so_far = std::min(so_far, std::max(trace[i].best, fopt));
      improved = trace[i].evaluation == e;
      measured = trace[i].best;
      ++i;
    }
    out.tdat += line(e, fopt, improved ? measured : so_far, so_far);
    last_tdat = e;
    counts.pass(e);
  }
  if (r.evaluations != last_tdat) out.tdat += line(r.evaluations, fopt, best, best);
  return out;
}

}  // namespace

void CocoWriter::add(const RunEntry& run) {
  const int f = bbob_number(run.function());
  if (f == 0) {
    throw std::invalid_argument("COCO's bbob data holds bbob functions only, not " +
                                run.function());
  }
  if (run.evaluations == 0) return;  // no trace at all
  if (std::find(algorithms_.begin(), algorithms_.end(), run.algorithm()) == algorithms_.end()) {
    algorithms_.push_back(run.algorithm());
  }
  const std::string id = std::to_string(f);
  const std::string base = "data_f" + id + "/bbobexp_f" + id + "_DIM" + std::to_string(run.dim());
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return e.function == f && e.dim == run.dim() && e.algorithm == run.algorithm();
  });
  if (found == entries_.end()) {
    entries_.push_back({f, run.dim(), run.algorithm(),
                        "suite = 'bbob', funcId = " + id + ", DIM = " + std::to_string(run.dim()) +
                            ", Precision = 1.000e-08, algId = '" + run.algorithm() +
                            "', coco_version = '" + coco_version_label() +
                            "', logger = 'bbob', data_format = 'bbob-new2', settings = ''\n% " +
                            run.group->description + "\n" + base + ".dat"});
    found = entries_.end() - 1;
  }
  found->info +=
      ", " + std::to_string(run.instance()) + ":" + std::to_string(run.evaluations) + "|" +
      formatted("%.1e", std::max(run.best_value, run.known_minimum()) - run.known_minimum());
  const RunText text = run_text(run);
  const std::string path = run.algorithm() + "/" + base;
  folder_.append(path + ".dat", text.dat);
  folder_.append(path + ".tdat", text.tdat);
  const std::string headers = header(run.known_minimum());
  folder_.append(path + ".rdat", headers);
  folder_.append(path + ".mdat", headers);
}

void CocoWriter::finish() {
  for (const std::string& algorithm : algorithms_) {
    std::map<int, std::string> infos;  // by function, its entries one line break apart
    std::vector<int> order;
    for (const Entry& e : entries_) {
      if (e.algorithm != algorithm) continue;
      std::string& info = infos[e.function];
      if (info.empty()) {
        order.push_back(e.function);
      } else {
        info += '\n';
      }
      info += e.info;
    }
    for (const int f : order) {
      folder_.append(algorithm + "/bbobexp_f" + std::to_string(f) + ".info", infos[f]);
    }
  }
}

std::vector<DataFile> coco_files(std::span<const RunEntry> runs) {
  MemoryFolder folder;
  CocoWriter writer(folder);
  for (const RunEntry& run : runs) writer.add(run);
  writer.finish();
  return folder.files();
}

}  // namespace fringe::formats
