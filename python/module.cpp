// The Python module `fringe`: the optimizer on Python objectives (one position at a time, a
// whole step at a time, or driven from outside with ask/tell), the catalogue, and the
// command-line tool's experiments with their records.
//
// A Python objective is called with the GIL held, on the calling thread; catalogue
// experiments run in C++ threads with the GIL released. Pending signals are checked before
// every objective call (and five times a second during an experiment), so Ctrl-C stops a
// run with KeyboardInterrupt.
#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "experiments.hpp"
#include <fringe/ask_tell.hpp>
#include <fringe/objectives.hpp>

namespace py = pybind11;

namespace {

using fringe::RandomStream;
using fringe::RunResult;
using fringe::RunSettings;
using AskTell = fringe::AskTell<>;

using RealArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Raises the pending Python exception (KeyboardInterrupt from Ctrl-C) if a signal handler
// raised one.
void check_signals() {
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

[[noreturn]] void raise_memory_error(const std::string& message) {
  PyErr_SetString(PyExc_MemoryError, message.c_str());
  throw py::error_already_set();
}

std::string type_name(const py::handle& value) {
  return py::str(py::type::handle_of(value).attr("__name__"));
}

// One bound of the box: a real, or an array of `dim` equal reals.
double box_bound(const py::object& value, int dim, const char* name) {
  const RealArray a = RealArray::ensure(value);  // null, with no error set, if not reals
  if (!a) {
    throw py::type_error(std::string(name) + " must be a real number, got " + type_name(value));
  }
  if (a.ndim() == 0) return *a.data();
  if (a.ndim() != 1 || a.shape(0) != dim) {
    throw py::value_error(std::string(name) + " must be a real number or an array of dim = " +
                          std::to_string(dim) + " equal reals");
  }
  const double first = a.data()[0];
  for (py::ssize_t j = 1; j < a.shape(0); ++j) {
    const double v = a.data()[j];
    if (!(v == first || (std::isnan(v) && std::isnan(first)))) {
      throw py::value_error(
          "per-coordinate bounds are not supported: the run takes one box [LB, UB] for every "
          "coordinate");
    }
  }
  return first;
}

// The run's settings from the Python arguments; the run itself checks them
// (std::invalid_argument, raised as ValueError).
RunSettings run_settings(const py::object& lb, const py::object& ub, int dim, int np, int max_iter,
                         std::optional<long long> budget, std::optional<double> target,
                         bool history) {
  if (dim < 1) throw py::value_error("dim must be at least 1, got " + std::to_string(dim));
  RunSettings s;
  s.Max_iter = max_iter;
  s.NP = np;
  s.Dim = dim;
  s.LB = box_bound(lb, dim, "lb");
  s.UB = box_bound(ub, dim, "ub");
  s.budget = budget;
  s.target = target;
  s.record_history = history;
  fringe::validate_run_settings(s);
  if (const std::string refusal = fringe::python::memory_refusal(s); !refusal.empty()) {
    raise_memory_error(refusal);
  }
  return s;
}

// MemoryError for a run whose allocation failed, saying how much it asked for
// (std::bad_alloc alone says nothing).
[[noreturn]] void raise_allocation_failure(const RunSettings& settings) {
  raise_memory_error("a run of NP " + std::to_string(settings.NP) + " x Dim " +
                     std::to_string(settings.Dim) + " could not allocate its about " +
                     fringe::python::run_size(settings) + " of memory");
}

// Runs `make`, a failed allocation raised as raise_allocation_failure does.
template <class Make>
auto with_memory_size(const RunSettings& settings, Make&& make) {
  try {
    return make();
  } catch (const std::bad_alloc&) {
    raise_allocation_failure(settings);
  }
}

// The stream a run starts from: its generator state is `seed` itself, so seed 1 is the
// model's unseeded stream.
RandomStream stream_of(long long seed) {
  if (seed < 0 || seed > 0xFFFFFFFFLL) {
    throw py::value_error("seed must be from 0 to 4294967295 (the stream's 32-bit state), got " +
                          std::to_string(seed));
  }
  return RandomStream(static_cast<std::uint32_t>(seed));
}

// What an objective returned, as a real; TypeError when it is not one.
double real_of(const py::object& value) {
  if (PyFloat_CheckExact(value.ptr())) return PyFloat_AS_DOUBLE(value.ptr());
  const double v = PyFloat_AsDouble(value.ptr());
  if (v == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    throw py::type_error("the objective must return a real number, got " + type_name(value));
  }
  return v;
}

// The values of a step's `rows` positions, from the vectorized objective or handed to
// tell() (`source` says which, for the message); ValueError naming the expected shape
// otherwise.
std::vector<double> values_of(const py::object& value, int rows, const char* source) {
  const std::string expected = "an array of shape (" + std::to_string(rows) + ",): one real per row";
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

// A new (rows, dim) array holding `rows` positions of `dim` reals, one after the other.
py::array_t<double> array_of(std::span<const double> positions, int rows, int dim) {
  py::array_t<double> a({rows, dim});
  if (!positions.empty()) std::memcpy(a.mutable_data(), positions.data(), positions.size_bytes());
  return a;
}

py::array_t<double> array_of(std::span<const double> v) {
  py::array_t<double> a(static_cast<py::ssize_t>(v.size()));
  if (!v.empty()) std::memcpy(a.mutable_data(), v.data(), sizeof(double) * v.size());
  return a;
}

// What minimize and Optimizer.result return.
struct MinimizeResult {
  py::array_t<double> x;
  double fun = 0;
  long long evaluations = 0;
  int iterations = 0;
  std::string stop;
  long long repaired = 0;
  std::optional<long long> target_evaluations;
  py::object history = py::none();
};

const char* stop_name(fringe::StopReason stop) {
  switch (stop) {
    case fringe::StopReason::budget:
      return "budget";
    case fringe::StopReason::target:
      return "target";
    case fringe::StopReason::iterations:
      break;
  }
  return "iterations";
}

MinimizeResult result_of(const RunResult& r, bool history) {
  MinimizeResult m;
  m.x = array_of(r.best_position);
  m.fun = r.best_fitness;
  m.evaluations = r.evaluations;
  m.iterations = r.iterations;
  m.stop = stop_name(r.stop);
  m.repaired = r.repaired;
  m.target_evaluations = r.target_evaluations;
  if (history) m.history = array_of(r.history);
  return m;
}

// Asks `run` for its next positions, until it is done, handing them to `f` as one array
// and telling it what `f` returned.
void drive(AskTell& run, const py::object& f) {
  const int dim = run.settings().Dim;
  while (!run.done()) {
    check_signals();
    const std::span<const double> candidates = run.ask();
    const int rows = run.count();
    const std::vector<double> values =
        values_of(f(array_of(candidates, rows, dim)), rows, "the vectorized objective must return ");
    run.tell(values);
  }
}

MinimizeResult minimize(const py::object& f, const py::object& lb, const py::object& ub, int dim,
                        int np, int max_iter, std::optional<long long> budget,
                        std::optional<double> target, long long seed, bool vectorized,
                        bool history) {
  if (!PyCallable_Check(f.ptr())) {
    throw py::type_error("f must be callable, got " + type_name(f));
  }
  const RunSettings settings = run_settings(lb, ub, dim, np, max_iter, budget, target, history);
  RandomStream rng = stream_of(seed);
  return with_memory_size(settings, [&] {
    if (vectorized) {
      AskTell run(settings, rng);
      drive(run, f);
      return result_of(run.take_result(), history);
    }
    auto objective = [&f](std::span<const double> x) {
      check_signals();
      py::array_t<double> position(static_cast<py::ssize_t>(x.size()));
      std::memcpy(position.mutable_data(), x.data(), sizeof(double) * x.size());
      return real_of(f(std::move(position)));
    };
    return result_of(fringe::run_ydse(objective, settings, rng), history);
  });
}

// Optimizer: the run driven from Python.
struct Optimizer {
  Optimizer(const py::object& lb, const py::object& ub, int dim, int np, int max_iter,
            std::optional<long long> budget, std::optional<double> target, long long seed,
            bool history) try
      : with_history(history),
        run(run_settings(lb, ub, dim, np, max_iter, budget, target, history), stream_of(seed)) {
  } catch (const std::bad_alloc&) {
    RunSettings asked;
    asked.Max_iter = max_iter;
    asked.NP = np;
    asked.Dim = dim;
    asked.record_history = history;
    raise_allocation_failure(asked);
  }

  py::array_t<double> ask() {
    if (run.done()) throw std::logic_error("ask: the run has ended");
    const std::span<const double> candidates = run.ask();
    return array_of(candidates, run.count(), run.settings().Dim);
  }
  void tell(const py::object& values) {
    if (run.count() == 0) throw std::logic_error("tell: no ask() is pending");
    run.tell(values_of(values, run.count(), "tell() takes "));
  }
  MinimizeResult result() {
    if (!run.done()) {
      throw std::logic_error("result: the run is not done (fun, x and evaluations give the best so far)");
    }
    if (!final_result) final_result = run.take_result();
    return result_of(*final_result, with_history);
  }

  bool with_history;
  AskTell run;
  std::optional<RunResult> final_result;  // taken from the run once it is done
};

// A JSON value of the tool's report as a Python value; the strings "inf", "-inf" and "nan"
// the report writes for non-finite reals become floats.
py::object python_of(const nlohmann::ordered_json& j) {
  using value_t = nlohmann::ordered_json::value_t;
  switch (j.type()) {
    case value_t::null:
      return py::none();
    case value_t::boolean:
      return py::bool_(j.get<bool>());
    case value_t::number_integer:
      return py::int_(j.get<long long>());
    case value_t::number_unsigned:
      return py::int_(j.get<unsigned long long>());
    case value_t::number_float:
      return py::float_(j.get<double>());
    case value_t::string: {
      const auto& text = j.get_ref<const std::string&>();
      if (text == "inf") return py::float_(HUGE_VAL);
      if (text == "-inf") return py::float_(-HUGE_VAL);
      if (text == "nan") return py::float_(std::nan(""));
      return py::str(text);
    }
    case value_t::array: {
      py::list list;
      for (const auto& item : j) list.append(python_of(item));
      return list;
    }
    case value_t::object: {
      py::dict dict;
      for (const auto& [key, item] : j.items()) dict[py::str(key)] = python_of(item);
      return dict;
    }
    default:
      return py::none();
  }
}

// The module's Records class (a list with to_pandas()).
py::object records_type() { return py::module_::import("fringe").attr("Records"); }

// The records of an experiment: one dict per run, the objective's name first, then the
// fields of the tool's JSON record; `report` holds the whole report.
py::object records_of(const nlohmann::ordered_json& doc) {
  py::list rows;
  for (const auto& objective : doc.at("objectives")) {
    for (const auto& run : objective.at("runs")) {
      py::dict row;
      row["objective"] = python_of(objective.at("name"));
      for (const auto& [key, item] : run.items()) row[py::str(key)] = python_of(item);
      rows.append(row);
    }
  }
  py::object records = records_type()(rows);
  records.attr("report") = python_of(doc);
  return records;
}

py::object experiment(const fringe::python::ExperimentRequest& request) {
  bool stop_requested = false;
  std::optional<nlohmann::ordered_json> doc;
  {
    py::gil_scoped_release released;
    doc = fringe::python::run_catalogue_experiment(request, [&stop_requested] {
      if (!stop_requested) {
        py::gil_scoped_acquire held;
        stop_requested = PyErr_CheckSignals() != 0;
      }
      return stop_requested;
    });
  }
  if (stop_requested) throw py::error_already_set();
  if (!doc) throw std::runtime_error("experiment interrupted");
  return records_of(*doc);
}

fringe::python::ExperimentRequest request_of(std::string command, std::vector<std::string> names,
                                             int runs, int np, int max_iter, std::optional<int> dim,
                                             std::uint64_t seed, int jobs,
                                             std::optional<long long> budget,
                                             std::optional<double> target, double tol,
                                             std::optional<double> lb, std::optional<double> ub) {
  fringe::python::ExperimentRequest q;
  q.command = std::move(command);
  q.names = std::move(names);
  q.runs = runs;
  q.iters = max_iter;
  q.np = np;
  q.dim = dim;
  q.lb = lb;
  q.ub = ub;
  q.seed = seed;
  q.jobs = jobs;
  q.budget = budget;
  q.target = target;
  q.tol = tol;
  return q;
}

// The catalogue row's minimiser: its first `coordinates` entries.
py::tuple minimiser_of(const fringe::CatalogueEntry& e) {
  py::tuple t(static_cast<std::size_t>(e.coordinates));
  for (int j = 0; j < e.coordinates; ++j) {
    t[static_cast<std::size_t>(j)] = py::float_(e.minimiser[static_cast<std::size_t>(j)]);
  }
  return t;
}

py::object evaluate(const std::string& name, const py::object& x) {
  const fringe::CatalogueEntry& entry = fringe::find_objective(name);
  const RealArray a = RealArray::ensure(x);  // null, with no error set, if not reals
  if (!a) {
    throw py::type_error("x must be an array of reals, got " + type_name(x));
  }
  const py::ssize_t coordinates = a.ndim() >= 1 ? a.shape(a.ndim() - 1) : 0;
  if ((a.ndim() != 1 && a.ndim() != 2) || coordinates < entry.coordinates) {
    throw py::value_error(std::string(entry.name) + " reads " + std::to_string(entry.coordinates) +
                          " coordinates: x must have shape (n,) or (rows, n) with n >= " +
                          std::to_string(entry.coordinates));
  }
  RandomStream& rng = fringe::process_stream();
  if (a.ndim() == 1) return py::float_(entry.evaluate(a.data(), rng));
  py::array_t<double> values(a.shape(0));
  for (py::ssize_t i = 0; i < a.shape(0); ++i) {
    values.mutable_data()[i] = entry.evaluate(a.data() + i * coordinates, rng);
  }
  return values;
}

constexpr const char* kRecordsSource = R"(
class Records(list):
    """Records of an experiment: a list of dicts, one per run (or per catalogue row).

    For an experiment, each dict holds the objective's name and the fields of the
    command-line tool's JSON record of the run; ``report`` holds the tool's whole JSON
    report (manifest, settings, per-objective summaries and runs) as Python values.
    """

    report = None

    def to_pandas(self):
        """The records as a pandas DataFrame, one row per record (needs pandas)."""
        import pandas
        return pandas.DataFrame(list(self))
)";

}  // namespace

PYBIND11_MODULE(fringe, m) {
  m.doc() = R"doc(The YDSE optimizer (modelled on Young's double-slit experiment), exact and
reproducible, and the fringe workbench: the catalogue of test functions and the
command-line tool's experiments with the same records.

minimize   minimise a Python function over a box
Optimizer  the same run driven from outside with ask() and tell()
catalogue  the test functions: name, usual name, coordinates, box, minimum, minimiser
evaluate   a catalogue function at a position (or at each row of an array)
run        independent runs on one catalogue function, as `fringe run`
campaign   the same on many catalogue functions, as `fringe campaign`)doc";
  m.attr("__version__") = "0.1.0";

