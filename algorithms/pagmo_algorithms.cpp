// pagmo2's algorithms behind run_algorithm: the problem handed to pagmo2 evaluates through
// the run's recorder, which ends the evolution by throwing when the budget is spent.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <fringe/random.hpp>
#include <limits>
#include <pagmo/algorithm.hpp>
#include <pagmo/algorithms/bee_colony.hpp>
#include <pagmo/algorithms/cmaes.hpp>
#include <pagmo/algorithms/compass_search.hpp>
#include <pagmo/algorithms/de.hpp>
#include <pagmo/algorithms/de1220.hpp>
#include <pagmo/algorithms/gwo.hpp>
#include <pagmo/algorithms/pso.hpp>
#include <pagmo/algorithms/pso_gen.hpp>
#include <pagmo/algorithms/sade.hpp>
#include <pagmo/algorithms/sga.hpp>
#include <pagmo/algorithms/simulated_annealing.hpp>
#include <pagmo/algorithms/xnes.hpp>
#include <pagmo/config.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <pagmo/threading.hpp>
#include <pagmo/types.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "algorithms/recorder.hpp"

namespace fringe::detail {

namespace {

// What bee_colony is handed for `value`: NaN and +inf as the largest double, and nothing
// below -2^1000. Its onlooker bees choose a food source with probability p_i / sum p, p_i =
// 1 / (1 + f_i) for f_i >= 0 and 1 - f_i below; pagmo2 2.18 divides by the sum unchecked, so a
// NaN, a population of +inf (0 / 0) or a sum past the largest double (-inf, or a few values
// near -DBL_MAX) leaves no p_i that a draw in [0, 1) can be below, and the bees draw forever
// without evaluating. With these values every p_i is finite and positive (1 / (1 + DBL_MAX)
// is a subnormal above 0) and their sum over up to 32768 bees stays below 2^1016. Order is
// kept but for those values: a number is still better than NaN, as everywhere in fringe.
double bee_colony_value(double value) {
  constexpr double kLowest = -0x1p1000;
  if (std::isnan(value) || value > std::numeric_limits<double>::max()) {
    return std::numeric_limits<double>::max();
  }
  return value < kLowest ? kLowest : value;
}

// The problem as pagmo2 sees it. pagmo2 copies it with every population, so it holds the
// recorder by address; the recorder outlives every copy. BeeColony: hands bee_colony its
// values (bee_colony_value).
template <bool BeeColony>
struct RecordedProblem {
  Recorder* recorder = nullptr;
  const BoxProblem* problem = nullptr;

