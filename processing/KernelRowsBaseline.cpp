// The kernel row loop on two-double vectors: baseline x86-64 (SSE2).
#include "processing/KernelRowsLoop.h"

namespace {
using Vector = double __attribute__((vector_size(16)));
} // namespace

const KernelRowSet &baselineKernelRows()
{
    static const KernelRowSet set {"baseline", &sumRow<Vector>};
    return set;
}
