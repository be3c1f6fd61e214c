#!/usr/bin/python3
"""Reference timings for levelling: numpy on the values the benchmark wrote.

usage: level_reference.py VALUES ROWS COLS
VALUES holds ROWS x COLS little-endian doubles. Prints the best of three times of
- plane: the least-squares plane by numpy.linalg.lstsq over all pixels, and its subtraction into
  an output made once (as the engine levels a picture that is there);
- rows3: numpy.polyfit of order 3 per row and the subtraction of each row's polynomial;
- hist: numpy.histogram of the values into 175 bins.
"""
import sys

import numpy as np

from reference_support import best_of, read_doubles, ready_like


def plane(values, out):
    rows, cols = values.shape
    y, x = np.mgrid[0:rows, 0:cols]
    a = np.column_stack([np.ones(values.size), x.ravel(), y.ravel()])
    coefficients = np.linalg.lstsq(a, values.ravel(), rcond=None)[0]
    np.subtract(values, coefficients[1] * np.arange(cols), out=out)
    return np.subtract(out, (coefficients[2] * np.arange(rows))[:, None], out=out)


def rows3(values):
    cols = values.shape[1]
    x = np.arange(cols, dtype=float)
    out = np.empty_like(values)
    for r in range(values.shape[0]):
        p = np.polyfit(x, values[r], 3)
        out[r] = values[r] - np.polyval(p, x)
    return out


def main():
    path, rows, cols = sys.argv[1:4]
    values = read_doubles(path, rows, cols)
    out = ready_like(values)
    print(f"plane {best_of(lambda: plane(values, out)):.3f}")
    print(f"rows3 {best_of(lambda: rows3(values), 1):.3f}")
    print(f"hist {best_of(lambda: np.histogram(values, 175)):.3f}")


main()
