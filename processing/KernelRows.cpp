// Choosing the kernel row loop for the processor the program runs on.
#include "processing/KernelRows.h"

std::vector<const KernelRowSet *> supportedKernelRows()
{
    __builtin_cpu_init();
    std::vector<const KernelRowSet *> sets {&baselineKernelRows()};
    if (__builtin_cpu_supports("avx"))
        sets.push_back(&avxKernelRows());
    if (__builtin_cpu_supports("avx512f"))
        sets.push_back(&avx512KernelRows());
    return sets;
}

const KernelRowSet &activeKernelRows()
{
    static const KernelRowSet *const set = supportedKernelRows().back();
    return *set;
}
