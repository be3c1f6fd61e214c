#!/usr/bin/python3
"""Reference timings for the unit-cell cross-correlation: scipy and numpy on the same values.

usage: unitcell_reference.py PICTURE KERNEL SIDE KSIDE
PICTURE holds SIDE x SIDE, KERNEL KSIDE x KSIDE little-endian doubles. Prints the best of three
times in ms: "fftconvolve" (scipy.signal.fftconvolve of the mean-free picture with the flipped
kernel, mode "same") and "numpy" (numpy.fft.rfft2 product with the conjugate, zero-padded to the
next power of two, as the engine does).
"""
import sys

import numpy as np
from scipy import signal

from reference_support import best_of, read_doubles


side, kside = int(sys.argv[3]), int(sys.argv[4])
picture = read_doubles(sys.argv[1], side, side)
kernel = read_doubles(sys.argv[2], kside, kside)


def scipy_way():
    return signal.fftconvolve(picture - picture.mean(), kernel[::-1, ::-1], mode="same")


def numpy_way():
    n = 1 << (side - 1).bit_length()
    f = np.fft.rfft2(picture - picture.mean(), (n, n))
    g = np.fft.rfft2(kernel, (n, n))
    return np.fft.irfft2(f * np.conj(g), (n, n))[:side, :side]


print("fftconvolve", best_of(scipy_way))
print("numpy", best_of(numpy_way))
