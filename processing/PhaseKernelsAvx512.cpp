// The phase loop on eight-double vectors; this file is compiled for processors with AVX-512.
#include <immintrin.h>

#include <cstdint>

namespace {

struct Avx512Lanes
{
    using Real = double __attribute__((vector_size(64)));
    using Bits = int64_t __attribute__((vector_size(64)));

    static Real fusedMultiplyAdd(Real a, Real b, Real c) { return _mm512_fmadd_pd(a, b, c); }
    static Real gather(const double *table, Bits index)
    {
        // The masked form: the plain one starts from an undefined vector that GCC warns about.
        return _mm512_mask_i64gather_pd(_mm512_setzero_pd(), 0xff, __m512i(index), table,
                                        sizeof(double));
    }
    static unsigned setLanes(Bits mask)
    {
        return _mm512_test_epi64_mask(__m512i(mask), __m512i(mask));
    }
};

} // namespace

#include "processing/PhaseKernelsLoop.h"

const PhaseKernelSet &avx512PhaseKernels()
{
    static const PhaseKernelSet set {"AVX-512", &phaseRow<Avx512Lanes>};
    return set;
}
