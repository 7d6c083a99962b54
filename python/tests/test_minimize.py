"""minimize on Python objectives: per position, per step, and the catalogue's own runs."""
import math

import numpy as np
import pytest

import fringe
from conftest import assert_same_result, sphere, sphere_rows


def test_finds_the_minimum_of_a_python_function():
    r = fringe.minimize(sphere, -5, 5, 3, max_iter=300)
    assert r.fun < 1e-6
    assert r.x.shape == (3,) and r.x.dtype == np.float64
    assert r.evaluations == 300 * 30 and r.iterations == 299 and r.stop == "iterations"
    assert r.history is None


def test_same_seed_same_run_other_seed_other_run():
    a = fringe.minimize(sphere, -5, 5, 2, max_iter=50, seed=9)
    assert_same_result(a, fringe.minimize(sphere, -5, 5, 2, max_iter=50, seed=9))
    assert a.fun != fringe.minimize(sphere, -5, 5, 2, max_iter=50, seed=10).fun


def test_a_python_objective_gives_the_catalogue_run_bit_for_bit():
    # The tool's run 0 on Goldstein-Price, made again with the function called from Python
    # and the experiment's seed: the problem gives the seed mix the tool's stream name.
    record = fringe.run("MF_f7", runs=4, max_iter=400, jobs=1, seed=2**64 - 3)[0]
    r = fringe.minimize(fringe.problem("MF_f7"), -2, 2, 2, max_iter=400, target=3 + 1e-8,
                        seed=2**64 - 3)
    assert r.fun == record["best_fitness"]
    assert list(r.x) == record["best_position"]
    assert (r.evaluations, r.iterations, r.stop, r.repaired, r.target_evaluations) == (
        record["evaluations"], record["iterations"], record["stop"], record["repaired"],
        record["target_evaluations"])


# Settings that end a run each way: all iterations, a budget ending inside the set-up or
# inside a step, a target; two and five coordinates, small and odd NP.
CASES = [
    dict(dim=2, np=30, max_iter=60),
    dict(dim=5, np=7, max_iter=40),
    dict(dim=3, np=10, max_iter=100, budget=6),
    dict(dim=3, np=10, max_iter=100, budget=487),
    dict(dim=2, np=12, max_iter=1000, target=1e-6),
    dict(dim=4, np=4, max_iter=1),
]


@pytest.mark.parametrize("case", CASES, ids=lambda c: ",".join(f"{k}={v}" for k, v in c.items()))
def test_vectorized_is_the_per_position_run(case):
    calls = []

    def rows(X):
        calls.append(X.shape)
        return sphere_rows(X)

    per_position = fringe.minimize(sphere, -3, 7, history=True, seed=5, **case)
    per_step = fringe.minimize(rows, -3, 7, history=True, seed=5, vectorized=True, **case)
    assert_same_result(per_position, per_step)
    # One call per step, NP rows, fewer only where the budget ends.
    assert all(shape[1] == case["dim"] for shape in calls)
    assert sum(shape[0] for shape in calls) >= per_step.evaluations
    assert all(shape[0] == case["np"] for shape in calls[:-1])
    if "budget" in case:
        assert per_step.evaluations == case["budget"] and per_step.stop == "budget"
        assert sum(shape[0] for shape in calls) == case["budget"]
    if "target" in case:
        assert per_step.stop == "target" and per_step.fun <= case["target"]
        assert per_step.target_evaluations == per_step.evaluations


def test_history_is_the_best_so_far_after_each_iteration():
    r = fringe.minimize(sphere, -5, 5, 2, max_iter=80, history=True)
    h = r.history
    assert h.shape == (r.iterations + 1,)
    assert np.all(np.diff(h) <= 0)
    assert h[-1] == r.fun


def test_nan_ranks_after_every_number():
    # NaN on half the box: the run ends on a number, and both forms rank alike.
    def half(x):
        return math.nan if x[0] > 0 else sphere(x)

    def half_rows(X):
        v = sphere_rows(X)
        v[X[:, 0] > 0] = math.nan
        return v

    a = fringe.minimize(half, -5, 5, 2, max_iter=100)
    assert not math.isnan(a.fun) and a.x[0] <= 0
    assert_same_result(a, fringe.minimize(half_rows, -5, 5, 2, max_iter=100, vectorized=True))
    nowhere = fringe.minimize(lambda x: math.nan, -1, 1, 2, max_iter=5)
    assert math.isnan(nowhere.fun)


def test_equal_per_coordinate_bounds_are_the_scalar_box():
    a = fringe.minimize(sphere, np.full(3, -2.0), [4.0, 4.0, 4.0], 3, max_iter=30)
    assert_same_result(a, fringe.minimize(sphere, -2, 4, 3, max_iter=30))


def test_catalogue_and_evaluate():
    rows = fringe.catalogue()
    assert len(rows) == 19 and rows[0]["name"] == "UF_f1"
    for row in rows:
        assert len(row["minimiser"]) == row["coordinates"]
        lower, upper = row["box"]
        assert lower < upper
        if not row["noisy"]:
            value = fringe.evaluate(row["name"], row["minimiser"])
            assert abs(value - row["minimum"]) <= max(row["tolerance"], 1e-9)
    X = np.array([[0.0, -1.0], [3.0, 2.0]])
    assert list(fringe.evaluate("MF_f7", X)) == [3.0, fringe.evaluate("MF_f7", X[1])]
    assert list(rows.to_pandas()["name"]) == [row["name"] for row in rows]


