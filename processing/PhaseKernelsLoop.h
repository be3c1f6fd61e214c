// The phase loop for one vector width; included only by the PhaseKernels*.cpp files of the wider
// sets, each compiled for its instruction set with fused multiply-add, after defining a Lanes
// type: Real and Bits (vectors of doubles and of int64_t of one width), fusedMultiplyAdd, gather
// (doubles of a table at the indices in Bits) and setLanes (bit k set where lane k of a mask is
// all ones). Everything here has internal linkage, so that no copy built for a wider set can
// stand in for another file's.
//
// The angle of each lane is computed to about 2^-62 of its size as a sum of two doubles
// (hi + lo). Where that sum lies within 1/2 - 1/32 ulp of its rounded value, that value is the
// correctly rounded angle, and std::atan2 returns it too: glibc's atan2 would have to be off by
// more than 1/2 + 1/32 ulp to return another, and it was off by at most 0.523 ulp in four billion
// samples. The other lanes, about one in sixteen, and every lane outside the fast range (an
// operand beyond 2^500 or below 2^-500 but not 0, both operands 0, infinities, NaN) take
// std::atan2 itself, so that the phase is bit for bit the one the plain loop gives.
#pragma once

#include "processing/PhaseKernels.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// atan(i / 32) for i = 0..32 as the sums hi + lo, to 2^-106 of the angle. Padded with zeros to
// 64 entries, so that the index of a lane that leaves the fast range (NaN or infinite quotient)
// still reads inside the table before the lane is discarded.
constexpr int TableSteps = 32;
constexpr int TableSize = 64;
alignas(64) constexpr double AtanOfStep[TableSize][2] = {
    {0.0, 0.0},
    {0x1.ffd55bba97625p-6, -0x1.5ec431444912cp-60},
    {0x1.ff55bb72cfdeap-5, -0x1.c934d86d23f1dp-60},
    {0x1.7ee182602f10fp-4, -0x1.cfb654c0c3d98p-58},
    {0x1.fd5ba9aac2f6ep-4, -0x1.cd37686760c17p-59},
    {0x1.3d6eee8c6626cp-3, 0x1.61a3b0ce9281bp-57},
    {0x1.7b97b4bce5b02p-3, 0x1.347b0b4f881cap-58},
    {0x1.b90d7529260a2p-3, 0x1.17b10d2e0e5abp-61},
    {0x1.f5b75f92c80ddp-3, 0x1.8ab6e3cf7afbdp-57},
    {0x1.18bf5a30bf178p-2, 0x1.30ca4748b1bf9p-57},
    {0x1.362773707ebccp-2, -0x1.963a544b672d8p-57},
    {0x1.530ad9951cd4ap-2, -0x1.2566480884082p-57},
    {0x1.6f61941e4def1p-2, -0x1.c63aae6f6e918p-56},
    {0x1.8b24d394a1b25p-2, 0x1.b6d0ba3748fa8p-56},
    {0x1.a64eec3cc23fdp-2, -0x1.24dec1b50b7ffp-56},
    {0x1.c0db4c94ec9f0p-2, -0x1.cc1ce70934c34p-56},
    {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},
    {0x1.f40dd0b541418p-2, -0x1.a3992dc382a23p-57},
    {0x1.0657e94db30d0p-1, -0x1.d5b495f6349e6p-56},
    {0x1.1255d9bfbd2a9p-1, -0x1.2bdaee1c0ee35p-58},
    {0x1.1e00babdefeb4p-1, -0x1.928df287a668fp-58},
    {0x1.2958e59308e31p-1, -0x1.09e73b0c6c087p-56},
    {0x1.345f01cce37bbp-1, 0x1.1021137c71102p-55},
    {0x1.3f13fb89e96f4p-1, 0x1.ecf8b492644f0p-56},
    {0x1.4978fa3269ee1p-1, 0x1.2419a87f2a458p-56},
    {0x1.538f57b89061fp-1, -0x1.1bb74abda520cp-55},
    {0x1.5d58987169b18p-1, 0x1.0028e4bc5e7cap-57},
    {0x1.66d663923e087p-1, -0x1.6ea6febe8bbbap-56},
    {0x1.700a7c5784634p-1, -0x1.8c34d25aadef6p-56},
    {0x1.78f6bbd5d315ep-1, 0x1.406a089803740p-55},
    {0x1.819d0b7158a4dp-1, -0x1.bf76229d3b917p-56},
    {0x1.89ff5ff57f1f8p-1, -0x1.55b9a5e177a1bp-55},
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},
};

