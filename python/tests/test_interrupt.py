"""Ctrl-C: KeyboardInterrupt stops a long run, well before it would end."""
import selectors
import signal
import time

import pytest

from conftest import start_python

# Each child announces that its long run has begun, then reports the KeyboardInterrupt.
CHILD = """
import math, sys, time, numpy as np, fringe
def f(x):
    return float(x @ x)
def rows(X):
    return np.einsum("ij,ij->i", X, X)
print("started", flush=True)
try:
    {call}
except KeyboardInterrupt:
    print("interrupted", flush=True)
    sys.exit(0)
print("finished", flush=True)
"""

LONG = {
    "per position": "fringe.minimize(f, -5, 5, 10, max_iter=10**7)",
    "vectorized": "fringe.minimize(rows, -5, 5, 10, max_iter=10**7, vectorized=True)",
    "builtin objective": "fringe.minimize(math.fsum, -5, 5, 10, max_iter=10**7)",
    "with a callback and progress": "fringe.minimize(f, [(-5, 5)] * 10, max_iter=10**7, "
                                    "callback=lambda r: False, progress=True)",
    "random search": "fringe.minimize(f, [(-5, 5)] * 10, method='random', budget=10**12)",
    # pagmo2's algorithms call the objective from a thread of their own.
    "pagmo2's de": "fringe.minimize(f, [(-5, 5)] * 10, method='de', budget=10**12) "
                   "if 'de' in fringe.available_algorithms() else time.sleep(60)",
    "on worker processes": "fringe.minimize(f, [(-5, 5)] * 10, max_iter=10**7, workers=2)",
    "catalogue runs": "fringe.campaign(objectives='all', runs=10**4, max_iter=200, jobs=2)",
    "one long catalogue run": "fringe.run('MF_f7', runs=1, max_iter=10**7, target=0, jobs=1)",
}


# Each run would take minutes if the interrupt were not seen; the stop takes tens of
# milliseconds on an idle machine. The bound only tells a stop from a run that goes on, with
# room for a loaded two-core machine and a sanitized build (several times slower).
STOP_SECONDS = 10.0


def read_line(child, seconds):
    selector = selectors.DefaultSelector()
    selector.register(child.stdout, selectors.EVENT_READ)
    if not selector.select(seconds):
        return None
    return child.stdout.readline().strip()


@pytest.mark.parametrize("call", LONG.values(), ids=LONG.keys())
def test_keyboard_interrupt_stops_a_long_run(call):
    child = start_python(CHILD.format(call=call))
    try:
        assert read_line(child, 30) == "started"
        time.sleep(0.3)  # well inside the run
        child.send_signal(signal.SIGINT)
        assert read_line(child, STOP_SECONDS) == "interrupted", child.stderr.read() if child.poll() else ""
        assert child.wait(10) == 0
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
