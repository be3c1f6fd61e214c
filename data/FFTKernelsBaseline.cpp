// The FFT passes on two-double vectors, which every x86-64 processor runs.
#include "data/FFTStages.h"

namespace {
using Vector = double __attribute__((vector_size(16)));
} // namespace

const FFTKernelSet &baselineFFTKernels()
{
    static const FFTKernelSet set = makeKernelSet<Vector>("baseline");
    return set;
}
