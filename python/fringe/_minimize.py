"""minimize shaped like scipy.optimize's, its result, and Optimizer, with a box per coordinate.

Everything here reads and checks arguments and builds results; the evaluations are made by
the compiled part (fringe._core): _minimize (the run itself) and _Optimizer (the ask/tell
run).
"""
import collections.abc
import difflib
import math
import numbers
import operator
import os
import sys
import time

import numpy

from ._core import Problem, _check_run_size, _minimize, _Optimizer, known_algorithms

__all__ = ["OptimizeResult", "MinimizeResult", "minimize", "Optimizer"]


class OptimizeResult(dict):
    """What a run found, as scipy.optimize.OptimizeResult gives it: a dict whose keys are
    also attributes (r.x is r["x"]). It pickles, so it can come back from a
    multiprocessing or joblib worker.

    x                   the best position found (numpy array, one real per coordinate)
    fun                 its value
    nfev                evaluations of the objective (positions, also when vectorized)
    nit                 ydse: iterations begun after the set-up; other methods: blocks of
                        np evaluations made (the points where the callback is called)
    success             True unless the callback stopped the run
    status              0, or 1 when the callback stopped the run
    message             why the run ended, in words
    method, seed        the run's method and seed: minimize(..., method=r.method,
                        seed=r.seed) makes the same run again
    stop                "iterations", "budget", "target" or "callback"
    evaluations         nfev, under fringe's earlier name
    iterations          nit, under fringe's earlier name
    repaired            ydse: coordinates the bound repair re-drew; otherwise None (also
                        when the callback stopped the run)
    target_evaluations  evaluations made when the best first reached the target, or None
    history             ydse with history=True: the best value after the set-up and after
                        each iteration (numpy array); otherwise None
    description         other methods: the algorithm's own name
    parameters          other methods: the parameters the run used, as the harness
                        records them (dict of text)
    """

    def __getattr__(self, name):
        try:
            return self[name]
        except KeyError as error:
            raise AttributeError(name) from error

    __setattr__ = dict.__setitem__
    __delattr__ = dict.__delitem__

    def __dir__(self):
        return list(self.keys())

    def __repr__(self):
        if not self:
            return type(self).__name__ + "()"
        width = max(len(key) for key in self) + 1
        lines = []
        for key, value in self.items():
            text = repr(value).replace("\n", "\n" + " " * (width + 2))
            lines.append(key.rjust(width) + ": " + text)
        return "\n".join(lines)


MinimizeResult = OptimizeResult  # the result's earlier name

_MESSAGES = {
    "iterations": "all max_iter - 1 iterations made",
    "budget": "the budget of {nfev} evaluations spent",
    "target": "the target reached",
    "callback": "stopped by the callback",
}


def _result(fields, method, seed):
    """The OptimizeResult of a run from the C++ part's fields."""
    stop = fields["stop"]
    result = OptimizeResult(
        x=fields["x"], fun=fields["fun"], nfev=fields["nfev"], nit=fields["nit"],
        success=stop != "callback", status=1 if stop == "callback" else 0,
        message=_MESSAGES[stop].format(nfev=fields["nfev"]), method=method, seed=seed,
        stop=stop, evaluations=fields["nfev"], iterations=fields["nit"],
        repaired=fields.get("repaired"), target_evaluations=fields.get("target_evaluations"),
        history=fields.get("history"))
    for key in ("description", "parameters"):
        if key in fields:
            result[key] = fields[key]
    return result


def _type(value):
    return type(value).__name__


def _count(value, name, smallest=1):
    """An int argument (an integral float such as 1e5 too) of at least `smallest`."""
    if isinstance(value, float) and value.is_integer():
        value = int(value)
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an int, got bool")
    try:
        value = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an int, got {_type(value)}") from None
    if value < smallest:
        raise ValueError(f"{name} must be at least {smallest}, got {value}")
    return value