  [[nodiscard]] pagmo::vector_double fitness(const pagmo::vector_double& x) const {
    const double value = recorder->evaluate_watched(x);
    if constexpr (BeeColony) return {bee_colony_value(value)};
    return {value};
  }
  [[nodiscard]] std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
    return {problem->lower, problem->upper};
  }
  // The recorder is shared state: pagmo2 must not evaluate from several threads.
  [[nodiscard]] pagmo::thread_safety get_thread_safety() const {
    return pagmo::thread_safety::none;
  }
  [[nodiscard]] std::string get_name() const { return "fringe problem"; }
};

// The generations `budget` buys after the first population of `size`: each makes `size`
// evaluations, bee_colony's 2 size (employed and onlooker bees). At least 1. Schedules
// that run over the generations (gwo's coefficient going from 2 to 0) then span the run.
unsigned generations_for(std::string_view name, long long budget, int size) {
  const long long per_generation = name == "bee_colony" ? 2LL * size : size;
  const long long left = std::max(budget - size, 1LL);
  return static_cast<unsigned>(
      std::min<long long>((left + per_generation - 1) / per_generation, INT_MAX));
}

// A real as the shortest text that reads back as the same double ("0.8", "1e-12").
std::string shortest(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return {text, end};
}

std::string yes_no(bool value) { return value ? "true" : "false"; }

// What a run fixes of pagmo2's algorithm besides its parameters.
struct RunValues {
  unsigned gen = 1;     // the generations the budget buys
  unsigned fevals = 1;  // compass_search's max_fevals: the budget
  unsigned seed = 0;    // the algorithm's seed
  double tolerance = 0;
};

using Parameters = std::vector<std::pair<std::string, std::string>>;

// pagmo2's algorithm `name` as a run makes it, with its parameters as the record states
// them, each from the number handed to pagmo2 and under the constructor's own name.
struct Configured {
  pagmo::algorithm algorithm;
  Parameters parameters;
};

// cmaes's and xnes's parameters after their own: tolerances, memory, bounds and seed.
Configured with_strategy_settings(Configured configured, const std::string& tol, bool memory,
                                  bool force_bounds, const std::string& seed) {
  configured.parameters.insert(configured.parameters.end(), {{"ftol", tol},
                                                             {"xtol", tol},
                                                             {"memory", yes_no(memory)},
                                                             {"force_bounds", yes_no(force_bounds)},
                                                             {"seed", seed}});
  return configured;
}

// pagmo2's defaults for everything but the generation count (what the budget buys), the
// seed, cmaes and xnes kept in the box, and the stopping tolerances.
Configured configure(std::string_view name, const RunValues& run) {
  const std::string gen = std::to_string(run.gen), seed = std::to_string(run.seed),
                    tol = shortest(run.tolerance);
  const double t = run.tolerance;
  if (name == "de") {
    const double F = 0.8, CR = 0.9;
    const unsigned variant = 2;
    return {pagmo::algorithm(pagmo::de(run.gen, F, CR, variant, t, t, run.seed)),
            {{"gen", gen},
             {"F", shortest(F)},
             {"CR", shortest(CR)},
             {"variant", std::to_string(variant) + " (rand/1/exp)"},
             {"ftol", tol},
             {"xtol", tol},
             {"seed", seed}}};
  }
  if (name == "sade" || name == "de1220") {
    const unsigned variant = 2, variant_adptv = 1;
    const bool memory = false;
    Parameters parameters{{"gen", gen}};
    pagmo::algorithm algorithm;
    if (name == "sade") {
      algorithm =
          pagmo::algorithm(pagmo::sade(run.gen, variant, variant_adptv, t, t, memory, run.seed));
      parameters.emplace_back("variant", std::to_string(variant) + " (rand/1/exp)");
    } else {
      const std::vector<unsigned> variants = pagmo::de1220_statics<void>::allowed_variants;
      algorithm =
          pagmo::algorithm(pagmo::de1220(run.gen, variants, variant_adptv, t, t, memory, run.seed));
      std::string allowed;
      for (unsigned v : variants) allowed += (allowed.empty() ? "" : " ") + std::to_string(v);
      parameters.emplace_back("allowed_variants", allowed);
    }
    parameters.insert(parameters.end(),
                      {{"variant_adptv", std::to_string(variant_adptv) + " (jDE)"},
                       {"ftol", tol},
                       {"xtol", tol},
                       {"memory", yes_no(memory)},
                       {"seed", seed}});
    return {std::move(algorithm), std::move(parameters)};
  }
  if (name == "pso" || name == "pso_gen") {
    const double omega = 0.7298, eta1 = 2.05, eta2 = 2.05, max_vel = 0.5;
    const unsigned variant = 5, neighb_type = 2, neighb_param = 4;
    const bool memory = false;
    Parameters parameters{{"gen", gen},
                          {"omega", shortest(omega)},
                          {"eta1", shortest(eta1)},
                          {"eta2", shortest(eta2)},
                          {"max_vel", shortest(max_vel) + " (of the box's width)"},
                          {"variant", std::to_string(variant) + " (constriction factor)"},
                          {"neighb_type", std::to_string(neighb_type) + " (lbest)"},
                          {"neighb_param", std::to_string(neighb_param)},
                          {"memory", yes_no(memory)},
                          {"seed", seed}};
    if (name == "pso") {
      return {pagmo::algorithm(pagmo::pso(run.gen, omega, eta1, eta2, max_vel, variant, neighb_type,
                                          neighb_param, memory, run.seed)),
              std::move(parameters)};
    }
    return {pagmo::algorithm(pagmo::pso_gen(run.gen, omega, eta1, eta2, max_vel, variant,
                                            neighb_type, neighb_param, memory, run.seed)),
            std::move(parameters)};
  }
  if (name == "cmaes") {
    const double sigma0 = 0.5;
    const bool memory = false, force_bounds = true;
    return with_strategy_settings(
        {pagmo::algorithm(
             pagmo::cmaes(run.gen, -1, -1, -1, -1, sigma0, t, t, memory, force_bounds, run.seed)),
         {{"gen", gen},
          {"cc", "-1 (auto: (4 + mueff/n) / (n + 4 + 2 mueff/n))"},
          {"cs", "-1 (auto: (mueff + 2) / (n + mueff + 5))"},
          {"c1", "-1 (auto: 2 / ((n + 1.3)^2 + mueff))"},
          {"cmu", "-1 (auto: 2 (mueff - 2 + 1/mueff) / ((n + 2)^2 + mueff))"},
          {"sigma0", shortest(sigma0) + " (times the box's width)"}}},
        tol, memory, force_bounds, seed);
  }
  if (name == "xnes") {
    const bool memory = false, force_bounds = true;
    return with_strategy_settings({pagmo::algorithm(pagmo::xnes(run.gen, -1, -1, -1, -1, t, t,
                                                                memory, force_bounds, run.seed)),
                                   {{"gen", gen},
                                    {"eta_mu", "-1 (auto: 1)"},
                                    {"eta_sigma", "-1 (auto: 0.6 (3 + ln n) / (n sqrt(n)))"},
                                    {"eta_b", "-1 (auto: 0.6 (3 + ln n) / (n sqrt(n)))"},
                                    {"sigma0", "-1 (auto: 0.5 times the box's width)"}}},
                                  tol, memory, force_bounds, seed);
  }
  if (name == "gwo") {
    return {pagmo::algorithm(pagmo::gwo(run.gen, run.seed)), {{"gen", gen}, {"seed", seed}}};
  }
  if (name == "bee_colony") {
    const unsigned limit = 20;
    return {pagmo::algorithm(pagmo::bee_colony(run.gen, limit, run.seed)),
            {{"gen", gen}, {"limit", std::to_string(limit)}, {"seed", seed}}};
  }
  if (name == "sga") {
    const double cr = 0.9, eta_c = 1, m = 0.02, param_m = 1;
    const unsigned param_s = 2;
    const std::string crossover = "exponential", mutation = "polynomial", selection = "tournament";
    return {pagmo::algorithm(pagmo::sga(run.gen, cr, eta_c, m, param_m, param_s, crossover,
                                        mutation, selection, run.seed)),
            {{"gen", gen},
             {"cr", shortest(cr)},
             {"eta_c", shortest(eta_c) + " (sbx crossover only: unused)"},
             {"m", shortest(m)},
             {"param_m", shortest(param_m) + " (polynomial mutation's distribution index)"},
             {"param_s", std::to_string(param_s) + " (tournament size)"},
             {"crossover", crossover},
             {"mutation", mutation},
             {"selection", selection},
             {"seed", seed}}};
  }
  if (name == "simulated_annealing") {
    const double Ts = 10, Tf = 0.1, start_range = 1;
    const unsigned n_T_adj = 10, n_range_adj = 1, bin_size = 20;
    return {pagmo::algorithm(pagmo::simulated_annealing(Ts, Tf, n_T_adj, n_range_adj, bin_size,
                                                        start_range, run.seed)),
            {{"Ts", shortest(Ts)},
             {"Tf", shortest(Tf)},
             {"n_T_adj", std::to_string(n_T_adj)},
             {"n_range_adj", std::to_string(n_range_adj)},
             {"bin_size", std::to_string(bin_size)},
             {"start_range", shortest(start_range) + " (of the box's width)"},
             {"seed", seed}}};
  }
  if (name == "compass_search") {
    const double start_range = 0.1, reduction_coeff = 0.5;
    return {pagmo::algorithm(pagmo::compass_search(run.fevals, start_range, t, reduction_coeff)),
            {{"max_fevals", std::to_string(run.fevals)},
             {"start_range", shortest(start_range) + " (of the box's width)"},
             {"stop_range", tol + " (of the box's width)"},
             {"reduction_coeff", shortest(reduction_coeff)}}};
  }
  throw std::logic_error("run_pagmo: no pagmo2 algorithm '" + std::string(name) + "'");
}

// What the harness does when evolve() returns before the budget is spent, in every record.
constexpr std::string_view kOnReturn =
    "evolved again; if that evaluates nothing, a new random population (seed: population seed "
    "+ restarts)";

int population_size(std::string_view name, int np) {
  for (const auto& a : pagmo_algorithms()) {
    if (a.name == name && a.minimum_population == 0) return 1;
  }
  return np;
}

// Everything one run uses, shared by the thread that runs the algorithm and the one that
// watches it, so that a run the watcher leaves behind (stopped, or stalled inside pagmo2)
// still owns what it touches; its recorder is closed, so it never calls the objective again.
struct PagmoRun {
  PagmoRun(std::string_view algorithm_name, const BoxProblem& box, const AlgorithmSettings& s)
      : name(algorithm_name), problem(box), settings(s), recorder(problem, settings, true, true) {}

