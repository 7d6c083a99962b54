"""Typed stub of the package fringe: the YDSE optimizer and the fringe workbench."""
from typing import (Any, Callable, Dict, Iterable, List, Mapping, Optional, Protocol, Sequence,
                    Tuple, Union)

import os

import numpy as np
import numpy.typing as npt

__version__: str

Bound = Union[float, npt.ArrayLike]

class Records(List[Dict[str, Any]]):
    """A list of dicts, one per run (or catalogue row); .report holds the tool's report."""
    report: Optional[Dict[str, Any]]
    def to_pandas(self) -> Any: ...

class OptimizeResult(Dict[str, Any]):
    """scipy.optimize.OptimizeResult's shape: a dict whose keys are also attributes."""
    x: npt.NDArray[np.float64]
    fun: float
    nfev: int
    nit: int
    success: bool
    status: int
    message: str
    method: str
    seed: int
    stop: str
    evaluations: int
    iterations: int
    repaired: Optional[int]
    target_evaluations: Optional[int]
    history: Optional[npt.NDArray[np.float64]]
    def __getattr__(self, name: str) -> Any: ...

MinimizeResult = OptimizeResult

class _HasBounds(Protocol):
    lb: Any
    ub: Any

Bounds = Union[Sequence[Tuple[float, float]], npt.ArrayLike, _HasBounds]
Objective = Union[Callable[[npt.NDArray[np.float64]], float],
                  Callable[[npt.NDArray[np.float64]], npt.ArrayLike]]
Seed = Union[int, None, np.random.Generator]

def available_algorithms() -> List[str]: ...
def known_algorithms() -> List[str]: ...

# The model's run constants: {"L": 2.0, "I": 0.5} or "L=2,I=0.5".
ModelConstants = Union[str, Mapping[str, float]]

def minimize(
    fun: Objective,
    bounds: Optional[Bounds] = None,
    *lb_ub_dim: Any,
    method: str = "ydse",
    budget: Optional[int] = None,
    seed: Seed = ...,
    callback: Optional[Callable[[OptimizeResult], Optional[bool]]] = None,
    vectorized: bool = False,
    workers: Union[int, Callable[[Callable[..., Any], Iterable[Any]], Iterable[Any]]] = 1,
    progress: bool = False,
    np: int = 30,
    max_iter: Optional[int] = None,
    target: Optional[float] = None,
    history: bool = False,
    lb: Optional[Bound] = None,
    ub: Optional[Bound] = None,
    dim: Optional[int] = None,
    f: Optional[Objective] = None,
    model_constants: Optional[ModelConstants] = None,
) -> OptimizeResult: ...

class Optimizer:
    seed: int
    def __init__(
        self,
        bounds: Optional[Bounds] = None,
        *ub_dim: Any,
        lb: Optional[Bound] = None,
        ub: Optional[Bound] = None,
        dim: Optional[int] = None,
        np: int = 30,
        max_iter: int = 1000,
        budget: Optional[int] = None,
        target: Optional[float] = None,
        seed: Seed = 1,
        history: bool = False,
        model_constants: Optional[ModelConstants] = None,
    ) -> None: ...
    def ask(self) -> npt.NDArray[np.float64]: ...
    def tell(self, values: npt.ArrayLike) -> None: ...
    @property
    def done(self) -> bool: ...
    @property
    def dim(self) -> int: ...
    @property
    def fun(self) -> float: ...
    @property
    def x(self) -> npt.NDArray[np.float64]: ...
    @property
    def evaluations(self) -> int: ...
    def result(self) -> OptimizeResult: ...

class Problem:
    """A function of the catalogue or the suite with n coordinates, instance k."""
    def evaluate(self, x: npt.ArrayLike) -> Union[float, npt.NDArray[np.float64]]: ...
    def __call__(self, x: npt.ArrayLike) -> Union[float, npt.NDArray[np.float64]]: ...
    @property
    def name(self) -> str: ...
    @property
    def known_as(self) -> str: ...
    @property
    def n(self) -> int: ...
    @property
    def instance(self) -> int: ...
    @property
    def bounds(self) -> List[Tuple[float, float]]: ...
    @property
    def lb(self) -> npt.NDArray[np.float64]: ...
    @property
    def ub(self) -> npt.NDArray[np.float64]: ...
    @property
    def minimum(self) -> float: ...
    @property
    def minimiser(self) -> npt.NDArray[np.float64]: ...
    @property
    def tolerance(self) -> float: ...
    @property
    def noisy(self) -> bool: ...
    @property
    def rotated(self) -> bool: ...
    @property
    def offset(self) -> float: ...