def _check_box(lower, upper, name):
    """Refuses a coordinate whose interval is NaN, infinite or empty; `name(j)` names it."""
    for j, (lo, hi) in enumerate(zip(lower.tolist(), upper.tolist())):
        if math.isnan(lo) or math.isnan(hi):
            raise ValueError(f"{name(j)} = ({lo!r}, {hi!r}): a bound is NaN")
        if not (math.isfinite(lo) and math.isfinite(hi)):
            raise ValueError(f"{name(j)} = ({lo!r}, {hi!r}): the bounds must be finite")
        if not lo < hi:
            raise ValueError(f"{name(j)} = ({lo!r}, {hi!r}): lo must be below hi")


_BOUNDS_FORMS = ("a sequence of (lo, hi) pairs, one per coordinate, or an object with .lb "
                 "and .ub such as scipy.optimize.Bounds")


def _bounds_of(bounds):
    """The box of `bounds`, as float arrays (lower, upper): pairs, or .lb and .ub."""
    if bounds is None:
        raise TypeError("bounds is needed: " + _BOUNDS_FORMS)
    if hasattr(bounds, "lb") and hasattr(bounds, "ub"):
        try:
            lower, upper = (numpy.array(side, dtype=float) for side in (bounds.lb, bounds.ub))
            lower, upper = numpy.broadcast_arrays(lower, upper)
        except (TypeError, ValueError):
            raise ValueError("bounds.lb and bounds.ub must be reals or arrays of reals of "
                             "one length, one per coordinate") from None
        if lower.ndim != 1 or lower.size < 1:
            raise ValueError("bounds.lb and bounds.ub must be arrays of reals, one per "
                             f"coordinate, got shape {lower.shape}")
        lower, upper = lower.copy(), upper.copy()
        _check_box(lower, upper, lambda j: f"(bounds.lb[{j}], bounds.ub[{j}])")
        return lower, upper
    try:
        pairs = numpy.array(bounds, dtype=float)
    except (TypeError, ValueError):
        raise TypeError(f"bounds must be {_BOUNDS_FORMS}, got {_type(bounds)}") from None
    if pairs.ndim != 2 or pairs.shape[1] != 2 or pairs.shape[0] < 1:
        hint = ("; for two arrays write minimize(fun, lb=lower, ub=upper)"
                if pairs.ndim == 2 and pairs.shape[0] == 2 else "")
        raise ValueError("bounds must have shape (n, 2), one (lo, hi) pair per coordinate, "
                         f"got shape {pairs.shape}{hint}")
    lower, upper = pairs[:, 0].copy(), pairs[:, 1].copy()
    _check_box(lower, upper, lambda j: f"bounds[{j}]")
    return lower, upper


def _side(value, dim, name):
    """One side of an (lb, ub) box: a real for every coordinate or one real per coordinate."""
    try:
        side = numpy.array(value, dtype=float)
    except (TypeError, ValueError):
        raise TypeError(f"{name} must be a real number or an array of reals, got "
                        f"{_type(value)}") from None
    if side.ndim == 0:
        return numpy.full(dim, float(side))
    if side.ndim != 1 or side.shape[0] != dim:
        raise ValueError(f"{name} must be a real number or an array of dim = {dim} reals, "
                         "one per coordinate")
    return side


def _lb_ub_box(values, lb, ub, dim, check=None):
    """The box of the (lb, ub[, dim]) form: `values` positional, lb, ub, dim by name.

    `check(dim)`, when given, runs before real bounds are spread over dim coordinates (a run
    too large for the machine is refused there, before its box is made)."""
    given = {}
    if len(values) > 3:
        raise TypeError("give the box as bounds, or as lb, ub and optionally dim")
    for key, value in zip(("lb", "ub", "dim"), values):
        given[key] = value
    for key, value in (("lb", lb), ("ub", ub), ("dim", dim)):
        if value is not None:
            if key in given:
                raise TypeError(f"{key} is given twice")
            given[key] = value
    if "lb" not in given or "ub" not in given:
        raise TypeError("lb and ub are both needed (or give bounds: " + _BOUNDS_FORMS + ")")
    dim = given.get("dim")
    if dim is None:
        lengths = [numpy.ndim(given[key]) and len(given[key]) for key in ("lb", "ub")]
        if not any(lengths):
            raise TypeError("dim is needed when lb and ub are real numbers")
        dim = max(lengths)
    try:
        dim = operator.index(dim)
    except TypeError:
        raise TypeError(f"dim must be an int, got {_type(dim)}") from None
    if dim < 1:
        raise ValueError(f"dim must be at least 1, got {dim}")
    if check is not None:
        check(dim)
    return _side(given["lb"], dim, "lb"), _side(given["ub"], dim, "ub")


