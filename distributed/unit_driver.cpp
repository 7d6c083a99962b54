// fringe_unit_driver: a campaign of synthetic units through run_units, for the tests and the
// scaling benchmark. Each unit's record depends on the unit alone, never on how or where it
// ran, so every way of running the campaign must write the same bytes.
//
//   fringe_unit_driver --units U --out FILE [--cost C] [--sleep-ms M] [--jobs J]
//                      [--checkpoint FILE [--resume]] [--shard I/N] [--root-idle]
//                      [--kill-rank R --kill-after K] [--fail-unit u] [--profile]
//   fringe_unit_driver merge --units U --out FILE SHARD_FILE...
//
// Unit u iterates a mixing function C*1000*w(u) times, w(u) in {1, 4, 16, 64} chosen by a
// hash of u, and sleeps M ms (in 10 ms slices, polling the stop flag). --kill-rank makes
// rank R kill itself with SIGKILL while running its unit after its K-th; --fail-unit makes
// that unit throw. --profile prints, for each rank, the units it ran, the seconds its
// threads spent in them and its wall time. Exit status: 0 done, 1 a unit failed, 2 bad input, 143 stopped.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "distributed/journal.hpp"
#include "distributed/run_units.hpp"
#include "distributed/shards.hpp"
#include "numbers/numbers.hpp"

namespace fd = fringe::distributed;

namespace {

struct BadInput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

std::size_t number(const std::string& option, const std::string& text) {
  const std::optional<std::size_t> value = fringe::parse_whole<std::size_t>(text);
  if (!value) throw BadInput(option + " needs a whole number, not '" + text + "'");
  return *value;
}

// Writes `text` to `path` whole or not at all.
void write_whole(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      throw std::runtime_error("cannot write " + path);
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw std::runtime_error("cannot write " + path);
  }
}

struct Settings {
  std::size_t units = 0;
  std::size_t cost = 1;
  std::size_t sleep_ms = 0;
  unsigned jobs = 1;
  std::string out;
  std::string checkpoint;
  bool resume = false;
  std::optional<fd::Shard> shard;
  bool root_idle = false;
  long kill_rank = -1;
  std::size_t kill_after = 0;
  long fail_unit = -1;
  bool profile = false;
  std::vector<std::string> inputs;  // merge: the shard files

  // The fields that decide the records; the shard is kept apart.
  std::vector<std::pair<std::string, std::string>> fields() const {
    return {{"units", std::to_string(units)}, {"cost", std::to_string(cost)}};
  }
};

Settings parse(int argc, char** argv, bool merge) {
  Settings s;
  bool have_units = false;
  for (int i = merge ? 2 : 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw BadInput(a + " needs a value");
      return argv[++i];
    };
    if (a == "--units") {
      s.units = number(a, value());
      have_units = true;
    } else if (a == "--out") {
      s.out = value();
    } else if (merge && a.rfind("--", 0) != 0) {
      s.inputs.push_back(a);
    } else if (merge) {
      throw BadInput("unknown option " + a);
    } else if (a == "--cost") {
      s.cost = number(a, value());
    } else if (a == "--sleep-ms") {
      s.sleep_ms = number(a, value());
    } else if (a == "--jobs") {
      s.jobs = static_cast<unsigned>(number(a, value()));
      if (s.jobs < 1) throw BadInput("--jobs must be at least 1");
    } else if (a == "--checkpoint") {
      s.checkpoint = value();
    } else if (a == "--resume") {
      s.resume = true;
    } else if (a == "--shard") {
      try {
        s.shard = fd::parse_shard(value());
      } catch (const std::invalid_argument& e) {
        throw BadInput(std::string("--shard: ") + e.what());
      }
    } else if (a == "--profile") {
      s.profile = true;
    } else if (a == "--root-idle") {
      s.root_idle = true;
    } else if (a == "--kill-rank") {
      s.kill_rank = static_cast<long>(number(a, value()));
    } else if (a == "--kill-after") {
      s.kill_after = number(a, value());
    } else if (a == "--fail-unit") {
      s.fail_unit = static_cast<long>(number(a, value()));
    } else {
      throw BadInput("unknown option " + a);
    }
  }
  if (!have_units) throw BadInput("--units is required");
  if (s.out.empty()) throw BadInput("--out is required");
  if (s.resume && s.checkpoint.empty()) throw BadInput("--resume needs --checkpoint FILE");
  if (merge && s.inputs.empty()) throw BadInput("merge needs shard files");
  return s;
}

std::string record(std::size_t unit, std::size_t cost, const std::atomic<bool>& stop) {
  static constexpr std::uint64_t weights[] = {1, 4, 16, 64};
  const std::uint64_t n = cost * 1000 * weights[mix(unit) % 4];
  std::uint64_t x = unit;
  for (std::uint64_t i = 0; i < n; ++i) {
    x = mix(x);
    if ((i & 0xffff) == 0 && stop.load(std::memory_order_relaxed)) break;
  }
  return "{\"unit\":" + std::to_string(unit) + ",\"value\":\"" + fd::hex16(x) + "\"}";
}

std::string manifest_line(const Settings& s) {
  std::string line = "# fringe_unit_driver";
  for (const auto& [field, value] : s.fields()) line += " " + field + "=" + value;
  return line + " shard=" + fd::to_string(*s.shard) + "\n";
}

