"""run, campaign and compare: the command-line tool's `run`, `campaign` and `compare` by
keyword, and evaluate.

The arguments become the tool's own options, read by its own parser (fringe._core._tool),
so every rule, default and record is the tool's; each real is passed as its shortest
round-trip text, so the tool reads the same double.
"""
import gzip
import json
import math
import numbers
import os
import tempfile

import numpy

from . import _core
from ._minimize import _model_constants_text, _named_text, _real
from ._core import _compare, _tool, catalogue, problem

__all__ = ["run", "campaign", "Comparison", "compare", "evaluate", "RunEnded"]

# The Python argument of each of the tool's options, for the messages.
_ARGUMENT_OF = {
    "--runs": "runs", "--max-iter": "max_iter", "--np": "np", "--dim": "dim", "--dims": "dims",
    "--instance": "instance", "--instances": "instances", "--year": "year",
    "--generator": "generator", "--lb": "lb", "--ub": "ub", "--seed": "seed", "--jobs": "jobs",
    "--budget": "budget", "--target": "target", "--tol": "tol", "--algorithm": "algorithms",
    "--targets": "targets", "--objectives": "objectives", "objective": "name",
    "--model-constants": "model_constants", "--sweep": "sweep",
}


def _whole(argument, value):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        if isinstance(value, float) and value.is_integer():
            return str(int(value))
        raise TypeError(f"{argument} must be a whole number, got {type(value).__name__}")
    return str(int(value))


def _listed(argument, value, item):
    """A string as typed, or the items of a sequence joined by commas."""
    if isinstance(value, str):
        return value
    try:
        items = list(value)
    except TypeError:
        raise TypeError(f"{argument} must be a string or a sequence, "
                        f"got {type(value).__name__}") from None
    return ",".join(item(argument, v) for v in items)


def _name(argument, value):
    if not isinstance(value, str):
        raise TypeError(f"{argument} must be \"all\", a comma-separated string or a list of "
                        f"names, got an item of type {type(value).__name__}")
    return value


def _instances(value):
    """instances: "A-B", (A, B) or range(A, B + 1)."""
    if isinstance(value, str):
        return value
    if isinstance(value, range):
        if value.step != 1 or len(value) == 0:
            raise ValueError("instances must be a non-empty range with step 1, got "
                             f"{value!r}")
        return f"{value.start}-{value.stop - 1}"
    try:
        first, last = value
    except (TypeError, ValueError):
        raise TypeError("instances must be \"A-B\", a pair (A, B) or a range, got "
                        f"{type(value).__name__}") from None
    return f"{_whole('instances', first)}-{_whole('instances', last)}"


def _sweep_text(value):
    """sweep as --sweep reads it: a string "np=10,20;L=1,2" as typed, or a mapping
    {"np": [10, 20], "L": [1, 2.5]} (np whole, the constants reals in their shortest
    round-trip text)."""
    def values_text(name, values):
        return _listed(f"sweep: {name}", values, _whole if name == "np" else _real)

    return _named_text("sweep", value, ('{"np": [10, 20]}', '"np=10,20;L=1,2"'), values_text,
                       ";")


def _budget(budget, budget_per_n):
    """--budget: N, "N", "Kn" (K per coordinate, as 1e4n), or budget_per_n=K."""
    if budget is not None and budget_per_n is not None:
        raise ValueError("budget and budget_per_n: give one of them")
    if budget_per_n is not None:
        return _whole("budget_per_n", budget_per_n) + "n"
    if isinstance(budget, str):
        return budget
    return _whole("budget", budget)


