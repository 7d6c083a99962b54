"""Optimizer: the run driven with ask() and tell() is the run minimize makes."""
import numpy as np
import pytest

import fringe
from conftest import assert_same_result, sphere, sphere_rows


@pytest.mark.parametrize("kwargs", [
    dict(dim=2, np=30, max_iter=50),
    dict(dim=6, np=9, max_iter=30, budget=100),
    dict(dim=2, np=20, max_iter=1000, target=1e-5),
    dict(dim=4, np=12, max_iter=60, model_constants={"I": 0.3, "Lambda": -0.5, "L": 2}),
])
def test_ask_tell_is_minimize(kwargs):
    opt = fringe.Optimizer(-4, 4, seed=3, history=True, **kwargs)
    steps = 0
    while not opt.done:
        X = opt.ask()
        assert X.shape[1] == kwargs["dim"] and 1 <= X.shape[0] <= kwargs["np"]
        # Each row on its own, as an expensive simulation would be run.
        opt.tell([sphere(x) for x in X])
        steps += 1
    expected = fringe.minimize(sphere, -4, 4, seed=3, history=True, **kwargs)
    assert_same_result(opt.result(), expected)
    assert steps == expected.iterations + 1


def test_asking_twice_gives_the_same_positions_and_the_end_is_final():
    opt = fringe.Optimizer(-1, 1, 2, np=4, max_iter=2)
    first = opt.ask()
    assert first.tobytes() == opt.ask().tobytes()
    first[:] = 0  # the caller's copy: the run is not changed through it
    opt.tell(sphere_rows(opt.ask()))
    opt.tell(sphere_rows(opt.ask()))
    assert opt.done
    with pytest.raises(RuntimeError, match="ended"):
        opt.ask()
    with pytest.raises(RuntimeError, match="no ask"):
        opt.tell([1.0, 2.0, 3.0, 4.0])
    assert_same_result(opt.result(), fringe.minimize(sphere, -1, 1, 2, np=4, max_iter=2))


def test_before_the_end_the_best_so_far_and_no_result():
    opt = fringe.Optimizer(-1, 1, 2, np=6, max_iter=10)
    X = opt.ask()
    values = sphere_rows(X)
    opt.tell(values)
    assert opt.fun == values.min() and opt.evaluations == 6 and not opt.done
    assert opt.x.tobytes() == X[np.argmin(values)].tobytes()
    with pytest.raises(RuntimeError, match="not done"):
        opt.result()