  void evolve();

  std::string name;
  BoxProblem problem;
  AlgorithmSettings settings;
  Recorder recorder;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::atomic<bool> ended{false};  // done, read without the mutex
  std::exception_ptr failure;
  std::atomic<unsigned> returns_made{0};   // evolve() calls that returned
  std::atomic<unsigned> restarts_made{0};  // new random populations
};

void PagmoRun::evolve() {
  const std::uint64_t seeds = splitmix64(settings.seed);
  const auto population_seed = static_cast<unsigned>(seeds & 0xFFFFFFFFu);
  const auto algorithm_seed = static_cast<unsigned>(seeds >> 32);
  const int size = population_size(name, settings.np);
  Configured configured = configure(
      name, {.gen = generations_for(name, settings.budget, size),
             .fevals = static_cast<unsigned>(std::min<long long>(settings.budget, UINT_MAX)),
             .seed = algorithm_seed,
             .tolerance = settings.stopping_tolerance});
  pagmo::algorithm& algorithm = configured.algorithm;

  AlgorithmRecord& record = recorder.record();
  record.description = algorithm.get_name();
  record.parameters = std::move(configured.parameters);
  record.parameters.emplace_back("population", std::to_string(size));
  record.parameters.emplace_back("population seed", std::to_string(population_seed));
  record.parameters.emplace_back("on early return", std::string(kOnReturn));
  record.pagmo_version = PAGMO_VERSION;

  const pagmo::problem handed =
      name == "bee_colony" ? pagmo::problem(RecordedProblem<true>{&recorder, &problem})
                           : pagmo::problem(RecordedProblem<false>{&recorder, &problem});
  try {
    pagmo::population population(handed, static_cast<pagmo::population::size_type>(size),
                                 population_seed);
    // An algorithm that returns before the budget is spent evolves what it returned again;
    // one that then makes no evaluation has converged (cmaes checks its tolerances before
    // it samples), and starts over from a new random population. Every new population is
    // evaluated, so the loop ends by the budget or the targets, never by itself.
    for (;;) {
      const long long before = recorder.evaluations();
      population = algorithm.evolve(population);
      returns_made.fetch_add(1);
      if (recorder.evaluations() != before) continue;
      const unsigned restarts = restarts_made.fetch_add(1) + 1;
      population = pagmo::population(handed, static_cast<pagmo::population::size_type>(size),
                                     population_seed + restarts);
    }
  } catch (const Recorder::BudgetSpent&) {
    record.stop = StopReason::budget;
  } catch (const Recorder::TargetsReached&) {
    record.stop = StopReason::target;
  }
  record.parameters.emplace_back("early returns", std::to_string(returns_made.load()));
  record.parameters.emplace_back("restarts", std::to_string(restarts_made.load()));
}

// The pause allowed between two evaluations beyond settings.stall_seconds: cmaes and xnes
// decompose or exponentiate a dim x dim matrix every generation (dim^3 operations: over a
// second from dim 1024 on one core), 50 ns for each, several times what it takes.
double matrix_seconds(std::string_view name, int dim) {
  if (name != "cmaes" && name != "xnes") return 0;
  const double n = dim;
  return 50e-9 * n * n * n;
}

// "1 s", "0.25 s".
std::string seconds_text(double seconds) {
  std::ostringstream out;
  out << seconds << " s";
  return out.str();
}

}  // namespace

