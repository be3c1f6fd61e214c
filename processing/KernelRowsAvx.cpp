// The kernel row loop on four-double vectors; this file is compiled for processors with AVX.
#include "processing/KernelRowsLoop.h"

namespace {
using Vector = double __attribute__((vector_size(32)));
} // namespace

const KernelRowSet &avxKernelRows()
{
    static const KernelRowSet set {"AVX", &sumRow<Vector>};
    return set;
}
