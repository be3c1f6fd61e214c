#!/usr/bin/python3
"""Reference timings for image arithmetic: numpy on the values the benchmark wrote.

usage: arithmetic_reference.py LEFT RIGHT SIDE
LEFT and RIGHT hold SIDE x SIDE little-endian doubles. Prints the best of three times of each
operation with factor 2.5 and phase offset 30 degrees, the result's minimum and maximum included
(the engine finds them too): "+", "-", "*", "/" (0 where the divisor is 0), "R", "Phi".
"""
import sys
import time

import numpy as np


def best_of(step, runs=3):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        step()
        best = min(best, time.perf_counter() - start)
    return best * 1000


def with_range(values):
    return values, np.nanmin(values), np.nanmax(values)


def phase(left, right):
    d = np.degrees(np.arctan2(left, right)) + 30
    return np.where(d > 180, d - 360, np.where(d < -180, d + 360, d))


def quotient(left, right):
    with np.errstate(divide="ignore", invalid="ignore"):
        return np.where(right == 0, 0.0, left / right)


side = int(sys.argv[3])
left = np.fromfile(sys.argv[1], dtype="<f8").reshape(side, side)
right = np.fromfile(sys.argv[2], dtype="<f8").reshape(side, side)
operations = {
    "+": lambda: left + 2.5 * right,
    "-": lambda: left - right,
    "*": lambda: left * right,
    "/": lambda: quotient(left, right),
    "R": lambda: np.sqrt(left ** 2 + right ** 2),
    "Phi": lambda: phase(left, right),
}
for name, operation in operations.items():
    print(name, best_of(lambda: with_range(operation())))