def _options(*, runs, np, max_iter, dim, dims, instance, instances, year, generator, lb, ub,
             seed, jobs, budget, budget_per_n, target, tol, algorithms, targets,
             model_constants=None):
    arguments = []

    def put(option, text):
        arguments.extend((option, text))

    for option, value in (("--runs", runs), ("--np", np), ("--max-iter", max_iter),
                          ("--dim", dim), ("--instance", instance), ("--year", year),
                          ("--seed", seed)):
        if value is not None:
            put(option, _whole(_ARGUMENT_OF[option], value))
    if jobs is not None and jobs != 0:  # 0: one thread per usable core, as without --jobs
        put("--jobs", _whole("jobs", jobs))
    if dims is not None:
        put("--dims", _listed("dims", dims, _whole))
    if instances is not None:
        put("--instances", _instances(instances))
    if generator is not None:
        put("--generator", _name("generator", generator))
    for option, value in (("--lb", lb), ("--ub", ub), ("--target", target), ("--tol", tol)):
        if value is not None:
            put(option, _real(_ARGUMENT_OF[option], value))
    if budget is not None or budget_per_n is not None:
        put("--budget", _budget(budget, budget_per_n))
    if algorithms is not None:
        put("--algorithm", _listed("algorithms", algorithms, _name))
    if targets is not None:
        put("--targets", _listed("targets", targets, _real))
    if model_constants is not None:
        put("--model-constants", _model_constants_text(model_constants))
    return arguments


class RunEnded(Exception):
    """Raised by a solver's problem once its run has ended: the budget spent, the targets
    reached or a stop asked for. A solver may let it pass or return; either ends the run."""


def _algorithm_names(algorithms):
    """algorithms as --algorithm names them, and the solvers of your own among them: a
    mapping {name: solver or None} (None: a built-in algorithm), or names as before."""
    if algorithms is None or isinstance(algorithms, str) or not hasattr(algorithms, "items"):
        return algorithms, {}
    names, solvers = [], {}
    for name, solver in algorithms.items():
        if not isinstance(name, str):
            raise TypeError(f"algorithms: a name must be a string, got {type(name).__name__}")
        names.append(name)
        if solver is not None:
            solvers[name] = solver
    return names, solvers


def _made(arguments, solvers=None):
    """The tool's records of `arguments`; its refusals as ValueError naming the argument."""
    try:
        return _tool(arguments, solvers or {})
    except ValueError as e:
        message = str(e)
        option = message.split(" ", 1)[0].rstrip(":")
        argument = _ARGUMENT_OF.get(option)
        raise ValueError(f"{argument}: {message}" if argument else message) from None


def run(name, *, runs=30, np=30, max_iter=1000, dim=None, instance=None, instances=None,
        year=None, generator=None, lb=None, ub=None, seed=1, jobs=0, budget=None,
        budget_per_n=None, target=None, tol=None, algorithms=None, targets=None,
        model_constants=None):
    if not isinstance(name, str):
        raise TypeError(f"name must be a string, got {type(name).__name__}")
    algorithms, solvers = _algorithm_names(algorithms)
    return _made(["run", name] + _options(
        runs=runs, np=np, max_iter=max_iter, dim=dim, dims=None, instance=instance,
        instances=instances, year=year, generator=generator, lb=lb, ub=ub, seed=seed, jobs=jobs,
        budget=budget, budget_per_n=budget_per_n, target=target, tol=tol, algorithms=algorithms,
        targets=targets, model_constants=model_constants), solvers)


def campaign(*, objectives="all", runs=30, np=30, max_iter=1000, dim=None, dims=None,
             instance=None, instances=None, year=None, generator=None, lb=None, ub=None, seed=1,
             jobs=0, budget=None, budget_per_n=None, target=None, tol=None, algorithms=None,
             targets=None, origin_check=False, model_constants=None, sweep=None):
    if not isinstance(origin_check, bool):
        raise TypeError(f"origin_check must be True or False, got {type(origin_check).__name__}")
    algorithms, solvers = _algorithm_names(algorithms)
    return _made(["campaign", "--objectives", _listed("objectives", objectives, _name)] +
                 ["--origin-check"] * origin_check +
                 (["--sweep", _sweep_text(sweep)] if sweep is not None else []) +
                 _options(runs=runs, np=np, max_iter=max_iter, dim=dim, dims=dims,
                          instance=instance, instances=instances, year=year,
                          generator=generator, lb=lb, ub=ub, seed=seed, jobs=jobs, budget=budget,
                          budget_per_n=budget_per_n, target=target, tol=tol,
                          algorithms=algorithms, targets=targets,
                          model_constants=model_constants), solvers)


