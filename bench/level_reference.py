#!/usr/bin/python3
"""Reference timings for levelling: numpy on the values the benchmark wrote.

usage: level_reference.py VALUES ROWS COLS FOLDER
VALUES holds ROWS x COLS little-endian doubles. Runs every step once and writes what it gave into
FOLDER as NAME.f64 (little-endian doubles, counts too), then serves timed runs of the steps one at
a time to the benchmark, which takes them in turns with its own (reference_support's serve). The
steps compute what the program's do:
- plane: the least-squares plane over all pixels from its normal equations, their sums taken from
  the row and column sums of the values (numpy.linalg.lstsq over the N² x 3 design matrix gives
  the same coefficients to about 12 digits, hundreds of times slower), and its tilt subtracted
  into an output made once (as the engine levels a picture that is there);
- rows3: per row numpy.polyfit of order 3 over all pixels but the first two, as the program fits,
  and the subtraction of the polynomial from every pixel;
- hist: numpy.histogram of the values into the program's 175 bins over their range, known
  beforehand as the program's is.
"""
import os
import sys

import numpy as np

from reference_support import read_doubles, ready_like, serve


def plane_coefficients(values):
    """Constant, x slope and y slope of the least-squares plane, x the column and y the row."""
    rows, cols = values.shape
    x = np.arange(cols, dtype=float)
    y = np.arange(rows, dtype=float)
    row_sums = values.sum(axis=1)
    column_sums = values.sum(axis=0)
    n, sx, sy = values.size, rows * x.sum(), cols * y.sum()
    sxx, sxy, syy = rows * (x @ x), x.sum() * y.sum(), cols * (y @ y)
    sz, sxz, syz = row_sums.sum(), x @ column_sums, y @ row_sums
    return np.linalg.solve([[n, sx, sy], [sx, sxx, sxy], [sy, sxy, syy]], [sz, sxz, syz])


def plane(values, out):
    rows, cols = values.shape
    coefficients = plane_coefficients(values)
    np.subtract(values, coefficients[1] * np.arange(cols), out=out)
    return np.subtract(out, (coefficients[2] * np.arange(rows))[:, None], out=out)


def rows3(values):
    cols = values.shape[1]
    x = np.arange(cols, dtype=float)
    out = np.empty_like(values)
    for r in range(values.shape[0]):
        p = np.polyfit(x[2:], values[r, 2:], 3)
        out[r] = values[r] - np.polyval(p, x)
    return out


def histogram(values, low, high):
    """The program's bins: bin b centred on low + b w, w a 175th of the range, the end bins taking
    what lies beyond. numpy's uniform bins start half a bin lower, and a 176th bin, for the last half
    bin up to high, joins the 175th."""
    width = (high - low) / 175
    counts, _ = np.histogram(values, 176, range=(low - width / 2, high + width / 2))
    counts[174] += counts[175]
    return counts[:175]


def main():
    path, rows, cols, folder = sys.argv[1:5]
    values = read_doubles(path, rows, cols)
    out = ready_like(values)
    low, high = values.min(), values.max()
    steps = {
        "plane": lambda: plane(values, out),
        "rows3": lambda: rows3(values),
        "hist": lambda: histogram(values, low, high),
    }
    for name, step in steps.items():
        np.asarray(step(), dtype="<f8").tofile(os.path.join(folder, name + ".f64"))
    serve(steps)


main()