def _restarts_of(value, method):
    """restarts as the engine takes them: None, or (tolerance, generations, factor) with the
    defaults for the names not given."""
    if value is None:
        return None
    if not method.startswith("ipop-"):
        raise ValueError(f"restarts are the ipop- methods'; method {method!r} has none")
    if not isinstance(value, collections.abc.Mapping):
        raise TypeError("restarts must be a mapping such as {\"generations\": 100}, got "
                        f"{_type(value)}")
    given = {"tolerance": 1e-12, "generations": 300, "factor": 2.0}
    for name, v in value.items():
        if name not in given:
            raise ValueError(f"restarts: {name!r} is not one of tolerance, generations, factor")
        if name == "generations":
            try:
                given[name] = operator.index(v)
            except TypeError:
                raise TypeError(f"restarts: generations must be an int, got {_type(v)}") from None
        else:
            if isinstance(v, bool) or not isinstance(v, numbers.Real):
                raise TypeError(f"restarts: {name} must be a real number, got {_type(v)}")
            given[name] = float(v)
    if not -2**31 <= given["generations"] < 2**31:
        raise ValueError(f"restarts: generations must be from 1 to 1000000, got "
                         f"{given['generations']}")
    return (given["tolerance"], given["generations"], given["factor"])


def _method_of(method):
    if not isinstance(method, str):
        raise TypeError(f"method must be a str, got {_type(method)}")
    known = known_algorithms()
    if method not in known:
        close = difflib.get_close_matches(method, known, n=1)
        hint = f"did you mean {close[0]!r}? " if close else ""
        raise ValueError(f"method {method!r} is unknown ({hint}known: {', '.join(known)})")
    return method


def _seed_of(seed):
    """A seed from 0 to 2**64 - 1: the int given, one drawn from a numpy Generator, or, for
    None, one drawn from the operating system."""
    largest = 2**64 - 1
    if seed is None:
        return int.from_bytes(os.urandom(8), "little")
    if isinstance(seed, numpy.random.Generator):
        return int(seed.integers(0, largest, dtype=numpy.uint64, endpoint=True))
    try:
        seed = operator.index(seed)
    except TypeError:
        raise TypeError(f"seed must be an int, None or a numpy Generator, got "
                        f"{_type(seed)}") from None
    if not 0 <= seed <= largest:
        raise ValueError(f"seed must be from 0 to {largest}, got {seed}")
    return seed


class _Progress:
    """A progress bar on stderr: tqdm's where it is installed, else one line rewritten at
    most five times a second."""

    def __init__(self, total, method):
        self.total, self.method, self.shown, self.last = total, method, 0, 0.0
        try:
            from tqdm import tqdm
        except ImportError:
            self.bar = None
        else:
            self.bar = tqdm(total=total, unit="eval", desc="fringe " + method,
                            file=sys.stderr)

    def update(self, nfev, best, final=False):
        if self.bar is not None:
            self.bar.update(nfev - self.shown)
            self.bar.set_postfix_str(f"best {best:.6g}", refresh=final)
        else:
            now = time.monotonic()
            if final or now - self.last >= 0.2:
                self.last = now
                sys.stderr.write(f"\rfringe {self.method}: {nfev}/{self.total} evaluations, "
                                  f"best {best:.6g}")
                sys.stderr.flush()
        self.shown = nfev

    def close(self):
        if self.bar is not None:
            self.bar.close()
        else:
            sys.stderr.write("\n")
            sys.stderr.flush()


_UNSET = object()


