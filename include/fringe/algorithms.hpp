// Several optimizers behind one call, on the same problem, budget and seed: the model
// (ydse), uniform random search (random) and, in a build that found pagmo2, pagmo2's
// single-objective box-constrained algorithms with their own default parameters, but for
// their stopping tolerances, which sit below the smallest error measured (stopping_tolerance),
// so that no rule of an algorithm's own ends a descent that is still above it.
//
// Every run goes through one recorder between the algorithm and the objective: it counts
// the evaluations, refuses the one past the budget (an algorithm is stopped mid-generation if
// need be), and keeps the best value, its position and each improvement. What a record
// reports comes from that recorder, never from the algorithm's population.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fringe/ydse.hpp>

namespace fringe {

// What a BoxProblem evaluates: any callable taking std::span<const double> and returning a
// double (a lambda, a function, a std::function), held as std::function would hold it: a
// copy made by copying the callable, a call of an empty one throwing std::bad_function_call.
// A run calls it through one virtual call with the point in two registers, where
// std::function would go through its handler with the span in memory.
class BoxObjective {
 public:
  BoxObjective() noexcept = default;
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, BoxObjective> &&
             std::is_invocable_r_v<double, std::decay_t<F>&, std::span<const double>>)
  BoxObjective(F&& f)  // NOLINT(google-explicit-constructor): converts as std::function does
      : held_(std::make_unique<Held<std::decay_t<F>>>(std::forward<F>(f))) {}
  BoxObjective(const BoxObjective& other) : held_(other.held_ ? other.held_->copy() : nullptr) {}
  BoxObjective(BoxObjective&&) noexcept = default;
  BoxObjective& operator=(const BoxObjective& other) {
    if (this != &other) held_ = other.held_ ? other.held_->copy() : nullptr;
    return *this;
  }
  BoxObjective& operator=(BoxObjective&&) noexcept = default;
  ~BoxObjective() = default;

  double operator()(std::span<const double> x) const {
    if (!held_) throw std::bad_function_call();
    return held_->call(x.data(), x.size());
  }
  explicit operator bool() const noexcept { return held_ != nullptr; }

 private:
  struct Base {
    Base() = default;
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;
    virtual ~Base() = default;
    virtual double call(const double* x, std::size_t n) = 0;
    [[nodiscard]] virtual std::unique_ptr<Base> copy() const = 0;
  };
  template <class F>
  struct Held final : Base {
    template <class G>
    explicit Held(G&& g) : f(std::forward<G>(g)) {}
    double call(const double* x, std::size_t n) override {
      return f(std::span<const double>(x, n));
    }
    [[nodiscard]] std::unique_ptr<Base> copy() const override {
      return std::make_unique<Held>(f);
    }
    F f;
  };
  std::unique_ptr<Base> held_;
};

// A minimisation problem in a box: `objective` reads dim reals and returns a real (NaN and
// +-inf allowed; NaN never counts as an improvement).
struct BoxProblem {
  BoxObjective objective;
  int dim = 0;
  std::vector<double> lower, upper;     // dim finite reals each, lower[i] < upper[i]
  std::optional<double> known_minimum;  // for errors; not needed by any run
};

// A problem whose box is [lower, upper] in every coordinate.
BoxProblem box_problem(BoxObjective objective, int dim, double lower,
                    double upper, std::optional<double> known_minimum = {});

// Threads that pagmo2's algorithms run on, kept from run to run: starting a thread costs
// more than a short run takes. Give one object to every run of a campaign
// (AlgorithmSettings::threads), from any number of threads; it must outlive those runs. A
// thread a stopped or stalled run left behind is not kept. Destruction ends the idle ones.
class AlgorithmThreads {
 public:
  AlgorithmThreads();
  AlgorithmThreads(const AlgorithmThreads&) = delete;
  AlgorithmThreads& operator=(const AlgorithmThreads&) = delete;
  ~AlgorithmThreads();

  struct Shelf;  // the idle threads; internal
  Shelf& shelf() noexcept { return *shelf_; }

 private:
  std::unique_ptr<Shelf> shelf_;
};

