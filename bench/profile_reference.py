#!/usr/bin/python3
"""Reference timing for the column band average: scipy.ndimage.uniform_filter1d along the rows.

usage: profile_reference.py VALUES ROWS COLS WIDTH
VALUES holds ROWS x COLS little-endian doubles. Prints
- columns: the best of five times in ms of uniform_filter1d(values, WIDTH, axis=1, mode='mirror')
  into an output made once;
- columns_new: the same with a new output each call;
- checksum: the sum of the means of every row's columns 0 .. COLS - WIDTH / 2 - 1, where 'mirror'
  and the program's edge rule (the last column repeats on the right) agree.
"""
import sys

import numpy as np
from scipy import ndimage

from reference_support import best_of, read_doubles


def main():
    path, rows, cols, width = sys.argv[1:5]
    width = int(width)
    values = read_doubles(path, rows, cols)
    out = np.empty_like(values)
    filtered = lambda: ndimage.uniform_filter1d(values, width, axis=1, output=out, mode="mirror")
    print(f"columns {best_of(filtered, 5):.3f}")
    fresh = lambda: ndimage.uniform_filter1d(values, width, axis=1, mode="mirror")
    print(f"columns_new {best_of(fresh, 5):.3f}")
    print(f"checksum {out[:, :int(cols) - width // 2].sum():.17g}")


main()