std::string pagmo_version_text() { return PAGMO_VERSION; }

AlgorithmRecord run_pagmo(std::string_view name, const BoxProblem& problem,
                          const AlgorithmSettings& settings) {
  using Clock = std::chrono::steady_clock;
  // The recorder leaves the stop to this thread, which looks at it between its waits; a run
  // asked for once the stop is raised makes no evaluation.
  if (settings.stop != nullptr && settings.stop->load()) throw Recorder::Closed{};
  const auto run = std::make_shared<PagmoRun>(name, problem, settings);
  Helper worker = settings.threads != nullptr ? settings.threads->shelf().take() : Helper();
  worker.post([run] {
    try {
      run->evolve();
    } catch (...) {
      run->failure = std::current_exception();
    }
    const std::lock_guard lock(run->mutex);
    run->done = true;
    run->ended.store(true);
    run->finished.notify_all();
  });
  const double allowed = settings.stall_seconds + matrix_seconds(name, problem.dim);
  const auto stall = std::chrono::duration<double>(allowed);
  // Leaves the worker to itself: once the recorder is closed it cannot evaluate, and what
  // it still holds is its own.
  auto leave = [&] {
    run->recorder.close();
    worker.abandon();
  };
  StallWatch watch(stall, Clock::now());
  look_before_sleeping([&] { return run->ended.load(); });
  {
    std::unique_lock lock(run->mutex);
    while (!run->finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return run->done; })) {
      if (settings.stop != nullptr && settings.stop->load()) {
        lock.unlock();
        leave();
        throw Recorder::Closed{};
      }
      Recorder& r = run->recorder;
      if (watch.stalled(r.evaluations_made(), r.evaluating(), Clock::now())) {
        lock.unlock();
        leave();
        const long long made = r.evaluations_made();
        if (made >= r.budget()) {
          // Stuck after its last evaluation: the record is whole (the next evaluation would
          // have ended the run), and a closed recorder is written no more.
          AlgorithmRecord record = r.record();
          record.stop = StopReason::budget;
          record.parameters.emplace_back("early returns",
                                         std::to_string(run->returns_made.load()));
          record.parameters.emplace_back("restarts", std::to_string(run->restarts_made.load()));
          return record;
        }
        throw AlgorithmStalled(run->name + " made no evaluation for " + seconds_text(allowed) +
                               " with " +
                               std::to_string(r.budget() - made) + " of its " +
                               std::to_string(r.budget()) + " evaluations left; stopped");
      }
    }
  }
  if (settings.threads != nullptr) {
    settings.threads->shelf().give(std::move(worker));
  } else {
    worker.finish();
  }
  if (run->failure) std::rethrow_exception(run->failure);
  return std::move(run->recorder.record());
}

std::string pagmo_description(std::string_view name) {
  return configure(name, RunValues{}).algorithm.get_name();
}

std::vector<std::pair<std::string, std::string>> pagmo_parameters(std::string_view name) {
  Parameters parameters = configure(name, RunValues{}).parameters;
  for (auto& [key, value] : parameters) {
    if (key == "gen") {
      value = std::string("ceil((budget - np) / ") + (name == "bee_colony" ? "2 np" : "np") +
              "), at least 1";
    }
    if (key == "max_fevals") value = "budget";
    if (key == "seed") value = "high 32 bits of splitmix64(run seed)";
    if (key == "ftol" || key == "xtol") value = "stopping tolerance";
    if (key == "stop_range") value = "stopping tolerance (of the box's width)";
  }
  parameters.emplace_back("population", population_size(name, 2) == 1 ? "1" : "np");
  parameters.emplace_back("population seed", "low 32 bits of splitmix64(run seed)");
  parameters.emplace_back("on early return", std::string(kOnReturn));
  parameters.emplace_back("early returns", "how many times evolve returned, per run");
  parameters.emplace_back("restarts", "how many, per run");
  return parameters;
}

}  // namespace fringe::detail