constexpr double PiHi = 0x1.921fb54442d18p+1;
constexpr double PiLo = 0x1.1a62633145c07p-53;

// Operands whose larger magnitude lies in this range, and whose smaller one does too or is 0,
// keep every intermediate of the fast path normal and every remainder exact.
constexpr double FastLowest = 0x1p-500;
constexpr double FastHighest = 0x1p500;

// Adding this to a value in 0..2^51 rounds it to an integer held in the low mantissa bits.
constexpr double IntegerShift = 0x1.8p52;

// (1/2 - 1/32) ulp for a value of exponent 0: how far from its rounded value the computed angle
// may lie for that rounded value to be taken as std::atan2's.
constexpr double SureDistance = 0x1.ep-54;

constexpr int64_t SignBit = INT64_MIN;
constexpr int64_t ExponentBits = 0x7ff0000000000000;
constexpr int64_t MantissaBits = 0x000fffffffffffff;

template<typename Real> struct Pair
{
    Real hi;
    Real lo;
};

template<typename Real> inline Real splat(double value)
{
    return Real {} + value;
}

template<typename Lanes> inline typename Lanes::Bits bitsOf(typename Lanes::Real value)
{
    return (typename Lanes::Bits)value;
}

template<typename Lanes> inline typename Lanes::Real realOf(typename Lanes::Bits bits)
{
    return (typename Lanes::Real)bits;
}

// value with its sign flipped in the lanes where `flip` has the sign bit set.
template<typename Lanes>
inline typename Lanes::Real flipSign(typename Lanes::Real value, typename Lanes::Bits flip)
{
    return realOf<Lanes>(bitsOf<Lanes>(value) ^ (flip & SignBit));
}

template<typename Lanes> inline typename Lanes::Real magnitude(typename Lanes::Real value)
{
    return realOf<Lanes>(bitsOf<Lanes>(value) & ~SignBit);
}

// a + b exactly, for any a and b.
template<typename Real> inline Pair<Real> twoSum(Real a, Real b)
{
    const Real sum = a + b;
    const Real bPart = sum - a;
    return {sum, (a - (sum - bPart)) + (b - bPart)};
}

// a + b exactly, where a is 0 or at least as large as b.
template<typename Real> inline Pair<Real> fastTwoSum(Real a, Real b)
{
    const Real sum = a + b;
    return {sum, (a - sum) + b};
}

template<typename Lanes>
inline Pair<typename Lanes::Real> exactProduct(typename Lanes::Real a, typename Lanes::Real b)
{
    const typename Lanes::Real product = a * b;
    return {product, Lanes::fusedMultiplyAdd(a, b, -product)};
}

// numerator / denominator to about 2^-104; the remainder of the leading quotient is exact.
template<typename Lanes>
inline Pair<typename Lanes::Real> quotient(Pair<typename Lanes::Real> numerator,
                                           Pair<typename Lanes::Real> denominator)
{
    using Real = typename Lanes::Real;
    const Real hi = numerator.hi / denominator.hi;
    const Real remainder = Lanes::fusedMultiplyAdd(-hi, denominator.hi, numerator.hi);
    return {hi, ((remainder + numerator.lo) - hi * denominator.lo) / denominator.hi};
}

// The operands folded into the first octant: atan2(y, x) follows from atan(smaller / larger).
template<typename Lanes> struct Folded
{
    typename Lanes::Real smaller;
    typename Lanes::Real larger;
    typename Lanes::Bits swapped; // |y| > |x|: the angle is measured from the ordinate
    typename Lanes::Bits fast; // both magnitudes suit the fast path
};

