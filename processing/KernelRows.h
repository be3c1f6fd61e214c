// The row loops of the 3x3 kernel filter, built once per instruction set; the filter runs the
// widest the processor has.
#pragma once

#include <cstdint>
#include <vector>

// One non-zero term of a kernel sum: the values its weight multiplies, already shifted so that
// values[x] is the value the sum for out[x] reads.
struct KernelTerm
{
    const double *values;
    double weight;
};

// One run of kernel sums: out[x] = the products values[x] * weight of the `count` terms added in
// their order to +0, for x in from..to-1. When keepFrom is set the loop also copies keepFrom[x]
// into keepTo[x]: the next row of the picture, read anyway, is kept before its turn overwrites it.
// out must not overlap any term's values or keepTo.
struct KernelRowJob
{
    const KernelTerm *terms = nullptr;
    int count = 0; // 0..9
    double *out = nullptr;
    const double *keepFrom = nullptr;
    double *keepTo = nullptr;
};

// One instruction set's row loop. Every set adds the same products in the same order, so all of
// them give bit-identical sums; they differ only in how many columns one instruction handles.
struct KernelRowSet
{
    const char *name;
    void (*sumRow)(const KernelRowJob &job, int64_t from, int64_t to);
};

const KernelRowSet &baselineKernelRows();
const KernelRowSet &avxKernelRows();
const KernelRowSet &avx512KernelRows();

// The sets this processor can run, baseline first, widest last.
std::vector<const KernelRowSet *> supportedKernelRows();
// The widest supported set: the one the kernel filter uses.
const KernelRowSet &activeKernelRows();
