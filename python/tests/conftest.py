"""Shared helpers of the Python tests: the command-line tool, objectives, result comparison.

CTest runs these with PYTHONPATH at the build's module and FRINGE_TOOL at the built tool.
"""
import math
import os
import subprocess
import sys

import numpy as np
import pytest

import fringe


@pytest.fixture(scope="session")
def tool():
    path = os.environ.get("FRINGE_TOOL")
    if not path:
        pytest.fail("FRINGE_TOOL must name the built fringe program (CTest sets it)")
    return path


def sphere(x):
    """Sum of squares, coordinates added left to right."""
    total = 0.0
    for v in x:
        total += v * v
    return float(total)


def sphere_rows(X):
    """sphere of every row, with the same roundings: one coordinate at a time."""
    total = np.zeros(X.shape[0])
    for j in range(X.shape[1]):
        total = total + X[:, j] * X[:, j]
    return total


def same_real(a, b):
    """Bit-for-bit equality of two reals, NaN equal to NaN."""
    return (math.isnan(a) and math.isnan(b)) or a == b


def assert_same_result(a, b):
    """Two MinimizeResults are the same run, bit for bit."""
    assert same_real(a.fun, b.fun)
    assert a.x.tobytes() == b.x.tobytes()
    assert (a.evaluations, a.iterations, a.stop, a.repaired, a.target_evaluations) == (
        b.evaluations, b.iterations, b.stop, b.repaired, b.target_evaluations)
    if a.history is None or b.history is None:
        assert a.history is None and b.history is None
    else:
        assert a.history.tobytes() == b.history.tobytes()


def start_python(code):
    """A Python child running `code` with this process's module path, pipes on stdout."""
    return subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=os.environ.copy())


def minimize_in_worker(seed):
    """A run made in a worker process, for a pool to return (the result must pickle)."""
    return fringe.minimize(sphere, [(-3.0, 2.0), (0.5, 4.0)], seed=seed, budget=600)
