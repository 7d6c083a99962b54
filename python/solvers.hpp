// Python solvers as algorithms of the harness: fringe.run and fringe.campaign with
// algorithms={"mine": solver, ...} run solver(problem, budget, rng) through the same recorder,
// seeds and outputs as the built-in algorithms (fringe::UserAlgorithm).
#pragma once

#include <pybind11/pybind11.h>

#include <fringe/algorithms.hpp>
#include <memory>

namespace fringe::python {

// The algorithms of `solvers` (name: callable), each run holding the GIL but while the
// objective is evaluated. The callables are borrowed: `solvers` must outlive every run, and
// the registry must be destroyed with the GIL held. Throws ValueError for a name the registry
// refuses and TypeError for a value that is not callable.
std::shared_ptr<AlgorithmRegistry> solver_registry(const pybind11::dict& solvers);

// The class a solver is handed its problem as (fringe.SolverProblem) and fringe.RunEnded.
void add_solvers(pybind11::module_& m);

}  // namespace fringe::python
