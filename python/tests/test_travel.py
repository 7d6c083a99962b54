"""Objects that travel: every object the package returns pickles and comes back from another
process as it went, an Optimizer mid-run included; a fringe.problem handed to minimize is
evaluated natively, to the values its calls through Python give."""
import multiprocessing
import pickle

import numpy as np
import pytest

import fringe
from conftest import same_real

PROBLEMS = [("rastrigin", 5, 3), ("bbob_f8", 10, 2), ("bbob_f21", 3, 0), ("MF_f7", None, 0),
            ("sphere", 20, 1), ("MV_f44", None, 0)]


def _spawned():
    return multiprocessing.get_context("spawn")


def _roundtrip_in_worker(value):
    return pickle.loads(pickle.dumps(value))


def _finish(opt, problem_args):
    """The rest of an ask/tell run, in whichever process this runs."""
    p = fringe.problem(*problem_args)
    if opt._pending:
        X = opt.ask()
        opt.tell(p(X))
    while not opt.done:
        opt.tell(p(opt.ask()))
    return opt.result()


@pytest.mark.parametrize("name,n,instance", PROBLEMS)
def test_a_problem_pickles_to_the_same_function(name, n, instance):
    p = fringe.problem(name, n, instance)
    q = pickle.loads(pickle.dumps(p))
    assert repr(q) == repr(p) and q.n == p.n and q.instance == p.instance
    if not p.noisy:
        X = np.random.default_rng(1).uniform(p.lb, p.ub, (8, p.n))
        assert all(same_real(a, b) for a, b in zip(p(X), q(X)))


@pytest.mark.parametrize("told_steps,pending", [(0, False), (0, True), (1, False), (4, True),
                                                (9, False), (40, False)])
def test_an_optimizer_resumes_bit_for_bit_in_another_process(told_steps, pending):
    args = ("bbob_f10", 4, 2)
    p = fringe.problem(*args)
    whole = _finish(fringe.Optimizer(p.bounds, budget=600, seed=9, np=12), args)
    opt = fringe.Optimizer(p.bounds, budget=600, seed=9, np=12)
    for _ in range(told_steps):
        if opt.done:
            break
        opt.tell(p(opt.ask()))
    if pending and not opt.done:
        opt.ask()
    with _spawned().Pool(1) as pool:
        resumed = pool.apply(_finish, (opt, args))
    assert resumed.nfev == whole.nfev == 600
    assert same_real(resumed.fun, whole.fun) and np.array_equal(resumed.x, whole.x)
    assert resumed.stop == whole.stop and resumed.nit == whole.nit


def test_returned_objects_come_back_from_a_worker():
    p = fringe.problem("bbob_f3", 5, 1)
    made = {
        "result": fringe.minimize(p, p.bounds, budget=400, seed=2),
        "records": fringe.run("MF_f7", runs=2, max_iter=3),
        "catalogue": fringe.catalogue(),
        "problem": p,
    }
    made["comparison"] = fringe.compare(fringe.run("sphere", dim=2, runs=2, max_iter=5,
                                                   algorithms="ydse,random"))
    with _spawned().Pool(1) as pool:
        back = dict(zip(made, pool.map(_roundtrip_in_worker, list(made.values()))))
    for key, value in made.items():
        assert type(back[key]) is type(value), key
    assert back["records"].report == made["records"].report
    assert list(back["records"]) == list(made["records"])
    assert same_real(back["result"].fun, made["result"].fun)
    assert back["comparison"].keys() == made["comparison"].keys()


@pytest.mark.parametrize("name,n,instance", PROBLEMS)
@pytest.mark.parametrize("method", ["ydse", "random", "de", "cmaes"])
def test_a_problem_is_run_natively_to_the_values_of_its_python_calls(name, n, instance, method):
    if method not in fringe.available_algorithms():
        pytest.skip(method + " not in this build")
    p = fringe.problem(name, n, instance)
    lower, upper = p.lb, p.ub

    def engine(fun):
        return fringe._core._minimize(fun, lower, upper, method, 900, None, 10, None, 4,
                                      p._stream_name, False, None, None, False, None)

    native, through_python = engine(p), engine(lambda x: p(x))
    if p.noisy:  # the noise comes from the process-wide stream: the runs differ
        assert native["nfev"] == through_python["nfev"] == 900
        return
    assert same_real(native["fun"], through_python["fun"])
    assert np.array_equal(native["x"], through_python["x"])
    assert native["nfev"] == through_python["nfev"] and native["stop"] == through_python["stop"]


def test_workers_take_a_problem():
    p = fringe.problem("rastrigin", 6, 1)
    alone = fringe.minimize(p, p.bounds, budget=1200, seed=3)
    with_workers = fringe.minimize(p, p.bounds, budget=1200, seed=3, workers=4)
    assert same_real(alone.fun, with_workers.fun) and np.array_equal(alone.x, with_workers.x)