template<typename Lanes>
inline Folded<Lanes> foldIntoFirstOctant(typename Lanes::Real y, typename Lanes::Real x)
{
    using Real = typename Lanes::Real;
    const Real ax = magnitude<Lanes>(x);
    const Real ay = magnitude<Lanes>(y);
    Folded<Lanes> folded;
    folded.swapped = ay > ax;
    folded.smaller = folded.swapped ? ax : ay;
    folded.larger = folded.swapped ? ay : ax;
    folded.fast = (folded.larger >= FastLowest) & (folded.larger <= FastHighest)
        & ((folded.smaller >= FastLowest) | (folded.smaller == 0.0));
    return folded;
}

// atan(u) - u for |u| <= 1/64: the series' terms beyond u^13 stay below 2^-75 of u.
template<typename Real> inline Real atanSeriesTail(Real u)
{
    const Real z = u * u;
    const Real sum = -1.0 / 3
        + z * (1.0 / 5 + z * (-1.0 / 7 + z * (1.0 / 9 + z * (-1.0 / 11 + z * (1.0 / 13)))));
    return u * z * sum;
}

// atan(smaller / larger) in 0..pi/4 as hi + lo. The quotient is split at the nearest step c = i/32:
// atan(t) = atan(c) + atan(u) with u = (t - c) / (1 + t c) = (smaller - c larger) / (larger + c
// smaller), both formed exactly from the operands, and |u| <= 1/64 needs only a short series.
template<typename Lanes>
inline Pair<typename Lanes::Real> atanOfRatio(typename Lanes::Real smaller,
                                              typename Lanes::Real larger)
{
    using Real = typename Lanes::Real;
    using Bits = typename Lanes::Bits;
    const Real shifted = smaller / larger * double(TableSteps) + IntegerShift;
    const Bits index = bitsOf<Lanes>(shifted) & (TableSize - 1);
    const Real step = (shifted - IntegerShift) * (1.0 / TableSteps);

    // smaller and step * larger are within a factor of two of each other, or step is 0: their
    // difference is exact.
    const Pair<Real> stepLarger = exactProduct<Lanes>(step, larger);
    const Pair<Real> numerator = twoSum(smaller - stepLarger.hi, -stepLarger.lo);
    const Pair<Real> stepSmaller = exactProduct<Lanes>(step, smaller);
    Pair<Real> denominator = fastTwoSum(larger, stepSmaller.hi);
    denominator.lo += stepSmaller.lo;
    const Pair<Real> u = quotient<Lanes>(numerator, denominator);

    const Pair<Real> sum = fastTwoSum(Lanes::gather(&AtanOfStep[0][0], index + index), u.hi);
    const Real stepLo = Lanes::gather(&AtanOfStep[0][1], index + index);
    return {sum.hi, ((u.lo + atanSeriesTail(u.hi)) + stepLo) + sum.lo};
}

// The octant angle placed in the quadrant of (x, y): pi/2 - a above the diagonal, pi minus that
// for negative x (-0 included), and the sign of y.
template<typename Lanes>
inline Pair<typename Lanes::Real> placeInQuadrant(Pair<typename Lanes::Real> octant,
                                                  const Folded<Lanes> &folded,
                                                  typename Lanes::Real y, typename Lanes::Real x)
{
    using Real = typename Lanes::Real;
    using Bits = typename Lanes::Bits;
    const Bits xNegative = bitsOf<Lanes>(x) < 0;
    const Real baseHi
        = folded.swapped ? splat<Real>(PiHi / 2) : (xNegative ? splat<Real>(PiHi) : Real {});
    const Real baseLo
        = folded.swapped ? splat<Real>(PiLo / 2) : (xNegative ? splat<Real>(PiLo) : Real {});
    const Bits subtract = folded.swapped ^ xNegative;
    const Pair<Real> sum = fastTwoSum(baseHi, flipSign<Lanes>(octant.hi, subtract));
    const Real lo = (sum.lo + baseLo) + flipSign<Lanes>(octant.lo, subtract);
    const Bits ySign = bitsOf<Lanes>(y);
    return {flipSign<Lanes>(sum.hi, ySign), flipSign<Lanes>(lo, ySign)};
}

