#!/usr/bin/python3
"""Reference timings for image arithmetic: numpy on the values the benchmark wrote.

usage: arithmetic_reference.py LEFT RIGHT SIDE
LEFT and RIGHT hold SIDE x SIDE little-endian doubles. Prints the best of three times of each
operation with factor 2.5 and phase offset 30 degrees, the result's minimum and maximum included
(the engine finds them too): "+", "-", "*", "/" (0 where the divisor is 0), "R", "Phi". Each writes
into arrays made once (numpy's out=), as the engine writes into a result picture that is there;
"<name>_new" is the plain expression, whose new arrays' pages are cleared on first touch.
"""
import sys

import numpy as np

from reference_support import best_of, read_doubles, ready_like


def with_range(values):
    return values, np.nanmin(values), np.nanmax(values)


side = int(sys.argv[3])
left = read_doubles(sys.argv[1], side, side)
right = read_doubles(sys.argv[2], side, side)
out = ready_like(left)
work = ready_like(left)
zero = ready_like(left, bool)


def plus():
    np.multiply(right, 2.5, out=out)
    return np.add(left, out, out=out)


def quotient():
    with np.errstate(divide="ignore", invalid="ignore"):
        np.divide(left, right, out=out)
    np.equal(right, 0, out=zero)
    np.copyto(out, 0.0, where=zero)
    return out


def modulus():
    np.multiply(left, left, out=out)
    np.multiply(right, right, out=work)
    np.add(out, work, out=out)
    return np.sqrt(out, out=out)


def phase():
    np.arctan2(left, right, out=out)
    np.degrees(out, out=out)
    np.add(out, 30, out=out)
    np.subtract(out, 360, out=out, where=out > 180)
    return np.add(out, 360, out=out, where=out < -180)


def phase_new():
    d = np.degrees(np.arctan2(left, right)) + 30
    return np.where(d > 180, d - 360, np.where(d < -180, d + 360, d))


def quotient_new():
    with np.errstate(divide="ignore", invalid="ignore"):
        return np.where(right == 0, 0.0, left / right)


operations = {
    "+": plus,
    "-": lambda: np.subtract(left, right, out=out),
    "*": lambda: np.multiply(left, right, out=out),
    "/": quotient,
    "R": modulus,
    "Phi": phase,
    "+_new": lambda: left + 2.5 * right,
    "-_new": lambda: left - right,
    "*_new": lambda: left * right,
    "/_new": quotient_new,
    "R_new": lambda: np.sqrt(left ** 2 + right ** 2),
    "Phi_new": phase_new,
}
for name, operation in operations.items():
    print(name, best_of(lambda: with_range(operation())))
