"""minimize as a scipy.optimize user calls it: methods, seeds, the result, callback,
workers and progress."""
import multiprocessing
import pickle
import sys
import threading

import numpy as np
import pytest

import fringe
from conftest import assert_same_result, minimize_in_worker, sphere, sphere_rows

BOX = [(-3.0, 2.0), (0.5, 4.0), (-1.0, 1.0)]
METHODS = fringe.available_algorithms()


def same_run(a, b):
    assert a.x.tobytes() == b.x.tobytes()
    assert (a.fun, a.nfev, a.nit, a.stop) == (b.fun, b.nfev, b.nit, b.stop)


def test_the_result_is_a_scipy_optimize_result_that_pickles():
    r = fringe.minimize(sphere, BOX, seed=5, budget=900)
    assert r.x is r["x"] and r.fun == r["fun"]
    assert (r.nfev, r.nit, r.success, r.status, r.stop) == (900, 29, True, 0, "budget")
    assert r.message == "the budget of 900 evaluations spent"
    assert (r.method, r.seed, r.evaluations, r.iterations) == ("ydse", 5, 900, 29)
    assert r.fun == sphere(r.x)
    with pytest.raises(AttributeError):
        r.no_such_field
    text = repr(r)
    assert "      fun: " in text and "  message: 'the budget" in text and "\n" in text
    back = pickle.loads(pickle.dumps(r))
    assert type(back) is fringe.OptimizeResult
    assert_same_result(r, back)
    with multiprocessing.Pool(2) as pool:
        from_workers = pool.map(minimize_in_worker, [5, 6])
    assert_same_result(from_workers[0], minimize_in_worker(5))
    assert from_workers[1].seed == 6


def test_seed_none_draws_one_and_records_it():
    a = fringe.minimize(sphere, BOX, budget=300)
    b = fringe.minimize(sphere, BOX, budget=300)
    assert a.seed != b.seed and 0 <= a.seed < 2**64
    assert_same_result(a, fringe.minimize(sphere, BOX, budget=300, seed=a.seed))
    # A numpy Generator gives a seed drawn from it, the same for the same generator state.
    c = fringe.minimize(sphere, BOX, budget=300, seed=np.random.default_rng(7))
    assert_same_result(c, fringe.minimize(sphere, BOX, budget=300,
                                          seed=np.random.default_rng(7)))


@pytest.mark.parametrize("method", METHODS)
def test_every_method_spends_the_budget_reproducibly(method):
    r = fringe.minimize(sphere, BOX, method=method, seed=2**64 - 1, budget=1234, np=10)
    assert r.nfev == 1234 and r.stop == "budget" and r.method == method
    assert r.fun == sphere(r.x)
    same_run(r, fringe.minimize(sphere, BOX, method=method, seed=2**64 - 1, budget=1234, np=10))
    hit = fringe.minimize(sphere, BOX, method=method, seed=3, budget=20000, target=0.3)
    assert hit.stop == "target" and hit.fun <= 0.3 and hit.nfev == hit.target_evaluations


@pytest.mark.parametrize("method", METHODS)
def test_an_objectives_thread_locals_last_the_whole_run(method):
    # Whichever thread a method evaluates on keeps its Python thread state between
    # evaluations: what the objective keeps per thread (a cache, a model) is made once per
    # thread, not once per evaluation.
    local = threading.local()
    made = []

    def objective(x):
        if not hasattr(local, "calls"):
            local.calls = 0
            made.append(threading.get_ident())
        local.calls += 1
        return sphere(x)

    r = fringe.minimize(objective, BOX, method=method, seed=4, budget=600, np=10)
    assert r.nfev == 600
    assert len(made) == len(set(made)) <= 2, f"{len(made)} thread states for {r.nfev} evaluations"


def test_an_unknown_method_is_refused_with_a_suggestion():
    with pytest.raises(ValueError, match=r"method 'cmaess' is unknown \(did you mean 'cmaes'\?"):
        fringe.minimize(sphere, BOX, method="cmaess")
    with pytest.raises(ValueError, match=r"known: ydse, random, de"):
        fringe.minimize(sphere, BOX, method="nelder-mead")