template<typename Lanes> struct Rounded
{
    typename Lanes::Real value;
    typename Lanes::Bits sure; // value is std::atan2's
};

// hi + lo rounded, and whether the exact angle lies far enough inside the rounding interval.
// A rounded value that is a power of two has a narrower interval below: it is sure only when
// hi + lo is exactly that value.
template<typename Lanes> inline Rounded<Lanes> roundAngle(Pair<typename Lanes::Real> angle)
{
    using Real = typename Lanes::Real;
    using Bits = typename Lanes::Bits;
    const Real value = angle.hi + angle.lo;
    const Real beyond = (angle.hi - value) + angle.lo;
    const Bits valueBits = bitsOf<Lanes>(value);
    const Real allowed = realOf<Lanes>(valueBits & ExponentBits) * SureDistance;
    const Bits sure = (magnitude<Lanes>(beyond) <= allowed)
        & (((valueBits & MantissaBits) != 0) | (beyond == 0.0));
    return {value, sure};
}

template<typename Lanes>
inline Rounded<Lanes> phaseRadians(typename Lanes::Real y, typename Lanes::Real x)
{
    const Folded<Lanes> folded = foldIntoFirstOctant<Lanes>(y, x);
    const auto octant = atanOfRatio<Lanes>(folded.smaller, folded.larger);
    Rounded<Lanes> rounded = roundAngle<Lanes>(placeInQuadrant<Lanes>(octant, folded, y, x));
    rounded.sure &= folded.fast;
    return rounded;
}

template<typename Real> inline Real loadVector(const double *p)
{
    Real v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template<typename Real> inline void storeVector(double *p, Real v)
{
    std::memcpy(p, &v, sizeof v);
}

// Vectors computed before their unsure lanes are redone: a chunk's degrees stay in the first-level
// cache, and the vector loop runs without a branch that depends on the values.
constexpr int ChunkVectors = 64;

// Redoes the lanes marked in `unsure` (a byte of lane bits per vector) with std::atan2.
template<int lanes>
void redoUnsureLanes(const double *left, const double *right, double *degrees,
                     const uint8_t *unsure, int vectors, double offset)
{
    for (int first = 0; first < vectors; first += 8) {
        // Eight vectors' bytes make one word: little-endian, byte v holds bits 8v..8v+7.
        uint64_t word = 0;
        std::memcpy(&word, unsure + first, std::size_t(vectors - first < 8 ? vectors - first : 8));
        for (; word != 0; word &= word - 1) {
            const int bit = __builtin_ctzll(word);
            const int k = (first + bit / 8) * lanes + bit % 8;
            degrees[k] = phaseDegrees(std::atan2(left[k], right[k]), offset);
        }
    }
}

template<typename Lanes>
void phaseRow(const double *left, const double *right, double *out, int64_t count, double offset)
{
    using Real = typename Lanes::Real;
    constexpr int lanes = int(sizeof(Real) / sizeof(double));
    constexpr unsigned allLanes = (1u << lanes) - 1;
    alignas(64) double degrees[ChunkVectors * lanes];
    uint8_t unsure[ChunkVectors];
    int64_t done = 0;
    while (count - done >= lanes) {
        const int64_t remaining = (count - done) / lanes;
        const int vectors = remaining < ChunkVectors ? int(remaining) : ChunkVectors;
        for (int v = 0; v < vectors; ++v) {
            const int64_t at = done + int64_t(v) * lanes;
            const Rounded<Lanes> angle
                = phaseRadians<Lanes>(loadVector<Real>(left + at), loadVector<Real>(right + at));
            storeVector(degrees + v * lanes, phaseDegrees(angle.value, offset));
            unsure[v] = uint8_t(~Lanes::setLanes(angle.sure) & allLanes);
        }
        redoUnsureLanes<lanes>(left + done, right + done, degrees, unsure, vectors, offset);
        // Written only now: out may be left or right.
        std::memcpy(out + done, degrees, sizeof(double) * std::size_t(vectors * lanes));
        done += int64_t(vectors) * lanes;
    }
    for (; done < count; ++done)
        out[done] = phaseDegrees(std::atan2(left[done], right[done]), offset);
}

} // namespace