_EXPERIMENT_DOC = """

The arguments are the tool's options by name (max_iter for --max-iter, algorithms for
--algorithm); None leaves an option out, so the tool's default holds.

runs          independent runs per objective, >= 1.
np            fringes per run, >= 4.
model_constants
              the model's run constants, as minimize's ({"L": 2.0} or "L=2,I=0.5").
algorithms    names ("ydse,de" or a list), or a mapping {name: solver or None}: None a
              built-in algorithm, a solver(problem, budget, rng) one of your own (see
              help(fringe.SolverProblem)), run through the harness's recorder.
max_iter      each run's Max_iter (>= 1; 1: the set-up alone), as --max-iter.
dim           n, the coordinates: a model function takes only those it reads (the default),
              a scalable or bbob function any n its definition allows (default 10).
dims          (campaign) the n of every function, a list of ints or "2,5,10".
instance      instance K: 0 the plain function, K >= 1 moved; COCO's instance K for bbob.
instances     instances A to B: "A-B", (A, B) or range(A, B + 1), a row each.
year          bbob functions: COCO's instance set of that year (the current year's by
              default when every objective is a bbob function and no instance is given).
generator     "lcg" (the model's) or "mt64".
lb, ub        the box of every coordinate, or None: the function's.
seed          the experiment's seed (0 .. 2^64 - 1); run k on NAME starts its stream at
              low32(splitmix64(splitmix64(seed) ^ fnv1a64(NAME, k))), as the tool does.
jobs          threads (0: one per core this process may use); the records do not depend on it.
budget        exact evaluations per run: an int, or a string as the tool takes it ("1e5",
              "1e4n" for 10^4 per coordinate); budget_per_n=K is "Kn".
target        absolute target, or None: known minimum + tol.
tol           the success margin above the known minimum (the tool's 1e-8 when None).
algorithms    a comparison: "ydse,de" or a list of available_algorithms() names.
targets       the comparison's ladder of errors: a list of reals or "1e2,1e-8".
origin_check  (campaign) instance 0 beside the moved instances 1 to 15 (or 1 to B with
              instances (1, B)), and for a function that rotates the same instances
              shifted only and rotated only, as --origin-check.
sweep         (campaign) every point of a grid as an algorithm of its own, as --sweep:
              {"np": [10, 20], "L": [1, 2]} or "np=10,20;L=1,2"; np and the model's
              constants. The records' algorithm names the point ("ydse@np_10@L_2").

Returns Records: a list of dicts, one per run, and .to_pandas(): each dict a run of the
tool's result file (algorithm, function, n, instance, run, start_state for the model or
seed for the others, best_fitness, error, best_position, evaluations, stop, the trace, ...;
non-finite reals as floats), the model alone ("ydse") without algorithms; .report is that
whole result file, which compare() takes. The runs are made in C++ threads with the GIL released; Ctrl-C starts no further
run, stops long runs in progress and raises KeyboardInterrupt. Bad arguments raise
ValueError (the tool's message after the argument's name) or TypeError, before anything
runs."""

run.__doc__ = ("Independent runs on the function `name` (any of `fringe list`: catalogue, "
               "scalable, bbob_f1 .. bbob_f24): the runs and records of `fringe run NAME` "
               "with the same options." + _EXPERIMENT_DOC)
campaign.__doc__ = ("The same runs on many functions: the runs and records of `fringe campaign "
                    "--objectives LIST`. objectives is \"all\", \"scalable\", \"bbob\", a "
                    "comma-separated string or a list of names." + _EXPERIMENT_DOC)


class Comparison(dict):
    """The comparison's statistics, as the tool computes them: a dict with target_error,
    level, ert_interval, pooled (a row per algorithm, function and n: instances, runs,
    successes, success_lower/upper, ert, ert_lower/upper) and tests (method, correction,
    alpha, and a row per pair: function, n, first, second, u, p, exact, holm_p,
    common_budget, verdict). pooled_frame() and tests_frame() give the rows as pandas."""

    def pooled_frame(self):
        import pandas
        return pandas.DataFrame(self["pooled"])

    def tests_frame(self):
        import pandas
        return pandas.DataFrame(self["tests"]["tests"])


def _tool_values(value):
    """A record's values as the tool wrote them: non-finite reals back to "inf", "-inf", "nan"."""
    if isinstance(value, float) and not math.isfinite(value):
        return "nan" if value != value else ("inf" if value > 0 else "-inf")
    if isinstance(value, dict):
        return {k: _tool_values(v) for k, v in value.items()}
    if isinstance(value, list):
        return [_tool_values(v) for v in value]
    return value


