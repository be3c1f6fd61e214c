#!/usr/bin/python3
"""Reference timing for the 2-D roughness: numpy's mean and std on the values the benchmark wrote.

usage: roughness_reference.py FILE
Prints the best time of numpy's mean and standard deviation (ddof 0) of the float64 values, and
both results for comparison.
"""
import sys
import time

import numpy as np


def main():
    values = np.fromfile(sys.argv[1], dtype="<f8")
    best = float("inf")
    for _ in range(5):
        start = time.perf_counter()
        mean = values.mean()
        sd = values.std()
        best = min(best, time.perf_counter() - start)
    print(f"numpy_ms {best * 1000:.3f} mean {mean!r} sd {sd!r}")


if __name__ == "__main__":
    main()
