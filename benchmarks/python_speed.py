#!/usr/bin/env python3
"""fringe from Python against SciPy's differential evolution, side by side, at equal budgets.

Three comparisons, each timed in the same process so the ratios are of one moment of a
shared machine (best of --repeat wall times each), on a cheap objective that reads every
coordinate (the sum of squares, x @ x):

  1. the Python objective called once per position: fringe.minimize against
     scipy.optimize.differential_evolution, the same number of evaluations;
  2. both vectorized: one call per step on the whole population;
  3. the cost fringe adds per evaluation of a Python objective, against calling the same
     function on a prepared array in a plain Python loop: plain, and with a callback after
     each iteration (the step-by-step path that callback, progress and workers take).

Budgets are equal by construction: fringe makes NP * max_iter evaluations; SciPy's
population is popsize * dim members and, with its convergence test off (tol = 0,
atol = -1: never met) and no polishing, makes
(maxiter + 1) of them per member. Both counts are read back from the results and printed.

Usage (from the project root, after the release build):
  PYTHONPATH=build/release/python /usr/bin/python3 benchmarks/python_speed.py
"""
import argparse
import datetime
import time

import numpy as np
import scipy
from scipy.optimize import differential_evolution

import fringe


def sphere(x):
    """A cheap Python objective reading every coordinate: the sum of squares."""
    return float(x @ x)


def sphere_rows_fringe(X):
    """Vectorized for fringe: (NP, dim) positions, one value per row."""
    return np.einsum("ij,ij->i", X, X)


def sphere_columns_scipy(X):
    """Vectorized for SciPy: (dim, S) positions, one value per column."""
    return np.einsum("ij,ij->j", X, X)


def best_time(repeat, call):
    best, result = float("inf"), None
    for _ in range(repeat):
        start = time.perf_counter()
        result = call()
        best = min(best, time.perf_counter() - start)
    return best, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dim", type=int, default=10)
    parser.add_argument("--np", type=int, default=30, help="population of both (multiple of dim)")
    parser.add_argument("--iters", type=int, default=1000, help="fringe's max_iter")
    parser.add_argument("--repeat", type=int, default=3)
    a = parser.parse_args()
    if a.np % a.dim:
        parser.error("--np must be a multiple of --dim (SciPy's population is popsize * dim)")
    budget = a.np * a.iters
    box = [(-5.0, 5.0)] * a.dim
    scipy_common = dict(popsize=a.np // a.dim, maxiter=a.iters - 1, tol=0, atol=-1,
                        polish=False, init="random", seed=1)

    rows = []

    def compare(label, fringe_call, scipy_call, goal, scipy_rows_per_call=1):
        t_fringe, r_fringe = best_time(a.repeat, fringe_call)
        t_scipy, r_scipy = best_time(a.repeat, scipy_call)
        # SciPy counts calls of a vectorized objective in nfev, each on the whole population.
        rows.append((label, r_fringe.nfev, t_fringe, r_scipy.nfev * scipy_rows_per_call,
                     t_scipy, t_scipy / t_fringe, goal))

    compare("Python objective, one call per position",
            lambda: fringe.minimize(sphere, box, np=a.np, max_iter=a.iters, seed=1),
            lambda: differential_evolution(sphere, box, **scipy_common), 10)
    compare("vectorized, one call per step",
            lambda: fringe.minimize(sphere_rows_fringe, box, np=a.np, max_iter=a.iters,
                                    seed=1, vectorized=True),
            lambda: differential_evolution(sphere_columns_scipy, box, vectorized=True,
                                           updating="deferred", **scipy_common), 100,
            scipy_rows_per_call=a.np)

    # Per-evaluation overhead: the plain loop calls sphere on one prepared array.
    x = np.full(a.dim, 0.5)

    def plain_loop():
        for _ in range(budget):
            sphere(x)

    t_loop, _ = best_time(a.repeat, plain_loop)
    t_fringe, r = best_time(a.repeat, lambda: fringe.minimize(sphere, box, np=a.np,
                                                              max_iter=a.iters, seed=1))
    t_stepped, r_stepped = best_time(a.repeat, lambda: fringe.minimize(
        sphere, box, np=a.np, max_iter=a.iters, seed=1, callback=lambda result: False))
    per_loop = t_loop / budget * 1e6
    per_fringe = t_fringe / r.nfev * 1e6
    per_stepped = t_stepped / r_stepped.nfev * 1e6

    print(f"date: {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC; "
          f"numpy {np.__version__}, scipy {scipy.__version__}; dim {a.dim}, population "
          f"{a.np}, {budget} evaluations, best of {a.repeat}\n")
    print("| comparison | fringe evaluations | fringe (s) | SciPy DE evaluations | SciPy DE (s) "
          "| SciPy / fringe | goal |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for label, e_f, t_f, e_s, t_s, ratio, goal in rows:
        print(f"| {label} | {e_f} | {t_f:.4f} | {e_s} | {t_s:.4f} | {ratio:.1f}x | >= {goal}x |")
    print()
    print("| per evaluation of the Python objective | microseconds |")
    print("|---|---:|")
    print(f"| plain Python loop calling it | {per_loop:.3f} |")
    print(f"| through fringe.minimize (run included) | {per_fringe:.3f} |")
    print(f"| fringe's overhead | {per_fringe - per_loop:.3f} |")
    print(f"| through fringe.minimize with a callback after each iteration | {per_stepped:.3f} |")
    print(f"| fringe's overhead with the callback | {per_stepped - per_loop:.3f} |")


if __name__ == "__main__":
    main()
