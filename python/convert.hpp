// Conversions between Python values and the library's, shared by the module's files: signals,
// objective values, positions as numpy arrays, and the box.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <fringe/problem.hpp>
#include <fringe/ydse.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fringe::python {

namespace py = pybind11;

using RealArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Raises the pending Python exception (KeyboardInterrupt from Ctrl-C) if a signal handler
// raised one.
inline void check_signals() {
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

// The name of a Python value's type ("list"), for messages.
inline std::string type_name(const py::handle& value) {
  return py::str(py::type::handle_of(value).attr("__name__"));
}

// What an objective returned, as a real; TypeError when it is not one.
inline double real_of(const py::handle& value) {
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
std::vector<double> values_of(const py::object& value, int rows, const char* source);

// A new (rows, dim) array holding `rows` positions of `dim` reals, one after the other.
inline py::array_t<double> array_of(std::span<const double> positions, int rows, int dim) {
  py::array_t<double> a({rows, dim});
  if (!positions.empty()) std::memcpy(a.mutable_data(), positions.data(), positions.size_bytes());
  return a;
}

// A new 1-D array holding `v`.
inline py::array_t<double> array_of(std::span<const double> v) {
  py::array_t<double> a(static_cast<py::ssize_t>(v.size()));
  if (!v.empty()) std::memcpy(a.mutable_data(), v.data(), sizeof(double) * v.size());
  return a;
}

// Puts the box [lower[j], upper[j]] (Dim reals each) into `s`: as LB and UB when every
// coordinate has the same interval, so that the run is the scalar box's bit for bit, and as
// s.lower and s.upper otherwise (LB and UB then hold coordinate 0's). The run checks them.
void set_box(RunSettings& s, std::span<const double> lower, std::span<const double> upper);

// A run's result as the fields of minimize's result: x, fun, nfev, nit, stop ("iterations",
// "budget" or "target"), repaired, target_evaluations and history (None without `history`).
py::dict fields_of(const RunResult& r, bool history);

// MemoryError when a run of `s` would not fit in this machine's memory, saying how much it
// would need and how much there is, as the tool refuses it.
void check_run_memory(const RunSettings& s);

// MemoryError for a run of `s` whose allocation failed, saying how much it asked for
// (std::bad_alloc alone says nothing).
[[noreturn]] void raise_allocation_failure(const RunSettings& s);

// The stream name of a function of the user's own in the seed mix; a fringe.problem's runs
// take the problem's own (experiment::stream_name), as the tool's do.
inline constexpr std::string_view kOwnFunctionStream = "minimize";

// Where a run of `method` draws from for minimize's (and Optimizer's) `seed`: the tool's
// seed mix for run 0 on the stream `name` (experiment/seed_mix.hpp): for ydse the start state of
// its stream (32 bits), for another method its 64-bit seed, as `--algorithm` seeds it.
std::uint64_t mixed_seed(std::uint64_t seed, std::string_view name, std::string_view method);

// Adds minimize's engine `_minimize` and the algorithm lists to the module (minimize.cpp).
void add_minimize(py::module_& m);

// Adds fringe.problem and its Problem class (problems.cpp).
void add_problems(py::module_& m);

// The evaluator behind `value` when it is a fringe.Problem, else null: minimize then
// evaluates it here, without a call through Python, to the same values. Owned by `value`;
// for the thread holding the GIL.
ProblemEvaluator* native_problem(const py::handle& value);

}  // namespace fringe::python
