// The kernel row loop on eight-double vectors; this file is compiled for processors with AVX-512.
#include "processing/KernelRowsLoop.h"

namespace {
using Vector = double __attribute__((vector_size(64)));
} // namespace

const KernelRowSet &avx512KernelRows()
{
    static const KernelRowSet set {"AVX-512", &sumRow<Vector>};
    return set;
}
