"""What the reference scripts share: reading the values a benchmark wrote, outputs made once and
best-of timing."""
import time

import numpy as np


def read_doubles(path, *shape):
    """The little-endian doubles in `path`, in the given shape (flat without one)."""
    values = np.fromfile(path, dtype="<f8")
    return values.reshape(*(int(n) for n in shape)) if shape else values


def ready_like(like, dtype=None):
    """An array shaped like `like` with its pages touched, as a picture's that is there: what a
    caller making one output and filling it again and again writes into (numpy's out=)."""
    array = np.empty_like(like, dtype=dtype)
    array[...] = 0
    return array


def best_with_result(step, runs=5):
    """The shortest of `runs` runs of `step` in ms, and what the last run returned."""
    best = float("inf")
    result = None
    for _ in range(runs):
        start = time.perf_counter()
        result = step()
        best = min(best, time.perf_counter() - start)
    return best * 1000, result


def best_of(step, runs=3):
    """The shortest of `runs` runs of `step` in ms: the run least disturbed by other work."""
    return best_with_result(step, runs)[0]
