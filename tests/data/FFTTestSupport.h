// What the FFT tests share: a scope that makes the transforms use one set of passes (baseline,
// AVX, AVX-512), so that a test can run every set the machine supports, and the measure of how far
// a transform lies from its expectation.
#pragma once

#include "data/FFTKernels.h"

#include <algorithm>
#include <cmath>
#include <vector>

class ScopedKernels
{
public:
    explicit ScopedKernels(const FFTKernelSet &set) : previous_(activeFFTKernels())
    {
        useFFTKernels(set);
    }
    ~ScopedKernels() { useFFTKernels(previous_); }
    ScopedKernels(const ScopedKernels &) = delete;
    ScopedKernels &operator=(const ScopedKernels &) = delete;

private:
    const FFTKernelSet &previous_;
};

// Largest difference relative to the largest magnitude of the expectation (at least 1).
inline double relativeDifference(const std::vector<double> &actual,
                                 const std::vector<double> &expected)
{
    double difference = 0, magnitude = 1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        difference = std::max(difference, std::fabs(actual[i] - expected[i]));
        magnitude = std::max(magnitude, std::fabs(expected[i]));
    }
    return difference / magnitude;
}