def _real(argument, value):
    """A real number as its shortest round-trip text."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{argument} must be a real number, got {type(value).__name__}")
    return repr(float(value))


def _named_text(argument, value, examples, text_of, separator):
    """A string as typed, or a mapping {name: value} as "name=text" items joined by
    separator, text_of(name, value) giving each value's text; examples (a mapping and a
    string) are named when value is neither."""
    if isinstance(value, str):
        return value
    try:
        items = list(value.items())
    except AttributeError:
        raise TypeError(f"{argument} must be a mapping such as {examples[0]} or a string "
                        f"{examples[1]}, got {type(value).__name__}") from None
    parts = []
    for name, v in items:
        if not isinstance(name, str):
            raise TypeError(f"{argument}: a name must be a string, got {type(name).__name__}")
        parts.append(f"{name}=" + text_of(name, v))
    return separator.join(parts)


def _model_constants_text(value):
    """model_constants as the tool's --model-constants reads them: None, a string
    "L=2,I=0.5", or a mapping {"L": 2, "I": 0.5}; each real as its shortest round-trip text."""
    if value is None:
        return value
    return _named_text("model_constants", value, ('{"L": 2.0}', '"L=2,I=0.5"'),
                       lambda name, v: _real(f"model_constants: {name}", v), ",")


def minimize(fun=None, bounds=None, *lb_ub_dim, method="ydse", budget=None, seed=_UNSET,
             callback=None, vectorized=False, workers=1, progress=False, np=30,
             max_iter=None, target=None, history=False, lb=None, ub=None, dim=None, f=None,
             model_constants=None, restarts=None):
    """Minimise fun over a box, a box per coordinate, as scipy.optimize does; returns an
    OptimizeResult (help(fringe.OptimizeResult)).

        r = fringe.minimize(fun, [(-5, 5), (0, 1), (-1, 3)], seed=1)
        r.x, r.fun, r.nfev, r.nit, r.success, r.message

    fun         the objective: takes a 1-D numpy array (one real per coordinate) and
                returns a real. With vectorized=True it takes an (k, n) array, one
                position per row, and returns k reals. Lower is better; NaN ranks after
                every number and is never kept over one. An exception it raises ends the
                run and propagates unchanged. A fringe.problem is evaluated in the
                compiled part, without a call through Python: the same values, the same
                run, at the library's speed.
    bounds      the box: a sequence of (lo, hi) pairs, one per coordinate (shape (n, 2)),
                or an object with .lb and .ub (scipy.optimize.Bounds; reals or arrays).
                Every lo < hi, finite. The box may also be given as lb and ub (below).
    method      any of available_algorithms(): "ydse" (the model), "random" (uniform
                random search) and, in a build with pagmo2, its algorithms ("de",
                "cmaes", "pso", ...), each as the harness runs it (README).
    budget      evaluations, >= 1: the run stops after exactly this many (within an
                iteration if need be). None: ydse makes max_iter - 1 iterations after its
                set-up (np * max_iter evaluations), the others np * max_iter evaluations.
    seed        0 .. 2**64 - 1, a numpy Generator (one seed is drawn from it), or None: a
                seed drawn from the operating system. The seed used is r.seed. It is an
                experiment seed, as run's and the tool's: the run draws from where the
                seed mix puts the tool's run 0 on fun's stream (a fringe.problem's name, as
                `fringe run --seed` does; "minimize" for a function of your own).
    callback    callback(intermediate_result), an OptimizeResult with x, fun (the best so
                far), nit and nfev: for ydse after each iteration, for the other methods
                after every np evaluations (a generation of their population). The run
                stops when it returns True or raises StopIteration (r.stop "callback",
                r.success False); any other exception propagates unchanged.
    vectorized  call fun once per step of ydse on all its positions (shape (np, n), fewer
                rows only where the budget ends); the other methods evaluate one position
                at a time and call fun on a (1, n) array.
    workers     1; an int > 1 (or -1: every core) evaluates each step of ydse on that many
                processes of a multiprocessing Pool (fun must pickle: a function of a
                module); or a map-like callable, e.g. pool.map, called as
                workers(fun, positions) with a step's positions, returning their values in
                order. For expensive objectives; only with ydse, not with vectorized.
                A fringe.problem is evaluated in the compiled part on the calling thread
                whatever workers says (no processes: faster than any), to the same values.
    progress    True: a progress bar on stderr (tqdm's where installed, a plain line
                otherwise), updated after each step.
    np          population size (ydse's NP, >= 4; for the others as their population).
    max_iter    ydse's Max_iter (the set-up and max_iter - 1 iterations); None: 1000. With
                a budget, raised to ceil(budget / np) where that is more, so that the
                budget, not the iterations, ends the run (as the tool does).
    target      stop as soon as the best value is <= target, or None.
    history     ydse: record the best value after the set-up and after each iteration.
    model_constants
                ydse: the model's run constants, a mapping {"L": 2.0, "I": 0.5} or a string
                "L=2,I=0.5", any of Int_max0, L, d, I, Lambda and Delta; the others keep
                the model's values (1e-20, 1, -49, 0.01, -56, 0.38). A value the model
                cannot compute with raises ValueError naming the constant and its range.
    restarts    the ipop- methods (restarts with a growing population): a mapping of any
                of "tolerance" (1e-12: a start stalls once its best improves by no more
                than tolerance * |best| over generations generations of its population),
                "generations" (300) and "factor" (2: each start's population that many
                times the last). A value out of range raises ValueError.

    The earlier form minimize(f, lb, ub, dim, ...) works as before (lb and ub reals or one
    real per coordinate, dim optional when they are arrays; its seed defaults to 1 and
    max_iter to 1000), as does minimize(fun, lower, upper) with two
    arrays. Bad arguments raise TypeError or ValueError naming the argument and the
    expected form; nothing runs. Ctrl-C raises KeyboardInterrupt between two evaluations.
    """
    if f is not None:
        if fun is not None:
            raise TypeError("give the objective once, as fun")
        fun, fun_name = f, "f"
    else:
        fun_name = "fun" if not (lb_ub_dim or lb is not None or ub is not None) else "f"
    if not callable(fun):
        raise TypeError(f"{fun_name} must be callable, got {_type(fun)}")
    lb_ub_form = bool(lb_ub_dim) or lb is not None or ub is not None or dim is not None
    if lb_ub_form:
        values = ((bounds,) if bounds is not None else ()) + lb_ub_dim
        lower, upper = _lb_ub_box(
            values, lb, ub, dim,
            lambda n: _check_run_size(np, n, 1000 if max_iter is None else max_iter, history))
        if seed is _UNSET:
            seed = 1
        if max_iter is None:
            max_iter = 1000
        seed = _seed_of(seed)
    else:
        lower, upper = _bounds_of(bounds)
        seed = _seed_of(None if seed is _UNSET else seed)
    method = _method_of(method)
    stream = fun._stream_name if isinstance(fun, Problem) else None
    if budget is not None:
        budget = _count(budget, "budget")
    np = _count(np, "np")
    if max_iter is not None:  # ydse's own check names it Max_iter
        max_iter = _count(max_iter, "max_iter", smallest=-2**31 if method == "ydse" else 1)
    if target is not None:
        target = float(target)
        if math.isnan(target):
            raise ValueError("target must be a number, got nan")
    if callback is not None and not callable(callback):
        raise TypeError(f"callback must be callable or None, got {_type(callback)}")
    if history and method != "ydse":
        raise ValueError(f"history is ydse's; method {method!r} has none")
    model_constants = _model_constants_text(model_constants)
    if model_constants is not None and method != "ydse":
        raise ValueError(f"model_constants are ydse's; method {method!r} has none")
    restarts = _restarts_of(restarts, method)

    mapper, processes = None, 1
    if callable(workers):
        mapper = workers
    elif isinstance(workers, bool) or not isinstance(workers, int):
        raise TypeError("workers must be an int or a map-like callable such as "
                        f"multiprocessing.Pool().map, got {_type(workers)}")
    elif workers == -1:
        processes = os.cpu_count() or 1
    elif workers < 1:
        raise ValueError(f"workers must be at least 1, -1 (every core) or a map-like "
                         f"callable, got {workers}")
    else:
        processes = workers
    if mapper is not None or processes > 1:
        if vectorized:
            raise ValueError("workers and vectorized=True exclude each other: a vectorized "
                             "objective already takes a whole step")
        if method != "ydse":
            raise ValueError(f"workers needs method='ydse': {method!r} evaluates one "
                             "position at a time")

    bar = None
    if progress:
        # The budget is exact for every method: ydse's max_iter is raised to what it needs.
        planned = budget if budget is not None else np * (max_iter or 1000)
        bar = _Progress(planned, method)

    step = None
    if callback is not None or bar is not None:
        def step(nit, nfev, x, best):
            if bar is not None:
                bar.update(nfev, best)
            if callback is None or (method == "ydse" and nit == 0):
                return False
            try:
                return bool(callback(OptimizeResult(x=x, fun=best, nit=nit, nfev=nfev)))
            except StopIteration:
                return True

    def run(map_):
        return _minimize(fun, lower, upper, method, budget, max_iter, np, target, seed, stream,
                         bool(vectorized), map_, step, bool(history), model_constants,
                         restarts)

    try:
        if processes > 1 and not isinstance(fun, Problem):
            # A fringe.Problem is evaluated in the compiled part, faster than any pool.
            import multiprocessing
            with multiprocessing.Pool(processes) as pool:
                fields = run(pool.map)
        else:
            fields = run(mapper)
        if bar is not None:
            bar.update(fields["nfev"], fields["fun"], final=True)
    finally:
        if bar is not None:
            bar.close()
    return _result(fields, method, seed)


class Optimizer(_Optimizer):
    """A YDSE run driven from outside, one step at a time.

        opt = fringe.Optimizer([(-5, 5)] * 10, budget=2000)   # or Optimizer(lb, ub, dim)
        while not opt.done:
            X = opt.ask()            # (k, n) positions: the np set-up fringes, then each
            opt.tell(f_batch(X))     # iteration's candidates; tell their k values
        r = opt.result()             # an OptimizeResult, as minimize gives

    An Optimizer pickles at any point of its run (it holds its arguments and the values told
    so far, 8 bytes each): unpickled, in this process or another, it goes on bit for bit as
    this one would, so an ask/tell run can be checkpointed.

    For a deterministic objective this is bit for bit the run minimize(f, ...) makes with
    the same arguments, f a function of your own. bounds as minimize takes it, or lb, ub and
    dim as before; np, max_iter (default 1000), budget, target, history, model_constants as
    minimize's. seed
    is minimize's, the stream that of a function of your own (default 1; None: drawn from
    the operating system).
    """

    def __init__(self, bounds=None, *ub_dim, lb=None, ub=None, dim=None, np=30,
                 max_iter=1000, budget=None, target=None, seed=1, history=False,
                 model_constants=None):
        if ub_dim or lb is not None or ub is not None or dim is not None:
            values = ((bounds,) if bounds is not None else ()) + ub_dim
            lower, upper = _lb_ub_box(values, lb, ub, dim,
                                      lambda n: _check_run_size(np, n, max_iter, history))
        else:
            lower, upper = _bounds_of(bounds)
        seed = _seed_of(seed)
        super().__init__(lower, upper, len(lower), np=np, max_iter=max_iter, budget=budget,
                         target=target, seed=seed, history=history,
                         model_constants=_model_constants_text(model_constants))
        self.seed = seed
        self._arguments = dict(np=np, max_iter=max_iter, budget=budget, target=target,
                               seed=seed, history=history)
        self._box = (numpy.array(lower, dtype=float), numpy.array(upper, dtype=float))

    def __reduce__(self):
        # The arguments and every value told: unpickled, the run is told them again and
        # stands where this one stands, bit for bit, an ask() pending if one is here.
        return (_restored_optimizer, (self._box, self._arguments, self._told, self._pending))


def _restored_optimizer(box, arguments, told, pending):
    """The Optimizer a pickle holds (Optimizer.__reduce__)."""
    lower, upper = box
    opt = Optimizer(list(zip(lower.tolist(), upper.tolist())), **arguments)
    opt._replay(numpy.asarray(told, dtype=float))
    if pending:
        opt.ask()
    return opt
