#!/usr/bin/python3
"""Reference timing for picture rendering: numpy on the values and palette the benchmark wrote.

usage: render_reference.py VALUES PALETTE ROWS COLS OUTPUT
VALUES holds ROWS x COLS little-endian doubles (data row 0 first), PALETTE 256 x (red, green,
blue) bytes. Prints the best time of the whole render (min/max, display range, colour mapping)
and writes the image (top line first, 3 bytes per pixel) to OUTPUT for the benchmark to compare.
"""
import sys

import numpy as np

from reference_support import best_with_result, read_doubles


def render(values, lut):
    lo = values.min()
    hi = values.max()
    if lo == hi:
        lo, hi = lo - 1e-9, hi + 1e-9
    w = (hi - lo) / 175
    if w == 0:
        w = 1.0
    high = lo + 174 * w
    s = 255 / (high - lo)
    return np.take(lut, np.clip(np.rint((values - lo) * s), 0, 255).astype(np.uint8), axis=0)


def main():
    values_path, palette_path, rows, cols, output_path = sys.argv[1:6]
    values = read_doubles(values_path, rows, cols)
    lut = np.fromfile(palette_path, dtype=np.uint8).reshape(256, 3)
    best, image = best_with_result(lambda: render(values, lut))
    image[::-1].tofile(output_path)
    print(f"numpy_ms {best:.3f}")


if __name__ == "__main__":
    main()
