// minimize's engine: one run of any algorithm of the harness on a Python objective, with a
// box per coordinate, an optional hook after each step (the callback and the progress bar)
// and an optional map over each step's positions (workers). The Python side (fringe/_minimize.py)
// reads the arguments and builds the result.
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fringe/algorithms.hpp>
#include <fringe/ask_tell.hpp>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include "convert.hpp"
#include "experiment/algorithm_runs.hpp"
#include "experiment/seed_mix.hpp"
#include "experiments.hpp"

namespace fringe::python {

std::vector<double> values_of(const py::object& value, int rows, const char* source) {
  const std::string expected =
      "an array of shape (" + std::to_string(rows) + ",): one real per row";
  const RealArray a = RealArray::ensure(value);  // null, with no error set, if not reals
  if (!a) {
    throw py::value_error(std::string(source) + expected + ", got " + type_name(value));
  }
  if (a.ndim() != 1 || a.shape(0) != rows) {
    std::string shape = "(";
    for (py::ssize_t k = 0; k < a.ndim(); ++k) {
      shape += std::to_string(a.shape(k)) + (a.ndim() == 1 || k + 1 < a.ndim() ? "," : "");
    }
    throw py::value_error(std::string(source) + expected + ", got shape " + shape + ")");
  }
  return {a.data(), a.data() + rows};
}

void check_run_memory(const RunSettings& s) {
  if (const std::string refusal = memory_refusal(s); !refusal.empty()) {
    PyErr_SetString(PyExc_MemoryError, refusal.c_str());
    throw py::error_already_set();
  }
}

void raise_allocation_failure(const RunSettings& s) {
  const std::string message = "a run of NP " + std::to_string(s.NP) + " x Dim " +
                              std::to_string(s.Dim) + " could not allocate its about " +
                              run_size(s) + " of memory";
  PyErr_SetString(PyExc_MemoryError, message.c_str());
  throw py::error_already_set();
}

void set_box(RunSettings& s, std::span<const double> lower, std::span<const double> upper) {
  if (lower.empty() || upper.empty()) return;
  s.LB = lower[0];
  s.UB = upper[0];
  const bool shared =
      std::all_of(lower.begin(), lower.end(), [&](double v) { return v == s.LB; }) &&
      std::all_of(upper.begin(), upper.end(), [&](double v) { return v == s.UB; });
  if (!shared) {
    s.lower.assign(lower.begin(), lower.end());
    s.upper.assign(upper.begin(), upper.end());
  }
}

py::dict fields_of(const RunResult& r, bool history) {
  const char* stop = r.stop == StopReason::budget   ? "budget"
                     : r.stop == StopReason::target ? "target"
                                                    : "iterations";
  py::dict d;
  d["x"] = array_of(r.best_position);
  d["fun"] = r.best_fitness;
  d["nfev"] = r.evaluations;
  d["nit"] = r.iterations;
  d["stop"] = stop;
  d["repaired"] = r.repaired;
  d["target_evaluations"] = r.target_evaluations;
  d["history"] = history ? py::object(array_of(r.history)) : py::object(py::none());
  return d;
}

namespace {

// What the Python side asks of one run.
struct Request {
  py::object fun;
  std::vector<double> lower, upper;
  std::string method;
  std::optional<long long> budget;
  std::optional<int> max_iter;
  int np = 30;
  std::optional<double> target;
  std::uint64_t seed = 0;
  bool vectorized = false;
  py::object map;   // None, or map(fun, positions) -> values, for each step
  py::object step;  // None, or step(nit, nfev, x, fun) -> stop?, after each step
  bool history = false;
  // fun's own evaluator when fun is a fringe.Problem: called here, one position at a time
  // in the step's order (the map and vectorized calls would give the same values).
  ProblemEvaluator* native = nullptr;
  ModelConstants constants{};  // ydse's
  RestartSettings restarts{};  // the ipop- methods'
};

// Thrown out of a run when the step hook asks it to stop.
struct StoppedByHook {};

// The best so far of a run whose own result is lost when the hook stops it.
struct Best {
  double fun = std::numeric_limits<double>::infinity();
  std::vector<double> x;
  long long evaluations = 0;
};

// One position's value: fun(x), or with `vectorized` fun on a (1, dim) array.
double value_at(const Request& q, std::span<const double> x) {
  check_signals();
  if (q.native != nullptr) return (*q.native)(x);
  const int dim = static_cast<int>(x.size());
  if (q.vectorized) {
    return values_of(q.fun(array_of(x, 1, dim)), 1, "the vectorized objective must return ")[0];
  }
  return real_of(q.fun(array_of(x)));
}

// The values of one step's `rows` positions, by the map, the vectorized objective or one
// call per position.
std::vector<double> step_values(const Request& q, std::span<const double> positions, int rows,
                                int dim) {
  check_signals();
  if (q.vectorized && q.native == nullptr) {
    return values_of(q.fun(array_of(positions, rows, dim)), rows,
                     "the vectorized objective must return ");
  }
  const auto n = static_cast<std::size_t>(dim);
  std::vector<double> values;
  if (q.native != nullptr) {
    values.resize(static_cast<std::size_t>(rows));
    q.native->batch(positions.first(values.size() * n), values);
    return values;
  }
  values.reserve(static_cast<std::size_t>(rows));
  if (!q.map.is_none() && q.native == nullptr) {
    py::list xs(static_cast<std::size_t>(rows));
    for (std::size_t i = 0; i < static_cast<std::size_t>(rows); ++i) {
      xs[i] = array_of(positions.subspan(i * n, n));
    }
    for (const py::handle v : q.map(q.fun, xs)) values.push_back(real_of(v));
    if (values.size() != static_cast<std::size_t>(rows)) {
      throw py::value_error("workers: the map returned " + std::to_string(values.size()) +
                            " values for " + std::to_string(rows) + " positions");
    }
    return values;
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(rows); ++i) {
    values.push_back(value_at(q, positions.subspan(i * n, n)));
  }
  return values;
}

bool hook_stops(const Request& q, long long nit, long long nfev, std::span<const double> x,
                double fun) {
  return py::bool_(q.step(nit, nfev, array_of(x), fun));
}

py::dict ydse_run_checked(const Request& q, const RunSettings& s);

py::dict ydse_run(const Request& q) {
  RunSettings s;
  s.NP = q.np;
  s.constants = q.constants;
  s.Dim = static_cast<int>(q.lower.size());
  set_box(s, q.lower, q.upper);
  s.budget = q.budget;
  s.target = q.target;
  s.record_history = q.history;
  // max_iter (the model's 1000 without it), raised until the budget, not the iterations,
  // ends the run: the tool's rule.
  s.Max_iter = max_iter_for_budget(q.max_iter.value_or(s.Max_iter), q.np, q.budget);
  validate_run_settings(s);
  check_run_memory(s);
  try {
    return ydse_run_checked(q, s);
  } catch (const std::bad_alloc&) {
    raise_allocation_failure(s);
  }
}

// ydse_run once its settings are checked.
py::dict ydse_run_checked(const Request& q, const RunSettings& s) {
  RandomStream rng(static_cast<std::uint32_t>(q.seed));
  py::dict out;
  RunResult r;
  if (q.step.is_none() && q.map.is_none() && !q.vectorized && q.native != nullptr &&
      !q.native->problem().noisy()) {
    // A fringe.Problem: each iteration's candidates in one call.
    struct Native {
      ProblemEvaluator& problem;
      double operator()(std::span<const double> x) {
        check_signals();
        return problem(x);
      }
      void batch(const double* x, int count, double* values) {
        check_signals();
        const auto rows = static_cast<std::size_t>(count);
        problem.batch({x, rows * static_cast<std::size_t>(problem.problem().n())}, {values, rows});
      }
    };
    r = run_ydse(Native{*q.native}, s, rng);
  } else if (q.step.is_none() && q.map.is_none() && !q.vectorized) {
    r = run_ydse([&q](std::span<const double> x) { return value_at(q, x); }, s, rng);
  } else {
    AskTell<> run(s, rng);
    bool stopped = false;
    while (!run.done()) {
      const std::span<const double> positions = run.ask();
      run.tell(step_values(q, positions, run.count(), s.Dim));
      if (!q.step.is_none() &&
          hook_stops(q, run.iteration() - 1, run.evaluations(), run.best_position(),
                     run.best_fitness()) &&
          !run.done()) {
        stopped = true;
        break;
      }
    }
    if (stopped) {
      out["x"] = array_of(run.best_position());
      out["fun"] = run.best_fitness();
      out["nfev"] = run.evaluations();
      out["nit"] = run.iteration() - 1;
      out["stop"] = "callback";
      out["repaired"] = py::none();
      out["target_evaluations"] = py::none();
      out["history"] = py::none();
      return out;
    }
    r = run.take_result();
  }
  return fields_of(r, q.history);
}

// Any other algorithm of the harness: one position at a time, the hook after every np
// evaluations.
// run_algorithm on a thread of its own while this one, the Python caller's, waits with the
// GIL released and looks for a signal twenty times a second: Ctrl-C raises the run's stop flag,
// and KeyboardInterrupt follows once the run has ended. The objective takes the GIL itself,
// from whichever thread the algorithm calls it (pagmo2's run on a thread of their own).
AlgorithmRecord run_interruptible(const std::string& method, const BoxProblem& problem,
                                  AlgorithmSettings settings) {
  std::atomic<bool> stop{false};
  settings.stop = &stop;
  std::promise<AlgorithmRecord> promise;
  std::future<AlgorithmRecord> result = promise.get_future();
  bool interrupted = false;
  {
    py::gil_scoped_release release;
    std::jthread worker([&] {
      try {
        promise.set_value(run_algorithm(method, problem, settings));
      } catch (...) {
        promise.set_exception(std::current_exception());
      }
    });
    while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      const py::gil_scoped_acquire gil;
      if (!interrupted && PyErr_CheckSignals() != 0) {  // the KeyboardInterrupt stays set
        interrupted = true;
        stop.store(true);
      }
    }
  }
  if (interrupted) throw py::error_already_set();
  return result.get();
}

py::dict harness_run(const Request& q) {
  const int dim = static_cast<int>(q.lower.size());
  const long long every = std::max(q.np, 1);
  Best best;
  // A fringe.Problem without a hook runs without the GIL: nothing of Python is touched.
  const bool own_thread = q.native != nullptr && q.step.is_none();
  BoxProblem problem{
      [&](std::span<const double> x) {
        std::optional<py::gil_scoped_acquire> gil;  // called from the run's thread
        if (!own_thread) {
          gil.emplace();
          // A thread without a Python thread state gets one for this call, made and dropped
          // with its frames' stack (an mmap and a munmap: about 8 µs an evaluation). The
          // run's threads keep theirs instead: made once, dropped by the interpreter at exit.
          if (PyThreadState_Get()->gilstate_counter == 1) gil->inc_ref();
        }
        const double v = own_thread ? (*q.native)(x) : value_at(q, x);
        const long long n = ++best.evaluations;
        if (v < best.fun) {
          best.fun = v;
          best.x.assign(x.begin(), x.end());
        }
        if (!q.step.is_none() && n % every == 0 && hook_stops(q, n / every, n, best.x, best.fun)) {
          throw StoppedByHook{};
        }
        return v;
      },
      dim,
      q.lower,
      q.upper,
      {}};
  AlgorithmSettings settings;
  settings.np = q.np;
  settings.seed = q.seed;
  settings.budget = q.budget ? *q.budget : static_cast<long long>(q.np) * q.max_iter.value_or(1000);
  settings.restarts = q.restarts;
  if (q.target) {
    settings.targets = {*q.target};
    settings.stop_at_targets = true;
  }
  py::dict out;
  try {
    const AlgorithmRecord record = run_interruptible(q.method, problem, settings);
    out["x"] = array_of(record.best_position);
    out["fun"] = record.best_value;
    out["nfev"] = record.evaluations;
    out["nit"] = record.evaluations / every;
    out["stop"] = std::string(stop_name(record.stop));
    out["target_evaluations"] =
        record.target_hits.empty() ? py::object(py::none()) : py::cast(record.target_hits[0]);
    out["description"] = record.description;
    py::dict parameters;
    for (const auto& [key, value] : record.parameters) parameters[py::str(key)] = value;
    out["parameters"] = parameters;
  } catch (const StoppedByHook&) {
    out["x"] = array_of(best.x);
    out["fun"] = best.fun;
    out["nfev"] = best.evaluations;
    out["nit"] = best.evaluations / every;
    out["stop"] = "callback";
    out["target_evaluations"] = py::none();
  }
  return out;
}

py::dict minimize_run(const py::object& fun, const RealArray& lower, const RealArray& upper,
                      const std::string& method, std::optional<long long> budget,
                      std::optional<int> max_iter, int np, std::optional<double> target,
                      std::uint64_t seed, const std::optional<std::string>& stream, bool vectorized,
                      const py::object& map, const py::object& step, bool history,
                      const std::optional<std::string>& model_constants,
                      const std::optional<std::tuple<double, int, double>>& restarts) {
  Request q{.fun = fun,
            .lower = {lower.data(), lower.data() + lower.size()},
            .upper = {upper.data(), upper.data() + upper.size()},
            .method = method,
            .budget = budget,
            .max_iter = max_iter,
            .np = np,
            .target = target,
            .seed = mixed_seed(seed, stream ? *stream : kOwnFunctionStream, method),
            .vectorized = vectorized,
            .map = map,
            .step = step,
            .history = history,
            .native = native_problem(fun),
            .constants = model_constants ? model_constants_of(*model_constants)
                                         : ModelConstants{}};
  if (restarts) {
    q.restarts = {.tolerance = std::get<0>(*restarts),
                  .generations = std::get<1>(*restarts),
                  .population_factor = std::get<2>(*restarts)};
  }
  return experiment::algorithm_id(method).is_model() ? ydse_run(q) : harness_run(q);
}

}  // namespace