// How a restarted algorithm (ipop-ydse, ipop-de, ...: restarted_algorithm) tells that one
// start has stalled, and how its population grows from start to start.
struct RestartSettings {
  // A start has stalled once its best has not improved by more than tolerance x |best| (from
  // +inf, any number is an improvement) over `generations` generations of its population,
  // generations x population evaluations; the next evaluation is then a new start's. In
  // [0, 1); 0: only a strict improvement counts.
  double tolerance = 1e-12;
  // From 1 to 10^6. 300 by default: DE's and the model's best, in runs that go on to the
  // finest target, has gone up to about 270 generations without improving on bbob's plateau
  // functions (f7, f20), and IPOP-CMA-ES's 10 + 30 n / population, made for a best of each
  // generation, restarts these runs mid-descent.
  int generations = 300;
  // Each new start's population is ceil(factor x the previous start's), at most kMaxNP.
  // In [1, 16]; 1 restarts with the same population.
  double population_factor = 2;
  bool operator==(const RestartSettings&) const = default;
};

// The settings as the tool's --restarts takes them: "tolerance=1e-12,generations=0,factor=2",
// reals in the shortest text that reads back exactly.
std::string restart_settings_text(const RestartSettings& settings);

// What one run is asked to do.
struct AlgorithmSettings {
  long long budget = 0;    // evaluations, >= 1; never exceeded
  int np = 30;             // population size, for the algorithms that have one
  std::uint64_t seed = 0;  // the run's seed (the tool's seed mix)
  // Objective values; for each, the record tells when the best first reached it (<=).
  std::vector<double> targets{};
  // End the run as soon as every target has been reached.
  bool stop_at_targets = false;
  // Every tolerance of an algorithm's own stopping rules: pagmo2's ftol and xtol (de, sade,
  // de1220, cmaes, xnes) and compass_search's stop range. >= 0; 0 turns them off. The
  // default is stopping_tolerance(1e-8), for COCO's smallest target.
  double stopping_tolerance = 1e-12;
  // Raised (from any thread) to end the run: no evaluation follows, and run_algorithm throws
  // AlgorithmStopped within about 20 ms, even while the algorithm computes between
  // evaluations. Not owned; may be null.
  const std::atomic<bool>* stop = nullptr;
  // A run that makes no evaluation for this long, outside its objective, while its budget is
  // not spent is stopped: run_algorithm throws AlgorithmStalled. pagmo2's algorithms only (the
  // others evaluate without pause); cmaes and xnes are allowed 50 ns x dim^3 more, for the
  // dim x dim matrix they decompose every generation.
  double stall_seconds = 1.0;
  // Where pagmo2's algorithms run; null: on a thread started for the run. Not owned.
  AlgorithmThreads* threads = nullptr;
  // ydse's run constants (RunSettings::constants); the record states them where they are
  // not the model's.
  ModelConstants model_constants{};
  // The stop rule and population growth of a restarted algorithm; the others ignore them.
  RestartSettings restarts{};
};

