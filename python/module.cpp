// The compiled part of the Python package `fringe` (fringe._core): the optimizer on Python
// objectives (one position at a time, a whole step at a time, or driven from outside with
// ask/tell), the catalogue, and the command-line tool's experiments with their records. The
// package's Python modules (python/fringe/) check arguments and build results around it.
//
// A Python objective is called with the GIL held, on the calling thread; catalogue
// experiments run in C++ threads with the GIL released. Pending signals are checked before
// every objective call (and five times a second during an experiment), so Ctrl-C stops a
// run with KeyboardInterrupt.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fringe/ask_tell.hpp>
#include <fringe/objectives.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert.hpp"
#include "experiment/algorithm_runs.hpp"
#include "experiments.hpp"
#include "experiment/experiment.hpp"
#include "solvers.hpp"

namespace py = pybind11;

namespace {

using fringe::RandomStream;
using fringe::RunResult;
using fringe::RunSettings;
using fringe::python::array_of;
using fringe::python::RealArray;
using fringe::python::type_name;
using fringe::python::values_of;
using AskTell = fringe::AskTell<>;

// One side of the box: a real for every coordinate, or an array of `dim` reals, one per
// coordinate.
std::vector<double> box_side(const py::object& value, int dim, const char* name) {
  const RealArray a = RealArray::ensure(value);  // null, with no error set, if not reals
  if (!a) {
    throw py::type_error(std::string(name) + " must be a real number or an array of reals, got " +
                         type_name(value));
  }
  if (a.ndim() == 0) return std::vector<double>(static_cast<std::size_t>(dim), *a.data());
  if (a.ndim() != 1 || a.shape(0) != dim) {
    throw py::value_error(std::string(name) + " must be a real number or an array of dim = " +
                          std::to_string(dim) + " reals, one per coordinate");
  }
  return {a.data(), a.data() + dim};
}

// The run's settings from the Python arguments; the run itself checks them
// (std::invalid_argument, raised as ValueError).
RunSettings run_settings(const py::object& lb, const py::object& ub, int dim, int np, int max_iter,
                         std::optional<long long> budget, std::optional<double> target,
                         bool history, const std::optional<std::string>& model_constants) {
  if (dim < 1) throw py::value_error("dim must be at least 1, got " + std::to_string(dim));
  RunSettings s;
  s.Max_iter = fringe::max_iter_for_budget(max_iter, np, budget);  // the budget ends the run
  s.NP = np;
  s.Dim = dim;
  fringe::python::set_box(s, box_side(lb, dim, "lb"), box_side(ub, dim, "ub"));
  s.budget = budget;
  s.target = target;
  s.record_history = history;
  if (model_constants) s.constants = fringe::python::model_constants_of(*model_constants);
  fringe::validate_run_settings(s);
  fringe::python::check_run_memory(s);
  return s;
}

// The stream a run starts from for `seed`: minimize's on a function of the user's own.
RandomStream stream_of(std::uint64_t seed) {
  return RandomStream(static_cast<std::uint32_t>(fringe::python::mixed_seed(
      seed, fringe::python::kOwnFunctionStream, fringe::experiment::kModelAlgorithm)));
}

// An ask/tell run's result as minimize gives it: the module's OptimizeResult.
py::object result_of(const RunResult& r, bool history, std::uint64_t seed) {
  return py::module_::import("fringe._minimize").attr("_result")(
      fringe::python::fields_of(r, history), std::string(fringe::experiment::kModelAlgorithm),
      seed);
}

// Optimizer: the run driven from Python.
struct Optimizer {
  Optimizer(const py::object& lb, const py::object& ub, int dim, int np, int max_iter,
            std::optional<long long> budget, std::optional<double> target,
            std::uint64_t experiment_seed, bool history,
            const std::optional<std::string>& model_constants) try
      : with_history(history),
        seed(experiment_seed),
        run(run_settings(lb, ub, dim, np, max_iter, budget, target, history, model_constants),
            stream_of(experiment_seed)) {
  } catch (const std::bad_alloc&) {
    RunSettings asked;
    asked.Max_iter = max_iter;
    asked.NP = np;
    asked.Dim = dim;
    asked.record_history = history;
    fringe::python::raise_allocation_failure(asked);
  }

