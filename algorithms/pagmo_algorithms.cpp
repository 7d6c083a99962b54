// pagmo2's algorithms behind run_algorithm: the problem handed to pagmo2 evaluates through
// the run's recorder, which ends the evolution by throwing when the budget is spent.
#include <algorithm>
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
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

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
// recorder by address; the recorder outlives every copy.
struct RecordedProblem {
  Recorder* recorder = nullptr;
  const BoxProblem* problem = nullptr;
  bool bee_colony = false;

  [[nodiscard]] pagmo::vector_double fitness(const pagmo::vector_double& x) const {
    const double value = recorder->evaluate(x);
    return {bee_colony ? bee_colony_value(value) : value};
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

// pagmo2's algorithm `name` with its default parameters, but for the generation count (what
// the budget buys), cmaes and xnes kept in the box, and the seed.
pagmo::algorithm make_algorithm(std::string_view name, long long budget, int size, unsigned seed) {
  const unsigned gen = generations_for(name, budget, size);
  if (name == "de") return pagmo::algorithm(pagmo::de(gen, 0.8, 0.9, 2u, 1e-6, 1e-6, seed));
  if (name == "sade") return pagmo::algorithm(pagmo::sade(gen, 2u, 1u, 1e-6, 1e-6, false, seed));
  if (name == "de1220") {
    return pagmo::algorithm(pagmo::de1220(gen, pagmo::de1220_statics<void>::allowed_variants, 1u,
                                          1e-6, 1e-6, false, seed));
  }
  if (name == "pso") {
    return pagmo::algorithm(pagmo::pso(gen, 0.7298, 2.05, 2.05, 0.5, 5u, 2u, 4u, false, seed));
  }
  if (name == "pso_gen") {
    return pagmo::algorithm(pagmo::pso_gen(gen, 0.7298, 2.05, 2.05, 0.5, 5u, 2u, 4u, false, seed));
  }
  if (name == "cmaes") {
    return pagmo::algorithm(pagmo::cmaes(gen, -1, -1, -1, -1, 0.5, 1e-6, 1e-6, false, true, seed));
  }
  if (name == "xnes") {
    return pagmo::algorithm(pagmo::xnes(gen, -1, -1, -1, -1, 1e-6, 1e-6, false, true, seed));
  }
  if (name == "gwo") return pagmo::algorithm(pagmo::gwo(gen, seed));
  if (name == "bee_colony") return pagmo::algorithm(pagmo::bee_colony(gen, 20u, seed));
  if (name == "sga") {
    return pagmo::algorithm(
        pagmo::sga(gen, .90, 1., .02, 1., 2u, "exponential", "polynomial", "tournament", seed));
  }
  if (name == "simulated_annealing") {
    return pagmo::algorithm(pagmo::simulated_annealing(10., .1, 10u, 1u, 20u, 1., seed));
  }
  if (name == "compass_search") {
    const auto fevals = static_cast<unsigned>(std::min<long long>(budget, UINT_MAX));
    return pagmo::algorithm(pagmo::compass_search(fevals, .1, .01, .5));
  }
  throw std::logic_error("run_pagmo: no pagmo2 algorithm '" + std::string(name) + "'");
}

// pagmo2's own statement of its parameters: the lines "\tKey: value" of get_extra_info().
std::vector<std::pair<std::string, std::string>> parameters_of(const pagmo::algorithm& algorithm) {
  std::vector<std::pair<std::string, std::string>> parameters;
  std::istringstream in(algorithm.get_extra_info());
  std::string line;
  while (std::getline(in, line)) {
    const auto start = line.find_first_not_of(" \t");
    const auto colon = line.find(": ");
    if (start == std::string::npos || colon == std::string::npos || colon < start) continue;
    parameters.emplace_back(line.substr(start, colon - start), line.substr(colon + 2));
  }
  return parameters;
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
  std::atomic<unsigned> restarts_made{0};
};

void PagmoRun::evolve() {
  const std::uint64_t seeds = splitmix64(settings.seed);
  const auto population_seed = static_cast<unsigned>(seeds & 0xFFFFFFFFu);
  const auto algorithm_seed = static_cast<unsigned>(seeds >> 32);
  int size = settings.np;
  for (const auto& a : pagmo_algorithms()) {
    if (a.name == name && a.minimum_population == 0) size = 1;
  }
  pagmo::algorithm algorithm = make_algorithm(name, settings.budget, size, algorithm_seed);

  AlgorithmRecord& record = recorder.record();
  record.description = algorithm.get_name();
  record.parameters = parameters_of(algorithm);
  record.parameters.emplace_back("population", std::to_string(size));
  record.parameters.emplace_back("population seed", std::to_string(population_seed));
  record.pagmo_version = PAGMO_VERSION;

  const pagmo::problem handed(RecordedProblem{&recorder, &problem, name == "bee_colony"});
  try {
    pagmo::population population(handed, static_cast<pagmo::population::size_type>(size),
                                 population_seed);
    // An algorithm that returns before the budget is spent evolves what it returned again;
    // one that then makes no evaluation has converged, and starts over from a new random
    // population. A restart that evaluates nothing either ends the run.
    for (;;) {
      long long before = recorder.evaluations();
      population = algorithm.evolve(population);
      if (recorder.evaluations() != before) continue;
      const unsigned restarts = restarts_made.fetch_add(1) + 1;
      before = recorder.evaluations();
      population = pagmo::population(handed, static_cast<pagmo::population::size_type>(size),
                                     population_seed + restarts);
      population = algorithm.evolve(population);
      if (recorder.evaluations() == before) {
        record.stop = AlgorithmStop::algorithm;
        break;
      }
    }
  } catch (const Recorder::BudgetSpent&) {
    record.stop = AlgorithmStop::budget;
  } catch (const Recorder::TargetsReached&) {
    record.stop = AlgorithmStop::targets;
  }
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
          record.stop = AlgorithmStop::budget;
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

}  // namespace fringe::detail