// What run_algorithm throws when settings.stop was raised; the run's record is lost.
class AlgorithmStopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What run_algorithm throws for a run that made no evaluation for settings.stall_seconds
// with evaluations left ("bee_colony made no evaluation for 1 s with 6 of its 12 evaluations
// left; stopped"); the run's record is lost.
class AlgorithmStalled : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The stopping tolerance for runs whose smallest measured error (the ladder's smallest
// target, the success threshold) is `smallest_error` >= 0: 10^-4 of it, 0 for 0. An
// algorithm's tolerance then fires only once its population has come together far below
// that error (or has converged elsewhere, and restarts).
double stopping_tolerance(double smallest_error);

// Why a run ended is the model's StopReason (<fringe/ydse.hpp>), spelt by stop_name: the
// budget spent, every target reached (target), or the algorithm stopped on its own and made
// no further evaluation when asked to go on (iterations: the model when its Max_iter
// iterations end first; no other algorithm here: the harness restarts them instead).

// What one run returns; owned by the caller.
struct AlgorithmRecord {
  std::string algorithm;    // the name asked for, e.g. "de"
  std::string description;  // the algorithm's own name, e.g. "DE: Differential Evolution"
  std::vector<std::pair<std::string, std::string>> parameters;  // as the algorithm states them
  std::string pagmo_version;          // pagmo2's version for its algorithms, empty otherwise
  long long evaluations = 0;          // == budget unless a target or the algorithm ended the run
  double best_value = 0;              // smallest value evaluated (NaN left out); +inf if none
  std::vector<double> best_position;  // where best_value was first evaluated (dim reals)
  std::vector<Improvement> trace;     // every strict improvement, evaluations increasing
  std::vector<std::optional<long long>> target_hits;  // one per settings.targets entry
  StopReason stop = StopReason::budget;
};

namespace detail {
class Recorder;
struct UserRun;
}  // namespace detail

// What an algorithm of your own sees of its run: the box, the population asked for, and the
// objective through the run's recorder, which counts every evaluation, keeps the best and
// each improvement, and marks the targets. Made by run_algorithm for one run and valid only
// during that run's call of UserAlgorithm::run; not copyable.
class ProblemView {
 public:
  ProblemView(const ProblemView&) = delete;
  ProblemView& operator=(const ProblemView&) = delete;

  [[nodiscard]] int dim() const noexcept;
  [[nodiscard]] std::span<const double> lower() const noexcept;  // dim finite reals
  [[nodiscard]] std::span<const double> upper() const noexcept;  // lower[i] < upper[i]
  // The population asked for (--np), for an algorithm that has one; at least
  // UserAlgorithm::minimum_population.
  [[nodiscard]] int np() const noexcept;
  [[nodiscard]] long long budget() const noexcept;       // evaluations the run may make
  [[nodiscard]] long long evaluations() const noexcept;  // made so far
  [[nodiscard]] long long remaining() const noexcept { return budget() - evaluations(); }
  // The smallest value evaluated so far (NaN left out; +inf before any number), and where
  // it was first evaluated (empty before).
  [[nodiscard]] double best_value() const noexcept;
  [[nodiscard]] std::span<const double> best_position() const noexcept;
  // The run's seed, the one `rng` was seeded with (for a generator of the algorithm's own).
  [[nodiscard]] std::uint64_t seed() const noexcept { return seed_; }

  // The objective at `x`, counted and recorded. `x` must be dim finite reals inside the box
  // (an algorithm repairs its own points); any other point throws std::invalid_argument
  // naming the algorithm, the coordinate and the box, and ends the run. Once the budget is
  // spent, or once the value reached the last of the run's targets (after it is recorded),
  // it throws an exception of the harness's own that ends the run: let it pass (a catch of
  // `...` must rethrow it). A stop asked for (AlgorithmSettings::stop) ends the run the same
  // way at the next call.
  double evaluate(std::span<const double> x);
  // Throws the exception evaluate throws once a stop was asked for (AlgorithmSettings::stop),
  // and returns otherwise: for an algorithm that waits or computes long between evaluations.
  void check_stop() const;

 private:
  friend struct detail::UserRun;
  ProblemView(std::string_view name, const BoxProblem& problem, int np, std::uint64_t seed,
              detail::Recorder& recorder)
      : name_(name), problem_(problem), np_(np), seed_(seed), recorder_(recorder) {}
  std::string_view name_;
  const BoxProblem& problem_;
  int np_;
  std::uint64_t seed_;
  detail::Recorder& recorder_;
};

// An algorithm of your own, run by run_algorithm (and so by the tool's campaigns of a
// program that registers it, cli/tool.hpp) exactly as the built-in ones: the same recorder,
// seeds, stop flag, outputs and statistics.
//
// run(problem, budget, rng) minimises through problem.evaluate, and may call nothing else of
// fringe's but the ProblemView's members; it owns what it allocates. `budget` is
// problem.budget(); `rng` is a std::mt19937_64 seeded with the run's seed (the tool's seed
// mix gives algorithm A on function NAME, run k, its own: experiment/algorithm_runs.hpp), the
// only randomness a reproducible algorithm draws. The recorder guarantees:
//   - the budget is exact: no evaluation past it reaches the objective, so a record never
//     holds more than the budget, whatever the algorithm does;
//   - the targets: each is marked at the evaluation that first reached it, and the run ends
//     at the one reaching the last when the settings say so (the tool: its success target);
//   - the record's evaluations, best value, best position and every improvement are the
//     recorder's, never the algorithm's own account;
//   - the stop: "budget" when the budget ended the run, "target" at the targets, and
//     "iterations" when run returned with evaluations left (the algorithm ended on its own);
//   - the same name, problem, settings and seed give the same record on any thread, so a
//     deterministic algorithm's records do not depend on threads, shards or ranks.
// What run throws (but the harness's own stop) ends the run with that error.
struct UserAlgorithm {
  std::string name;  // as --algorithm names it: letters, digits, '_', '-', '.' and '+'
  std::string description;  // one line, e.g. "(1+1)-ES with the one-fifth success rule"
  std::function<void(ProblemView& problem, long long budget, std::mt19937_64& rng)> run;
  // Stated in every record, as the built-in algorithms state theirs.
  std::vector<std::pair<std::string, std::string>> parameters{};
  // The least --np it takes; 0 when it has no population (np is then not checked).
  int minimum_population = 0;
};

// The algorithms a program adds to the built-in ones, by name. A program owns one and hands
// it to what runs them (run_algorithm, the tool's entry point); nothing of it is global.
class AlgorithmRegistry {
 public:
  // Adds `algorithm`. Throws std::invalid_argument with one line for a name that is empty,
  // has other characters than those above, is a built-in algorithm's or is already added,
  // and for an algorithm without run.
  void add(UserAlgorithm algorithm);
  // The algorithm called `name`, or nullptr.
  [[nodiscard]] const UserAlgorithm* find(std::string_view name) const noexcept;
  [[nodiscard]] const std::vector<UserAlgorithm>& algorithms() const noexcept {
    return algorithms_;
  }

 private:
  std::vector<UserAlgorithm> algorithms_;
};

// The algorithm that the restart strategy `name` restarts: "de" for "ipop-de"; empty for
// any other name. ipop-ydse, ipop-de, ipop-sade and ipop-pso are known.
std::string restarted_algorithm(std::string_view name);

// Every name run_algorithm knows, this build's or not, in listing order.
std::vector<std::string> known_algorithms();
// The names this build can run: ydse and random, and pagmo2's when it was found.
std::vector<std::string> available_algorithms();
// pagmo2's version ("2.18.0"), or empty in a build without it.
std::string pagmo_version();

// The names of a comma-separated list ("ydse,de, pso"), in its order. Throws
// std::invalid_argument with check_algorithm's line for the first name this build cannot
// run, or "empty algorithm list" / "an empty name in the algorithm list" / "algorithm 'de'
// listed twice" (as a repeated objective or dimension is refused).
// With `registry`, its algorithms' names are known as well (after the built-in ones).
std::vector<std::string> parse_algorithm_list(std::string_view list,
                                              const AlgorithmRegistry* registry = nullptr);

// The parameters a run of `name` states in its record, in the record's order, with what
// depends on the run (generations, seeds, the stopping tolerance) as the rule that sets it.
// Throws like check_algorithm for a name this build lacks.
std::vector<std::pair<std::string, std::string>> algorithm_parameters(
    std::string_view name, const AlgorithmRegistry* registry = nullptr);

// The algorithm's own name, as a record of its run states it in `description` ("YDSE:
// Young's double-slit experiment optimizer", "DE: Differential Evolution"): the same for
// every run. Throws like check_algorithm for a name this build lacks.
std::string algorithm_description(std::string_view name);

// Smallest population the algorithm accepts as np; 0 when it has no population (np is
// then ignored). Throws like check_algorithm for a name this build lacks.
int minimum_population(std::string_view name, const AlgorithmRegistry* registry = nullptr);

// Throws std::invalid_argument with one line unless `name` can run `problem` with
// `settings`: "unknown algorithm 'X' (known: ydse, random, de, ...)", "built without pagmo2:
// install libpagmo-dev and rebuild", "de needs a population of at least 5, got 4",
// a budget below 1, a box that is not finite or empty, a dimension below 1, a target that
// is NaN. Every algorithm takes a box per coordinate.
void check_algorithm(std::string_view name, const BoxProblem& problem,
                     const AlgorithmSettings& settings,
                     const AlgorithmRegistry* registry = nullptr);

// One run of algorithm `name` minimising `problem`; throws as check_algorithm does before
// any evaluation, AlgorithmStopped and AlgorithmStalled as their settings say, and whatever
// the objective throws. Reproducible: the same name, problem and settings give the same record,
// on any thread. Seeds and draws:
//   ydse    run_ydse with a RandomStream seeded with the seed's low 32 bits, NP = np, the
//           budget as its budget, and the box as LB and UB when every coordinate has the
//           same interval (the model's run), as RunSettings::lower and upper otherwise; the
//           record equals run_ydse's result bit for bit, and states LB and UB (each
//           coordinate's, blank-separated, where they differ);
//   random  a std::mt19937_64 seeded with the seed; each evaluation draws its coordinates
//           in order, x[i] = lower[i] + (upper[i] - lower[i]) * u, u = (draw >> 11) * 2^-53
//           (53 random bits, in [0, 1));
//   pagmo2  the box is the problem's bounds, coordinate by coordinate. The population's
//           seed and the algorithm's seed are the low and high 32 bits of splitmix64(seed). The generation count is what the budget buys after the first
//           population, ceil((budget - np) / evaluations per generation) (np; bee_colony
//           2 np), so schedules over the generations span the run; compass_search gets
//           max_fevals = budget; simulated_annealing keeps its own schedule (200 dim
//           evaluations a call); cmaes and xnes keep their samples in the box
//           (force_bounds); ftol, xtol and compass_search's stop range are
//           settings.stopping_tolerance. An algorithm that returns before the budget is
//           spent (a tolerance met, an annealing schedule or a compass search ended)
//           evolves the population it returned again; when that makes no evaluation
//           (cmaes, whose population has come together), it starts over from a new random
//           population seeded with the population's seed + the number of restarts
//           ("restarts" in the parameters). A run of these never stops before the budget
//           or the targets: each new population is evaluated.
//           The algorithm runs on a thread of its own, watched from the calling thread
//           (settings.stop, settings.stall_seconds). bee_colony is handed NaN and +inf as
//           the largest double and values below -2^1000 as -2^1000: pagmo2's onlooker bees
//           pick food sources by 1 / (1 + f) or 1 - f normalised by their sum, which is NaN
//           or infinite otherwise (a box so wide that every value overflows), and then never
//           pick one and never evaluate again. The record keeps the values as evaluated.
//   ipop-X  restarts of X (ydse, de, sade, pso) with a growing population, as IPOP-CMA-ES
//           restarts: start 0 is X's run with np and the seed, given the whole budget; once
//           a start stalls (settings.restarts) or X ends on its own with evaluations left,
//           the next start is a new run of X from a new random population of ceil(factor x
//           the previous population), seeded with splitmix64(seed + start number), given the
//           evaluations left. One recorder counts every start's evaluations: the budget is
//           exact over all of them, the targets end the run whichever start reaches them, and
//           the record is one run, its trace over every start. Its parameters are those
//           the first start states (X's run with np, the seed and the whole budget), the
//           restart settings, and "restart list": one entry per start,
//           "first-evaluation population why-the-previous-ended" (start, stalled or ended),
//           separated by ", " ("1 30 start, 2611 60 stalled").
//   yours   (a name of `registry`) UserAlgorithm::run with a std::mt19937_64 seeded with
//           the seed, on the calling thread, through a recorder that stops it at the budget
//           and the targets; description and parameters are the UserAlgorithm's.
AlgorithmRecord run_algorithm(std::string_view name, const BoxProblem& problem,
                              const AlgorithmSettings& settings,
                              const AlgorithmRegistry* registry = nullptr);

}  // namespace fringe