  py::exec(kRecordsSource, m.attr("__dict__"));

  py::class_<MinimizeResult>(m, "MinimizeResult", R"doc(What a run found.

x                   best position (numpy array of dim reals)
fun                 its value
evaluations         objective calls made (per position, also in the vectorized form)
iterations          iterations begun after the set-up
stop                why the run ended: "iterations", "budget" or "target"
repaired            coordinates the bound repair re-drew
target_evaluations  evaluations made when the best first reached the target, or None
history             with history=True, a numpy array: entry 0 the best after the set-up,
                    entry t the best after iteration t; otherwise None)doc")
      .def_readonly("x", &MinimizeResult::x)
      .def_readonly("fun", &MinimizeResult::fun)
      .def_readonly("evaluations", &MinimizeResult::evaluations)
      .def_readonly("iterations", &MinimizeResult::iterations)
      .def_readonly("stop", &MinimizeResult::stop)
      .def_readonly("repaired", &MinimizeResult::repaired)
      .def_readonly("target_evaluations", &MinimizeResult::target_evaluations)
      .def_readonly("history", &MinimizeResult::history)
      .def("__repr__", [](const MinimizeResult& r) {
        return "MinimizeResult(fun=" + py::repr(py::float_(r.fun)).cast<std::string>() +
               ", x=" + py::repr(r.x).cast<std::string>() +
               ", evaluations=" + std::to_string(r.evaluations) +
               ", iterations=" + std::to_string(r.iterations) + ", stop='" + r.stop + "')";
      });

