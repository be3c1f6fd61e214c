"""What the reference scripts share: reading the values a benchmark wrote, outputs made once,
best-of timing, and serving timed runs to a benchmark that takes them in turns with its own."""
import sys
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


def timed(step):
    """One run of `step`: its time in ms and what it returned."""
    start = time.perf_counter()
    result = step()
    return (time.perf_counter() - start) * 1000, result


def best_with_result(step, runs=5):
    """The shortest of `runs` runs of `step` in ms, and what the last run returned."""
    best = float("inf")
    result = None
    for _ in range(runs):
        ms, result = timed(step)
        best = min(best, ms)
    return best, result


def best_of(step, runs=3):
    """The shortest of `runs` runs of `step` in ms: the run least disturbed by other work."""
    return best_with_result(step, runs)[0]


def serve(steps):
    """Times the named `steps` one run at a time as the benchmark asks (ReferenceSupport.h's
    ReferenceSession): prints "ready", then for each name read from standard input runs that step
    once and prints "name MS"; returns when the input ends. The caller has run every step once
    before, as the benchmark has run ours: plans, caches and output pages are then made."""
    print("ready", flush=True)
    for line in iter(sys.stdin.readline, ""):
        name = line.strip()
        ms, _ = timed(steps[name])
        print(f"{name} {ms:.3f}", flush=True)
