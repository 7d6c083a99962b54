// fringe.problem: any function of either group with n coordinates and instance k, made by
// the same fringe::Problem the command-line tool runs, with its box, minimum and evaluation.
#include "experiment/problems.hpp"

#include <pybind11/stl.h>

#include <fringe/problem.hpp>
#include <optional>
#include <string>

#include "convert.hpp"

namespace fringe::python {

namespace {

// A problem and its scratch, for the GIL-holding thread that calls it.
struct PyProblem {
  // The struct's only data: the problem is read back through the evaluator, so the properties and
  // the calls describe the same function. Evaluating needs a non-const object, which is why
  // evaluate is not const while the property readers are.
  ProblemEvaluator evaluator;

  const Problem& problem() const { return evaluator.problem(); }

  // A bound shared by every coordinate, as an array of n reals.
  py::array_t<double> side(double bound) const {
    // Parentheses pick the constructor that takes a count and a value: n = 3 and bound 5 give [5,
    // 5, 5]. Braces would ask for a list of elements instead.
    return array_of(std::vector<double>(static_cast<std::size_t>(problem().n()), bound));
  }

  // f_k at x (a float), or at each row of a 2-D x (a 1-D array).
  py::object evaluate(const py::object& x) {
    const RealArray a = RealArray::ensure(x);  // null, with no error set, if not reals
    if (!a) throw py::type_error("x must be an array of reals, got " + type_name(x));
    const int n = problem().n();
    // The last axis holds the coordinates: for n = 3, shapes (3,) and (5, 3) pass, while (3, 5)
    // and (1, 2, 3) are refused. The dimension count is tested first, so a bare number, which has
    // 0 dimensions, is refused before shape is asked for axis -1.
    if ((a.ndim() != 1 && a.ndim() != 2) || a.shape(a.ndim() - 1) != n) {
      throw py::value_error(std::string(problem().name()) + " with n = " + std::to_string(n) +
                            ": x must have shape (" + std::to_string(n) + ",) or (rows, " +
                            std::to_string(n) + ")");
    }
    const auto dim = static_cast<std::size_t>(n);
    if (a.ndim() == 1) return py::float_(evaluator({a.data(), dim}));
    py::array_t<double> values(a.shape(0));
    const auto rows = static_cast<std::size_t>(a.shape(0));
    // The rows are passed as one flat run of coordinates and the values go straight into the numpy
    // array's own buffer: 4 rows with n = 3 hand over 12 reals and take back 4.
    evaluator.batch({a.data(), rows * dim}, {values.mutable_data(), rows});
    return values;
  }
};

// Shared by fringe.problem and by unpickling, so both build a problem in the same way. It settles
// n first, then leaves the building to Problem.
PyProblem make(const std::string& name, std::optional<int> n, long long instance) {
  const ProblemRow* row = lookup_problem_row(name);
  // Only an omitted n is filled in, and only for a row of one size, where min_n is that size. An n
  // the caller gave is passed on unchanged.
  if (!n && row != nullptr && !row->scalable) n = row->min_n;
  if (!n) {
    // The temporary is built for the exception its constructor throws, and the 1 only fills the
    // argument. The statement after it reads row, so it relies on control not coming back from
    // here when row is null.
    if (row == nullptr) Problem(name, 1, instance);  // the tool's "unknown function" message
    throw py::type_error("n is needed: " + name + " takes any n from " +
                         std::to_string(row->min_n) + " to " + std::to_string(row->max_n));
  }
  // n has a value by now. It has not been compared with the row's range here: that is left to
  // Problem's constructor.
  return PyProblem{ProblemEvaluator(Problem(name, *n, instance))};
}

}  // namespace

// Gives C++ code the evaluator inside a Python fringe.Problem, or null for another type, so a
// caller can try this first and fall back. The pointer is borrowed from the Python object and
// holds only while that object lives.
ProblemEvaluator* native_problem(const py::handle& value) {
  if (!py::isinstance<PyProblem>(value)) return nullptr;
  // The cast is to a reference, so this is the address of the evaluator in the Python object and
  // not of a temporary copy. The type test above keeps the cast from throwing.
  return &value.cast<PyProblem&>().evaluator;
}

// The class is registered before the function that returns it, so that pybind11 can put its Python
// name in the function's signature.
void add_problems(py::module_& m) {
  py::class_<PyProblem>(m, "Problem", R"doc(A function of the catalogue or the suite with n
coordinates and instance k, as the command-line tool runs it: call it (or evaluate) on a
position, hand it to minimize with its bounds.

    p = fringe.problem("rastrigin", 10, 3)
    r = fringe.minimize(p, p.bounds, budget=20000)
    r.fun - p.minimum                     # the error the tool records)doc")
      .def("evaluate", &PyProblem::evaluate, py::arg("x"),
           "f_k at x, n reals (a float), or at each row of an (rows, n) array (an array). A "
           "noisy row draws from the process-wide stream.")
      .def("__call__", &PyProblem::evaluate, py::arg("x"), "evaluate(x).")
      .def_property_readonly("name",
                             [](const PyProblem& p) { return std::string(p.problem().name()); })
      .def_property_readonly(
          "known_as", [](const PyProblem& p) { return std::string(p.problem().row().known_as); },
          "The function's usual name.")
      .def_property_readonly(
          "n", [](const PyProblem& p) { return p.problem().n(); }, "Coordinates.")
      .def_property_readonly(
          "instance", [](const PyProblem& p) { return p.problem().instance(); },
          "0: the plain function; k >= 1: moved (README).")
      .def_property_readonly(
          "bounds",
          [](const PyProblem& p) {
            // A new list at each access, so changing it leaves the problem as it was. The pairs
            // are equal because the box has one lower and one upper bound for all coordinates.
            py::list pairs;
            for (int j = 0; j < p.problem().n(); ++j) {
              pairs.append(py::make_tuple(p.problem().lower(), p.problem().upper()));
            }
            return pairs;
          },
          "The box, one (lower, upper) pair per coordinate, as minimize takes it.")
      .def_property_readonly(
          "lb", [](const PyProblem& p) { return p.side(p.problem().lower()); },
          "Each coordinate's lower bound (numpy array); with ub, as scipy.optimize.Bounds.")
      .def_property_readonly(
          "ub", [](const PyProblem& p) { return p.side(p.problem().upper()); },
          "Each coordinate's upper bound (numpy array).")
      .def_property_readonly(
          "minimum", [](const PyProblem& p) { return p.problem().minimum(); },
          "f*, the minimum (noise-free for a noisy row).")
      .def_property_readonly(
          "minimiser", [](const PyProblem& p) { return array_of(p.problem().minimiser()); },
          "x*, a minimiser (numpy array of n reals).")
      .def_property_readonly(
          "tolerance", [](const PyProblem& p) { return p.problem().tolerance(); },
          "How close f(x*) is to f*.")
      .def_property_readonly(
          "_stream_name", [](const PyProblem& p) { return experiment::stream_name(p.problem()); },
          "The name the seed mix gives the problem's runs, as the tool's records name it.")
      .def_property_readonly("noisy", [](const PyProblem& p) { return p.problem().noisy(); })
      .def_property_readonly("rotated", [](const PyProblem& p) { return p.problem().rotated(); })
      .def_property_readonly(
          "offset", [](const PyProblem& p) { return p.problem().offset(); },
          "c, the instance's offset of the value (0 for instance 0).")
      .def(py::pickle(
          // A problem is its name, n and instance: made again from them, bit for bit.
          [](const PyProblem& p) {
            // The order name, n, instance is the one the reader below indexes by; change both
            // together.
            return py::make_tuple(std::string(p.problem().name()), p.problem().n(),
                                  p.problem().instance());
          },
          [](const py::tuple& t) {
            // The size is checked before the items are indexed. n is always stored, so make never
            // has to fill it in here.
            if (t.size() != 3) throw std::runtime_error("fringe.Problem: a pickle of 3 items");
            return make(t[0].cast<std::string>(), t[1].cast<int>(), t[2].cast<long long>());
          }))
      .def("__repr__", [](const PyProblem& p) {
        // The text has the form of the call that makes the problem again, such as
        // fringe.problem('rastrigin', 10, 3).
        return "fringe.problem('" + std::string(p.problem().name()) + "', " +
               std::to_string(p.problem().n()) + ", " + std::to_string(p.problem().instance()) +
               ")";
      });

  // None arrives in make as an empty optional, through the converters of pybind11/stl.h, which is
  // how make tells an omitted n from a given one.
  m.def("problem", &make, py::arg("name"), py::arg("n") = py::none(), py::arg("instance") = 0,
        R"doc(The function `name` of the catalogue or the suite (fringe list) with n
coordinates, instance k: the same problem `fringe run NAME --dim N --instances K` runs, made
by the same code. n may be left out for a fixed-size catalogue row. An unknown name, an n
the function does not take or a negative instance raises ValueError with the tool's message
(with the names it may have meant).)doc");
}

}  // namespace fringe::python
