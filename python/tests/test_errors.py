"""Bad arguments, bad objectives and exceptions raised inside them."""
import math

import numpy as np
import pytest

import fringe
from conftest import assert_same_result, sphere, sphere_rows


# (arguments of minimize, exception, part of the message)
BAD_ARGUMENTS = [
    (dict(np=3), ValueError, "NP must be at least 4, got 3"),
    (dict(dim=0), ValueError, "dim must be at least 1"),
    (dict(max_iter=0), ValueError, "Max_iter must be at least 1"),
    (dict(lb=2, ub=2), ValueError, "LB must be below UB"),
    (dict(lb=math.nan), ValueError, "LB must be finite"),
    (dict(ub=math.inf), ValueError, "UB must be finite"),
    (dict(budget=0), ValueError, "budget must be at least 1"),
    (dict(target=math.nan), ValueError, "target must be a number"),
    (dict(lb=[-1.0, 2.0]), ValueError, "lower[1] must be below upper[1] = 1, got 2"),
    (dict(lb=[-1.0, -1.0, -1.0]), ValueError, "array of dim = 2"),
    (dict(lb="low"), (TypeError, ValueError), "lb"),
    (dict(seed=-1), ValueError, "seed must be from 0 to 18446744073709551615"),
    (dict(seed=2**64), ValueError, "seed must be from 0 to 18446744073709551615"),
    (dict(f=42), TypeError, "f must be callable"),
    # Refused before any allocation, saying how much, as the tool does (not std::bad_alloc).
    (dict(np=32768, dim=2**31 - 1), MemoryError, "a run of NP 32768 x Dim 2147483647 would "
                                                  "need about 2097152.0 GiB of memory"),
]


@pytest.mark.parametrize("override,error,message", BAD_ARGUMENTS)
def test_bad_arguments_raise_with_the_library_message(override, error, message):
    args = dict(f=sphere, lb=-1.0, ub=1.0, dim=2)
    args.update(override)
    with pytest.raises(error) as info:
        fringe.minimize(**args)
    args = dict(override)
    args.pop("f", None)
    assert message in str(info.value)
    if "f" not in override:  # the same checks before an ask/tell run
        with pytest.raises(error) as info:
            fringe.Optimizer(args.pop("lb", -1.0), args.pop("ub", 1.0), args.pop("dim", 2), **args)
        assert message in str(info.value)


@pytest.mark.parametrize("value", ["3.0", None, [1.0, 2.0], object()])
def test_an_objective_returning_a_non_real_raises_type_error(value):
    with pytest.raises(TypeError, match="must return a real number"):
        fringe.minimize(lambda x: value, -1, 1, 2, max_iter=3)


@pytest.mark.parametrize("returned,shape", [
    (lambda X: np.zeros(X.shape[0] - 1), "(29,)"),
    (lambda X: np.zeros((X.shape[0], 1)), "(30,1)"),
    (lambda X: 1.0, "()"),
    (lambda X: ["a"] * X.shape[0], "got list"),
    (lambda X: None, "()"),
])
def test_a_vectorized_objective_of_the_wrong_shape_or_type_names_the_shape(returned, shape):
    with pytest.raises(ValueError) as info:
        fringe.minimize(returned, -1, 1, 2, max_iter=3, vectorized=True)
    assert "shape (30,)" in str(info.value)
    assert shape in str(info.value)
    opt = fringe.Optimizer(-1, 1, 2)
    X = opt.ask()
    with pytest.raises(ValueError, match=r"shape \(30,\)"):
        opt.tell(returned(X))
    opt.tell(np.zeros(30))  # a failed tell leaves the step pending


class Boom(Exception):
    pass


@pytest.mark.parametrize("vectorized", [False, True])
def test_an_exception_in_the_objective_propagates_unchanged(vectorized):
    raised = Boom("from the objective")
    calls = []

    def f(x):
        calls.append(1)
        if len(calls) == 40:
            raise raised
        return sphere_rows(x) if vectorized else sphere(x)

    with pytest.raises(Boom) as info:
        fringe.minimize(f, -1, 1, 2, max_iter=100, vectorized=vectorized)
    assert info.value is raised
    # Nothing is left of the failed run: the next one is the run of a fresh process.
    assert_same_result(fringe.minimize(sphere, -1, 1, 2, max_iter=20),
                       fringe.minimize(sphere, -1, 1, 2, max_iter=20))


@pytest.mark.parametrize("method", ["ydse", "random"] + [
    m for m in fringe.available_algorithms() if m in ("de", "cmaes")])
@pytest.mark.parametrize("where", ["objective", "callback"])
def test_an_exception_in_the_objective_or_callback_of_any_method_propagates(method, where):
    raised = Boom(where)
    calls = []

    def f(x):
        calls.append(1)
        if where == "objective" and len(calls) == 100:
            raise raised
        return sphere(x)

    def callback(intermediate):
        if where == "callback" and intermediate.nit == 3:
            raise raised

    with pytest.raises(Boom) as info:
        fringe.minimize(f, [(-1, 1)] * 3, method=method, budget=5000, callback=callback, np=10)
    assert info.value is raised
    assert len(calls) == (100 if where == "objective" else 30 + 10 * (method == "ydse"))


def test_experiment_arguments_raise_with_the_tool_message():
    with pytest.raises(ValueError, match="unknown objective 'MF_f77'"):
        fringe.run("MF_f77", runs=1)
    with pytest.raises(ValueError, match="runs: --runs 0: expected a whole number from 1"):
        fringe.run("MF_f7", runs=0)
    with pytest.raises(ValueError, match="dim 3: MV_f29 reads 4 coordinates"):
        fringe.run("MV_f29", runs=1, dim=3)
    with pytest.raises(ValueError, match="tol -1: must not be negative"):
        fringe.campaign(objectives="MF_f7", runs=1, tol=-1)
    with pytest.raises(ValueError, match="listed twice"):
        fringe.campaign(objectives=["MF_f7", "MF_f7"], runs=1)
    with pytest.raises(TypeError, match="objectives must be"):
        fringe.campaign(objectives=["MF_f7", 7], runs=1)
    with pytest.raises(ValueError, match="unknown objective"):
        fringe.evaluate("nope", [0.0, 0.0])
    with pytest.raises(ValueError, match="reads 4 coordinates"):
        fringe.evaluate("MV_f29", [0.0, 0.0])
