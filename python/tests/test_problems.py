"""fringe.problem: the tool's problems, moved instances included, from Python."""
import json
import subprocess

import numpy as np
import pytest

import fringe

# Fixed-size and scalable rows, plain and moved, rotated or not.
CASES = [("MF_f7", 2, 0), ("MV_f29", 4, 3), ("rastrigin", 5, 2), ("rosenbrock", 3, 0),
         ("ackley", 7, 1), ("levy", 2, 5), ("bbob_f15", 10, 3)]


@pytest.mark.parametrize("name,n,instance", CASES)
def test_a_python_run_on_a_problem_is_the_tools_run(tool, name, n, instance):
    out = subprocess.run([tool, "run", name, "--dim", str(n), "--instances", str(instance),
                          "--runs", "2", "--max-iter", "150", "--seed", "12345678901234567890",
                          "--format", "json", "--quiet"],
                         check=True, capture_output=True, text=True).stdout
    doc = json.loads(out)
    record = doc["runs"][0]
    p = fringe.problem(name, n, instance)
    assert (p.name, p.n, p.instance) == (name, n, instance)
    assert p.minimum == doc["functions"][0]["known_minimum"]
    assert abs(p(p.minimiser) - p.minimum) <= p.tolerance
    # The same run from Python: the problem called per position, the experiment's seed.
    r = fringe.minimize(p, p.bounds, seed=12345678901234567890, max_iter=150,
                        target=p.minimum + 1e-8)
    assert r.fun == record["best_fitness"] and list(r.x) == record["best_position"]
    assert (r.nfev, r.repaired, r.stop) == (record["evaluations"], record["repaired"],
                                           record["stop"])
    X = np.array([p.minimiser, r.x])
    assert list(p.evaluate(X)) == [p(X[0]), p(X[1])]


# The rows of an array, taken together (a bbob row rotates several at once), are the values
# of each row alone.
@pytest.mark.parametrize("name,n,instance", [("bbob_f15", 10, 3), ("bbob_f21", 40, 1),
                                             ("bbob_f9", 5, 2), ("rastrigin", 5, 2)])
def test_the_rows_of_an_array_are_each_rows_value(name, n, instance):
    p = fringe.problem(name, n, instance)
    X = np.random.default_rng(3).uniform(-6, 6, size=(37, n))
    assert list(p.evaluate(X)) == [p(x) for x in X]


# A moved, rotated problem and a plain one; a budget no method reaches the targets within.
@pytest.mark.parametrize("method", fringe.available_algorithms())
@pytest.mark.parametrize("name,n,instance", [("rastrigin", 5, 2), ("MV_f29", 4, 0)])
def test_minimize_on_a_problem_is_the_comparisons_run_0(method, name, n, instance):
    # The same experiment seed, the same stream: run 0 of `fringe run --algorithm METHOD`.
    record = fringe.run(name, dim=n, instance=instance, algorithms=[method], budget=400,
                        runs=2, seed=2**63 + 5)[0]
    p = fringe.problem(name, n, instance)
    r = fringe.minimize(p, p.bounds, method=method, budget=400, seed=2**63 + 5)
    assert (r.fun, list(r.x), r.nfev) == (record["best_fitness"], record["best_position"],
                                          record["evaluations"])


def test_problem_arguments_raise_with_the_tools_message():
    with pytest.raises(ValueError, match=r"unknown function 'rastrign' \(did you mean rastrigin"):
        fringe.problem("rastrign", 10)
    with pytest.raises(ValueError, match="for other n use the scalable row rastrigin"):
        fringe.problem("MV_f29", 10)
    with pytest.raises(TypeError, match="n is needed: rastrigin takes any n from 1"):
        fringe.problem("rastrigin")
    with pytest.raises(ValueError, match="instance must be 0 or more"):
        fringe.problem("rastrigin", 3, -1)
    with pytest.raises(ValueError, match=r"x must have shape \(3,\) or \(rows, 3\)"):
        fringe.problem("rastrigin", 3)([0.0, 0.0])
    assert fringe.problem("MF_f7").n == 2
