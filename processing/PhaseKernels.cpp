// The plain phase loop and the choice of the loop for the processor the program runs on.
#include "processing/PhaseKernels.h"

#include <cmath>

namespace {

// Reference loop: each pixel goes through std::atan2 with left as y and right as x, and the wider
// sets must match it bit for bit. Each out[i] is written only after its inputs are read, so out
// may alias left or right.
void phaseRow(const double *left, const double *right, double *out, int64_t count, double offset)
{
    for (int64_t i = 0; i < count; ++i)
        out[i] = phaseDegrees(std::atan2(left[i], right[i]), offset);
}

} // namespace

const PhaseKernelSet &baselinePhaseKernels()
{
    static const PhaseKernelSet set {"baseline", &phaseRow};
    return set;
}

std::vector<const PhaseKernelSet *> supportedPhaseKernels()
{
    // Fills the processor data that __builtin_cpu_supports reads, even when called before static
    // constructors run.
    __builtin_cpu_init();
    std::vector<const PhaseKernelSet *> sets {&baselinePhaseKernels()};
    // The AVX2 set also needs fused multiply-add, which its loop uses.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        sets.push_back(&avx2PhaseKernels());
    if (__builtin_cpu_supports("avx512f"))
        sets.push_back(&avx512PhaseKernels());
    return sets;
}

const PhaseKernelSet &activePhaseKernels()
{
    // Chosen once on first call. back() is the widest set, and the list is never empty because
    // baseline always comes first.
    static const PhaseKernelSet *const set = supportedPhaseKernels().back();
    return *set;
}
