#!/usr/bin/python3
"""Reference timings for image arithmetic: numpy on the values the benchmark wrote.

usage: arithmetic_reference.py LEFT RIGHT SIDE
LEFT and RIGHT hold SIDE x SIDE little-endian doubles. Prints the best of three times of each
operation with factor 2.5 and phase offset 30 degrees, the result's minimum and maximum included
(the engine finds them too): "+", "-", "*", "/" (0 where the divisor is 0), "R", "Phi".
"""
import sys

import numpy as np

from reference_support import best_of, read_doubles


def with_range(values):
    return values, np.nanmin(values), np.nanmax(values)


def phase(left, right):
    d = np.degrees(np.arctan2(left, right)) + 30
    return np.where(d > 180, d - 360, np.where(d < -180, d + 360, d))


def quotient(left, right):
    with np.errstate(divide="ignore", invalid="ignore"):
        return np.where(right == 0, 0.0, left / right)


side = int(sys.argv[3])
left = read_doubles(sys.argv[1], side, side)
right = read_doubles(sys.argv[2], side, side)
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
