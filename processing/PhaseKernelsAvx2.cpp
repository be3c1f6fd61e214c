// The phase loop on four-double vectors; this file is compiled for processors with AVX2 and
// fused multiply-add.
#include <immintrin.h>

#include <cstdint>

namespace {

struct Avx2Lanes
{
    using Real = double __attribute__((vector_size(32)));
    using Bits = int64_t __attribute__((vector_size(32)));

    static Real fusedMultiplyAdd(Real a, Real b, Real c) { return _mm256_fmadd_pd(a, b, c); }
    static Real gather(const double *table, Bits index)
    {
        return _mm256_i64gather_pd(table, __m256i(index), sizeof(double));
    }
    static unsigned setLanes(Bits mask) { return unsigned(_mm256_movemask_pd(__m256d(mask))); }
};

} // namespace

#include "processing/PhaseKernelsLoop.h"

const PhaseKernelSet &avx2PhaseKernels()
{
    static const PhaseKernelSet set {"AVX2", &phaseRow<Avx2Lanes>};
    return set;
}
