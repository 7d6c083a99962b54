"""The YDSE optimizer (modelled on Young's double-slit experiment), exact and
reproducible, and the fringe workbench: the catalogue of test functions and the
command-line tool's experiments with the same records.

minimize   minimise a Python function over a box, a box per coordinate, by any method
           of available_algorithms(); returns an OptimizeResult
Optimizer  the YDSE run driven from outside with ask() and tell()
problem    any function of the catalogue or the suite, n coordinates, instance k
catalogue  the test functions: name, usual name, coordinates, box, minimum, minimiser
evaluate   any function at a position (or at each row of an array), instance k
run        independent runs on one function, as `fringe run` (every option by name)
campaign   the same on many functions, as `fringe campaign`
compare    the statistics of `fringe compare` over result files or records
save       the result file of run's or campaign's records, for the tool's compare and report

The evaluations and the experiments run in the compiled part, fringe._core; the modules
here read and check arguments and build results.
"""
from ._core import (Problem, SolverProblem, __version__, available_algorithms, catalogue,
                    known_algorithms, problem)
from ._minimize import MinimizeResult, OptimizeResult, Optimizer, minimize
from ._records import Records
from ._tool import Comparison, RunEnded, campaign, compare, evaluate, run, save

__all__ = [
    "Comparison",
    "MinimizeResult",
    "OptimizeResult",
    "Optimizer",
    "Problem",
    "Records",
    "RunEnded",
    "SolverProblem",
    "__version__",
    "available_algorithms",
    "campaign",
    "catalogue",
    "compare",
    "evaluate",
    "known_algorithms",
    "minimize",
    "problem",
    "run",
    "save",
]
