// The phase of the "Phi" arithmetic for a run of pixels, built once per instruction set; the
// arithmetic runs the widest the processor has.
#pragma once

#include <cstdint>
#include <numbers>
#include <vector>

// Internal linkage: a copy compiled into a file for a wider instruction set must not stand in for
// the baseline's.
namespace {

// Radians into degrees plus the offset, with one turn taken off or added when the sum leaves
// -180..180: the offset rotates the phase and is not reduced from any size. For a double or a
// vector of doubles; every kernel set finishes each pixel with these same operations.
template<typename Value> inline Value phaseDegrees(Value radians, double offset)
{
    const Value degrees = radians * 180.0 / std::numbers::pi + offset;
    return degrees > 180.0 ? degrees - 360.0 : (degrees < -180.0 ? degrees + 360.0 : degrees);
}

} // namespace

// One instruction set's phase loop: out[i] = phaseDegrees(std::atan2(left[i], right[i]), offset)
// for i in 0..count-1, bit for bit, every special case of std::atan2 included (signed zeros,
// infinities, NaN). The sets differ only in speed. out may be left or right.
struct PhaseKernelSet
{
    const char *name;
    void (*phaseRow)(const double *left, const double *right, double *out, int64_t count,
                     double offset);
};

const PhaseKernelSet &baselinePhaseKernels();
const PhaseKernelSet &avx2PhaseKernels();
const PhaseKernelSet &avx512PhaseKernels();

// The sets this processor can run, baseline first, widest last.
std::vector<const PhaseKernelSet *> supportedPhaseKernels();
// The widest supported set: the one the arithmetic uses.
const PhaseKernelSet &activePhaseKernels();
