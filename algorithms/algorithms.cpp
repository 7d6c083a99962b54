/*
 * Checks, describes and runs box-constrained minimizers picked by name: two built-in ones, those
 * of the pagmo2 table, restarting variants and a caller's own. run_algorithm first passes its
 * input through check_algorithm, then hands it to one runner. The runners shown here evaluate
 * through a Recorder, which keeps the best point, the trace and the target hits, and ends a run by
 * throwing through the algorithm. The runner turns that exception, or the recorder's state, into
 * the record's stop reason. Helper and the shelf of AlgorithmThreads stand apart from this path:
 * they keep threads between jobs so that they can be reused.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <fringe/algorithms.hpp>
#include <fringe/random.hpp>
#include <fringe/ydse.hpp>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "algorithms/recorder.hpp"

namespace fringe {

namespace detail {

namespace {

// Each name with the smallest population it accepts; 0 means that check_algorithm sets no minimum.
// known_algorithms lists the names in this order, whether or not the build has pagmo2.
constexpr std::array<PagmoAlgorithm, 12> kPagmoAlgorithms{{
    {"de", 5},
    {"sade", 7},
    {"de1220", 7},
    {"pso", 2},
    {"pso_gen", 2},
    {"cmaes", 5},
    {"xnes", 4},
    {"gwo", 3},
    {"bee_colony", 2},
    {"sga", 2},
    {"simulated_annealing", 0},
    {"compass_search", 0},
}};

}  // namespace

// The span refers to a constant with static storage, so callers may keep it.
std::span<const PagmoAlgorithm> pagmo_algorithms() noexcept { return kPagmoAlgorithms; }

struct Helper::State {
  // Guards job and ending; posted is written under it too but may be read without it.
  std::mutex mutex;
  std::condition_variable wake;
  std::function<void()> job;
  std::atomic<bool> posted{false};  // job is set, read without the mutex
  // Not reset once set: the thread leaves after the job it has, or at once if it has none.
  bool ending = false;
  std::thread thread;
};


// The thread's lambda holds its own shared_ptr to the State, so the mutex and the condition
// variable outlive the Helper when abandon detaches the thread.
Helper::Helper() : state_(std::make_shared<State>()) {
  state_->thread = std::thread([state = state_] {
    std::unique_lock lock(state->mutex);
    for (;;) {
      // The mutex is released for this look, since post needs it to hand over a job.
      lock.unlock();
      look_before_sleeping([&] { return state->posted.load(); });
      lock.lock();
      // The predicate is tested under the mutex before sleeping, so a post or an ending that came
      // between the look and the lock is not missed.
      state->wake.wait(lock, [&] { return state->job || state->ending; });
      // Awake without a job means ending. A job posted before finish is still run, because the job
      // is tested first.
      if (!state->job) return;
      // A moved-from std::function is left in an unspecified state, so the member is cleared
      // explicitly; otherwise the wait could take it for a new job.
      std::function<void()> job = std::move(state->job);
      state->job = nullptr;  // free for the next post, which may come before this job returns
      state->posted.store(false);
      // The job runs without the mutex, so post, finish and abandon can get it meanwhile. The job
      // must not throw: an exception leaving a thread's function calls std::terminate.
      lock.unlock();
      job();
      // Destroys what the job captured before the thread waits again, and outside the mutex, as
      // those destructors may run foreign code.
      job = nullptr;
      lock.lock();
      if (state->ending) return;
    }
  });
}

// There is one slot: a second post before the thread has taken the first job replaces that job.
void Helper::post(std::function<void()> job) {
  const std::lock_guard lock(state_->mutex);
  state_->job = std::move(job);
  state_->posted.store(true);
  state_->wake.notify_one();
}

// Ends the thread and waits for it. A job posted or under way is completed first, so the call can
// last as long as that job.
void Helper::finish() {
  {
    // The inner scope releases the mutex before the join; held across it, the thread could not get
    // the mutex to see ending, and both would wait for ever.
    const std::lock_guard lock(state_->mutex);
    state_->ending = true;
    state_->wake.notify_one();
  }
  state_->thread.join();
}

// Lets the thread go without waiting. Nothing is notified: ending is read when the job under way
// returns, so this fits a helper that is still busy, not one asleep in its wait.
void Helper::abandon() {
  {
    const std::lock_guard lock(state_->mutex);
    state_->ending = true;
  }
  state_->thread.detach();
}

// With stops false the limit is LLONG_MAX and improved does not throw at the targets, so the
// algorithm has to end its run itself; hits and trace are recorded all the same.
Recorder::Recorder(const BoxProblem& problem, const AlgorithmSettings& settings, bool stops,
                   bool watched)
    : problem_(problem),
      budget_(settings.budget),
      limit_(stops ? settings.budget : LLONG_MAX),
      stop_at_targets_(settings.stop_at_targets),
      stops_(stops),
      targets_(settings.targets),
      order_(settings.targets.size()),
      stop_(settings.stop),
      watched_(watched) {
  // order_ holds target indices from the largest value to the smallest, so that next_ can walk
  // them as the best value falls: targets {1e-3, 1, 1e-8} give {1, 0, 2}. The caller's order stays
  // in targets_ and target_hits. A NaN target would break the sort's ordering; check_algorithm
  // refuses one.
  std::iota(order_.begin(), order_.end(), std::size_t{0});
  std::stable_sort(order_.begin(), order_.end(),
                   [&](std::size_t a, std::size_t b) { return targets_[a] > targets_[b]; });
  record_.best_value = std::numeric_limits<double>::infinity();
  record_.target_hits.assign(targets_.size(), std::nullopt);
}

// Raises closing_ before the first look at evaluating_; in the other order an evaluation could
// begin between the two steps and be missed. The wait has no time limit.
void Recorder::close() {
  closing_.store(true);
  // An evaluation under way ends by itself; most are short, a slow objective is waited for
  // without spinning.
  for (int look = 0; evaluating_.load(); ++look) {
    if (look < 200) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
}

// Takes a value that the caller has already found better than the best; it is not compared again
// here.
void Recorder::improved(std::span<const double> x, double value, long long evaluation) {
  record_.best_value = value;
  record_.best_position.assign(x.begin(), x.end());
  record_.trace.push_back({evaluation, value});
  // One value can reach several targets. With targets {1e-3, 1, 1e-8}, a value of 5e-4 at
  // evaluation 70 sets the hits of 1 and 1e-3 to 70 and leaves next_ at 1e-8. Equality counts as
  // reached.
  while (next_ < order_.size() && value <= targets_[order_[next_]]) {
    record_.target_hits[order_[next_]] = evaluation;
    ++next_;
  }
  // Thrown last, so the record already holds the evaluation that reached the final target.
  if (stops_ && stop_at_targets_ && all_targets_reached()) throw TargetsReached{};
}

}  // namespace detail

// Hands out the helper given back last, or starts a new one when none is idle. The new thread is
// started after the mutex is released, so other callers do not wait for it.
detail::Helper AlgorithmThreads::Shelf::take() {
  {
    const std::lock_guard lock(mutex);
    if (!idle.empty()) {
      detail::Helper helper = std::move(idle.back());
      idle.pop_back();
      return helper;
    }
  }
  return detail::Helper();
}

void AlgorithmThreads::Shelf::give(detail::Helper helper) {
  const std::lock_guard lock(mutex);
  idle.push_back(std::move(helper));
}

AlgorithmThreads::AlgorithmThreads() : shelf_(std::make_unique<Shelf>()) {}

AlgorithmThreads::~AlgorithmThreads() {
  // Joins the idle threads without locking, so no other thread may still use the shelf by then. A
  // helper that was taken and not given back is not ended here.
  for (detail::Helper& helper : shelf_->idle) helper.finish();
}

namespace {

using detail::Recorder;

constexpr const char* kModelDescription = "YDSE: Young's double-slit experiment optimizer";
constexpr const char* kRandomDescription = "uniform random search in the box";

// Bad input leaves through this one exception type; run_solver relies on it to recognise a point
// that ProblemView::evaluate refused.
[[noreturn]] void refuse(const std::string& message) { throw std::invalid_argument(message); }

bool is_pagmo_name(std::string_view name) {
  const auto table = detail::pagmo_algorithms();
  return std::any_of(table.begin(), table.end(),
                     [&](const detail::PagmoAlgorithm& a) { return a.name == name; });
}

// The algorithms the restart strategy restarts, as ipop-<name>.
constexpr std::array<std::string_view, 4> kRestartedAlgorithms{"ydse", "de", "sade", "pso"};
constexpr std::string_view kRestartPrefix = "ipop-";

// Throws unless this build, or `registry`, can run `name`.
void check_name(std::string_view name, const AlgorithmRegistry* registry = nullptr) {
  if (name == "ydse" || name == "random") return;
  // A restarting name is as runnable as its base: without pagmo2, ipop-ydse passes while ipop-de
  // is refused with the same message as de.
  if (const std::string base = restarted_algorithm(name); !base.empty()) {
    check_name(base);
    return;
  }
  if (registry != nullptr && registry->find(name) != nullptr) return;
  if (is_pagmo_name(name)) {
#ifdef FRINGE_HAVE_PAGMO
    return;
#else
    refuse("built without pagmo2: install libpagmo-dev and rebuild");
#endif
  }
  std::string known;
  // The message lists all known names, including those that need pagmo2 when the build lacks it.
  for (const std::string& n : known_algorithms()) known += (known.empty() ? "" : ", ") + n;
  if (registry != nullptr) {
    for (const UserAlgorithm& a : registry->algorithms()) known += ", " + a.name;
  }
  refuse("unknown algorithm '" + std::string(name) + "' (known: " + known + ")");
}

// 17 significant digits are enough to tell any two doubles apart, at the price of texts such as
// 0.10000000000000001 for 0.1.
std::string text_of(double value) {
  std::ostringstream out;
  out.precision(17);
  out << value;
  return out.str();
}

// Draws points until the recorder throws, so it needs a recorder made with stops true; with
// another the loop would not end at the budget.
void run_random(const BoxProblem& problem, const AlgorithmSettings& settings, Recorder& recorder) {
  std::mt19937_64 engine(settings.seed);
  const auto dim = static_cast<std::size_t>(problem.dim);
  std::vector<double> x(dim);
  AlgorithmRecord& record = recorder.record();
  record.description = kRandomDescription;
  // The draw text states the formula of the loop below and stands again in algorithm_parameters; a
  // change to the sampling has to reach all three.
  record.parameters = {
      {"draw", "x[i] = lower[i] + (upper[i] - lower[i]) * (mt19937_64() >> 11) * 2^-53"},
      {"seed", std::to_string(settings.seed)}};
  try {
    for (;;) {
      for (std::size_t i = 0; i < dim; ++i) {
        // Keeps the upper 53 bits, which a double holds exactly, and scales them to [0, 1). An
        // output of 2^63 becomes 2^52 and then 0.5, the middle of the interval. One output is used
        // per coordinate, in order, so the seed fixes the whole sequence of points.
        const double u = static_cast<double>(engine() >> 11) * 0x1p-53;
        x[i] = problem.lower[i] + (problem.upper[i] - problem.lower[i]) * u;
      }
      recorder.evaluate(x);
    }
  } catch (const Recorder::BudgetSpent&) {
    record.stop = StopReason::budget;
  } catch (const Recorder::TargetsReached&) {
    record.stop = StopReason::target;
  }
}

// True when every coordinate has the first coordinate's interval.
bool one_interval(const BoxProblem& problem) {
  // Bounds are compared exactly: lower {-5, -5} with upper {5, 10} does not count as one interval.
  return std::all_of(problem.lower.begin(), problem.lower.end(),
                     [&](double v) { return v == problem.lower[0]; }) &&
         std::all_of(problem.upper.begin(), problem.upper.end(),
                     [&](double v) { return v == problem.upper[0]; });
}

// One bound as the model's record states it: the shared value, or each coordinate's in
// order, separated by blanks.
std::string bound_text(const std::vector<double>& bounds, bool shared) {
  if (shared) return text_of(bounds[0]);
  std::string text;
  for (double v : bounds) {
    if (!text.empty()) text += ' ';
    text += text_of(v);
  }
  return text;
}

// Runs the model with the recorder as its objective. The model gets the budget and the target
// itself and reports why it stopped, so the recorder given here is one with stops false.
void run_model(const BoxProblem& problem, const AlgorithmSettings& settings, Recorder& recorder) {
  RunSettings run{.NP = settings.np,
                  .Dim = problem.dim,
                  .LB = problem.lower[0],
                  .UB = problem.upper[0],
                  .budget = settings.budget};
  run.constants = settings.model_constants;
  // One interval for all: the scalar box, so that the run is the model's to the bit.
  const bool shared = one_interval(problem);
  if (!shared) {
    run.lower = problem.lower;
    run.upper = problem.upper;
  }
  // Enough iterations for the budget to end the run, as the tool gives them.
  run.Max_iter = max_iter_for_budget(RunSettings{}.Max_iter, settings.np, settings.budget);
  // The model takes a single target, and all targets are reached once the smallest is: {1, 1e-3}
  // gives 1e-3.
  if (settings.stop_at_targets && !settings.targets.empty()) {
    run.target = *std::min_element(settings.targets.begin(), settings.targets.end());
  }
  // Stated before the run, so that a run ended from its objective states them too.
  AlgorithmRecord& record = recorder.record();
  record.description = kModelDescription;
  record.parameters = {{"NP", std::to_string(run.NP)},
                       {"Max_iter", std::to_string(run.Max_iter)},
                       {"LB", bound_text(problem.lower, shared)},
                       {"UB", bound_text(problem.upper, shared)},
                       {"stream state", std::to_string(static_cast<std::uint32_t>(settings.seed))}};
  // Stated only when the constants differ from the defaults, so a record without this entry means
  // the default model.
  if (!(run.constants == ModelConstants{})) {
    record.parameters.emplace_back("model constants", model_constants_text(run.constants));
  }
  // Only the low 32 bits of the seed count: 7 and 2^32 + 7 give the same run. The stream state in
  // the record shows the truncated value.
  RandomStream rng(static_cast<std::uint32_t>(settings.seed));
  const RunResult result =
      run_ydse([&](std::span<const double> x) { return recorder.evaluate(x); }, run, rng);

  // Not reached when the objective throws, as it can under run_restarts; there the stop reason is
  // set on the outer recorder instead.
  switch (result.stop) {
    case StopReason::budget:
      record.stop = StopReason::budget;
      break;
    case StopReason::target:
      record.stop = StopReason::target;
      break;
    case StopReason::iterations:
      record.stop = StopReason::iterations;
      break;
  }
}

// Why a start ended, as the restart list spells it.
enum class StartEnd { none, stalled, ended, budget, target };

// A real as the shortest text that reads back as the same double ("1e-12", "1.5").
std::string shortest_text(double value) {
  // The shortest form of a double takes at most 24 characters, so 32 suffice and the conversion's
  // error code need not be looked at.
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return {text.data(), end};
}

// What a restarted run states beyond its algorithm's own rules, in the record's order.
std::vector<std::pair<std::string, std::string>> restart_parameters(const RestartSettings& r) {
  // algorithm_parameters finds three of these entries by the text of their keys, so a key renamed
  // here has to be renamed there.
  return {{"restart rule",
           "a new start once the best has not improved by more than restart tolerance x |best| "
           "over restart generations x population evaluations, or the algorithm ended"},
          {"restart tolerance", shortest_text(r.tolerance)},
          {"restart generations", std::to_string(r.generations)},
          {"population factor", shortest_text(r.population_factor)},
          {"restart seeds", "start 0: the run seed; start k: splitmix64(run seed + k)"}};
}

// One outer recorder counts the evaluations of all starts against the whole budget and keeps the
// overall best and the target hits. Each start runs the base algorithm on a copy of the problem
// whose objective goes through that recorder and watches for a stall. When a start returns, the
// loop either ends the run or begins another with a new seed and a population that grows by the
// factor, up to kMaxNP.
AlgorithmRecord run_restarts(std::string_view name, const std::string& base,
                             const BoxProblem& problem, const AlgorithmSettings& settings) {
  const RestartSettings& rule = settings.restarts;
  Recorder recorder(problem, settings, true);
  std::string list;
  std::vector<std::pair<std::string, std::string>> parameters;  // the first start's
  StartEnd end = StartEnd::none;
  int population = settings.np;
  for (int start = 0;; ++start) {
    // The number, counted from 1, of this start's first evaluation. It also shows later whether
    // the start evaluated at all.
    const long long first = recorder.evaluations() + 1;
    if (!list.empty()) list += ", ";
    // An entry is first evaluation, population and reason, as in "1 30 start, 4201 60 stalled". At
    // this point end still tells how the previous start ended, so it may be reset only afterwards.
    list += std::to_string(first) + ' ' + std::to_string(population) + ' ' +
            (start == 0                 ? "start"
             : end == StartEnd::stalled ? "stalled"
                                        : "ended");
    end = StartEnd::none;
    // Widened before multiplying, since a million generations of a large population exceed an int.
    // 100 generations of 30 give 3000 evaluations, and the window grows with the population.
    const long long window = static_cast<long long>(rule.generations) * population;
    // The stop rule: the evaluation at which the start's best last improved by more than the
    // tolerance, and that best.
    long long improved_at = recorder.evaluations();
    double reference = std::numeric_limits<double>::infinity();
    BoxProblem watched = problem;
    // A start ends as its budget would: the algorithm's run states its record as at the
    // end of its budget, and `end` says why.
    watched.objective = [&](std::span<const double> x) {
      // Tested before evaluating, so a stall costs no evaluation: with the last improvement at 500
      // and a window of 3000, the call made at 3500 throws, and evaluation 3501 belongs to the
      // next start.
      if (recorder.evaluations() - improved_at >= window) {
        end = StartEnd::stalled;
        throw Recorder::BudgetSpent{};
      }
      double value = 0;
      try {
        value = recorder.evaluate(x);
      } catch (const Recorder::BudgetSpent&) {
        end = StartEnd::budget;
        throw;
      } catch (const Recorder::TargetsReached&) {
        end = StartEnd::target;
        // The inner run has no targets of its own, and the model's branch below catches
        // BudgetSpent alone, so a reached target is passed on in that form.
        throw Recorder::BudgetSpent{};
      }
      // An infinite reference needs its own case, because infinity minus tolerance times infinity
      // is NaN and no value would compare below it. With tolerance 0.01, a reference of 100 asks
      // for less than 99 and one of -100 for less than -101. The reference moves only on such a
      // step, so small gains add up: 99.5 does not count, a later 98.9 does.
      const bool better = std::isinf(reference) && reference > 0
                              ? value < reference
                              : value < reference - rule.tolerance * std::abs(reference);
      if (better) {
        reference = value;
        improved_at = recorder.evaluations();
      }
      return value;
    };
    // The start gets what is left of the budget. Its targets are cleared because the outer
    // recorder already tracks them over all starts.
    AlgorithmSettings one = settings;
    one.budget = settings.budget - recorder.evaluations();
    one.np = population;
    // Start 0 keeps the run's seed; later starts mix in their number, so each draws from a
    // different seed.
    one.seed =
        start == 0 ? settings.seed : splitmix64(settings.seed + static_cast<std::uint64_t>(start));
    one.targets.clear();
    one.stop_at_targets = false;
    // The algorithm's own run, as run_algorithm makes it but for the checks, made already.
    std::vector<std::pair<std::string, std::string>> stated;
    if (base == "ydse") {
      // Made with stops false, as in a plain model run. The exceptions that end a start early come
      // from the watched objective, and run_model has stated its parameters before any of them.
      Recorder own(watched, one, false);
      try {
        run_model(watched, one, own);
      } catch (const Recorder::BudgetSpent&) {
      }
      stated = std::move(own.record().parameters);
    } else {
#ifdef FRINGE_HAVE_PAGMO
      stated = detail::run_pagmo(base, watched, one).parameters;
#endif
    }
    // Later starts differ from the first in population, seed and remaining budget; the restart
    // list and the seed rule stand for them in the record.
    if (start == 0) parameters = std::move(stated);
    // Looked at before the budget, so a run that has reached its targets is reported as such even
    // with no evaluations left.
    if (end == StartEnd::target || (settings.stop_at_targets && recorder.all_targets_reached())) {
      recorder.record().stop = StopReason::target;
      break;
    }
    if (recorder.evaluations() >= settings.budget) {
      recorder.record().stop = StopReason::budget;
      break;
    }
    // A start that ended without an evaluation would be followed by others like it.
    if (recorder.evaluations() < first) {
      recorder.record().stop = StopReason::iterations;
      break;
    }
    // The algorithm returned by itself, neither stalled nor stopped, which the next list entry
    // reports as ended.
    if (end == StartEnd::none) end = StartEnd::ended;
    // Rounded up and capped while still a double, so a product beyond int is not converted. A
    // factor of 1.5 takes 30 to 45 and then to 68. check_algorithm keeps the factor at 1 or more
    // and np within kMaxNP, so the population does not shrink.
    population = static_cast<int>(std::min<double>(std::ceil(population * rule.population_factor),
                                                   static_cast<double>(kMaxNP)));
  }
  AlgorithmRecord record = std::move(recorder.record());
  record.description = algorithm_description(name);
  record.parameters = std::move(parameters);
  for (auto& entry : restart_parameters(rule)) record.parameters.push_back(std::move(entry));
  record.parameters.emplace_back("restart list", std::move(list));
  if (base != "ydse") record.pagmo_version = pagmo_version();
  return record;
}

// Leaves out the comma and blanks, which parse_algorithm_list takes as separators.
bool name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == '+';
}

}  // namespace

namespace detail {

// The run of a user's algorithm through `recorder`, which stops it at the budget and the
// targets; its record's names, parameters and stop.
struct UserRun {
  // Both stopping exceptions are swallowed, since the reason is read from the recorder afterwards.
  // Recorder::Closed is not caught here; run_algorithm turns it into AlgorithmStopped.
  static void run(const UserAlgorithm& algorithm, const BoxProblem& problem,
                  const AlgorithmSettings& settings, Recorder& recorder) {
    ProblemView view(algorithm.name, problem, settings.np, settings.seed, recorder);
    std::mt19937_64 rng(settings.seed);
    AlgorithmRecord& record = recorder.record();
    record.description = algorithm.description;
    record.parameters = algorithm.parameters;
    record.parameters.emplace_back("seed", std::to_string(settings.seed));
    try {
      algorithm.run(view, settings.budget, rng);
    } catch (const Recorder::BudgetSpent&) {
    } catch (const Recorder::TargetsReached&) {
    }
    // From the recorder, whatever the algorithm caught: the budget spent, every target
    // reached (when they end the run), or the algorithm ended on its own.
    if (settings.stop_at_targets && recorder.all_targets_reached()) {
      record.stop = StopReason::target;
    } else if (recorder.evaluations() >= recorder.budget()) {
      record.stop = StopReason::budget;
    } else {
      record.stop = StopReason::iterations;
    }
  }
};

}  // namespace detail

int ProblemView::dim() const noexcept { return problem_.dim; }
std::span<const double> ProblemView::lower() const noexcept { return problem_.lower; }
std::span<const double> ProblemView::upper() const noexcept { return problem_.upper; }
int ProblemView::np() const noexcept { return np_; }
long long ProblemView::budget() const noexcept { return recorder_.budget(); }
long long ProblemView::evaluations() const noexcept { return recorder_.evaluations(); }
// Infinity until a first value has been recorded. The cast is there to call record() from a const
// method; nothing is changed through it.
double ProblemView::best_value() const noexcept {
  return const_cast<detail::Recorder&>(recorder_).record().best_value;
}
// Empty before the first improvement. The span points into the record, which a later improvement
// overwrites, so copy the point if it must outlast the next evaluate.
std::span<const double> ProblemView::best_position() const noexcept {
  return const_cast<detail::Recorder&>(recorder_).record().best_position;
}

// Checks a user's point before the recorder sees it, so a refused point is neither evaluated nor
// counted here.
double ProblemView::evaluate(std::span<const double> x) {
  const std::string who(name_);
  if (x.size() != static_cast<std::size_t>(problem_.dim)) {
    refuse(who + " evaluated a point of " + std::to_string(x.size()) + " coordinates; the problem has " +
           std::to_string(problem_.dim));
  }
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Written as a negated test so that NaN is refused as well; points on the bounds are accepted.
    if (!(x[i] >= problem_.lower[i] && x[i] <= problem_.upper[i])) {
      refuse(who + " evaluated a point whose coordinate " + std::to_string(i) + " is " +
             text_of(x[i]) + ", outside the box [" + text_of(problem_.lower[i]) + ", " +
             text_of(problem_.upper[i]) + "]");
    }
  }
  return recorder_.evaluate(x);
}

// For algorithms that wait between evaluations: the external solver's waits call it in their
// loops.
void ProblemView::check_stop() const { recorder_.check_stop(); }

void AlgorithmRegistry::add(UserAlgorithm algorithm) {
  const std::string& name = algorithm.name;
  if (name.empty()) refuse("an algorithm needs a name");
  if (!std::all_of(name.begin(), name.end(), name_character)) {
    refuse("algorithm name '" + name + "': only letters, digits, '_', '-', '.' and '+'");
  }
  // Built-in names are reserved even when this build cannot run them. The lookups for running and
  // describing ask the registry first, so a user's entry of the same name would hide the built-in
  // one.
  const std::vector<std::string> built_in = known_algorithms();
  if (std::find(built_in.begin(), built_in.end(), name) != built_in.end()) {
    refuse("algorithm name '" + name + "' is a built-in algorithm's");
  }
  if (find(name) != nullptr) refuse("algorithm '" + name + "' added twice");
  if (!algorithm.run) refuse("algorithm '" + name + "' has no run");
  // name refers into algorithm, so it must not be used after this move.
  algorithms_.push_back(std::move(algorithm));
}

const UserAlgorithm* AlgorithmRegistry::find(std::string_view name) const noexcept {
  for (const UserAlgorithm& a : algorithms_) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

BoxProblem box_problem(BoxObjective objective, int dim, double lower,
                    double upper, std::optional<double> known_minimum) {
  // A negative dimension gives empty bounds instead of a huge size, while dim keeps its value for
  // check_algorithm to refuse by number.
  const auto n = static_cast<std::size_t>(std::max(dim, 0));
  return BoxProblem{std::move(objective), dim, std::vector<double>(n, lower),
                 std::vector<double>(n, upper), known_minimum};
}

// An error of 1e-8 gives a tolerance of 1e-12.
double stopping_tolerance(double smallest_error) { return smallest_error / 1e4; }

// Tells, without a run, what a record's parameters will hold: the same keys the runners write,
// with a description where the value depends on the run.
std::vector<std::pair<std::string, std::string>> algorithm_parameters(
    std::string_view name, const AlgorithmRegistry* registry) {
  check_name(name, registry);
  if (const UserAlgorithm* user = registry != nullptr ? registry->find(name) : nullptr) {
    std::vector<std::pair<std::string, std::string>> parameters = user->parameters;
    parameters.emplace_back("seed", "the run seed (std::mt19937_64)");
    return parameters;
  }
  if (const std::string base = restarted_algorithm(name); !base.empty()) {
    // Recurses one level only, as the names that can be restarted do not themselves carry the
    // prefix.
    std::vector<std::pair<std::string, std::string>> parameters = algorithm_parameters(base);
    for (auto& entry : restart_parameters(RestartSettings{}))
      parameters.push_back(std::move(entry));
    for (auto& [key, value] : parameters) {
      if (key == "restart tolerance") value = "a setting, " + value + " by default";
      if (key == "restart generations") value = "a setting, " + value + " by default";
      if (key == "population factor") value = "a setting, " + value + " by default";
    }
    parameters.emplace_back("restart list",
                            "each start's first evaluation, population and why the previous "
                            "ended (start, stalled, ended), per run");
    return parameters;
  }
  if (name == "ydse") {
    return {{"NP", "np"},
            {"Max_iter", "1000, raised to ceil(budget / np): the budget, not the iterations, ends the run"},
            {"LB", "the box's lower bound (each coordinate's, in order, where they differ)"},
            {"UB", "the box's upper bound (each coordinate's, in order, where they differ)"},
            {"stream state", "low 32 bits of the run seed"}};
  }
  if (name == "random") {
    return {{"draw", "x[i] = lower[i] + (upper[i] - lower[i]) * (mt19937_64() >> 11) * 2^-53"},
            {"seed", "the run seed"}};
  }
#ifdef FRINGE_HAVE_PAGMO
  return detail::pagmo_parameters(name);
#else
  // Not reached: without pagmo2, check_name has already thrown for the names that get this far.
  return {};
#endif
}

std::string algorithm_description(std::string_view name) {
  // No registry is consulted, so a user's algorithm is refused here; its record takes the
  // description from the UserAlgorithm itself.
  check_name(name);
  if (const std::string base = restarted_algorithm(name); !base.empty()) {
    return "IPOP: restarts with a growing population of " + algorithm_description(base);
  }
  if (name == "ydse") return kModelDescription;
  if (name == "random") return kRandomDescription;
#ifdef FRINGE_HAVE_PAGMO
  return detail::pagmo_description(name);
#else
  return {};
#endif
}

// A tolerance of 0.01, 100 generations and a factor of 2 give
// "tolerance=0.01,generations=100,factor=2".
std::string restart_settings_text(const RestartSettings& settings) {
  return "tolerance=" + shortest_text(settings.tolerance) +
         ",generations=" + std::to_string(settings.generations) +
         ",factor=" + shortest_text(settings.population_factor);
}

// An empty result means that the name is not a restarting one, and callers branch on that:
// "ipop-de" gives "de", while "de" and "ipop-cmaes" give nothing.
std::string restarted_algorithm(std::string_view name) {
  if (!name.starts_with(kRestartPrefix)) return {};
  const std::string_view base = name.substr(kRestartPrefix.size());
  for (std::string_view known : kRestartedAlgorithms) {
    if (known == base) return std::string(base);
  }
  return {};
}

std::vector<std::string> known_algorithms() {
  std::vector<std::string> names{"ydse", "random"};
  for (const auto& a : detail::pagmo_algorithms()) names.emplace_back(a.name);
  for (std::string_view base : kRestartedAlgorithms) {
    names.push_back(std::string(kRestartPrefix) + std::string(base));
  }
  return names;
}

std::vector<std::string> available_algorithms() {
#ifdef FRINGE_HAVE_PAGMO
  return known_algorithms();
#else
  // The names that need no pagmo2, written out by hand; a new restartable algorithm that does
  // without it has to be added here too.
  return {"ydse", "random", "ipop-ydse"};
#endif
}

std::string pagmo_version() {
#ifdef FRINGE_HAVE_PAGMO
  return detail::pagmo_version_text();
#else
  return {};
#endif
}

// Blanks around names are dropped and order is kept: " de , pso" gives de and pso. "de,,pso" and
// "de," are refused for an empty name, and a repeated name is refused as well.
std::vector<std::string> parse_algorithm_list(std::string_view list,
                                              const AlgorithmRegistry* registry) {
  std::vector<std::string> names;
  if (list.find_first_not_of(" \t") == std::string_view::npos) refuse("empty algorithm list");
  while (true) {
    const auto comma = list.find(',');
    std::string_view name = list.substr(0, comma);
    const auto first = name.find_first_not_of(" \t");
    if (first == std::string_view::npos) refuse("an empty name in the algorithm list");
    name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
    check_name(name, registry);
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      refuse("algorithm '" + std::string(name) + "' listed twice");
    }
    names.emplace_back(name);
    if (comma == std::string_view::npos) return names;
    list.remove_prefix(comma + 1);
  }
}

// 0 stands for no minimum. A restarting name takes its base's, which is enough to check once
// because the population does not shrink between starts.
int minimum_population(std::string_view name, const AlgorithmRegistry* registry) {
  check_name(name, registry);
  if (const UserAlgorithm* user = registry != nullptr ? registry->find(name) : nullptr) {
    return user->minimum_population;
  }
  if (const std::string base = restarted_algorithm(name); !base.empty()) {
    return minimum_population(base);
  }
  if (name == "ydse") return 4;
  if (name == "random") return 0;
  for (const auto& a : detail::pagmo_algorithms()) {
    if (a.name == name) return a.minimum_population;
  }
  return 0;
}

// Throws at the first rule broken, and the runners rely on what it has established: at least one
// coordinate, one finite non-empty interval for each, a positive budget and no NaN among the
// targets.
void check_algorithm(std::string_view name, const BoxProblem& problem,
                     const AlgorithmSettings& settings, const AlgorithmRegistry* registry) {
  const std::string who(name);
  check_name(name, registry);
  if (!problem.objective) refuse(who + ": the problem has no objective");
  if (problem.dim < 1)
    refuse(who + ": the dimension must be at least 1, got " + std::to_string(problem.dim));
  const auto n = static_cast<std::size_t>(problem.dim);
  // Has to come before the loop, which indexes both sides up to dim.
  if (problem.lower.size() != n || problem.upper.size() != n) {
    refuse(who + ": the box needs " + std::to_string(n) + " bounds on each side");
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(problem.lower[i]) || !std::isfinite(problem.upper[i]) ||
        !(problem.lower[i] < problem.upper[i])) {
      refuse(who + ": coordinate " + std::to_string(i) + " has the box [" +
             text_of(problem.lower[i]) + ", " + text_of(problem.upper[i]) +
             "]; it must be finite with lower < upper");
    }
  }
  if (settings.budget < 1)
    refuse(who + ": the budget must be at least 1, got " + std::to_string(settings.budget));
  for (double t : settings.targets) {
    if (std::isnan(t)) refuse(who + ": a target is NaN");
  }
  // The negated comparison also catches NaN, as do those for the restart tolerance and the
  // population factor below.
  if (!(settings.stopping_tolerance >= 0) || !std::isfinite(settings.stopping_tolerance)) {
    refuse(who + ": the stopping tolerance must be finite and at least 0, got " +
           text_of(settings.stopping_tolerance));
  }
  // pagmo2's compass search starts at a range of 0.1 of the box and wants its stop range below.
  if (name == "compass_search" && settings.stopping_tolerance >= 0.1) {
    refuse(who + ": the stopping tolerance must be below the start range 0.1, got " +
           text_of(settings.stopping_tolerance));
  }
  if (!restarted_algorithm(name).empty()) {
    const RestartSettings& r = settings.restarts;
    if (!(r.tolerance >= 0 && r.tolerance < 1)) {
      refuse(who + ": the restart tolerance must be at least 0 and below 1, got " +
             text_of(r.tolerance));
    }
    if (r.generations < 1 || r.generations > 1000000) {
      refuse(who + ": the restart generations must be from 1 to 1000000, got " +
             std::to_string(r.generations));
    }
    if (!(r.population_factor >= 1 && r.population_factor <= 16)) {
      refuse(who + ": the population factor must be from 1 to 16, got " +
             text_of(r.population_factor));
    }
    if (settings.np > kMaxNP) {
      refuse(who + ": the population must be at most " + std::to_string(kMaxNP) + ", got " +
             std::to_string(settings.np));
    }
  }
  const int minimum = minimum_population(name, registry);
  if (minimum > 0 && settings.np < minimum) {
    refuse(who + " needs a population of at least " + std::to_string(minimum) + ", got " +
           std::to_string(settings.np));
  }
}

// Picks the runner in the order user, restarting, built-in, pagmo2. Bad input throws before
// anything is evaluated, and a recorder closed during the run comes out as AlgorithmStopped
// instead of a record.
AlgorithmRecord run_algorithm(std::string_view name, const BoxProblem& problem,
                              const AlgorithmSettings& settings,
                              const AlgorithmRegistry* registry) {
  check_algorithm(name, problem, settings, registry);
  AlgorithmRecord record;
  try {
    if (const UserAlgorithm* user = registry != nullptr ? registry->find(name) : nullptr) {
      Recorder recorder(problem, settings, true);
      detail::UserRun::run(*user, problem, settings, recorder);
      record = std::move(recorder.record());
    } else if (const std::string base = restarted_algorithm(name); !base.empty()) {
      record = run_restarts(name, base, problem, settings);
    } else if (name == "ydse" || name == "random") {
      // The model is handed the budget and stops by itself, so that its run is exactly
      // run_ydse's.
      Recorder recorder(problem, settings, name != "ydse");
      if (name == "ydse") {
        run_model(problem, settings, recorder);
      } else {
        run_random(problem, settings, recorder);
      }
      record = std::move(recorder.record());
    } else {
#ifdef FRINGE_HAVE_PAGMO
      record = detail::run_pagmo(name, problem, settings);
#endif
    }
  } catch (const Recorder::Closed&) {
    throw AlgorithmStopped(std::string(name) + ": stopped");
  }
  // Set here for all runners, so a restarting run carries its full name and not its base's.
  record.algorithm = std::string(name);
  return record;
}

}  // namespace fringe
