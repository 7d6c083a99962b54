#!/usr/bin/env python3
"""minimize on a fringe.problem, per evaluation: the problem handed over as it is, the same
problem called through a Python lambda, and a plain Python objective of the same cost
(x @ x), best of --repeat wall times each, in one process so the ratios are of one moment.

Usage (from the project root, after the release build):
  PYTHONPATH=build/release/python /usr/bin/python3 benchmarks/python_problem_speed.py
"""
import argparse
import time

import fringe
from python_speed import best_time  # beside this script


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dim", type=int, default=10)
    parser.add_argument("--budget", type=int, default=300_000)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    rows = []
    for name in ("sphere", "bbob_f10", "rastrigin"):
        p = fringe.problem(name, args.dim, 1)
        for method in ("ydse", "de"):
            cases = [("the problem itself", p), ("lambda x: p(x)", lambda x: p(x))]
            if name == "sphere":
                cases.append(("lambda x: float(x @ x)", lambda x: float(x @ x)))
            for label, fun in cases:
                seconds, r = best_time(args.repeat, lambda: fringe.minimize(
                    fun, p.bounds, method=method, budget=args.budget, seed=1))
                assert r.nfev == args.budget, r.nfev
                rows.append((name, method, label, 1e6 * seconds / r.nfev))
    print(f"fringe {fringe.__version__}, n = {args.dim}, budget {args.budget}, "
          f"best of {args.repeat}")
    print("| function | method | objective | µs per evaluation |")
    print("|---|---|---|---:|")
    for name, method, label, us in rows:
        print(f"| {name} | {method} | `{label}` | {us:.3f} |")


if __name__ == "__main__":
    main()