# A budget is exact for ydse as for every method: max_iter below what the budget needs is
# raised, so minimize, Optimizer and the tool make the same run of exactly `budget`
# evaluations (a target below any value reached keeps it from ending a run early).
@pytest.mark.parametrize("name,dim,instance,max_iter,budget", [
    ("rastrigin", 5, 2, 10, 1234),
    ("MF_f7", 2, 0, None, 30_001),
    ("bbob_f3", 3, 1, 3, 701),
])
def test_a_budget_is_exact_and_is_the_tools_run(name, dim, instance, max_iter, budget):
    p = fringe.problem(name, dim, instance)
    record = fringe.run(name, dim=dim, instance=instance, runs=1, budget=budget,
                        max_iter=max_iter or 1000, target=-1e300, jobs=1)[0]
    r = fringe.minimize(p, p.bounds, budget=budget, max_iter=max_iter, target=-1e300, seed=1)
    assert (r.evaluations, r.stop) == (budget, "budget")
    assert (r.fun, list(r.x), r.repaired, r.iterations) == (
        record["best_fitness"], record["best_position"], record["repaired"],
        record["iterations"])
    assert (record["evaluations"], record["stop"]) == (budget, "budget")
    opt = fringe.Optimizer(p.bounds, budget=budget, max_iter=max_iter or 1000, target=-1e300)
    while not opt.done:
        X = opt.ask()
        opt.tell([p(x) for x in X])
    assert opt.result().evaluations == budget


def test_model_constants_are_ydse_settings_in_either_spelling():
    # The model's values stated are the default run; a mapping and the tool's text are one
    # setting; each constant the model reads changes the run; a value outside its range, an
    # unknown name and another method are refused naming them.
    kwargs = dict(budget=500, seed=4)
    box = [(-3, 3)] * 4
    default = fringe.minimize(sphere, box, **kwargs)
    stated = fringe.minimize(sphere, box, model_constants={"Int_max0": 1e-20, "L": 1, "d": -49,
                                                           "I": 0.01, "Lambda": -56,
                                                           "Delta": 0.38}, **kwargs)
    assert (stated.x == default.x).all() and stated.fun == default.fun
    for mapping, text in (({"I": 0.5}, "I=0.5"), ({"Lambda": -3.0, "d": 2}, "Lambda=-3,d=2")):
        a = fringe.minimize(sphere, box, model_constants=mapping, **kwargs)
        b = fringe.minimize(sphere, box, model_constants=text, **kwargs)
        assert (a.x == b.x).all() and a.nfev == b.nfev == 500
        assert not (a.x == default.x).all()
    for bad, error, words in (({"L": 0}, ValueError, "L must be a finite real of magnitude"),
                              ({"I": 2e100}, ValueError, "I must be a finite real from -1e100"),
                              ({"lambda": 1}, ValueError, "'lambda' is none of the model's"),
                              ({"L": True}, TypeError, "L must be a real number"),
                              ([("L", 1)], TypeError, "must be a mapping")):
        with pytest.raises(error, match=words):
            fringe.minimize(sphere, box, model_constants=bad, **kwargs)
        with pytest.raises(error, match=words):
            fringe.Optimizer(box, model_constants=bad)
    with pytest.raises(ValueError, match="model_constants are ydse's; method 'random'"):
        fringe.minimize(sphere, box, method="random", model_constants={"L": 2}, **kwargs)


def test_restarts_are_settings_of_the_ipop_methods():
    # A flat objective stalls every start after generations x population evaluations: the
    # starts are listed with their populations, the budget exact over them; the settings
    # out of range, an unknown name and another method are refused naming them.
    box = [(-3, 3)] * 3
    for method in [m for m in fringe.available_algorithms() if m.startswith("ipop-")]:
        r = fringe.minimize(lambda x: 5.0, box, method=method, budget=500, np=10, seed=3,
                            restarts={"generations": 2})
        assert r.nfev == 500 and r.stop == "budget"
        assert r.parameters["restart list"] == (
            "1 10 start, 22 20 stalled, 63 40 stalled, 144 80 stalled, 305 160 stalled")
        assert r.parameters["restart generations"] == "2"
    for bad, error, words in (({"factor": 0.5}, ValueError, "population factor must be from 1"),
                              ({"tolerance": 1.0}, ValueError, "restart tolerance must be"),
                              ({"generations": 0}, ValueError, "restart generations must be"),
                              ({"window": 3}, ValueError, "'window' is not one of"),
                              ({"generations": 2.5}, TypeError, "generations must be an int"),
                              ({"factor": "2"}, TypeError, "factor must be a real number"),
                              ([("factor", 2)], TypeError, "must be a mapping")):
        with pytest.raises(error, match=words):
            fringe.minimize(sphere, box, method="ipop-ydse", budget=100, restarts=bad)
    with pytest.raises(ValueError, match="restarts are the ipop- methods'; method 'ydse'"):
        fringe.minimize(sphere, box, budget=100, restarts={"factor": 3})