std::uint64_t mixed_seed(std::uint64_t seed, std::string_view name, std::string_view method) {
  return experiment::algorithm_id(method).is_model()
             ? experiment::run_start_state(seed, name, 0)
             : experiment::algorithm_run_seed(seed, name, method, 0);
}

// MemoryError, before any box is made, for a run of np positions in dim coordinates that the
// machine cannot hold; values that are not a run's (np below 4, say) are left to its checks.
void check_run_size(long long np, long long dim, long long max_iter, bool history) {
  if (np < 4 || np > kMaxNP || dim < 1 || dim > std::numeric_limits<int>::max() || max_iter < 1 ||
      max_iter > std::numeric_limits<int>::max()) {
    return;
  }
  RunSettings s;
  s.NP = static_cast<int>(np);
  s.Dim = static_cast<int>(dim);
  s.Max_iter = static_cast<int>(max_iter);
  s.record_history = history;
  check_run_memory(s);
}

void add_minimize(py::module_& m) {
  m.def("_check_run_size", &check_run_size, py::arg("np"), py::arg("dim"), py::arg("max_iter"),
        py::arg("history"), "MemoryError for a run too large for this machine (minimize's).");
  m.def("_minimize", &minimize_run, py::arg("fun"), py::arg("lower"), py::arg("upper"),
        py::arg("method"), py::arg("budget"), py::arg("max_iter"), py::arg("np"), py::arg("target"),
        py::arg("seed"), py::arg("stream"), py::arg("vectorized"), py::arg("map"), py::arg("step"),
        py::arg("history"), py::arg("model_constants"), py::arg("restarts") = py::none(),
        "minimize's engine; the arguments are checked by minimize (see help(minimize)).");
  m.def("available_algorithms", &fringe::available_algorithms,
        "The methods minimize can run in this build: ydse, random, and pagmo2's where the "
        "build found it.");
  m.def("known_algorithms", &fringe::known_algorithms,
        "Every method name minimize knows, this build's or not.");
}

}  // namespace fringe::python