  m.def("minimize", &minimize, py::arg("f"), py::arg("lb"), py::arg("ub"), py::arg("dim"),
        py::kw_only(), py::arg("np") = 30, py::arg("max_iter") = 1000,
        py::arg("budget") = py::none(), py::arg("target") = py::none(), py::arg("seed") = 1,
        py::arg("vectorized") = false, py::arg("history") = false,
        R"doc(Minimise f over the box [lb, ub]^dim with one YDSE run; returns a MinimizeResult.

f           the objective. It takes a 1-D numpy array of dim reals and returns a real.
            With vectorized=True it takes an (NP, dim) array, one position per row (fewer
            rows only when the budget ends within a step), and returns one real per row;
            it is called once per step. Lower is better; NaN ranks after every number and
            is never kept over one.
lb, ub      the box of every coordinate: reals, or arrays of dim equal reals (the run
            takes one box for every coordinate; differing bounds raise ValueError).
dim         coordinates of a position, >= 1.
np          fringes (population size), >= 4.
max_iter    the run's Max_iter: the set-up and then max_iter - 1 iterations, >= 1.
budget      stop after exactly this many evaluations (may end within a step), or None.
target      stop as soon as the best value is <= target, or None.
seed        the random stream's start: its 32-bit generator state is seed itself
            (0 .. 4294967295); seed=1 is the model's own unseeded stream, so the run is
            the C++ run_ydse(f, settings, fringe::RandomStream(seed)) bit for bit.
vectorized  call f once per step on all positions of the step (see f).
history     record the best value after the set-up and after each iteration.

Bad arguments raise ValueError or TypeError with the library's message. An exception
raised by f propagates unchanged and ends the run; a return value that is not a real
raises TypeError (vectorized: a wrong shape or type raises ValueError naming the expected
shape). Ctrl-C raises KeyboardInterrupt between two calls of f.)doc");

