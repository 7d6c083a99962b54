"""A box per coordinate: every form of bounds, every algorithm inside each coordinate's box."""
import math

import numpy as np
import pytest

import fringe
from conftest import assert_same_result, sphere


class Box:
    """Duck-typed like scipy.optimize.Bounds: .lb and .ub."""

    def __init__(self, lb, ub):
        self.lb, self.ub = lb, ub


LOWER, UPPER = [-5.0, 0.0, 100.0], [5.0, 0.001, 300.0]


def test_every_form_of_bounds_is_the_same_run():
    pairs = list(zip(LOWER, UPPER))
    args = dict(seed=11, budget=700)
    first = fringe.minimize(sphere, pairs, **args)
    same = [
        fringe.minimize(sphere, np.array(pairs), **args),
        fringe.minimize(sphere, bounds=tuple(pairs), **args),
        fringe.minimize(sphere, Box(LOWER, UPPER), **args),
        fringe.minimize(sphere, Box(np.array(LOWER), UPPER), **args),
        fringe.minimize(sphere, lb=LOWER, ub=UPPER, max_iter=None, **args),
        fringe.minimize(sphere, np.array(LOWER), np.array(UPPER), max_iter=None, **args),
    ]
    for other in same:
        assert_same_result(first, other)
    # The ask/tell run takes the same bounds and makes the same run.
    opt = fringe.Optimizer(pairs, seed=11, budget=700, max_iter=10**6)
    while not opt.done:
        opt.tell([sphere(x) for x in opt.ask()])
    assert_same_result(first, opt.result())
    scipy = pytest.importorskip("scipy.optimize")
    assert_same_result(first, fringe.minimize(sphere, scipy.Bounds(LOWER, UPPER), **args))


@pytest.mark.parametrize("dim", [1, 3, 8])
def test_equal_bounds_per_coordinate_are_the_scalar_run(dim):
    scalar = fringe.minimize(sphere, -2, 4, dim, max_iter=40, seed=3, history=True)
    for bounds in ([(-2, 4)] * dim, Box(-2.0, [4.0] * dim)):
        assert_same_result(scalar, fringe.minimize(sphere, bounds, max_iter=40, seed=3,
                                                   history=True))


def test_every_algorithm_stays_in_each_coordinates_box_and_searches_it():
    for method in fringe.available_algorithms():
        seen = []

        def logged(x):
            seen.append(x.copy())
            return sphere(x - 2.0)

        r = fringe.minimize(logged, list(zip(LOWER, UPPER)), method=method, seed=4,
                            budget=1501, np=10)
        X = np.array(seen)
        assert X.shape == (1501, 3) and r.nfev == 1501, method
        assert np.all(X >= LOWER) and np.all(X <= UPPER), method
        # Each coordinate is searched over its own width, not squeezed into another's.
        spread = X.max(axis=0) - X.min(axis=0)
        assert np.all(spread > (np.array(UPPER) - LOWER) / 10), (method, spread)
        assert all(lo <= v <= hi for lo, v, hi in zip(LOWER, r.x, UPPER))


BAD_BOUNDS = [
    ([(1.0, 0.0)], ValueError, "bounds[0] = (1.0, 0.0): lo must be below hi"),
    ([(0.0, 1.0), (2.0, 2.0)], ValueError, "bounds[1] = (2.0, 2.0): lo must be below hi"),
    ([(0.0, math.nan)], ValueError, "bounds[0] = (0.0, nan): a bound is NaN"),
    ([(-math.inf, 1.0)], ValueError, "bounds[0] = (-inf, 1.0): the bounds must be finite"),
    ((np.zeros(5), np.ones(5)), ValueError,
     "got shape (2, 5); for two arrays write minimize(fun, lb=lower, ub=upper)"),
    ([1.0, 2.0, 3.0], ValueError, "bounds must have shape (n, 2)"),
    ([], ValueError, "bounds must have shape (n, 2)"),
    ("box", TypeError, "bounds must be a sequence of (lo, hi) pairs"),
    (None, TypeError, "bounds is needed"),
    (Box([0.0, 0.0], [1.0, 1.0, 1.0]), ValueError, "bounds.lb and bounds.ub must be"),
    (Box(0.0, 1.0), ValueError, "bounds.lb and bounds.ub must be arrays of reals"),
    (Box([0.0, 3.0], [1.0, 1.0]), ValueError, "(bounds.lb[1], bounds.ub[1]) = (3.0, 1.0)"),
]


@pytest.mark.parametrize("bounds,error,message", BAD_BOUNDS)
def test_bad_bounds_are_refused_naming_the_coordinate(bounds, error, message):
    calls = []
    with pytest.raises(error) as info:
        fringe.minimize(lambda x: calls.append(1) or 0.0, bounds, budget=10)
    assert message in str(info.value)
    assert not calls
