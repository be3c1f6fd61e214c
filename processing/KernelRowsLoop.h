// The kernel row loop for one vector type; included only by the KernelRows*.cpp files, each
// compiled for its instruction set. Everything here has internal linkage, so that no copy built
// for a wider set can stand in for another file's.
#pragma once

#include "processing/KernelRows.h"

#include <cstring>
#include <utility>

namespace {

template<typename Vector>
inline Vector loadVector(const double *p)
{
    Vector v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template<typename Vector>
inline void storeVector(double *p, Vector v)
{
    std::memcpy(p, &v, sizeof v);
}

// The loop with the number of terms fixed, so that their pointers and weights stay in registers.
// Each lane adds its products in the order of the terms, exactly as the scalar tail does.
template<typename Vector, int Terms, bool Keep>
void sumTerms(const KernelRowJob &job, int64_t from, int64_t to)
{
    constexpr int64_t lanes = int64_t(sizeof(Vector) / sizeof(double));
    const double *values[Terms + 1];
    double weight[Terms + 1];
    Vector weightVector[Terms + 1];
    for (int k = 0; k < Terms; ++k) {
        values[k] = job.terms[k].values;
        weight[k] = job.terms[k].weight;
        weightVector[k] = Vector{} + weight[k];
    }
    double *const out = job.out;
    const auto sumAt = [&](int64_t x) {
        Vector sum = {};
        for (int k = 0; k < Terms; ++k)
            sum += loadVector<Vector>(values[k] + x) * weightVector[k];
        storeVector(out + x, sum);
        if constexpr (Keep)
            storeVector(job.keepTo + x, loadVector<Vector>(job.keepFrom + x));
    };
    int64_t x = from;
    for (; x + 2 * lanes <= to; x += 2 * lanes) {
        sumAt(x);
        sumAt(x + lanes);
    }
    for (; x + lanes <= to; x += lanes)
        sumAt(x);
    for (; x < to; ++x) {
        double sum = 0;
        for (int k = 0; k < Terms; ++k)
            sum += values[k][x] * weight[k];
        out[x] = sum;
        if constexpr (Keep)
            job.keepTo[x] = job.keepFrom[x];
    }
}

template<typename Vector, bool Keep, int... Terms>
void sumRowFor(const KernelRowJob &job, int64_t from, int64_t to,
               std::integer_sequence<int, Terms...>)
{
    using Loop = void (*)(const KernelRowJob &, int64_t, int64_t);
    static constexpr Loop loops[] = {&sumTerms<Vector, Terms, Keep>...};
    loops[job.count](job, from, to);
}

template<typename Vector>
void sumRow(const KernelRowJob &job, int64_t from, int64_t to)
{
    if (from >= to || job.count < 0 || job.count > 9)
        return;
    if (job.keepFrom)
        sumRowFor<Vector, true>(job, from, to, std::make_integer_sequence<int, 10>());
    else
        sumRowFor<Vector, false>(job, from, to, std::make_integer_sequence<int, 10>());
}

} // namespace
