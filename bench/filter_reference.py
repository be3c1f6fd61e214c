#!/usr/bin/python3
"""Reference timings for the 3x3 neighbourhood filters: scipy.ndimage on the benchmark's values.

usage: filter_reference.py VALUES ROWS COLS
VALUES holds ROWS x COLS little-endian doubles. Prints the best of three times in ms of
- median: scipy.ndimage.median_filter, size 3, mode 'mirror';
- correlate: scipy.ndimage.correlate with a 3x3 kernel, mode 'mirror';
- mean: scipy.ndimage.uniform_filter, size 3, mode 'mirror';
each into an output array made once, as ours writes into a picture that is there;
- correlate_new: correlate into a new output each call (whose pages are cleared on first touch);
with SPHERE R1 H1 R2 H2 ... instead: one run each of scipy.ndimage.grey_dilation with the disc of
kernel radius R as footprint and the cap depths (scale H) as negative structure, mode 'mirror',
as sphereR, the processor time of that run as sphereR_cpu (not counting time other programs had the
processor), and the exact sum of its result (math.fsum) as sphereR_sum.
"""
import math
import sys
import time

import numpy as np
from scipy import ndimage

from reference_support import best_of, best_with_result, read_doubles, ready_like


def sphere(values, R, h):
    dy, dx = np.mgrid[-R:R + 1, -R:R + 1]
    u = R * R - dy * dy - dx * dx
    footprint = u >= 0
    depth = np.where(footprint, (R - np.sqrt(np.maximum(u, 0))) * h, 0)
    return ndimage.grey_dilation(values, footprint=footprint, structure=-depth, mode="mirror")


def main():
    path, rows, cols = sys.argv[1:4]
    values = read_doubles(path, rows, cols)
    if len(sys.argv) > 4 and sys.argv[4] == "SPHERE":
        pairs = sys.argv[5:]
        for R, h in zip(pairs[0::2], pairs[1::2]):
            cpu = time.process_time()
            ms, out = best_with_result(lambda: sphere(values, int(R), float(h)), 1)
            cpu = time.process_time() - cpu
            print(f"sphere{R} {ms:.3f}")
            print(f"sphere{R}_cpu {cpu * 1000:.3f}")
            print(f"sphere{R}_sum {math.fsum(out.ravel()):.17g}")
        return
    kernel = np.array([[0, 0.125, 0], [0.125, 0.5, 0.125], [0, 0.125, 0]])
    out = ready_like(values)
    filters = {
        "median": lambda: ndimage.median_filter(values, size=3, output=out, mode="mirror"),
        "correlate": lambda: ndimage.correlate(values, kernel, output=out, mode="mirror"),
        "mean": lambda: ndimage.uniform_filter(values, size=3, output=out, mode="mirror"),
        "correlate_new": lambda: ndimage.correlate(values, kernel, mode="mirror"),
    }
    for name, step in filters.items():
        print(f"{name} {best_of(step):.3f}")


main()
