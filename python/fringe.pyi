"""Typed stub of the fringe module: the YDSE optimizer and the fringe workbench."""
from typing import Any, Callable, Dict, Iterable, List, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

Bound = Union[float, npt.ArrayLike]

class Records(List[Dict[str, Any]]):
    """A list of dicts, one per run (or catalogue row); .report holds the tool's report."""
    report: Optional[Dict[str, Any]]
    def to_pandas(self) -> Any: ...

class MinimizeResult:
    @property
    def x(self) -> npt.NDArray[np.float64]: ...
    @property
    def fun(self) -> float: ...
    @property
    def evaluations(self) -> int: ...
    @property
    def iterations(self) -> int: ...
    @property
    def stop(self) -> str: ...
    @property
    def repaired(self) -> int: ...
    @property
    def target_evaluations(self) -> Optional[int]: ...
    @property
    def history(self) -> Optional[npt.NDArray[np.float64]]: ...

def minimize(
    f: Union[Callable[[npt.NDArray[np.float64]], float],
             Callable[[npt.NDArray[np.float64]], npt.ArrayLike]],
    lb: Bound,
    ub: Bound,
    dim: int,
    *,
    np: int = 30,
    max_iter: int = 1000,
    budget: Optional[int] = None,
    target: Optional[float] = None,
    seed: int = 1,
    vectorized: bool = False,
    history: bool = False,
) -> MinimizeResult: ...

class Optimizer:
    def __init__(
        self,
        lb: Bound,
        ub: Bound,
        dim: int,
        *,
        np: int = 30,
        max_iter: int = 1000,
        budget: Optional[int] = None,
        target: Optional[float] = None,
        seed: int = 1,
        history: bool = False,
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
    def result(self) -> MinimizeResult: ...

def catalogue() -> Records: ...
def evaluate(name: str, x: npt.ArrayLike) -> Union[float, npt.NDArray[np.float64]]: ...

def run(
    name: str,
    *,
    runs: int = 30,
    np: int = 30,
    max_iter: int = 1000,
    dim: Optional[int] = None,
    seed: int = 1,
    jobs: int = 0,
    budget: Optional[int] = None,
    target: Optional[float] = None,
    tol: float = 1e-8,
    lb: Optional[float] = None,
    ub: Optional[float] = None,
) -> Records: ...

def campaign(
    *,
    objectives: Union[str, Iterable[str]] = "all",
    runs: int = 30,
    np: int = 30,
    max_iter: int = 1000,
    dim: Optional[int] = None,
    seed: int = 1,
    jobs: int = 0,
    budget: Optional[int] = None,
    target: Optional[float] = None,
    tol: float = 1e-8,
    lb: Optional[float] = None,
    ub: Optional[float] = None,
) -> Records: ...
