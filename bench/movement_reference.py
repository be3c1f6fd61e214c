#!/usr/bin/python3
"""Reference timing for the movement measurement: scipy.fft's rfft2 cross-correlation, one worker.

usage: movement_reference.py VALUES FRAMES SIDE
VALUES holds FRAMES frames of SIDE x SIDE little-endian doubles. Measures every frame against frame
0 once (rfft2 of the mean-free reference once; per frame rfft2 of the mean-free frame, the product
with the reference's spectrum conjugated, irfft2, argmax) and prints the shifts found as "x<f> DX"
and "y<f> DY" (a feature at column c in frame 0 lies at column c + DX in frame f); then serves timed
runs of that measurement, named "measure", to the benchmark, which takes them in turns with its own
(reference_support's serve).
"""
import sys

import numpy as np
from scipy import fft

from reference_support import read_doubles, serve


def measure(frames):
    side = frames.shape[1]
    reference = fft.rfft2(frames[0] - frames[0].mean(), workers=1)
    shifts = []
    for frame in frames[1:]:
        spectrum = reference * np.conj(fft.rfft2(frame - frame.mean(), workers=1))
        surface = fft.irfft2(spectrum, (side, side), workers=1)
        row, col = np.unravel_index(np.argmax(surface), surface.shape)
        signed = lambda p: -(p if p < side // 2 else p - side)
        shifts.append((signed(col), signed(row)))
    return shifts


def main():
    path, count, side = sys.argv[1:4]
    frames = read_doubles(path, count, side, side)
    for f, (dx, dy) in enumerate(measure(frames), start=1):
        print(f"x{f} {dx}")
        print(f"y{f} {dy}")
    serve({"measure": lambda: measure(frames)})


main()
