#!/usr/bin/python3
"""Reference timing for the 2-D roughness: numpy's mean and std on the values the benchmark wrote.

usage: roughness_reference.py FILE
Prints the best time of numpy's mean and standard deviation (ddof 0) of the float64 values, and
both results for comparison.
"""
import sys

from reference_support import best_with_result, read_doubles


def main():
    values = read_doubles(sys.argv[1])
    best, (mean, sd) = best_with_result(lambda: (values.mean(), values.std()))
    print(f"numpy_ms {best:.3f} mean {mean!r} sd {sd!r}")


if __name__ == "__main__":
    main()
