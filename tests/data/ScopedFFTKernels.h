// Makes the transforms use one set of passes (baseline, AVX, AVX-512) until the end of the scope,
// so that a test can run every set the machine supports.
#pragma once

#include "data/FFTKernels.h"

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