  py::class_<Optimizer>(m, "Optimizer", R"doc(A YDSE run driven from outside, one step at a time.

    opt = fringe.Optimizer(lb, ub, dim, np=30, max_iter=1000, budget=None, target=None, seed=1)
    while not opt.done:
        X = opt.ask()            # (k, dim) positions: the NP set-up fringes, then each
        opt.tell(f_batch(X))     # iteration's candidates; tell their k values
    res = opt.result()

For a deterministic objective this is bit for bit the run minimize(f, ...) makes with the
same arguments, budget and target included. The arguments are those of minimize.)doc")
      .def(py::init<const py::object&, const py::object&, int, int, int, std::optional<long long>,
                    std::optional<double>, long long, bool>(),
           py::arg("lb"), py::arg("ub"), py::arg("dim"), py::kw_only(), py::arg("np") = 30,
           py::arg("max_iter") = 1000, py::arg("budget") = py::none(),
           py::arg("target") = py::none(), py::arg("seed") = 1, py::arg("history") = false,
           "Sets up a run (nothing is drawn yet); the arguments are those of minimize.")
      .def("ask", &Optimizer::ask,
           R"doc(The positions of the next step: a new (k, dim) numpy array, k = NP (fewer only
when the budget ends within the step). Asking again before tell() gives the same
positions. Raises RuntimeError once the run is done.)doc")
      .def("tell", &Optimizer::tell, py::arg("values"),
           R"doc(The values of the positions the last ask() gave, one real per row (shape (k,)),
in the same order; makes the step's selection. A wrong shape or type raises ValueError;
tell() without a pending ask() raises RuntimeError.)doc")
      .def_property_readonly(
          "done", [](const Optimizer& o) { return o.run.done(); },
          "True once the run has ended (iterations, budget or target).")
      .def_property_readonly(
          "dim", [](const Optimizer& o) { return o.run.settings().Dim; },
          "Coordinates of a position.")
      .def_property_readonly(
          "fun", [](const Optimizer& o) { return o.run.best_fitness(); },
          "The best value told so far (float).")
      .def_property_readonly(
          "x", [](const Optimizer& o) { return array_of(o.run.best_position()); },
          "The position of the best value told so far (a new numpy array).")
      .def_property_readonly(
          "evaluations", [](const Optimizer& o) { return o.run.evaluations(); },
          "Values told so far that the run used (those after a stop are not counted).")
      .def("result", &Optimizer::result,
           "The run's MinimizeResult, as minimize returns it. Raises RuntimeError before done.");

  m.def(
      "catalogue",
      []() {
        py::list rows;
        for (const fringe::CatalogueEntry& e : fringe::catalogue()) {
          py::dict row;
          row["name"] = std::string(e.name);
          row["known_as"] = std::string(e.known_as);
          row["coordinates"] = e.coordinates;
          row["box"] = py::make_tuple(e.lower, e.upper);
          row["minimum"] = e.minimum;
          row["minimiser"] = minimiser_of(e);
          row["tolerance"] = e.tolerance;
          row["noisy"] = e.noisy;
          row["note"] = std::string(e.note);
          rows.append(row);
        }
        return records_type()(rows);
      },
      R"doc(The catalogue's nineteen test functions, in catalogue order: Records (a list of
dicts, .to_pandas()) with name, known_as (usual name), coordinates (read: 2 or 4; a run
takes dim >= coordinates), box (lower, upper) for every coordinate, minimum (this
variant's minimum value; noise-free for MV_f44), minimiser (one minimiser, a tuple of
`coordinates` reals), tolerance (how close the stored minimum and minimiser are), noisy
(draws once per evaluation) and note (how the variant differs from the literature).)doc");

  m.def("evaluate", &evaluate, py::arg("name"), py::arg("x"),
        R"doc(The catalogue function `name` at position x (a float), or at each row of a 2-D
array x (a 1-D numpy array). x needs at least the coordinates the function reads; further
ones are ignored. MV_f44 draws its noise from the process-wide stream. An unknown name
raises ValueError.)doc");

  const std::string experiment_doc = R"doc(