  py::array_t<double> ask() {
    if (run.done()) throw std::logic_error("ask: the run has ended");
    const std::span<const double> candidates = run.ask();
    return array_of(candidates, run.count(), run.settings().Dim);
  }
  void tell(const py::object& values) {
    if (run.count() == 0) throw std::logic_error("tell: no ask() is pending");
    const std::vector<double> v = values_of(values, run.count(), "tell() takes ");
    run.tell(v);
    told.insert(told.end(), v.begin(), v.end());
  }
  // Tells `values` (what told held) step by step to a run not yet begun: the run then
  // stands where the one that told them stood, bit for bit, for its positions depend only on
  // its stream and the values told.
  void replay(const RealArray& values) {
    if (run.iteration() != 0 || run.count() != 0) {
      throw std::logic_error("_replay: the run has begun");
    }
    const auto all = static_cast<std::size_t>(values.size());
    std::size_t at = 0;
    while (at < all) {
      if (run.done()) throw py::value_error("_replay: more values than the run takes");
      run.ask();
      const auto k = static_cast<std::size_t>(run.count());
      if (all - at < k) throw py::value_error("_replay: the values end within a step");
      run.tell(std::span<const double>(values.data() + at, k));
      told.insert(told.end(), values.data() + at, values.data() + at + k);
      at += k;
    }
  }
  py::object result() {
    if (!run.done()) {
      throw std::logic_error("result: the run is not done (fun, x and evaluations give the best so far)");
    }
    if (!final_result) final_result = run.take_result();
    return result_of(*final_result, with_history, seed);
  }

  bool with_history;
  std::uint64_t seed;  // as given, for the result
  AskTell run;
  std::optional<RunResult> final_result;  // taken from the run once it is done
  std::vector<double> told;  // every value told, in order: what a pickle of the run holds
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

// The package's Records class (a list with to_pandas()).
py::object records_type() { return py::module_::import("fringe._records").attr("Records"); }

// The records of an experiment: one dict per run, the "runs" of the tool's result file (one
// layout for every algorithm; the model's runs add their start state, repairs and
// iterations); `report` holds the whole document.
py::object records_of(const nlohmann::ordered_json& doc) {
  py::list rows;
  for (const auto& run : doc.at("runs")) rows.append(python_of(run));
  py::object records = records_type()(rows);
  records.attr("report") = python_of(doc);
  return records;
}

// The tool's `run`/`campaign` command line, made in C++ threads with the GIL released;
// `solvers` the caller's own algorithms by name (their runs take the GIL).
py::object experiment(const std::vector<std::string>& arguments, const py::dict& solvers) {
  bool stop_requested = false;
  std::optional<nlohmann::ordered_json> doc;
  // Made and destroyed with the GIL held; the solvers are the caller's, alive meanwhile.
  const std::shared_ptr<const fringe::AlgorithmRegistry> registry =
      solvers.empty() ? nullptr : fringe::python::solver_registry(solvers);
  {
    py::gil_scoped_release released;
    doc = fringe::python::tool_experiment(
        arguments,
        [&stop_requested] {
          if (!stop_requested) {
            py::gil_scoped_acquire held;
            stop_requested = PyErr_CheckSignals() != 0;
          }
          return stop_requested;
        },
        registry);
  }
  if (stop_requested) throw py::error_already_set();
  if (!doc) throw std::runtime_error("experiment interrupted");
  return records_of(*doc);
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

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled part of fringe: runs, problems, the catalogue and the tool's "
            "experiments. Use the package fringe; the names here are its building blocks.";
  m.attr("__version__") = std::string(fringe::experiment::program_version());

  py::class_<Optimizer>(m, "_Optimizer",
                        "The ask/tell run behind Optimizer; see help(fringe.Optimizer).")
      .def(py::init<const py::object&, const py::object&, int, int, int, std::optional<long long>,
                    std::optional<double>, std::uint64_t, bool,
                    const std::optional<std::string>&>(),
           py::arg("lb"), py::arg("ub"), py::arg("dim"), py::kw_only(), py::arg("np") = 30,
           py::arg("max_iter") = 1000, py::arg("budget") = py::none(),
           py::arg("target") = py::none(), py::arg("seed") = 1, py::arg("history") = false,
           py::arg("model_constants") = py::none(),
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
      .def_property_readonly(
          "_told", [](const Optimizer& o) { return array_of(o.told); },
          "Every value told so far, in order (a new numpy array): with the arguments, the "
          "whole state of the run.")
      .def_property_readonly(
          "_pending", [](const Optimizer& o) { return o.run.count() > 0; },
          "True while an ask() waits for its tell().")
      .def("_replay", &Optimizer::replay, py::arg("values"),
           "Tells a new run the values another told (its _told), step by step.")
      .def("result", &Optimizer::result,
           "The run's OptimizeResult, as minimize returns it. Raises RuntimeError before done.");

  // The engines of minimize and Optimizer (fringe/_minimize.py), and problem.
  fringe::python::add_minimize(m);
  fringe::python::add_problems(m);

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

  // run, campaign and compare (fringe/_tool.py) on the tool's own parser and statistics.
  fringe::python::add_solvers(m);
  m.def("_tool", &experiment, py::arg("arguments"), py::arg("solvers") = py::dict(),
        "The records of the tool's run/campaign command line (after the program name).");
  m.def(
      "_compare",
      [](const std::vector<std::string>& paths, const std::vector<std::string>& documents) {
        return python_of(fringe::python::compare_results(paths, documents));
      },
      py::arg("paths"), py::arg("documents"),
      "The comparison's statistics over result files and result documents (JSON texts).");
}
