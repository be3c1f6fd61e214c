// Roughness of a line profile: five segments, a least-squares line taken off each, and the mean
// roughness, peak, valley, peak-to-valley and root-mean-square values of the deviations.
#pragma once

#include <array>
#include <cstdint>

struct RoughnessSegment
{
    int32_t start = 0; // first sample (neighbouring segments share their boundary sample)
    int32_t end = 0; // last sample, included
    bool fitted = false; // false for a one-sample segment: no line through it
    double a = 0; // slope over the sample index
    double b = 0; // intercept
    double Ra = 0, Rp = 0, Rv = 0, Rt = 0, Rq = 0;
};

struct ProfileRoughnessResult
{
    bool ok = false; // false for fewer than 2 samples: nothing to average
    std::array<RoughnessSegment, 5> segments;
    double Ra = 0; // mean over the segments of the mean absolute deviation
    double Rpm = 0; // mean highest peak above the fit line (>= 0)
    double Rvm = 0; // mean deepest valley below it (<= 0)
    double Rz = 0; // mean peak-to-valley height (Rpm - Rvm)
    double Rmax = 0; // largest peak-to-valley height of a segment
    double Rq = 0; // mean root-mean-square deviation
};

// Segment k (1..5) ends at Round(k x (n - 1) / 5) (a running sum of (n - 1) / 5, halves to even)
// and starts where segment k - 1 ended. Returns the six bounds 0, e1, ..., e5 = n - 1.
std::array<int32_t, 6> roughnessSegmentBounds(int32_t n);

// Roughness of values[0..n-1]. A segment of one sample has no fit line; its level is its own value
// so that its deviation is 0.
ProfileRoughnessResult profileRoughness(const double *values, int32_t n);