@pytest.mark.parametrize("method", ["ydse", "random"] + [m for m in METHODS if m == "cmaes"])
def test_the_callback_sees_each_iteration_and_stops_the_run(method):
    np_ = 10
    plain = fringe.minimize(sphere, BOX, method=method, seed=8, budget=995, np=np_)
    seen = []

    def watch(intermediate):
        seen.append((intermediate.nit, intermediate.nfev, intermediate.fun,
                     intermediate.x.copy()))
        return False

    watched = fringe.minimize(sphere, BOX, method=method, seed=8, budget=995, np=np_,
                              callback=watch)
    same_run(plain, watched)  # a callback that lets the run go on changes nothing
    nits = [s[0] for s in seen]
    assert nits == list(range(1, len(nits) + 1))
    # ydse: after each iteration (np evaluations each, after the set-up's np); the others:
    # after every np evaluations.
    per = (lambda k: np_ * (k + 1)) if method == "ydse" else (lambda k: np_ * k)
    assert [s[1] for s in seen] == [min(per(k), 995) for k in nits]
    assert all(b[2] <= a[2] for a, b in zip(seen, seen[1:]))
    assert all(s[2] == sphere(s[3]) for s in seen)

    def stop_iteration(intermediate):
        raise StopIteration

    for stop in (lambda r: r.nit == 4, stop_iteration):
        stopped = fringe.minimize(sphere, BOX, method=method, seed=8, budget=995, np=np_,
                                  callback=stop)
        assert (stopped.stop, stopped.success, stopped.status) == ("callback", False, 1)
        assert stopped.message == "stopped by the callback"
        assert stopped.fun == sphere(stopped.x) and stopped.fun >= plain.fun
    assert stopped.nit == 1 and stopped.nfev == per(1)


def test_workers_evaluate_each_step_elsewhere_and_give_the_same_run():
    alone = fringe.minimize(sphere, BOX, seed=4, budget=1000)
    calls = []

    def counting_map(function, positions):
        calls.append(len(positions))
        return map(function, positions)

    assert_same_result(alone, fringe.minimize(sphere, BOX, seed=4, budget=1000,
                                              workers=counting_map))
    assert sum(calls) == 1000 and set(calls[:-1]) == {30}
    assert_same_result(alone, fringe.minimize(sphere, BOX, seed=4, budget=1000, workers=2))
    with multiprocessing.Pool(2) as pool:
        assert_same_result(alone, fringe.minimize(sphere, BOX, seed=4, budget=1000,
                                                  workers=pool.map))


@pytest.mark.parametrize("kwargs,error,message", [
    (dict(workers=2, vectorized=True), ValueError, "workers and vectorized=True exclude"),
    (dict(workers=2, method="random"), ValueError, "workers needs method='ydse'"),
    (dict(workers=0), ValueError, "workers must be at least 1, -1 (every core)"),
    (dict(workers="all"), TypeError, "workers must be an int or a map-like callable"),
    (dict(workers=lambda f, xs: [0.0]), ValueError, "the map returned 1 values for 30"),
    (dict(callback=3), TypeError, "callback must be callable"),
    (dict(budget=0), ValueError, "budget must be at least 1, got 0"),
    (dict(budget=2.5), TypeError, "budget must be an int, got float"),
    (dict(np="30"), TypeError, "np must be an int, got str"),
    (dict(seed=-1), ValueError, "seed must be from 0 to 18446744073709551615, got -1"),
    (dict(seed=1.5), TypeError, "seed must be an int, None or a numpy Generator"),
    (dict(method="random", max_iter=0), ValueError, "max_iter must be at least 1, got 0"),
    (dict(method="random", history=True), ValueError, "history is ydse's"),
    (dict(target=float("nan")), ValueError, "target must be a number"),
    (dict(method=7), TypeError, "method must be a str"),
])
def test_bad_arguments_name_the_argument(kwargs, error, message):
    with pytest.raises(error) as info:
        fringe.minimize(sphere, BOX, **kwargs)
    assert message in str(info.value)


@pytest.mark.parametrize("tqdm", [True, False], ids=["tqdm", "plain"])
def test_progress_goes_to_stderr_and_leaves_the_run_unchanged(tqdm, capsys, monkeypatch):
    if tqdm:
        pytest.importorskip("tqdm")
    else:
        monkeypatch.setitem(sys.modules, "tqdm", None)  # import tqdm raises ImportError
    alone = fringe.minimize(sphere_rows, BOX, seed=1, budget=3000, vectorized=True)
    shown = fringe.minimize(sphere_rows, BOX, seed=1, budget=3000, vectorized=True,
                            progress=True)
    assert_same_result(alone, shown)
    out, err = capsys.readouterr()
    assert out == ""
    assert "fringe ydse" in err and "3000/3000" in err and err.endswith("\n")
