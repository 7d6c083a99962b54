#include "solvers.hpp"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert.hpp"

namespace py = pybind11;

namespace fringe::python {

namespace {

// What a solver is handed: the run's ProblemView while the run lasts. Evaluating after the
// run ended (the budget spent, the targets reached, a stop) raises fringe.RunEnded and keeps
// why, so that the run ends as the recorder says however the solver handles the error; a
// malformed point raises ValueError and ends the run with that line.
struct SolverProblem {
  ProblemView* view = nullptr;  // null once the run is over
  std::exception_ptr ended;     // the harness's own end, raised at an evaluation
  std::string refused;          // a malformed point's line

  ProblemView& live() const {
    if (view == nullptr) throw std::logic_error("this problem's run is over");
    return *view;
  }

  double evaluate(const py::object& x) {
    ProblemView& v = live();
    if (ended) raise_ended();
    const RealArray a = RealArray::ensure(x);
    if (!a || a.ndim() != 1) {
      refused = std::string("a solver evaluated ") +
                (a ? "an array of " + std::to_string(a.ndim()) + " dimensions"
                   : "a " + type_name(x)) +
                ", not a 1-D array of reals";
      throw py::value_error(refused);
    }
    const std::vector<double> point(a.data(), a.data() + a.shape(0));
    try {
      const py::gil_scoped_release released;  // the objective is the harness's, in C++
      return v.evaluate(point);
    } catch (const std::invalid_argument& e) {
      refused = e.what();
    } catch (...) {
      ended = std::current_exception();
    }
    if (!refused.empty()) throw py::value_error(refused);
    raise_ended();
  }

  [[noreturn]] static void raise_ended() {
    const py::object type = py::module_::import("fringe._tool").attr("RunEnded");
    PyErr_SetString(type.ptr(), "the run has ended (its budget spent or its targets reached)");
    throw py::error_already_set();
  }
};

}  // namespace

std::shared_ptr<AlgorithmRegistry> solver_registry(const py::dict& solvers) {
  auto registry = std::make_shared<AlgorithmRegistry>();
  for (const auto& [key, value] : solvers) {
    const std::string name = py::cast<std::string>(key);
    if (!PyCallable_Check(value.ptr())) {
      throw py::type_error("algorithms: " + name + " must be a callable solver(problem, budget, " +
                           "rng) or None (a built-in algorithm), got " + type_name(value));
    }
    const py::handle solver = value;  // borrowed: the caller's dict keeps it
    UserAlgorithm algorithm;
    algorithm.name = name;
    const py::object qualified = py::getattr(solver, "__qualname__", py::str("solver"));
    algorithm.description = "Python solver " + py::cast<std::string>(py::str(qualified));
    algorithm.run = [solver, name](ProblemView& view, long long budget, std::mt19937_64&) {
      const py::gil_scoped_acquire gil;
      SolverProblem state;
      state.view = &view;
      const py::object problem = py::cast(&state, py::return_value_policy::reference);
      try {
        const py::object rng =
            py::module_::import("numpy").attr("random").attr("default_rng")(view.seed());
        solver(problem, budget, rng);
      } catch (py::error_already_set& e) {
        // The solver's own error ends the run with it; an error after the run ended (the
        // solver did not catch RunEnded, or raised on) is that end.
        if (!state.ended && state.refused.empty()) {
          state.view = nullptr;
          std::string what = e.what();  // "KeyError: 'oops'", then the traceback
          what = what.substr(0, what.find('\n'));
          throw std::runtime_error(name + ": " + what);
        }
      }
      state.view = nullptr;
      if (!state.refused.empty()) throw std::invalid_argument(state.refused);
      if (state.ended) std::rethrow_exception(state.ended);
    };
    try {
      registry->add(std::move(algorithm));
    } catch (const std::invalid_argument& e) {
      throw py::value_error(std::string("algorithms: ") + e.what());
    }
  }
  return registry;
}

void add_solvers(py::module_& m) {
  py::class_<SolverProblem>(m, "SolverProblem",
                            "What a solver of fringe.run/campaign(algorithms={name: solver}) "
                            "is handed: the problem of one run, valid during that run.")
      .def("__call__", &SolverProblem::evaluate, py::arg("x"),
           "The objective at x (dim reals inside the box), counted and recorded; raises "
           "RunEnded once the budget is spent or the targets are reached.")
      .def("evaluate", &SolverProblem::evaluate, py::arg("x"), "As calling the problem.")
      .def_property_readonly("dim", [](const SolverProblem& p) { return p.live().dim(); })
      .def_property_readonly("lower",
                             [](const SolverProblem& p) { return array_of(p.live().lower()); })
      .def_property_readonly("upper",
                             [](const SolverProblem& p) { return array_of(p.live().upper()); })
      .def_property_readonly("np", [](const SolverProblem& p) { return p.live().np(); })
      .def_property_readonly("budget", [](const SolverProblem& p) { return p.live().budget(); })
      .def_property_readonly("evaluations",
                             [](const SolverProblem& p) { return p.live().evaluations(); })
      .def_property_readonly("remaining",
                             [](const SolverProblem& p) { return p.live().remaining(); })
      .def_property_readonly("best_value",
                             [](const SolverProblem& p) { return p.live().best_value(); })
      .def_property_readonly(
          "best_position", [](const SolverProblem& p) { return array_of(p.live().best_position()); })
      .def_property_readonly("seed", [](const SolverProblem& p) { return p.live().seed(); });
}

}  // namespace fringe::python
