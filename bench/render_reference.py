#!/usr/bin/python3
"""Reference timing for picture rendering: numpy on the values and palette the benchmark wrote.

usage: render_reference.py VALUES PALETTE ROWS COLS OUTPUT
VALUES holds ROWS x COLS little-endian doubles (data row 0 first), PALETTE 256 x (red, green,
blue) bytes. Prints the best time of the whole render (min/max, display range, colour mapping)
into arrays made once (numpy's out=), as ours renders into a bitmap that is there, as numpy_ms,
and the same as plain expressions making new arrays as numpy_new_ms; writes the image (top line
first, 3 bytes per pixel) to OUTPUT for the benchmark to compare.
"""
import sys

import numpy as np

from reference_support import best_with_result, read_doubles, ready_like


def display_range(values):
    """The lowest value and the factor that maps the display range onto the palette's 256 steps."""
    lo = values.min()
    hi = values.max()
    if lo == hi:
        lo, hi = lo - 1e-9, hi + 1e-9
    w = (hi - lo) / 175
    if w == 0:
        w = 1.0
    high = lo + 174 * w
    return lo, 255 / (high - lo)


def render_new(values, lut):
    lo, s = display_range(values)
    return np.take(lut, np.clip(np.rint((values - lo) * s), 0, 255).astype(np.uint8), axis=0)


class ReadyRender:
    """The same render into a scaled-value array, an index array and an image made once."""

    def __init__(self, values):
        self.scaled = ready_like(values)
        self.index = ready_like(values, np.uint8)
        self.image = ready_like(np.empty(values.shape + (3,), np.uint8))

    def __call__(self, values, lut):
        lo, s = display_range(values)
        np.subtract(values, lo, out=self.scaled)
        np.multiply(self.scaled, s, out=self.scaled)
        np.rint(self.scaled, out=self.scaled)
        np.clip(self.scaled, 0, 255, out=self.scaled)
        self.index[...] = self.scaled
        return np.take(lut, self.index, axis=0, out=self.image)


def main():
    values_path, palette_path, rows, cols, output_path = sys.argv[1:6]
    values = read_doubles(values_path, rows, cols)
    lut = np.fromfile(palette_path, dtype=np.uint8).reshape(256, 3)
    render = ReadyRender(values)
    best, image = best_with_result(lambda: render(values, lut))
    best_new, image_new = best_with_result(lambda: render_new(values, lut))
    if not np.array_equal(image, image_new):
        sys.exit("render_reference: the two renders differ")
    image[::-1].tofile(output_path)
    print(f"numpy_ms {best:.3f} numpy_new_ms {best_new:.3f}")


if __name__ == "__main__":
    main()
