// The FFT passes on four-double vectors; this file is compiled for processors with AVX.
#include "data/FFTStages.h"

namespace {
using Vector = double __attribute__((vector_size(32)));
} // namespace

const FFTKernelSet &avxFFTKernels()
{
    static const FFTKernelSet set = makeKernelSet<Vector>("AVX");
    return set;
}
