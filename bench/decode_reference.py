#!/usr/bin/python3
"""Reference timing for decoding a Quelnor .int channel: numpy on the file the benchmark wrote.

usage: decode_reference.py FILE SCALE OFFSET
Prints the best time of reading the int32 values, scaling them (value * SCALE + OFFSET) and
finding their minimum and maximum, and the minimum and maximum themselves for comparison.
"""
import sys

import numpy as np

from reference_support import best_with_result


def decode(path, scale, offset):
    values = np.fromfile(path, dtype="<i4") * scale + offset
    return values.min(), values.max()


def main():
    path, scale, offset = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    best, (lo, hi) = best_with_result(lambda: decode(path, scale, offset))
    print(f"numpy_ms {best:.3f} min {lo!r} max {hi!r}")


if __name__ == "__main__":
    main()