runs      independent runs per objective, >= 1.
np        fringes per run, >= 4.
max_iter  each run's Max_iter (>= 1; 1: the set-up alone), as --max-iter.
dim       coordinates, >= the ones the function reads; None: exactly those.
seed      the experiment's seed (0 .. 2^64 - 1); run k on NAME starts its stream at
          low32(splitmix64(splitmix64(seed) ^ fnv1a64(NAME, k))), as the tool does.
jobs      threads (0: one per core this process may use); the records do not depend on it.
budget    exact evaluations per run, or None.
target    absolute target, or None: known minimum + tol.
tol       the success margin above the known minimum, >= 0.
lb, ub    the box of every coordinate, or None: the catalogue's.

Returns Records: a list of dicts, one per run, each with "objective" and the fields of the
tool's JSON record (run, start_state, best_fitness, error, best_position, evaluations,
target_evaluations, repaired, iterations, stop; non-finite reals as floats), the whole
JSON report in .report, and .to_pandas(). The runs are made in C++ threads with the GIL
released; Ctrl-C starts no further run, stops long runs in progress and raises
KeyboardInterrupt. Bad arguments raise
ValueError with the tool's message.)doc";

  const std::string run_doc =
      "Independent runs on the catalogue function `name`: the runs and records of "
      "`fringe run NAME` with the same arguments." + experiment_doc;
  const std::string campaign_doc =
      "The same runs on many catalogue functions: the runs and records of "
      "`fringe campaign --objectives LIST`. objectives is \"all\", a comma-separated string "
      "or a list of names." + experiment_doc;
  m.def(
      "run",
      [](const std::string& name, int runs, int np, int max_iter, std::optional<int> dim,
          std::uint64_t seed, int jobs, std::optional<long long> budget,
          std::optional<double> target, double tol, std::optional<double> lb,
          std::optional<double> ub) {
        if (fringe::lookup_objective(name) == nullptr) {
          fringe::python::campaign_objectives(name);  // the tool's "did you mean" message
          fringe::find_objective(name);
        }
        return experiment(request_of("run", {name}, runs, np, max_iter, dim, seed, jobs,
                                        budget, target, tol, lb, ub));
      },
      py::arg("name"), py::kw_only(), py::arg("runs") = 30, py::arg("np") = 30,
      py::arg("max_iter") = 1000, py::arg("dim") = py::none(), py::arg("seed") = 1,
      py::arg("jobs") = 0, py::arg("budget") = py::none(), py::arg("target") = py::none(),
      py::arg("tol") = 1e-8, py::arg("lb") = py::none(), py::arg("ub") = py::none(),
      run_doc.c_str());

  m.def(
      "campaign",
      [](const py::object& objectives, int runs, int np, int max_iter, std::optional<int> dim,
          std::uint64_t seed, int jobs, std::optional<long long> budget,
          std::optional<double> target, double tol, std::optional<double> lb,
          std::optional<double> ub) {
        std::string list;
        if (py::isinstance<py::str>(objectives)) {
          list = objectives.cast<std::string>();
        } else {
          for (const py::handle item : objectives) {
            if (!py::isinstance<py::str>(item)) {
              std::string message =
                  "objectives must be \"all\", a comma-separated string or a list of names, "
                  "got an item of type ";
              message += type_name(item);
              throw py::type_error(message);
            }
            list += (list.empty() ? "" : ",") + item.cast<std::string>();
          }
        }
        return experiment(request_of("campaign", fringe::python::campaign_objectives(list),
                                        runs, np, max_iter, dim, seed, jobs, budget, target,
                                        tol, lb, ub));
      },
      py::kw_only(), py::arg("objectives") = "all", py::arg("runs") = 30, py::arg("np") = 30,
      py::arg("max_iter") = 1000, py::arg("dim") = py::none(), py::arg("seed") = 1,
      py::arg("jobs") = 0, py::arg("budget") = py::none(), py::arg("target") = py::none(),
      py::arg("tol") = 1e-8, py::arg("lb") = py::none(), py::arg("ub") = py::none(),
      campaign_doc.c_str());
}