def _document(report):
    return json.dumps(_tool_values(report), allow_nan=False)


def save(records, path):
    """Writes the result file of `records` (what run() or campaign() returned, or its .report
    dict) to `path`, as the tool's --out FILE.json writes it, so that `fringe compare`,
    `fringe report` and `fringe merge` take runs made here (your own solvers' too) beside the
    tool's. gzip-compressed where the name ends in .gz (any case). Written whole or not at
    all: into a temporary file of the same folder, then renamed over `path`; its mode follows
    the umask as the tool's outputs do. Raises TypeError for anything but records or a result
    file's dict, and OSError where the folder cannot take the file (nothing is left)."""
    report = getattr(records, "report", None) if not isinstance(records, dict) else records
    if not isinstance(report, dict) or report.get("program") != "fringe":
        raise TypeError("records must be what run() or campaign() returned, or its .report")
    path = os.fspath(path)
    data = _document(report).encode()
    if path.lower().endswith(".gz"):
        data = gzip.compress(data, mtime=0)  # no time in the header: the same runs, the same bytes
    folder, name = os.path.split(os.path.abspath(path))
    umask = os.umask(0)
    os.umask(umask)
    fd, temporary = tempfile.mkstemp(prefix="." + name + ".", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(temporary, 0o666 & ~umask)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def compare(*sources):
    """The statistics of `fringe compare` over result files and records.

    Each source is a path (str or os.PathLike) of a result file that run/campaign
    --algorithm ... --out FILE.json wrote, of COCO or IOHprofiler data (a folder, an index
    file or an archive: .tgz, .tar.gz, .tar, .zip; runs it cannot use are left out, as the
    tool leaves them out), or the Records (or the .report dict) that
    fringe.run/campaign returned with algorithms or targets. The sources must agree as for
    `fringe compare` (functions, n, instances, boxes, budgets, seeds, runs, tol, ladder; no
    algorithm twice), else ValueError with the tool's message; so does a field of the wrong
    kind or out of its range ("compare r.json: runs[3].best_fitness: expected a number,
    found null") and a file past the tool's bounds on what it reads. Returns a Comparison: the
    "comparison" section the tool writes into a result file, the same figures its table
    shows (ERT pooled over instances with its interval, successes with their interval,
    rank-sum tests with Holm's p and the verdicts)."""
    if len(sources) == 1 and isinstance(sources[0], (list, tuple)) and not hasattr(
            sources[0], "report"):
        sources = tuple(sources[0])
    paths, documents = [], []
    for i, source in enumerate(sources):
        if isinstance(source, (str, os.PathLike)):
            paths.append(os.fspath(source))
        elif isinstance(getattr(source, "report", None), dict):
            documents.append(_document(source.report))
        elif isinstance(source, dict):
            documents.append(_document(source))
        else:
            raise TypeError(f"sources[{i}] must be a result file's path, Records or a result "
                            f"document, got {type(source).__name__}")
    return Comparison(_compare(paths, documents))


_catalogue_evaluate = _core.evaluate
_catalogue_names = []  # filled at the first call: catalogue() needs the module imported


def evaluate(name, x, instance=0):
    """The function `name` at position x (a float), or at each row of a 2-D array x (a 1-D
    numpy array).

    A catalogue function at instance 0 reads its first coordinates of x (further ones are
    ignored; MV_f44 draws its noise from the process-wide stream). Any other function of
    `fringe list` (scalable, bbob_f1 .. bbob_f24), or any function at an instance K != 0,
    is problem(name, n, instance).evaluate(x) with n the length of x's rows. An unknown name
    raises ValueError with the nearest known one."""
    if not _catalogue_names:
        _catalogue_names.extend(row["name"] for row in catalogue())
    if instance == 0 and name in _catalogue_names:
        return _catalogue_evaluate(name, x)
    shape = numpy.shape(x)
    try:
        made = problem(name, shape[-1] if shape else None, instance)
    except ValueError as e:
        if instance == 0 and str(e).startswith("unknown function"):
            _catalogue_evaluate(name, x)  # raises with the catalogue's message
        raise
    return made.evaluate(x)