def problem(name: str, n: Optional[int] = None, instance: int = 0) -> Problem: ...

def catalogue() -> Records: ...
def evaluate(
    name: str, x: npt.ArrayLike, instance: int = 0
) -> Union[float, npt.NDArray[np.float64]]: ...

Count = Union[int, str]             # a whole number, or as the tool takes it: "1e5"
Reals = Union[str, Sequence[float]]  # "1e2,1e-8" or a list of reals
Names = Union[str, Iterable[str]]    # "a,b" or a list of names
Instances = Union[str, Tuple[int, int], range]  # "A-B", (A, B) or range(A, B + 1)

class RunEnded(Exception): ...

class SolverProblem:
    """One run's problem as a solver of run/campaign(algorithms={name: solver}) gets it."""
    def __call__(self, x: npt.ArrayLike) -> float: ...
    def evaluate(self, x: npt.ArrayLike) -> float: ...
    @property
    def dim(self) -> int: ...
    @property
    def lower(self) -> npt.NDArray[np.float64]: ...
    @property
    def upper(self) -> npt.NDArray[np.float64]: ...
    @property
    def np(self) -> int: ...
    @property
    def budget(self) -> int: ...
    @property
    def evaluations(self) -> int: ...
    @property
    def remaining(self) -> int: ...
    @property
    def best_value(self) -> float: ...
    @property
    def best_position(self) -> npt.NDArray[np.float64]: ...
    @property
    def seed(self) -> int: ...

# solver(problem, budget, rng): rng is numpy.random.default_rng(problem.seed).
Solver = Callable[[SolverProblem, int, Any], Any]

def run(
    name: str,
    *,
    runs: int = 30,
    np: int = 30,
    max_iter: int = 1000,
    dim: Optional[int] = None,
    instance: Optional[int] = None,
    instances: Optional[Instances] = None,
    year: Optional[int] = None,
    generator: Optional[str] = None,
    lb: Optional[float] = None,
    ub: Optional[float] = None,
    seed: int = 1,
    jobs: int = 0,
    budget: Optional[Count] = None,
    budget_per_n: Optional[int] = None,
    target: Optional[float] = None,
    tol: Optional[float] = None,
    algorithms: Optional[Union[Names, Mapping[str, Optional[Solver]]]] = None,
    targets: Optional[Reals] = None,
    model_constants: Optional[ModelConstants] = None,
) -> Records: ...

def campaign(
    *,
    objectives: Names = "all",
    runs: int = 30,
    np: int = 30,
    max_iter: int = 1000,
    dim: Optional[int] = None,
    dims: Optional[Union[str, Sequence[int]]] = None,
    instance: Optional[int] = None,
    instances: Optional[Instances] = None,
    year: Optional[int] = None,
    generator: Optional[str] = None,
    lb: Optional[float] = None,
    ub: Optional[float] = None,
    seed: int = 1,
    jobs: int = 0,
    budget: Optional[Count] = None,
    budget_per_n: Optional[int] = None,
    target: Optional[float] = None,
    tol: Optional[float] = None,
    algorithms: Optional[Union[Names, Mapping[str, Optional[Solver]]]] = None,
    targets: Optional[Reals] = None,
    origin_check: bool = False,
    model_constants: Optional[ModelConstants] = None,
    sweep: Optional[Union[str, Mapping[str, Sequence[float]]]] = None,
) -> Records: ...

class Comparison(Dict[str, Any]):
    """The statistics of `fringe compare`: target_error, level, ert_interval, pooled, tests."""
    def pooled_frame(self) -> Any: ...
    def tests_frame(self) -> Any: ...

def save(records: Union[Records, Dict[str, Any]], path: Union[str, "os.PathLike[str]"]) -> None: ...
def compare(*sources: Union[str, "os.PathLike[str]", Records, Dict[str, Any],
                            Sequence[Union[str, "os.PathLike[str]", Records]]]) -> Comparison: ...