// Reads one shard file: its manifest and its units' records.
fd::ShardManifest read_shard(const std::string& path, std::map<std::size_t, std::string>& records) {
  std::ifstream in(path);
  if (!in) throw BadInput("cannot read " + path);
  std::string line;
  std::getline(in, line);
  std::istringstream header(line);
  std::string word;
  header >> word >> word;
  if (word != "fringe_unit_driver") throw BadInput(path + " is not a shard file");
  fd::ShardManifest m;
  m.file = path;
  bool have_shard = false;
  while (header >> word) {
    const auto eq = word.find('=');
    if (eq == std::string::npos) throw BadInput(path + ": bad manifest");
    if (word.substr(0, eq) == "shard") {
      m.shard = fd::parse_shard(word.substr(eq + 1));
      have_shard = true;
    } else {
      m.settings.emplace_back(word.substr(0, eq), word.substr(eq + 1));
    }
  }
  if (!have_shard) throw BadInput(path + " is not a shard file (no shard in its manifest)");
  while (std::getline(in, line)) {
    const auto space = line.find(' ');
    const std::size_t unit = number(path, line.substr(0, space));
    m.units.push_back(unit);
    records[unit] = line.substr(space + 1);
  }
  return m;
}

int merge(const Settings& s) {
  std::map<std::size_t, std::string> records;
  std::vector<fd::ShardManifest> shards;
  for (const auto& path : s.inputs) shards.push_back(read_shard(path, records));
  // The campaign's own unit count must agree with the shards'.
  if (const auto problem = fd::check_merge(shards, s.units)) throw BadInput(*problem);
  std::string text;
  for (const auto& [unit, r] : records) text += r + "\n";
  write_whole(s.out, text);
  return 0;
}

int run(int argc, char** argv) {
  fd::StopSignals signals;
  fd::Session session(argc, argv);
  const bool is_merge = argc > 1 && std::string(argv[1]) == "merge";
  auto say = [&](const std::string& line) {
    if (session.reports()) std::cerr << "fringe_unit_driver: " << line << std::endl;
  };
  Settings s;
  try {
    s = parse(argc, argv, is_merge);
    if (is_merge) return session.output_rank() ? merge(s) : 0;
  } catch (const std::exception& e) {
    say(e.what());
    return 2;
  }

  std::vector<std::size_t> units;
  if (s.shard) {
    units = fd::shard_units(s.units, *s.shard);
  } else {
    for (std::size_t u = 0; u < s.units; ++u) units.push_back(u);
  }

  // Rank 0 alone keeps the journal; every rank leaves if it cannot be opened.
  std::optional<fd::Journal> journal;
  std::string problem;
  if (session.output_rank() && !s.checkpoint.empty()) {
    auto fields = s.fields();
    fields.emplace_back("shard", s.shard ? fd::to_string(*s.shard) : "1/1");
    try {
      journal.emplace(s.checkpoint, fields,
                      s.resume ? fd::Journal::Mode::resume : fd::Journal::Mode::fresh);
      if (journal->dropped_tail()) say("journal " + s.checkpoint + ": torn last line dropped");
    } catch (const std::exception& e) {
      problem = e.what();
    }
  }
  if (!session.all(problem.empty())) {
    say(problem.empty() ? "another rank could not start" : problem);
    return 2;
  }

  std::atomic<std::size_t> done{0};
  std::atomic<std::int64_t> busy_ns{0};
  const auto started = std::chrono::steady_clock::now();
  auto report_profile = [&] {
    if (!s.profile) return;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "rank %d: %zu units, %.3f s in units, %.3f s wall\n", session.rank(),
                 done.load(), static_cast<double>(busy_ns.load()) * 1e-9, wall);
  };
  const bool killer = s.kill_rank == session.rank();
  auto fn = [&](std::size_t unit, const std::atomic<bool>& stop) {
    if (killer && done.load() >= s.kill_after) ::raise(SIGKILL);
    if (s.fail_unit >= 0 && unit == static_cast<std::size_t>(s.fail_unit)) {
      throw std::runtime_error("failed on purpose");
    }
    for (std::size_t slept = 0; slept < s.sleep_ms && !stop.load(); slept += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto start = std::chrono::steady_clock::now();
    std::string r = record(unit, s.cost, stop);
    busy_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count();
    ++done;
    return r;
  };
  fd::Options options;
  options.jobs = s.jobs;
  options.journal = journal ? &*journal : nullptr;
  options.stop = &signals.flag();
  options.check = &signals.check_flag();
  options.root_works = !s.root_idle;
  try {
    const auto records = fd::run_units(session, units, fn, options);
    report_profile();
    if (!records) return 0;
    std::string text = s.shard ? manifest_line(s) : "";
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (s.shard) text += std::to_string(units[i]) + " ";
      text += (*records)[i] + "\n";
    }
    write_whole(s.out, text);
    return 0;
  } catch (const fd::Stopped& e) {
    say(e.what());
    return 143;
  } catch (const std::exception& e) {
    say(e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "fringe_unit_driver: " << e.what() << std::endl;
    return 1;
  }
}
