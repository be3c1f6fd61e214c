// Roughness of a line profile over five segments.
#include "analysis/ProfileRoughness.h"

#include "platform/Rounding.h"

#include <algorithm>
#include <cmath>

// Example: n 3 gives (n - 1) / 5 = 0.4, with running sums 0.4, 0.8, 1.2, 1.6 and 2.0, so the
// bounds are 0, 0, 1, 1, 2, 2 and segments 1, 3 and 5 hold one sample each. bounds[0] stays 0 from
// the value-initialised array.
std::array<int32_t, 6> roughnessSegmentBounds(int32_t n)
{
    std::array<int32_t, 6> bounds {};
    const double q = double(n - 1) / 5;
    double sum = 0;
    for (int k = 1; k <= 5; ++k) {
        sum += q;
        bounds[k] = static_cast<int32_t>(roundHalfEven(sum));
    }
    return bounds;
}

namespace {

// Least-squares line over the sample index; false (a = 0, b = the mean) when all x are equal.
bool SegmentLinearFit(const double *values, RoughnessSegment &segment)
{
    double sx = 0, sxx = 0, sz = 0, sxz = 0;
    const double n = segment.end - segment.start + 1;
    for (int32_t i = segment.start; i <= segment.end; ++i) {
        sx += i;
        sxx += double(i) * i;
        sz += values[i];
        sxz += values[i] * i;
    }
    // sxx - sx^2 / n is n times the variance of the indices. It is 0 for a one-sample segment,
    // where sxx and sx^2 are both i^2.
    const double denominator = sxx - sx * sx / n;
    if (denominator == 0) {
        segment.a = 0;
        segment.b = sz / n;
        return false;
    }
    // The slope is covariance over variance of index and value; the intercept puts the line
    // through the mean point (sx / n, sz / n).
    segment.a = (sxz - sx * sz / n) / denominator;
    segment.b = (sz - sx * segment.a) / n;
    return true;
}

// The deviation of sample i from the segment's fit line.
double deviation(const double *values, const RoughnessSegment &segment, int32_t i)
{
    return values[i] - (segment.a * i + segment.b);
}

double sampleCount(const RoughnessSegment &segment)
{
    return segment.end - segment.start + 1;
}

// Mean absolute deviation.
double SegmentRa(const double *values, const RoughnessSegment &segment)
{
    double sum = 0;
    for (int32_t i = segment.start; i <= segment.end; ++i)
        sum += std::abs(deviation(values, segment, i));
    return sum / sampleCount(segment);
}

// Highest peak above the line (>= 0), deepest valley below it (<= 0) and their distance.
void SegmentPeakValley(const double *values, RoughnessSegment &segment)
{
    // Starting both at 0 keeps Rp >= 0 and Rv <= 0, even when every deviation has the same sign.
    segment.Rp = 0;
    segment.Rv = 0;
    for (int32_t i = segment.start; i <= segment.end; ++i) {
        const double d = deviation(values, segment, i);
        if (d < segment.Rv)
            segment.Rv = d;
        if (d > segment.Rp)
            segment.Rp = d;
    }
    segment.Rt = segment.Rp - segment.Rv;
}

// Root-mean-square deviation.
double SegmentRq(const double *values, const RoughnessSegment &segment)
{
    double sum = 0;
    for (int32_t i = segment.start; i <= segment.end; ++i) {
        const double d = deviation(values, segment, i);
        sum += d * d;
    }
    return std::sqrt(sum / sampleCount(segment));
}

void measureSegment(const double *values, RoughnessSegment &segment)
{
    // The fit must come first, because Ra, the peak and valley pass, and Rq all measure against a
    // and b.
    segment.fitted = SegmentLinearFit(values, segment);
    segment.Ra = SegmentRa(values, segment);
    SegmentPeakValley(values, segment);
    segment.Rq = SegmentRq(values, segment);
}

} // namespace

ProfileRoughnessResult profileRoughness(const double *values, int32_t n)
{
    ProfileRoughnessResult result;
    // values must hold n entries. With fewer than 2 samples or no array, ok stays false and every
    // value stays 0.
    if (n < 2 || !values)
        return result;
    const std::array<int32_t, 6> bounds = roughnessSegmentBounds(n);
    double sumRa = 0, sumRp = 0, sumRv = 0, sumRt = 0, sumRq = 0;
    for (int k = 0; k < 5; ++k) {
        RoughnessSegment &segment = result.segments[k];
        segment.start = bounds[k];
        segment.end = bounds[k + 1];
        measureSegment(values, segment);
        sumRa += segment.Ra;
        sumRp += segment.Rp;
        sumRv += segment.Rv;
        sumRt += segment.Rt;
        sumRq += segment.Rq;
        // Rmax starts at 0 and Rt = Rp - Rv is never negative, so each segment can only raise it.
        result.Rmax = std::max(result.Rmax, segment.Rt);
    }
    // The sums are always divided by 5, so one-sample segments, whose deviations are 0, lower the
    // means.
    result.Ra = sumRa / 5.0;
    result.Rpm = sumRp / 5.0;
    result.Rvm = sumRv / 5.0;
    result.Rz = sumRt / 5.0;
    result.Rq = sumRq / 5.0;
    result.ok = true;
    return result;
}
