// The FFT passes on eight-double vectors; this file is compiled for processors with AVX-512.
#include "data/FFTStages.h"

namespace {
using Vector = double __attribute__((vector_size(64)));
} // namespace

const FFTKernelSet &avx512FFTKernels()
{
    static const FFTKernelSet set = makeKernelSet<Vector>("AVX-512");
    return set;
}
